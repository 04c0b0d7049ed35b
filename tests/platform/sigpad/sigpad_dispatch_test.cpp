// The signature-pad stand-in as the viewer control uses it: registered with regsvr, created
// by its ProgID, called by DISPID; strokes, answers and the sign button through its seam.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "SigPadIds.h"
#include "com/com.h"
#include "sigpad_env.h"
#include "win32/win32.h"

using namespace vcom;
using namespace sigpad;

namespace {

// Drives the pad control in this process through IDispatch and checks its answers, its windows and
// its registry keys. The pad is registered once for the suite; before each test a display state is
// written, a new object is made, the finish is set to 0 and the call log cleared. Strokes and a
// finish code go in first, then the open call runs the capture, and the get calls read what it
// left. With finish 0 the open call waits for a user, so those tests queue a timer beforehand that
// acts inside the window's event loop.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

// The variable is set for this one command, so the child process works on the registry under the
// test home. The result is the wait status of std::system, which is 0 when the tool exits with 0.
// Its error output stays visible.
int Regsvr(const std::string& args) {
  return std::system(("VEMO_REGISTRY=" + TestHome() + "/registry " + Bin() + "regsvr " + args + " >/dev/null").c_str());
}

// The root is put in front of each name so that equal names under the two roots stay apart. A set
// makes two snapshots comparable whatever order the names come in.
std::set<std::string> Keys() {
  std::set<std::string> keys;
  for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"})
    for (const std::string& k : vw::reg::SubKeyNames(root)) keys.insert(std::string(root) + "\\" + k);
  return keys;
}

// Output of a python3 program run over one input file.
std::string Python(const std::string& program, const std::string& input) {
  // The two file names are fixed, so each call overwrites the files of the one before.
  const std::string in = TestHome() + "/py-input", prog = TestHome() + "/py-program.py";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // python3 opens the file.
  std::ofstream(in, std::ios::binary) << input;
  std::ofstream(prog) << program;
  // Error output is joined to the normal output, so a Python traceback shows up in the text that
  // the test compares or prints.
  FILE* p = popen(("python3 " + prog + " " + in + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  // Reads until fread gives nothing more. If the pipe could not be opened, the loop is skipped and
  // the result is empty.
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// Hidden windows do not count, so a null result also means that the window exists but is not
// shown.
QWidget* TopLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// padrect holds left, top, right and bottom, not a width and height: 1920 to 3200 is 1280 pixels
// wide.
constexpr const char* kPadState = "displays=2\ntopology=extend\npadrect=1920,0,3200,800\n";

class Pad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(Regsvr(Bin() + "libvemo_sigpad.so"), 0); }
  void SetUp() override {
    WriteDisplayState(kPadState);
    ASSERT_EQ(CreateObject(kProgIdPervoSignDlg, &pad_), S_OK);
    ASSERT_TRUE(pad_);
    // Finish 0 leaves the sign window open until someone presses a button or Escape; 1 signs and 2
    // cancels without a user.
    Long(DISPID_seam_finish, {Variant(int32_t{0})});
    Long(DISPID_seam_clear_log, {});
  }
  void TearDown() override { pad_.reset(); }
  // Gives back the raw HRESULT, so a test can expect a failed dispatch call. Long and Text below
  // demand S_OK and look at the value instead.
  HRESULT Invoke(DISPID id, std::vector<Variant> args, Variant* r, ExcepInfo* ex = nullptr) {
    DispParams p(std::move(args));
    return pad_->Invoke(id, DISPATCH_METHOD, p, r, ex);
  }
  // An answer of another type comes back as -1, so a wrong type fails the comparison in the test
  // instead of being read as a number.
  int32_t Long(DISPID id, std::vector<Variant> args) {
    Variant r;
    EXPECT_EQ(Invoke(id, std::move(args), &r), S_OK) << id;
    return r.vt() == VT_I4 ? r.i4() : -1;
  }
  // The marker text keeps a reply of the wrong type apart from an empty string, which is a valid
  // answer here.
  std::string Text(DISPID id) {
    Variant r;
    EXPECT_EQ(Invoke(id, {}, &r), S_OK) << id;
    return r.vt() == VT_BSTR ? vw::Utf16ToUtf8(r.bstr()) : "<not a text>";
  }
  // One call feeds one stroke: points split by semicolons, each as x, y, pressure, time. A failed
  // ASSERT leaves this helper, not the test that called it.
  void Feed(const char16_t* stroke) { ASSERT_EQ(Long(DISPID_seam_feed_stroke, {Variant(stroke)}), 0); }
  // Argument 0 asks for the member numbers alone; argument 1 adds the arguments of each call.
  std::string Log() {
    Variant r;
    EXPECT_EQ(Invoke(DISPID_seam_call_log, {Variant(int32_t{0})}, &r), S_OK);
    return vw::Utf16ToUtf8(r.bstr());
  }
  ComPtr<IDispatch> pad_;
};

TEST(PadRegistration, RegsvrWritesAndRemovesExactlyItsKeys) {
  const std::string lib = Bin() + "libvemo_sigpad.so";
  // Unregistering first makes the snapshot one without the pad's keys, even if an earlier run left
  // it registered.
  ASSERT_EQ(Regsvr("-u " + lib), 0);
  const auto before = Keys();
  ASSERT_EQ(Regsvr(lib), 0);
  const std::string clsid = GuidToString(kClsidPervoSignDlg);
  const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + clsid;
  EXPECT_EQ(clsid, "{5E1D7A30-9C42-4F6B-8B1E-3A7C2D9F6B04}");
  EXPECT_EQ(vw::reg::GetString(key, ""), "PervoSignDlg Control");
  EXPECT_EQ(vw::reg::GetString(key + "\\InprocServer32", ""), lib);
  EXPECT_EQ(vw::reg::GetString(key + "\\ProgID", ""), "PERVOSIGNDLG.PervoSignDlgCtrl.1");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\PERVOSIGNDLG.PervoSignDlgCtrl.1\\CLSID", ""), clsid);
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\PERVOSIGNDLG.PervoSignDlgCtrl\\CurVer", ""),
            "PERVOSIGNDLG.PervoSignDlgCtrl.1");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\Interface\\" + GuidToString(kIidDPervoSignDlg), ""),
            "_DPervoSignDlg");
  ComPtr<IDispatch> obj;
  ASSERT_EQ(CreateObject("PERVOSIGNDLG.PervoSignDlgCtrl.1", &obj), S_OK);
  EXPECT_TRUE(IsSafeForScripting(obj.get()));  // the script host creates only such objects
  obj.reset();
  ASSERT_EQ(Regsvr("-u " + lib), 0);
  // Equality works both ways: it fails on a key left behind and on a foreign key taken away.
  EXPECT_EQ(Keys(), before);
  // Leaves the control registered, as it must be for a test that creates it by its ProgID.
  ASSERT_EQ(Regsvr(lib), 0);
}

TEST_F(Pad, SignsTheFedStrokesIntoAPictureOnWhiteAndPenData) {
  // A mouse stroke and a tablet stroke with pressure; drawing-area pixels, times in ms.
  Feed(u"100,100,0,0;200,150,0,20;300,100,0,40");
  Feed(u"400,300,4,60;420,320,2,80");
  // Set before the open call, which then signs with the fed strokes at once and does not wait for
  // a click.
  Long(DISPID_seam_finish, {Variant(int32_t{1})});
  ASSERT_EQ(Long(DISPID_open_sign_dlg, {}), 0);

  // The picture keeps the ink's bounds, the pen's half width and a 10-pixel margin:
  // left 100-2-10, top 100-2-10, right 420+3+10, bottom 320+3+10 (pressure 2 draws 4.5 wide).
  const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(Text(DISPID_get_sign_image)));
  ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  QImage img;
  ASSERT_TRUE(img.loadFromData(png, "PNG"));
  // Both edges belong to the picture, hence the + 1: 346 by 246 pixels. On the right and bottom,
  // half of the 4.5 pen is 2.25 and counts as 3 pixels.
  EXPECT_EQ(img.size(), QSize(433 - 88 + 1, 333 - 88 + 1));
  // Takes drawing-area coordinates and subtracts the picture's corner at 88,88. The threshold of
  // 100 leaves room for smoothed edges.
  auto dark = [&img](int x, int y) { return qGray(img.pixel(x - 88, y - 88)) < 100; };
  // Asks for the exact value including full alpha, so a transparent pixel fails as well.
  auto white = [&img](int x, int y) { return img.pixel(x - 88, y - 88) == qRgb(255, 255, 255); };
  EXPECT_TRUE(dark(100, 100));
  // The midpoint of 100,100 and 200,150; the next two checks also use midpoints of drawn segments.
  EXPECT_TRUE(dark(150, 125));  // on the first segment
  EXPECT_TRUE(dark(250, 125));  // on the second
  EXPECT_TRUE(dark(410, 310));  // on the tablet stroke
  // This is the midpoint between the end of the first stroke (300,100) and the start of the second
  // (400,300). Ink here would mean that the strokes were joined.
  EXPECT_TRUE(white(350, 200));
  for (int x : {88, 433})
    for (int y : {88, 333}) EXPECT_TRUE(white(x, y)) << x << "," << y;

  // The position: the picture's corner on the desktop, inside the pad's screen.
  const std::string pos = Text(DISPID_get_sign_pos);
  // Subtracts the pad screen's left edge (1920) and the picture's corner (88,88), so what remains
  // is the offset of the drawing area within the window.
  const std::string where = Python(
      "import json,sys\np=json.load(open(sys.argv[1]))\nprint(sorted(p), p['left']-88-1920, p['top']-88)\n", pos);
  int dx = -1, dy = -1;
  // The key list is part of the pattern, so 2 comes back only if the JSON has exactly the keys
  // left and top and both numbers follow.
  ASSERT_EQ(std::sscanf(where.c_str(), "['left', 'top'] %d %d", &dx, &dy), 2) << where << pos;
  EXPECT_TRUE(dx >= 0 && dx < 40 && dy >= 0 && dy < 40) << pos;  // the window's margins only

  // The pen data parses as JSON and its Data inflates to the points with times, each stroke
  // ending in a break point of pressure -1.
  const std::string script = Text(DISPID_get_script_data);
  // The chained comparisons ask for equal sizes that are also above zero. The points are joined
  // with a bar so that the whole list stays on one output line.
  const std::string checked = Python(
      "import json,sys,base64,zlib\n"
      "s=json.load(open(sys.argv[1]))\n"
      "pts=zlib.decompress(base64.b64decode(s['Data'])).decode().split('\\r\\n')\n"
      "d=s['Device']\n"
      "print(s['Count'], s['RefWidth']==d['Width']>0, s['RefHeight']==d['Height']>0, d['DeviceName'], d['PressMax'],"
      " int(d['SampleRate'])>0, int(s['Width'])>0, s['Color'], sorted(d['CertInfo']))\n"
      "print('|'.join(pts))\n",
      script);
  // Count is 7 because break points count too: 3 + 1 for the first stroke and 2 + 1 for the
  // second. The pressure 0 fed for the mouse comes out as 1, while 4 and 2 stay. A break point
  // repeats the position and time of the last point.
  EXPECT_EQ(checked,
            "7 True True ANDROID_VEMO_SIGPAD 4 True True 000000 ['Cert', 'CertSN']\n"
            "100,100,1,0|200,150,1,20|300,100,1,40|300,100,-1,40|400,300,4,60|420,320,2,80|420,320,-1,80\n");
  EXPECT_EQ(Text(DISPID_get_fp_image), "");
  // Must directly follow the fingerprint call, as it reports the outcome of the latest one.
  EXPECT_EQ(Long(DISPID_get_last_error, {}), kPadNoFingerprint);
  // One number for each call since the open call, in order, with the error query (9) last. The
  // seam calls for strokes and finish are not in it.
  EXPECT_EQ(Log(), "4,7,12,8,10,9");

  // The replay control reads the pen data as the certificate viewer hands it over.
  if (Regsvr(Bin() + "libQuillet.so") == 0) {
    ComPtr<IDispatch> replay;
    ASSERT_EQ(CreateObject("QUILLET.QuilletCtrl.1", &replay), S_OK);
    // The empty end keeps print from adding a newline to the Base64 text.
    const std::string data = Python("import json,sys\nprint(json.load(open(sys.argv[1]))['Data'], end='')", script);
    DispParams name{Variant(u"ANDROID_VEMO_SIGPAD")};
    Variant r;
    ASSERT_EQ(InvokeByName(replay.get(), u"setDeviceName", name, &r), S_OK);
    EXPECT_EQ(r.i4(), 0);
    DispParams un{Variant(vw::Utf8ToUtf16(data)), Variant(int32_t{0})};
    ASSERT_EQ(InvokeByName(replay.get(), u"uncompressData", un, &r), S_OK);
    // The same seven points as above, with a line break between them and none after the last.
    EXPECT_EQ(vw::Utf16ToUtf8(r.bstr()),
              "100,100,1,0\r\n200,150,1,20\r\n300,100,1,40\r\n300,100,-1,40\r\n400,300,4,60\r\n420,320,2,80\r\n"
              "420,320,-1,80");
  }
}

TEST_F(Pad, CancelledOrEmptySigningLeavesNoSignature) {
  struct Case {
    const char* what;
    int finish;
    bool strokes;
  };
  // The finish code and the presence of ink vary separately. Signing without ink gives the same
  // result as cancelling.
  const Case cases[] = {{"cancel with ink", 2, true}, {"sign without ink", 1, false}, {"cancel without ink", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A signature from before must not survive the failed capture.
    Feed(u"10,10,0,0;60,60,0,10");
    Long(DISPID_seam_finish, {Variant(int32_t{1})});
    ASSERT_EQ(Long(DISPID_open_sign_dlg, {}), 0);
    // Proves that there is a signature to lose; without it the empty answers below would show
    // nothing.
    ASSERT_FALSE(Text(DISPID_get_sign_image).empty());
    // The case without strokes also shows that the ink of the first capture is used up and does
    // not carry over into the next one.
    if (c.strokes) Feed(u"30,30,0,0;90,40,0,10");
    Long(DISPID_seam_finish, {Variant(int32_t{c.finish})});
    EXPECT_EQ(Long(DISPID_open_sign_dlg, {}), kPadCancelled);
    EXPECT_EQ(Long(DISPID_get_last_error, {}), kPadCancelled);
    // Each get call sets its own error, so kPadNoSignature replaces the kPadCancelled of the open
    // call. The error has to be read right after each one.
    for (DISPID id : {DISPID_get_sign_image, DISPID_get_script_data, DISPID_get_sign_pos}) {
      EXPECT_EQ(Text(id), "") << id;
      EXPECT_EQ(Long(DISPID_get_last_error, {}), kPadNoSignature) << id;
    }
  }
}

TEST_F(Pad, ThePadScreenComesFromTheDisplayState) {
  struct Case {
    const char* state;
    const char* rect;  // empty: no pad screen
  };
  // Spaces and a trailing # remark are accepted, and negative edges are valid. Three numbers,
  // letters or an empty width give no screen. The last case would be 2147483647 + 2147483648 =
  // 4294967295 pixels wide, more than a signed 32-bit width holds.
  const Case cases[] = {
      {kPadState, "{\"left\":1920,\"top\":0,\"right\":3200,\"bottom\":800}"},
      {"displays=2\ntopology=extend\npadrect = -1280 , 100 , 0 , 900 # left of the main screen\n",
       "{\"left\":-1280,\"top\":100,\"right\":0,\"bottom\":900}"},
      {"displays=2\ntopology=extend\n", ""},
      {"", ""},
      {"padrect=1920,0,3200\n", ""},
      {"padrect=1920,0,1920,800\n", ""},  // no width
      {"padrect=a,b,c,d\n", ""},
      {"padrect=-2147483648,0,2147483647,10\n", ""},  // wider than a rectangle can be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The state changes while the same object lives on, so the pad has to read it anew instead of
    // keeping what it saw at creation.
    WriteDisplayState(c.state);
    EXPECT_EQ(Text(DISPID_get_extend_screen_pos), c.rect);
    const bool screen = *c.rect != 0;
    if (!screen) {
      EXPECT_EQ(Long(DISPID_get_last_error, {}), kPadNoScreen);
    }
    EXPECT_EQ(Long(DISPID_connect_device, {}), screen ? 0 : kPadNoScreen);
    // Disconnecting succeeds even when the connect call before it was refused.
    EXPECT_EQ(Long(DISPID_disconnect_device, {}), 0);
    // The open call is tried only without a screen. With one, and with finish 0, it would wait for
    // a user who is not there.
    if (!screen) {
      EXPECT_EQ(Long(DISPID_open_sign_dlg, {}), kPadNoScreen);
    }
  }
}

// The timer is queued before the open call, which blocks. It fires in the window's own event loop
// and finds the window already shown.
TEST_F(Pad, SignWindowOpensOnThePadScreenAndTakesTheMouse) {
  // A person draws with the mouse and presses "确定".
  QTimer::singleShot(0, [] {
    QWidget* w = TopLevel("PervoSignDlg");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), QRect(1920, 0, 1280, 800));
    QWidget* area = w->findChild<QWidget*>("SignArea");
    auto* ok = w->findChild<QPushButton*>("SignOk");
    ASSERT_TRUE(area && ok);
    EXPECT_FALSE(ok->isEnabled());  // nothing drawn yet
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
    // Ten moves along a line of slope one half, from 60,65 to 150,110, where the button is
    // released.
    for (int x = 60; x <= 150; x += 10) QTest::mouseMove(area, QPoint(x, 60 + (x - 50) / 2));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(150, 110));
    // Moves after the release draw nothing.
    QTest::mouseMove(area, QPoint(300, 300));
    QImage shot = w->grab().toImage();
    shot.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/sigpad-window.png"));
    EXPECT_TRUE(ok->isEnabled());
    // The click ends the open call below, which then returns 0.
    ok->click();
  });
  ASSERT_EQ(Long(DISPID_open_sign_dlg, {}), 0);
  QImage img;
  ASSERT_TRUE(img.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(Text(DISPID_get_sign_image))), "PNG"));
  // From (50,60) to (150,110) with the 12-pixel border: the move to (300,300) is not there.
  EXPECT_EQ(img.size(), QSize(150 + 12 - (50 - 12) + 1, 110 + 12 - (60 - 12) + 1));
  // The first point of the stroke lies at pixel 12,12, just inside the border.
  EXPECT_LT(qGray(img.pixel(50 - 38, 60 - 48)), 100);
}

TEST_F(Pad, FreeSigningWindowLetsTheDocumentShowThrough) {
  // The first element names std::pair so that the list has a type; the second is then converted to
  // it.
  for (auto [style, seeThrough] : {std::pair{u"TansDlg", true}, {u"fullScreenReViewfp", false}}) {
    ASSERT_EQ(Long(DISPID_set_ui_config, {Variant(u"UIConfigStyle"), Variant(style)}), 0);
    // Starts as the opposite of what is expected, so the check below fails if the timer never got
    // to look at the window.
    bool seen = !seeThrough;
    QTimer::singleShot(0, [&seen] {
      QWidget* w = TopLevel("PervoSignDlg");
      ASSERT_NE(w, nullptr);
      seen = w->testAttribute(Qt::WA_TranslucentBackground);
      w->findChild<QPushButton*>("SignCancel")->click();
    });
    EXPECT_EQ(Long(DISPID_open_sign_dlg, {}), kPadCancelled);
    EXPECT_EQ(seen, seeThrough);
  }
}

// The second open call is made from inside the first one's event loop. It has to return kPadBusy
// at once, since waiting for a second window would keep the timer from sending Escape to the
// first.
TEST_F(Pad, OneSigningWindowAtATime) {
  int32_t nested = -1;
  QTimer::singleShot(0, [this, &nested] {
    nested = Long(DISPID_open_sign_dlg, {});
    if (QWidget* w = TopLevel("PervoSignDlg")) QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_EQ(Long(DISPID_open_sign_dlg, {}), kPadCancelled);  // Escape gives up
  EXPECT_EQ(nested, kPadBusy);
}

TEST_F(Pad, SignButtonPostsToTheGivenWindow) {
  std::vector<unsigned> got;
  // The first function receives the messages. The second decides how they get there: it queues
  // them on the Qt event loop, so nothing arrives before processEvents runs.
  const vw::HWND host = vw::RegisterWindow(
      [&got](vw::HWND, unsigned m, uintptr_t, intptr_t) {
        got.push_back(m);
        return intptr_t{0};
      },
      [](std::function<void()> call) { QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection); });
  ASSERT_NE(host, 0u);
  EXPECT_EQ(Long(DISPID_seam_press_button, {}), kPadNoSignIcon);  // not shown yet
  EXPECT_EQ(Long(DISPID_show_sign_icon, {Variant(uint32_t(host))}), 0);
  QWidget* icon = TopLevel("SignIcon");
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(QRect(1920, 0, 1280, 800).contains(icon->geometry()));
  EXPECT_EQ(Long(DISPID_seam_press_button, {}), 0);
  EXPECT_TRUE(got.empty());  // posted, not sent
  QCoreApplication::processEvents();
  // Exactly one message for the one press; the refused press before the button was shown left
  // nothing in the queue.
  EXPECT_EQ(got, std::vector<unsigned>{0x46E});
  // Drag mode takes the button away; a window that is gone gets nothing.
  EXPECT_EQ(Long(DISPID_set_drag_mode, {}), 0);
  EXPECT_EQ(Long(DISPID_seam_press_button, {}), kPadNoSignIcon);
  // The button is shown again so that the window disappears while the button still points to it.
  EXPECT_EQ(Long(DISPID_show_sign_icon, {Variant(uint32_t(host))}), 0);
  ASSERT_TRUE(vw::UnregisterWindow(host));
  EXPECT_EQ(Long(DISPID_seam_press_button, {}), kPadNoSignIcon);
  // A handle that is no longer registered is refused when the button is to be shown, not first
  // when it is pressed.
  EXPECT_EQ(Long(DISPID_show_sign_icon, {Variant(uint32_t(host))}), kPadBadArgument);
  QCoreApplication::processEvents();
  // Events are processed once more before this count, so a late message to the removed window
  // would show up here.
  EXPECT_EQ(got.size(), 1u);
  Long(DISPID_set_drag_mode, {});
}

TEST_F(Pad, SettingsAnswersErrorsAndTheCallLog) {
  // The calls of the two modes, as the viewer control makes them.
  EXPECT_EQ(Long(DISPID_set_drag_mode, {}), 0);
  EXPECT_EQ(Long(DISPID_set_ui_config, {Variant(u"UIConfigStyle"), Variant(u"fullScreenReViewfp")}), 0);
  EXPECT_EQ(Long(DISPID_set_sign_option, {Variant(int32_t{1}), Variant(int32_t{0}), Variant(int32_t{300})}), 0);
  EXPECT_EQ(Long(DISPID_set_ui_config, {Variant(u"UIConfigStyle"), Variant(u"TansDlg")}), 0);
  EXPECT_EQ(Long(DISPID_set_ui_config, {Variant(u"UIConfigStyle"), Variant(u"Other")}), kPadBadArgument);
  // The refused style is logged as well: the last 11 is the call that returned kPadBadArgument.
  EXPECT_EQ(Log(), "26,11,22,11,11");
  Variant detail;
  ASSERT_EQ(Invoke(DISPID_seam_call_log, {Variant(int32_t{1})}, &detail), S_OK);
  // One line for each call, with the arguments after a space, separated by commas; a call without
  // arguments is just its number.
  EXPECT_EQ(vw::Utf16ToUtf8(detail.bstr()),
            "26\n11 UIConfigStyle,fullScreenReViewfp\n22 1,0,300\n11 UIConfigStyle,TansDlg\n11 UIConfigStyle,Other");

  // Answers and errors put in place of the next call, once.
  EXPECT_EQ(Long(DISPID_seam_set_result, {Variant(int32_t{DISPID_get_extend_screen_pos}), Variant(u"not json")}), 0);
  EXPECT_EQ(Text(DISPID_get_extend_screen_pos), "not json");
  EXPECT_EQ(Text(DISPID_get_extend_screen_pos), "{\"left\":1920,\"top\":0,\"right\":3200,\"bottom\":800}");
  // The text is turned into a number for a member that answers with one. The open call returns it
  // without waiting in a window, and it becomes the last error.
  EXPECT_EQ(Long(DISPID_seam_set_result, {Variant(int32_t{DISPID_open_sign_dlg}), Variant(u"16789764")}), 0);
  EXPECT_EQ(Long(DISPID_open_sign_dlg, {}), 16789764);
  EXPECT_EQ(Long(DISPID_get_last_error, {}), 16789764);
  EXPECT_EQ(Long(DISPID_seam_set_result, {Variant(int32_t{DISPID_get_last_error}), Variant(u"0")}), 0);
  EXPECT_EQ(Long(DISPID_get_last_error, {}), 0);
  // A text that is no number is refused for a member that answers with a number, and the next line
  // refuses an id that the pad does not have.
  EXPECT_EQ(Long(DISPID_seam_set_result, {Variant(int32_t{DISPID_connect_device}), Variant(u"x")}), kPadBadArgument);
  EXPECT_EQ(Long(DISPID_seam_set_result, {Variant(int32_t{5}), Variant(u"1")}), kPadBadArgument);
  EXPECT_EQ(Long(DISPID_seam_raise, {Variant(int32_t{DISPID_connect_device}), Variant(u"pad unplugged")}), 0);
  Variant r;
  ExcepInfo ex;
  EXPECT_EQ(Invoke(DISPID_connect_device, {}, &r, &ex), DISP_E_EXCEPTION);
  EXPECT_EQ(vw::Utf16ToUtf8(ex.description), "pad unplugged");
  // The planned exception is used up by one call, so connecting works again.
  EXPECT_EQ(Long(DISPID_connect_device, {}), 0);
  // A member the pad does not have fails in the dispatch call itself.
  EXPECT_EQ(Invoke(5, {}, &r), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Pad, SeamAnswersOnlyInTests) {
  // The pad was created with the variable set, so the refusals below show that the seam looks at
  // it on each call.
  unsetenv("VEMO_TEST");
  EXPECT_EQ(Long(DISPID_seam_feed_stroke, {Variant(u"1,1,0,0")}), kPadSeamOff);
  EXPECT_EQ(Long(DISPID_seam_finish, {Variant(int32_t{1})}), kPadSeamOff);
  EXPECT_EQ(Long(DISPID_seam_press_button, {}), kPadSeamOff);
  EXPECT_EQ(Log(), "");
  // The next SetUp uses seam calls, so the variable has to be back. The checks above are EXPECTs,
  // which do not leave the test before this line.
  setenv("VEMO_TEST", "1", 1);
}

}  // namespace
