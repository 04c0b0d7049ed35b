// libQuillet.so as hosts use it: registered with regsvr, created by ProgID, called through
// its dispatch table by DISPID and by name.
#include <QDialog>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <set>

#include "QuilletIds.h"
#include "com/com.h"
#include "quillet_env.h"
#include "replay/replay_judge.h"
#include "win32/win32.h"

using namespace vcom;

namespace {

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, and nothing here deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

// Runs the tool as a child process whose registry store is the one under TestHome(). The result is
// the raw status from std::system, so the tests compare it only with zero and read no exit code
// out of it.
int Regsvr(const std::string& args) {
  return std::system(("VEMO_REGISTRY=" + TestHome() + "/registry " + Bin() + "regsvr " + args + " >/dev/null").c_str());
}

// Takes a snapshot of the first-level key names under two roots. The root is put in front of each
// name so that equal names under different roots stay distinct. Changes in deeper keys or in
// values don't show up here.
std::set<std::string> Keys() {
  std::set<std::string> keys;
  for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"})
    for (const std::string& k : vw::reg::SubKeyNames(root)) keys.insert(std::string(root) + "\\" + k);
  return keys;
}

class Quillet : public ::testing::Test {
 protected:
  // Registers once for the whole suite, so these tests don't depend on the registration test
  // having run first.
  static void SetUpTestSuite() { ASSERT_EQ(Regsvr(Bin() + "libQuillet.so"), 0); }
  // Each test gets a new control. A failed ASSERT here makes GoogleTest skip the test body, so the
  // bodies use obj_ without checking it.
  void SetUp() override {
    ASSERT_EQ(CreateObject(quillet::kProgIdQuillet, &obj_), S_OK);
    auto ole = obj_.As<IOleObject>();
    ASSERT_TRUE(ole);
    ole->CreateControlWindow(&host_);
  }
  // Resolves the name at run time as a script host would. The HRESULT is checked here, and a
  // method's own result code comes back in the Variant. A mismatch is recorded without stopping
  // the test.
  Variant Call(std::u16string_view name, std::vector<Variant> args, HRESULT expect = S_OK) {
    DispParams p(std::move(args));
    Variant r;
    EXPECT_EQ(InvokeByName(obj_.get(), name, p, &r), expect) << vw::Utf16ToUtf8(name);
    return r;
  }
  // Goes straight to Invoke with a known DISPID, so no name lookup takes part. Success is the only
  // outcome it accepts; calls expected to fail have to go through Call.
  Variant CallId(DISPID id, std::vector<Variant> args) {
    DispParams p(std::move(args));
    Variant r;
    EXPECT_EQ(obj_->Invoke(id, DISPATCH_METHOD, p, &r, nullptr), S_OK) << id;
    return r;
  }
  // Declared before obj_ because members are destroyed in reverse order: the control is released
  // while its host widget still exists.
  QWidget host_;
  ComPtr<IDispatch> obj_;
};

TEST(QuilletRegistration, RegsvrWritesAndRemovesExactlyItsKeys) {
  const std::string store = TestHome() + "/registry";
  // Clears any earlier registration first, so that the snapshot on the next line holds none of
  // this library's keys and can be compared again at the end.
  ASSERT_EQ(Regsvr("-u " + Bin() + "libQuillet.so"), 0);
  const auto before = Keys();
  ASSERT_EQ(Regsvr(Bin() + "libQuillet.so"), 0);
  const std::string clsid = GuidToString(quillet::kClsidQuillet), page = GuidToString(quillet::kClsidQuilletPropPage);
  const std::string lib = GuidToString(quillet::kLibidQuilletLib);
  const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + clsid;
  EXPECT_EQ(vw::reg::GetString(key, ""), "Quillet Control");
  EXPECT_EQ(vw::reg::GetString(key + "\\InprocServer32", ""), Bin() + "libQuillet.so");
  EXPECT_EQ(vw::reg::GetString(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // The flags are stored as decimal text, not hex. The fitting test expects the same value from
  // GetMiscStatus on a live object.
  EXPECT_EQ(vw::reg::GetString(key + "\\MiscStatus\\1", ""), "131473");  // 0x20191
  EXPECT_EQ(vw::reg::GetString(key + "\\TypeLib", ""), lib);
  EXPECT_EQ(vw::reg::GetString(key + "\\ProgID", ""), "QUILLET.QuilletCtrl.1");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\QUILLET.QuilletCtrl.1\\CLSID", ""), clsid);
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\QUILLET.QuilletCtrl\\CurVer", ""), "QUILLET.QuilletCtrl.1");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\CLSID\\" + page, ""), "Quillet Property Page");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\QUILLET.QuilletPropPage.1\\CLSID", ""), page);
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\TypeLib\\" + lib + "\\1.0", ""), "QuilletLib");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\Interface\\" + GuidToString(quillet::kIidDQuillet), ""),
            "_DQuillet");
  // Unregistering takes away all of it and nothing else.
  ASSERT_EQ(Regsvr("-u " + Bin() + "libQuillet.so"), 0);
  EXPECT_FALSE(vw::reg::KeyExists(key));
  EXPECT_FALSE(vw::reg::KeyExists("HKEY_CLASSES_ROOT\\QUILLET.QuilletCtrl.1"));
  EXPECT_FALSE(vw::reg::KeyExists("HKEY_CLASSES_ROOT\\TypeLib\\" + lib));
  // Counts every class left, so it also catches the property page's CLSID. It holds only while no
  // other class is registered in this store.
  EXPECT_EQ(vw::reg::SubKeyNames("HKEY_CLASSES_ROOT\\CLSID").size(), 0u);
  EXPECT_EQ(Keys(), before);
  // The library has no per-user installer: regsvr -i reports it.
  EXPECT_NE(Regsvr("-i user " + Bin() + "libQuillet.so"), 0);
  // Leaves the library registered, as tests that create the control by ProgID need it.
  ASSERT_EQ(Regsvr(Bin() + "libQuillet.so"), 0);
}

TEST_F(Quillet, DataMethodsByName) {
  EXPECT_EQ(Call(u"setDeviceName", {Variant(u"PAD_ESP370")}).i4(), 0);
  // Packed points: 01 00 02 00 03 00 FF FF 00 00 00 01.
  EXPECT_EQ(Call(u"get_points_content", {Variant(u"AQACAAMA//8AAAAB"), Variant(int32_t{12})}).bstr(),
            u"1,2,3\r\n-1,0,256");
  // Takes no arguments, so the count is state kept from the decoding call before it. A point is
  // three signed little-endian 16-bit numbers, six bytes, so 12 bytes make 2 points; FF FF reads
  // as -1 and 00 01 as 256.
  EXPECT_EQ(Call(u"get_sign_pionts_size", {}).i4(), 2);
  // 13 decoded bytes: the last is ignored.
  EXPECT_EQ(Call(u"get_points_content", {Variant(u"AQACAAMA//8AAAABBw=="), Variant(int32_t{13})}).bstr(),
            u"1,2,3\r\n-1,0,256");
  struct Unz {
    std::u16string in;
    std::u16string out;
  };
  // The good row yields the same base64 text that get_points_content decoded above, so one call's
  // output can feed the other. Damaged, cut or empty input gives an empty string, never a partial
  // result.
  const Unz unz[] = {
      {u"eJxzDHR0dnT0ddTXt3AEAicAItcEAw==", u"AQACAAMA//8AAAAB"},
      {u"eJxzDHR0dnT0ddTX", u""},                 // cut after 20 characters... and fewer
      {u"eJxzDHR0dnT0ddTXt3AE", u""},             // the first 20 characters
      {u"", u""},
      {u"!!!!", u""},
  };
  for (const Unz& c : unz) EXPECT_EQ(Call(u"uncompressData", {Variant(c.in), Variant(int32_t{0})}).bstr(), c.out);

  struct Dev {
    std::u16string name;
    int32_t rc;
  };
  // IOS_PAD is accepted, but the bare IOS and the lower-case ios_pad both give -26. DEVICE_NULL
  // and the empty name have codes of their own.
  const Dev devs[] = {{u"ANDROID_X1", 0}, {u"IOS_PAD", 0}, {u"IOS", -26},  {u"ios_pad", -26},
                      {u"DEVICE_NULL", -25}, {u"", -24},  {u"TAB", 0},    {u"SCREEN_MORGAN21", 0}};
  // The capital S differs from the spelling used at the top of this test; both have to resolve.
  for (const Dev& d : devs) EXPECT_EQ(Call(u"SetDeviceName", {Variant(d.name)}).i4(), d.rc) << vw::Utf16ToUtf8(d.name);

  struct Json {
    std::u16string json, key, out;
  };
  // Strings come back without quotes and a boolean as its text, while a number gives an empty
  // string, just like a missing key. In the last row N is a valid string, so the empty result
  // shows that the whole text was refused.
  const Json js[] = {
      {u"{\"Color\":\"333333\",\"On\":true}", u"Color", u"333333"},
      {u"{\"Color\":\"333333\",\"On\":true}", u"On", u"true"},
      {u"{\"Color\":\"333333\"}", u"Missing", u""},
      {u"{\"N\":5}", u"N", u""},
      {u"[1,2]", u"N", u""},
      {u"{bad", u"N", u""},
      // Nested past the reader's limit: no JSON, so empty, and no exception for the page.
      {u"{\"N\":\"x\",\"deep\":" + std::u16string(5000, u'[') + std::u16string(5000, u']') + u"}", u"N", u""},
  };
  for (const Json& j : js) EXPECT_EQ(Call(u"get_script_parameter", {Variant(j.json), Variant(j.key)}).bstr(), j.out);

  struct Code {
    const char16_t* name;
    std::vector<Variant> args;
    int32_t rc;
  };
  // Refusals are negative results under S_OK, not failed HRESULTs. The rows run in order on one
  // object. showScriptImage gives 1 here, where no script has been shown; the replay test gets 0
  // after showScript. 4294967295.0 is beyond int32 but fits an unsigned 32-bit colour.
  const Code codes[] = {
      {u"setPenWidth", {Variant(int32_t{0})}, -5},        {u"setPenWidth", {Variant(int32_t{3})}, 0},
      {u"setShowRate", {Variant(0.0)}, -13},              {u"setSampleRate", {Variant(int32_t{0})}, -14},
      {u"setDeviceSize", {Variant(int32_t{0}), Variant(int32_t{5})}, -27},
      {u"setDeviceSize", {Variant(int32_t{800}), Variant(int32_t{600})}, 0},
      {u"setPressMax", {Variant(int32_t{-1})}, -28},      {u"setPressMax", {Variant(int32_t{1024})}, 0},
      {u"setPenColor", {Variant(u"")}, 0},                {u"setBKColor", {Variant(4294967295.0)}, 0},
      {u"set_reference_size", {Variant(int32_t{800}), Variant(int32_t{600})}, 0},
      {u"showScriptImage", {}, 1},                        {u"hideScriptImage", {}, 0},
  };
  for (const Code& c : codes) EXPECT_EQ(Call(c.name, c.args).i4(), c.rc) << vw::Utf16ToUtf8(c.name);
  // A fraction is refused, not truncated.
  Call(u"setPenWidth", {Variant(2.5)}, DISP_E_TYPEMISMATCH);
}

// Follows a host's full sequence on one object: configure, decode, fit, hand over the script, show
// it. Later steps use the state and Variants left by earlier ones, so the order matters.
TEST_F(Quillet, AWholeReplayByDispid) {
  using namespace quillet;
  EXPECT_EQ(CallId(DISPID_setDeviceName, {Variant(u"PAD_ESP370")}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_setDeviceSize, {Variant(int32_t{800}), Variant(int32_t{600})}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_setPressMax, {Variant(int32_t{1024})}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_setBKColor, {Variant(uint32_t{0xFFFFFF})}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_setSampleRate, {Variant(int32_t{2000})}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_setPenWidth, {Variant(int32_t{2})}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_setPenColor, {Variant(u"0")}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_set_reference_size, {Variant(int32_t{300}), Variant(int32_t{150})}).i4(), 0);
  Variant inflated = CallId(DISPID_uncompressData, {Variant(u"eJxzDHR0dnT0ddTXt3AEAicAItcEAw=="), Variant(int32_t{0})});
  Variant points = CallId(DISPID_get_points_content, {inflated, Variant(int32_t{12})});
  EXPECT_EQ(CallId(DISPID_get_sign_pionts_size, {}).i4(), 2);
  EXPECT_EQ(CallId(DISPID_get_script_parameter, {Variant(u"{\"a\":\"b\"}"), Variant(u"a")}).bstr(), u"b");
  // A longer stroke to fit and show.
  std::u16string stroke = u"10,10,5\r\n60,40,9\r\n110,10,5\r\n160,40,9\r\n200,20,4";
  Variant fitted = CallId(DISPID_get_format_points_content, {Variant(stroke)});
  // Fatal, because the script and the picture check below both depend on the fitted text.
  ASSERT_FALSE(fitted.bstr().empty());
  EXPECT_EQ(CallId(DISPID_setShowRate, {Variant(1.0f)}).i4(), 0);
  Variant type(uint32_t{1000});
  // Both arguments go by reference, so the Variants they point to must outlive the call.
  EXPECT_EQ(CallId(DISPID_setScriptInfo, {Variant::ByRef(&type), Variant::ByRef(&fitted)}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_showScript, {}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_showScriptImage, {}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_hideScriptImage, {}).i4(), 0);
  // Shown again after hiding, so the picture grabbed below also proves that the image survives a
  // hide.
  EXPECT_EQ(CallId(DISPID_showScriptImage, {}).i4(), 0);
  QWidget* window = obj_.As<IOleObject>()->ControlWindow();
  ASSERT_NE(window, nullptr);
  QImage shown = window->grab().toImage();
  // Saved before the checks, so the picture is there to look at when one of them fails.
  shown.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/tests/replay/dispatch_replay.png"));
  int ink = 0;
  // Each comparison adds 0 or 1, which makes ink the number of dark pixels. The lower bound rules
  // out a blank control.
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ink += qGray(shown.pixel(x, y)) < 64;
  EXPECT_GT(ink, 50);
  // Strokes along the fitted points and nothing else (a black control has ink everywhere).
  EXPECT_EQ(replaytest::Judge(shown.convertToFormat(QImage::Format_RGB32), replaytest::Pieces(vw::Utf16ToUtf8(fitted.bstr())), 8.0), "");
  // Type 5 is no script type.
  Variant bad(uint32_t{5});
  // Setting an unknown type still returns 0; the refusal comes only from showScript, as -8.
  EXPECT_EQ(CallId(DISPID_setScriptInfo, {Variant::ByRef(&bad), Variant::ByRef(&fitted)}).i4(), 0);
  EXPECT_EQ(CallId(DISPID_showScript, {}).i4(), -8);
  EXPECT_EQ(CallId(DISPID_stopShowScript, {}).i4(), 0);
  // The About box, answered as a user would.
  QString caption;
  // The About call blocks in a modal loop, so the answer is scheduled beforehand and fires inside
  // that loop. Without a dialog the caption stays empty and the check after the call fails.
  QTimer::singleShot(100, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      caption = box->windowTitle();
      box->accept();
    }
  });
  CallId(DISPID_ABOUTBOX, {});
  EXPECT_EQ(caption, QString::fromUtf8("关于 Quillet Control"));
  // The control sized itself to the fitted points.
  int w = 0, h = 0;
  obj_.As<IOleObject>()->GetExtent(&w, &h);
  EXPECT_EQ(window->width(), w);
  EXPECT_LE(w, 300);
}

TEST_F(Quillet, FittingKeepsThePlacedSizeAndPropertyPagesShowAsASheet) {
  // Counts extent notifications, so the test can show that fitting sends none.
  struct Site : ControlSite {
    int calls = 0;
    void OnExtentChanged(IUnknown*, int, int) override { ++calls; }
  } site;
  auto ole = obj_.As<IOleObject>();
  ole->SetClientSite(&site);
  EXPECT_EQ(ole->GetMiscStatus(), 0x20191u);
  Call(u"setDeviceName", {Variant(u"PAD_ESP370")});
  // Bounds 100 x 50 in the 300 x 150 control as placed, with margins of 5 and half the widest
  // pen (8 pixels): scale (150 - 18) / 50 = 2.64. Every pen-down point counts (the last two too)
  // and the pen-up point stays a break, not a place.
  Variant fitted =
      Call(u"get_format_points_content", {Variant(u"10,10,5\r\n110,35,5\r\n0,0,-1\r\n60,60,5\r\n110,10,5")});
  const std::string text = vw::Utf16ToUtf8(fitted.bstr());
  // The margin is 5 + 4 = 9 on each side. The width would allow (300 - 18) / 100 = 2.82, so the
  // smaller 2.64 from the height applies to both axes. Then x 110 becomes 9 + 100 * 2.64 = 273,
  // and y 35 becomes 9 + 25 * 2.64 = 75.
  EXPECT_EQ(text, "9,9,5\r\n273,75,5\r\n0,0,-1\r\n141,141,5\r\n273,9,5");
  EXPECT_EQ(site.calls, 0);
  EXPECT_EQ(ole->ControlWindow()->size(), QSize(300, 150));
  // The site is a local that is destroyed before obj_, so it is detached while it still exists.
  ole->SetClientSite(nullptr);

  QString title, tab;
  // Same arrangement as for the About box: the timer reads the sheet from inside its modal loop,
  // then rejects it so that ShowPropertyPages can return.
  QTimer::singleShot(100, [&] {
    QWidget* sheet = QApplication::activeModalWidget();
    if (!sheet) return;
    title = sheet->windowTitle();
    if (auto* tabs = sheet->findChild<QTabWidget*>()) tab = tabs->tabText(0);
    if (auto* d = qobject_cast<QDialog*>(sheet)) d->reject();
  });
  EXPECT_EQ(ole->ShowPropertyPages(nullptr), S_OK);
  EXPECT_EQ(title, QString::fromUtf8("Quillet Control 属性"));
  EXPECT_EQ(tab, QString::fromUtf8("常规"));
  // The page class is registered and made by its own CLSID too.
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(quillet::kClsidQuilletPropPage, nullptr, IPropertyPage::kIID, page.put_void()), S_OK);
  EXPECT_EQ(page->Caption(), "常规");
}

TEST_F(Quillet, ObjectSafetyAnswersAsTheControlsShareIt) {
  auto safety = obj_.As<IObjectSafety>();
  ASSERT_TRUE(safety);
  struct Get {
    IID iid;
    HRESULT hr;
    uint32_t enabled;
  };
  // Bit 1 concerns callers such as scripts, bit 2 the data used for initialisation. IDispatch
  // reports only the first and the two persistence interfaces only the second.
  const Get gets[] = {
      {IDispatch::kIID, S_OK, 1},          {IID_IPersistStreamInit, S_OK, 2},
      {IID_IPersistPropertyBag, S_OK, 2},  {IID_IOleObject, E_NOINTERFACE, 0},
      {IID_IPersistStorage, E_NOINTERFACE, 0},  // this control has no storage persistence
      {Guid("{11111111-2222-3333-4444-555555555555}"), E_NOINTERFACE, 0},
  };
  for (const Get& g : gets) {
    // Preset to a value no row expects, which proves that both outputs are written even when the
    // call returns E_NOINTERFACE.
    uint32_t supported = 99, enabled = 99;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(g.iid, &supported, &enabled), g.hr) << GuidToString(g.iid);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, g.enabled) << GuidToString(g.iid);
  }
  uint32_t s = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::kIID, &s, nullptr), E_POINTER);
  struct Set {
    IID iid;
    uint32_t mask, enabled;
    HRESULT hr;
  };
  // A request passes only if its bits are among those the interface reports above: IDispatch takes
  // 1 but refuses 3. An empty mask asks for nothing, so even an unknown IID gets S_OK.
  const Set sets[] = {
      {Guid("{11111111-2222-3333-4444-555555555555}"), 0, 0, S_OK},
      {IDispatch::kIID, 1, 1, S_OK},
      {IDispatch::kIID, 3, 3, E_FAIL},
      {IID_IPersistPropertyBag, 2, 2, S_OK},
      {IID_IPersistStreamInit, 1, 1, E_FAIL},
      {IID_IOleObject, 1, 1, E_FAIL},
  };
  for (const Set& c : sets) EXPECT_EQ(safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.hr);
  EXPECT_TRUE(IsSafeForScripting(obj_.get()));
  // Its interface part forwards to the control.
  ComPtr<IDispatch> back;
  ASSERT_EQ(safety->QueryInterface(IDispatch::kIID, back.put_void()), S_OK);
  EXPECT_EQ(back.get(), obj_.get());
}

}  // namespace
