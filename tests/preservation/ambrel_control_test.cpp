// libAmbrel.so as hosts use it: loaded by absolute path, registered into the private registry
// store (read back from the store file), created by ProgID and CLSID through the class
// registry and embedded offscreen in a host window, its panel driven through the win32
// chooser hook.
#include <QApplication>
#include <QImage>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cctype>
#include <set>

#include "AmbrelIds.h"
#include "ambrel_env.h"
#include "com/com.h"

using namespace ambreltest;

namespace {

std::string AmbrelPath() { return std::string(VEMO_BINARY_DIR) + "/bin/libAmbrel.so"; }

template <class Fn>
Fn Export(const char* name) {
  // The handle is not freed here, so the returned function stays callable for the rest of the run.
  // A failed load or a missing name gives null, which callers can assert on.
  void* lib = vw::LoadLibraryAbsolute(AmbrelPath());
  return lib ? reinterpret_cast<Fn>(vw::GetProcAddress(lib, name)) : nullptr;
}

std::string Upper(std::string s) {
  // Goes through unsigned char because toupper is undefined for negative values, which the bytes
  // of non-ASCII text can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Runs f on the modal dialog that the next call opens, then closes it.
void AnswerModal(std::function<void(QDialog*)> f) {
  // Must be called before the call that opens the dialog, since that call blocks. The timer fires
  // inside the dialog's own event loop, when the dialog is the active modal widget.
  QTimer::singleShot(0, [f] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(d);
    f(d);
    // Ends the dialog's loop, so the blocked call returns and the test goes on.
    d->reject();
  });
}

// Registers the control into the test's own store through its exported function before each test,
// so creation by ProgID or CLSID works from the first line.
class AmbrelControl : public AmbrelEnv {
 protected:
  void SetUp() override {
    AmbrelEnv::SetUp();
    auto reg = Export<vcom::DllRegisterServerFn>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), vcom::S_OK);
  }
  static std::string Store() { return ReadText(vw::reg::StorePath()); }
};

TEST_F(AmbrelControl, ExportsExactlyTheFourServerFunctions) {
  // Lists the strong and weak code symbols that the library offers to others. An internal function
  // that leaked into the exports would add a line and break the exact comparison.
  std::string out = Shell("nm -D --defined-only '" + AmbrelPath() + "' | awk '$2 ~ /^[TW]$/ {print $3}' | sort");
  EXPECT_EQ(out, "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n\nrc=0");
}

TEST_F(AmbrelControl, RegistersItsClassesAndTypeLibraryAndUnregistersWithoutTrace) {
  const std::string clsid = "HKEY_CLASSES_ROOT\\CLSID\\{FBB476B0-610A-4F14-96CE-8DB69B094641}";
  EXPECT_EQ(vw::reg::GetString(clsid, ""), "Ambrel Control");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\InprocServer32", ""), AmbrelPath());
  EXPECT_EQ(vw::reg::GetString(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\ProgID", ""), "AMBREL.AmbrelCtrl.1");
  // Stored as decimal text: 0x20191 is written as 131473. A created control must report the same
  // number.
  EXPECT_EQ(vw::reg::GetString(clsid + "\\MiscStatus\\1", ""), std::to_string(0x20191));
  EXPECT_EQ(vw::reg::GetString(clsid + "\\TypeLib", ""), "{B63528DA-D3DE-4B92-92E8-A22FB8E3277D}");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\Version", ""), "1.0");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\ToolboxBitmap32", ""), AmbrelPath() + ", 1");
  EXPECT_TRUE(vw::reg::KeyExists(clsid + "\\Control"));
  const std::string page = "HKEY_CLASSES_ROOT\\CLSID\\{602F0D19-A31E-4B26-8DFA-2E0F131FC6CA}";
  EXPECT_EQ(vw::reg::GetString(page, ""), "Ambrel Property Page");
  EXPECT_EQ(vw::reg::GetString(page + "\\ProgID", ""), "AMBREL.AmbrelPropPage.1");
  // The property page is registered as a class but not marked as a control.
  EXPECT_FALSE(vw::reg::KeyExists(page + "\\Control"));
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\TypeLib\\{B63528DA-D3DE-4B92-92E8-A22FB8E3277D}\\1.0", ""),
            "Ambrel ActiveX Control module");
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\Interface\\{5BE39F8D-1560-4648-828D-1AD5BE6666FA}", ""),
            "_DAmbrel");

  // Both exports have the same signature, so the register type serves for unregistering too.
  auto unreg = Export<vcom::DllRegisterServerFn>("DllUnregisterServer");
  ASSERT_NE(unreg, nullptr);
  ASSERT_EQ(unreg(), vcom::S_OK);
  // The store file itself: none of the module's identities is left, the Nuv entry stays.
  const std::string store = Upper(Store());
  for (const char* id : {"FBB476B0-610A-4F14-96CE-8DB69B094641", "602F0D19-A31E-4B26-8DFA-2E0F131FC6CA",
                         "B63528DA-D3DE-4B92-92E8-A22FB8E3277D", "5BE39F8D-1560-4648-828D-1AD5BE6666FA",
                         "BF3B8DCA-7779-4EB8-9B9C-0116ECD2418A", "AMBREL", "LIBAMBREL"})
    EXPECT_EQ(store.find(id), std::string::npos) << id << "\n" << store;
  EXPECT_NE(store.find("LIBNUVAPPCOM.SO"), std::string::npos) << store;
  // Unregistering again finds nothing to remove and still succeeds.
  EXPECT_EQ(unreg(), vcom::S_OK);
}

TEST_F(AmbrelControl, AStoreThatCannotBeWrittenFailsOnTheTypeLibrary) {
  // A plain file in place of a folder makes every path below it unusable. Unlike missing
  // permissions, this also stops a run as root.
  std::string blocker = base_ + "/not-a-folder";
  WriteBytes(blocker, "x");
  setenv("VEMO_REGISTRY", (blocker + "/registry").c_str(), 1);
  auto reg = Export<vcom::DllRegisterServerFn>("DllRegisterServer");
  // The result names the step that failed, the type library, and is not a general error.
  EXPECT_EQ(reg(), vcom::SELFREG_E_TYPELIB);
}

// The registration tool that the build, the demo and installers use.
class AmbrelRegsvr : public AmbrelEnv {};

// This fixture does not register anything beforehand, so the creation below depends on what the
// separate tool process wrote to the store.
TEST_F(AmbrelRegsvr, RegistersForCreationAndUnregistersWithoutTrace) {
  const std::string regsvr = std::string(VEMO_BINARY_DIR) + "/bin/regsvr ";
  std::string out = Shell(regsvr + "'" + AmbrelPath() + "'");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  vcom::ComPtr<vcom::IDispatch> disp;
  EXPECT_EQ(vcom::CreateObject("AMBREL.AmbrelCtrl.1", &disp), vcom::S_OK);
  // Releases the control before its class is unregistered.
  disp.reset();
  // No per-user installation: the library exports no DllInstall.
  out = Shell(regsvr + "-i user '" + AmbrelPath() + "'");
  EXPECT_NE(out.find("has no DllInstall"), std::string::npos) << out;
  out = Shell(regsvr + "-u '" + AmbrelPath() + "'");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  const std::string store = Upper(ReadText(vw::reg::StorePath()));
  EXPECT_EQ(store.find("AMBREL"), std::string::npos) << store;
  EXPECT_EQ(store.find("FBB476B0"), std::string::npos) << store;
  // The ProgID no longer leads to a class, so the lookup fails before any library is loaded.
  EXPECT_EQ(vcom::CreateObject("AMBREL.AmbrelCtrl.1", &disp), vcom::CO_E_CLASSSTRING);
}

// A page's script may not create a control that declares no safety, even when it is
// registered and creatable by a host; the page's object tag still shows it.
TEST_F(AmbrelControl, ThePageShowsItButItsScriptCannotDriveIt) {
  const std::string script = std::string(VEMO_SOURCE_DIR) + "/tests/preservation/scripts/ambrel_page.js";
  // Runs in the scratch folder, where the screenshot is picked up below.
  std::string out = Shell("cd '" + base_ + "' && " + std::string(VEMO_BINARY_DIR) + "/bin/scripthost '" +
                          script + "' --show");
  EXPECT_NE(out.find("refused 800a01ad Automation server can't create object: AMBREL.AmbrelCtrl.1"),
            std::string::npos) << out;
  EXPECT_NE(out.find("call refused 80070005"), std::string::npos) << out;
  EXPECT_NE(out.find("shot true"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  // The screenshot holds the panel: more than the page's one background colour.
  QImage shot(QString::fromStdString(base_ + "/ambrel-page.png"));
  ASSERT_FALSE(shot.isNull());
  ASSERT_GE(shot.width(), 700);
  ASSERT_GE(shot.height(), 480);
  // Samples every fourth pixel each way, 175 by 120 points. An empty page would give one colour,
  // while a drawn panel gives several.
  std::set<QRgb> colours;
  for (int y = 0; y < 480; y += 4)
    for (int x = 0; x < 700; x += 4) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
  vcom::ComPtr<vcom::IDispatch> disp;
  // The same class can still be created directly, so the refusal above came from the page's rules
  // and not from a broken registration.
  EXPECT_EQ(vcom::CreateObject("AMBREL.AmbrelCtrl.1", &disp), vcom::S_OK);
}

TEST_F(AmbrelControl, ByProgIdAndClsidWithAboutBoxOnlyAndNoScriptingSafety) {
  vcom::ComPtr<vcom::IDispatch> disp;
  ASSERT_EQ(vcom::CreateObject("AMBREL.AmbrelCtrl.1", &disp), vcom::S_OK);
  ASSERT_EQ(vcom::CreateObject("AMBREL.AmbrelCtrl", &disp), vcom::S_OK);  // through CurVer
  vcom::ComPtr<vcom::IOleObject> ole;
  ASSERT_EQ(vcom::CreateInstance(ambrel::kClsidAmbrel, &ole), vcom::S_OK);
  EXPECT_EQ(ole->GetMiscStatus(), 0x20191u);

  ASSERT_EQ(ole->QueryInterface(vcom::IDispatch::kIID, disp.put_void()), vcom::S_OK);
  const vcom::TypeInfo* info = disp->GetTypeInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->iid, ambrel::kIidDAmbrel);
  // The about box is the only thing a caller can reach through this interface.
  ASSERT_EQ(info->members.size(), 1u);
  vcom::DISPID id = 0;
  // Member names are found regardless of letter case.
  EXPECT_EQ(disp->GetIDsOfNames(u"aboutbox", &id), vcom::S_OK);
  // The id that OLE reserves for a control's about box.
  EXPECT_EQ(id, -552);

  vcom::ComPtr<vcom::IEventSource> events;
  ASSERT_EQ(ole->QueryInterface(vcom::IEventSource::kIID, events.put_void()), vcom::S_OK);
  EXPECT_EQ(events->GetEventTypeInfo()->iid, ambrel::kIidDAmbrelEvents);
  // The event interface exists, so a host can connect to it, but it declares no events.
  EXPECT_TRUE(events->GetEventTypeInfo()->members.empty());

  // Nothing in the control's identities says it is safe for a page's script.
  void* safety = nullptr;
  // Both ways of asking are covered: the interface is refused, and the helper that hosts use draws
  // the same conclusion.
  EXPECT_EQ(ole->QueryInterface(vcom::IObjectSafety::kIID, &safety), vcom::E_NOINTERFACE);
  EXPECT_FALSE(vcom::IsSafeForScripting(ole.get()));

  std::vector<std::string> texts;
  std::string title, button;
  // Set up before Invoke, which returns only once the dialog is closed. That is also why the
  // lambda may fill local variables by reference.
  AnswerModal([&](QDialog* d) {
    title = d->windowTitle().toStdString();
    for (auto* l : d->findChildren<QLabel*>())
      if (!l->text().isEmpty()) texts.push_back(l->text().toStdString());
    // The object name of a child is its control number as text.
    button = d->findChild<QPushButton*>("1")->text().toStdString();
    // Saves a picture for people to look at; no check depends on it.
    d->grab().save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-data/ambrel-about.png"));
  });
  vcom::DispParams none;
  EXPECT_EQ(disp->Invoke(id, vcom::DISPATCH_METHOD, none, nullptr, nullptr), vcom::S_OK);
  EXPECT_EQ(title, "关于");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "保全验证模块, 版本 1.0");
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(button, "OK");
}

TEST_F(AmbrelControl, PropertyPageGeneralIsEmpty) {
  vcom::ComPtr<vcom::IPropertyPage> page;
  ASSERT_EQ(vcom::CreateInstance(ambrel::kClsidAmbrelPropPage, &page), vcom::S_OK);
  EXPECT_EQ(page->Caption(), "General");

  vcom::ComPtr<vcom::IOleObject> ole;
  ASSERT_EQ(vcom::CreateInstance(ambrel::kClsidAmbrel, &ole), vcom::S_OK);
  // The property pages are opened for a control that already has its window, inside this host.
  QWidget host;
  ole->CreateControlWindow(&host);
  std::string tab;
  // Starts at -1 so that a callback that gave up early cannot pass for an empty page.
  int pageChildren = -1;
  AnswerModal([&](QDialog* d) {
    auto* tabs = d->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 1);
    tab = tabs->tabText(0).toStdString();
    QWidget* content = tabs->widget(0)->findChild<QWidget*>("IDD_PROPPAGE_AMBREL");
    // findChild looks only below a widget, so the tab's own widget has to be tested separately.
    if (!content && tabs->widget(0)->objectName() == "IDD_PROPPAGE_AMBREL") content = tabs->widget(0);
    ASSERT_TRUE(content);
    // Counts descendants at every depth, so 0 means the page holds no widget at all.
    pageChildren = static_cast<int>(content->findChildren<QWidget*>().size());
  });
  ole->ShowPropertyPages(&host);
  EXPECT_EQ(tab, "General");
  EXPECT_EQ(pageChildren, 0);
}

// The viewer's preservation dialog: a modal dialog that the control fills; the panel's Escape
// ends it through the panel's own cancel, which also hides the panel.
TEST_F(AmbrelControl, EscapeEndsTheModalPreservationDialog) {
  vcom::ComPtr<vcom::IOleObject> ole;
  ASSERT_EQ(vcom::CreateInstance(ambrel::kClsidAmbrel, &ole), vcom::S_OK);
  QDialog dialog;
  dialog.setWindowTitle("保全验证");
  QWidget* control = ole->CreateControlWindow(&dialog);
  control->move(10, 11);
  // Leaves the same margin on both sides: 10 + 10 across and 11 + 11 down.
  dialog.resize(control->width() + 20, control->height() + 22);
  // Becomes null if the panel is destroyed, so the check after the dialog shows that the panel was
  // hidden and not deleted.
  QPointer<QWidget> panel = control->findChild<QWidget*>("201");
  ASSERT_TRUE(panel);
  // Runs once exec() has started its loop; keys sent earlier would find no active dialog.
  QTimer::singleShot(0, [&] {
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* edit = panel->findChild<QLineEdit*>("206");
    edit->setFocus();
    // Return is tried first and must leave the dialog open, so it is Escape that ends it.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(edit, Qt::Key_Escape);
  });
  // Ends a dialog that the panel failed to close, so the test cannot hang.
  QTimer::singleShot(5000, &dialog, [&] { dialog.done(7); });
  // Tells the panel's own closing from the timeout, which ends the dialog with 7.
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_TRUE(boxes_.empty());
}

// A host window holding the control, as the viewer's preservation dialog does.
class HostedAmbrel : public AmbrelControl, public vcom::ControlSite {
 protected:
  // The site is set before the window is created, and events are then processed so that the host
  // is laid out before a test reads any geometry.
  void SetUp() override {
    AmbrelControl::SetUp();
    ASSERT_EQ(vcom::CreateInstance(ambrel::kClsidAmbrel, &ole_), vcom::S_OK);
    ASSERT_EQ(ole_->SetClientSite(this), vcom::S_OK);
    host_ = std::make_unique<QWidget>();
    host_->setWindowTitle("Ambrel host");
    control_ = ole_->CreateControlWindow(host_.get());
    ASSERT_TRUE(control_);
    control_->move(8, 8);
    host_->resize(control_->width() + 16, control_->height() + 16);
    host_->show();
    QApplication::processEvents();
    panel_ = control_->findChild<QWidget*>("201");
    ASSERT_TRUE(panel_);
  }
  void TearDown() override {
    // The control is given this fixture as its site and must let go of it before the fixture dies.
    // The check is needed because a test may already have released the control.
    if (ole_) ole_->SetClientSite(nullptr);
    ole_.reset();
    // The host goes last, after the control has taken down the window it placed inside.
    host_.reset();
    AmbrelControl::TearDown();
  }
  // Required by the site interface; these tests read the sizes directly.
  void OnExtentChanged(vcom::IUnknown*, int, int) override {}

  // The panel's widgets carry their control numbers as object names. An unknown number gives null
  // here, so callers must use one that exists.
  QLineEdit* Edit(int id) { return panel_->findChild<QLineEdit*>(QString::number(id)); }
  static std::string Log() { return ReadText(std::string(getenv("XDG_DATA_HOME")) + "/vemo_eseal/log/Kalvo.log"); }
  void Click(int id) { panel_->findChild<QPushButton*>(QString::number(id))->click(); }

  vcom::ComPtr<vcom::IOleObject> ole_;
  std::unique_ptr<QWidget> host_;
  // These two point into the Qt widget tree and own nothing. The panel dies with the control, so
  // panel_ must not be used after ole_ is reset.
  QWidget* control_ = nullptr;
  QWidget* panel_ = nullptr;
};

TEST_F(HostedAmbrel, ThePanelFillsTheControlAndFollowsItsSize) {
  // The panel's geometry is relative to the control, so equality means it starts at 0,0 and covers
  // the whole area.
  EXPECT_EQ(panel_->geometry(), control_->rect());
  for (int id : {208, 210, 217, 206, 212, 213, 215}) EXPECT_TRUE(Edit(id)) << id;
  QImage shot = host_->grab().toImage();
  shot.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-data/ambrel-host.png"));
  EXPECT_EQ(shot.size(), host_->size());

  // The extent is taken in pixels and applied as given, and the panel has to follow.
  ASSERT_EQ(ole_->SetExtent(640, 320), vcom::S_OK);
  QApplication::processEvents();
  EXPECT_EQ(control_->size(), QSize(640, 320));
  EXPECT_EQ(panel_->geometry(), control_->rect());

  // The panel lives and dies with the control, and with it the certificate environment,
  // as the library's own trace log tells.
  QPointer<QWidget> panel(panel_);
  // The start is logged and the end is not, so the environment is in use exactly while the panel
  // exists.
  EXPECT_NE(Log().find("[NuvInitialize]: ok"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("[NuvUnInitialize]: ok"), std::string::npos) << Log();
  // Drops the last reference in the test, which must destroy the panel at once and close the
  // certificate environment with it.
  ole_.reset();
  EXPECT_TRUE(panel.isNull());
  EXPECT_NE(Log().find("[NuvUnInitialize]: ok"), std::string::npos) << Log();
  auto canUnload = Export<vcom::DllCanUnloadNowFn>("DllCanUnloadNow");
  // With the control gone nothing keeps the library busy, so a leaked object would show here.
  EXPECT_EQ(canUnload(), vcom::S_OK);
}

TEST_F(HostedAmbrel, ChoosesThroughTheHostsHookAndHashesThroughTheCertificateEnvironment) {
  std::string doc = base_ + "/doc.pdf";
  WriteBytes(doc, "%PDF-1.4 a preserved document\n");
  // Computed by OpenSSL independently of the control and put into the description, so the two
  // digests agree only if the control hashes the file correctly.
  std::string digest = OpensslDigest("sha256", doc);
  std::string xml = base_ + "/desc.xml";
  WriteBytes(xml, "<R><PreserveObj><Digest>" + digest +
                      "</Digest><DigestMethod>sha256</DigestMethod></PreserveObj><Timestamp>AA==</Timestamp></R>");
  // Consumed in order by the two clicks: 209 asks for the description first, then 207 for the
  // document. Swapping the clicks would hand each the wrong file.
  answers_ = {xml, doc};
  Click(209);
  Click(207);
  // The filters arrive exactly as the panel wrote them, with pairs split by single bars and a
  // double bar at the end.
  EXPECT_EQ(filters_, (std::vector<std::string>{"xml files (*.xml)|*.xml|All Files (*.*)|*.*||",
                                                "pdf files (*.pdf)|*.pdf|txt files (*.txt)|*.txt|All Files (*.*) |*.*||"}));
  EXPECT_EQ(Edit(208)->text().toStdString(), xml);
  EXPECT_EQ(Edit(212)->text().toStdString(), digest);
  Click(211);
  // Exactly one box may appear, the one saying that the hashes are equal and the check succeeded.
  EXPECT_EQ(Texts(), std::vector<std::string>{"哈希值相等，验证有效！"});
  EXPECT_EQ(boxes_.back().caption, "提示");
}

TEST_F(HostedAmbrel, EnterDoesNothingEscapeClosesTheHostWindow) {
  host_->activateWindow();
  // Key events depend on focus, and focus needs an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
  QLineEdit* edit = Edit(206);
  edit->setFocus();
  edit->setText("kept");
  // Qt has separate codes for the main Return key and the keypad's Enter, and both must be
  // ignored.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(edit, key);
  QApplication::processEvents();
  EXPECT_TRUE(host_->isVisible());
  EXPECT_TRUE(panel_->isVisible());
  EXPECT_EQ(edit->text(), "kept");
  EXPECT_TRUE(boxes_.empty());
  // This host is a plain widget with no Escape handling of its own, so the closing has to come
  // from the control.
  QTest::keyClick(edit, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(host_->isVisible());
}

}  // namespace
