// libTessarin.so as hosts meet it: registered into the registry store, created by ProgID
// through the class registry, called by name and DISPID, safe for scripting, with events.
#include <gtest/gtest.h>

#include "Util/vemo_log.h"
#include "com/com.h"
#include "control_env.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "methods/DispatchTable.h"
#include "win32/win32.h"

#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

using namespace vcom;

namespace {

// Loads the built control library by its full path, registers it into a private store and then
// uses the control as a host would. The fixture fixes the order: environment, Qt application,
// registration, creation by ProgID, because creation looks up what registration wrote. Most calls
// go through one helper that turns a name into a DISPID and invokes it. The event test instead
// builds the control class directly and connects recording sinks, and the log test starts this
// same test program again as a child process to get a first-time start of the log.
std::string LibraryPath() { return std::string(VEMO_BINARY_DIR) + "/bin/libTessarin.so"; }

// The cast checks nothing, so Fn must match the signature of the exported function. A library that
// does not load gives null, which the callers in SetUp and the store test assert against before
// calling.
template <class Fn>
Fn Export(const char* name) {
  void* lib = vw::LoadLibraryAbsolute(LibraryPath());
  return lib ? reinterpret_cast<Fn>(vw::GetProcAddress(lib, name)) : nullptr;
}

// The member order matters: home is constructed first, so the environment points at the private
// folders before SetUp registers anything, and it is destroyed last, after ctrl has let go of the
// control.
struct ComControl : ::testing::Test {
  ctl::PrivateHome home;
  ComPtr<IDispatch> ctrl;
  void SetUp() override {
    ctl::App();
    // A fatal assertion here makes gtest skip the test body, so the tests can use ctrl without
    // checking it again.
    auto reg = Export<DllRegisterServerFn>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ASSERT_EQ(CreateObject(tessarin::kProgId, &ctrl), S_OK);
    ASSERT_TRUE(ctrl);
  }
  // Takes the same two steps as a late-bound host: GetIDsOfNames, then Invoke with the DISPID. A
  // name that does not resolve returns its error at once, and result and ex stay as the caller
  // passed them. Arguments are given in the order they are written in a call.
  HRESULT Call(std::u16string_view name, std::vector<Variant> args, Variant* result, ExcepInfo* ex = nullptr) {
    DispParams p(std::move(args));
    DISPID id = 0;
    HRESULT hr = ctrl->GetIDsOfNames(name, &id);
    if (FAILED(hr)) return hr;
    return ctrl->Invoke(id, DISPATCH_METHOD, p, result, ex);
  }
};

std::u16string U16(const std::string& s) { return vw::Utf8ToUtf16(s); }

// Records events instead of dispatching them. Its table has no rows because Invoke is overridden
// and never consults it.
class Sink final : public Object<Sink, DispatchImpl<Sink>> {
 public:
  Sink() : Object(nullptr) {}
  static const DispatchTable& DispTable() {
    static const DispatchTable table(Guid("{0C0C0C0C-1111-2222-3333-444444444444}"), "Sink",
                                     std::span<const DispRow>());
    return table;
  }
  // Accepts any DISPID, so an unexpected event also shows up in the recorded list. The arguments
  // are stored in the sink's own vector and can be read after the firing call has returned.
  HRESULT Invoke(DISPID id, uint16_t, DispParams& params, Variant*, ExcepInfo*) override {
    calls.emplace_back(id, params.args);
    return S_OK;
  }
  std::vector<std::pair<DISPID, std::vector<Variant>>> calls;
};

}  // namespace

// Works through one life cycle in order: the entries made by registration, the effect of a client
// site, then unregistration, which has to come last because it removes the keys read before it.
TEST_F(ComControl, RegistersItsIdentitiesWithAnAbsoluteServerPath) {
  const std::string clsid = "HKEY_CLASSES_ROOT\\CLSID\\{1A5F8EA9-5A10-47EF-81E7-DF7AD23955BC}";
  EXPECT_EQ(InprocServerPath(tessarin::kClsid), LibraryPath());
  EXPECT_EQ(vw::reg::GetString(clsid, ""), "Tessarin Control");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\ProgID", ""), "TESSARIN.TessarinCtrl.1");
  // The status bits are stored as decimal text: 0x20191 is written as 131473. GetMiscStatus below
  // must report the same number.
  EXPECT_EQ(vw::reg::GetString(clsid + "\\MiscStatus\\1", ""), std::to_string(0x20191));
  EXPECT_EQ(vw::reg::GetString(clsid + "\\TypeLib", ""), "{D1398AC0-F186-462F-82F8-194AA1902C84}");
  EXPECT_EQ(vw::reg::GetString(clsid + "\\Version", ""), "1.0");
  EXPECT_TRUE(vw::reg::KeyExists(clsid + "\\Control"));
  CLSID page{};
  ASSERT_EQ(CLSIDFromProgID("TESSARIN.TessarinPropPage.1", &page), S_OK);
  EXPECT_EQ(page, tessarin::kPropPageClsid);
  EXPECT_EQ(vw::reg::GetString("HKEY_CLASSES_ROOT\\CLSID\\{15C46CB2-0B60-4855-ABE5-9F4CB59CBE1E}", ""),
            "Tessarin Property Page");
  EXPECT_TRUE(vw::reg::KeyExists("HKEY_CLASSES_ROOT\\TypeLib\\{D1398AC0-F186-462F-82F8-194AA1902C84}\\1.0"));
  EXPECT_TRUE(vw::reg::KeyExists("HKEY_CLASSES_ROOT\\Interface\\{8667822D-3641-4C91-9006-07FD0191BBEA}"));
  EXPECT_TRUE(vw::reg::KeyExists("HKEY_CLASSES_ROOT\\Interface\\{8442AAA8-310B-49CC-8860-315E094D2715}"));
  // Safe for scripting only once a local page (or a listed site) is its site.
  EXPECT_FALSE(IsSafeForScripting(ctrl.get()));
  auto ole = ctrl.As<IOleObject>();
  ASSERT_TRUE(ole);
  // A site on the stack whose only relevant answer is its page address; the file URL is what makes
  // the control report itself as safe for scripting.
  struct LocalPage final : ControlSite {
    void OnExtentChanged(IUnknown*, int, int) override {}
    std::string PageUrl() const override { return "file:///home/user/page.html"; }
  } localPage;
  ASSERT_EQ(ole->SetClientSite(&localPage), S_OK);
  EXPECT_TRUE(IsSafeForScripting(ctrl.get()));
  // Detach the site while it still exists: localPage is declared after ole and so is destroyed
  // first, which would leave the control with a dangling site.
  ASSERT_EQ(ole->SetClientSite(nullptr), S_OK);
  EXPECT_EQ(ole->GetMiscStatus(), 0x20191u);

  ctrl.reset();
  ASSERT_EQ(Export<DllRegisterServerFn>("DllUnregisterServer")(), S_OK);
  EXPECT_FALSE(vw::reg::KeyExists(clsid));
  CLSID gone{};
  // With the ProgID no longer resolving, a host cannot find the class by name either.
  EXPECT_NE(CLSIDFromProgID(tessarin::kProgId, &gone), S_OK);
}

// Uses plain TEST rather than the fixture, whose SetUp demands that registration succeeds.
TEST(ComControlRegistration, AStoreThatCannotBeWrittenGivesTheTypeLibraryError) {
  ctl::PrivateHome home;
  // The store's folder would have to be made inside a plain file.
  const std::string file = home.root + "/plain";
  std::ofstream(file) << "x";
  // Must follow the construction of home, which sets this variable to its own store. A path below
  // a regular file cannot be created even by root, so the failure does not depend on the user's
  // rights.
  setenv("VEMO_REGISTRY", (file + "/registry").c_str(), 1);
  auto reg = Export<DllRegisterServerFn>("DllRegisterServer");
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), SELFREG_E_TYPELIB);
}

TEST_F(ComControl, EveryNameResolvesWithoutCaseToItsDispid) {
  const TypeInfo* info = ctrl->GetTypeInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name, "_DTessarin");
  EXPECT_EQ(info->iid, tessarin::kDispatchIid);
  // The script test expects the same 98 from the description table, so a new method changes both
  // counts.
  EXPECT_EQ(info->members.size(), 98u);
  for (const tessarin::MethodDesc& m : tessarin::kMethods) {
    std::string lower = m.name;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    DISPID id = 0;
    ASSERT_EQ(ctrl->GetIDsOfNames(U16(lower), &id), S_OK) << m.name;
    EXPECT_EQ(id, m.dispid) << m.name;
    const MemberDesc* member = info->Find(m.dispid, MemberKind::Method);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->help, m.help);
    EXPECT_EQ(member->params.size(), m.paramCount);
  }
  // Spot checks of single entries. Parameters are indexed from zero, so params[3] is the fourth
  // one.
  const MemberDesc* file = info->Find(44, MemberKind::Method);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->params[3].name, "fPdfXPos");
  EXPECT_EQ(file->params[3].type, VT_R4);
  EXPECT_EQ(file->params[0].type, VT_BSTR);
  EXPECT_EQ(file->result, VT_I4);
  EXPECT_EQ(info->Find(23, MemberKind::Method)->result, VT_VOID);
  DISPID id = 0;
  EXPECT_EQ(ctrl->GetIDsOfNames(u"Pdf_NoSuchMethod", &id), DISP_E_UNKNOWNNAME);
}

TEST_F(ComControl, WrongCountsAndTypesAreRefusedAndTheFrameAnswersWithoutADocument) {
  Variant r;
  ExcepInfo ex;
  // Pdf_PageOn takes exactly one argument, so none and two are both refused.
  EXPECT_EQ(Call(u"Pdf_PageOn", {}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(u"Pdf_PageOn", {Variant(int32_t{1}), Variant(int32_t{2})}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(u"Pdf_PageOn", {Variant(u"abc")}, &r, &ex), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ex.argError, 0);
  EXPECT_EQ(Call(u"Pdf_PageOn", {Variant(1.5)}, &r), DISP_E_TYPEMISMATCH);
  // A fresh record, so that an index left by the earlier call cannot pass for this one. The index
  // counts from zero in call order: 1 is the valid first argument, 2.5 the refused second, hence
  // argError 1.
  ExcepInfo ex2;
  EXPECT_EQ(Call(u"Pdf_GetPageSize", {Variant(int32_t{1}), Variant(2.5)}, &r, &ex2), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ex2.argError, 1);

  ASSERT_EQ(Call(u"pdf_pageon", {Variant(2.0)}, &r), S_OK) << "an integral number is a long";
  // Without a document the accepted call still returns S_OK; the -1001 is the method's own result,
  // not a dispatch error.
  EXPECT_EQ(r.i4(), -1001);
  ASSERT_EQ(Call(u"Pdf_SearchText", {Variant(u"签章")}, &r), S_OK);
  EXPECT_EQ(r.vt(), VT_BSTR);
  EXPECT_TRUE(r.bstr().empty());
  ASSERT_EQ(Call(u"Pdf_RotateAdd", {}, &r), S_OK);
  // r still held the text of the previous call, so an empty value here shows that a method without
  // a result clears it.
  EXPECT_TRUE(r.IsEmpty());
}

// Every connected sink receives each event at once, in the order they connected; event names
// resolve to their DISPIDs for attachEvent.
TEST(ControlEvents, ReachEveryConnectedSinkSynchronously) {
  ctl::PrivateHome home;
  ctl::App();
  // Built directly because the Fire methods are called on the class itself, not through IDispatch.
  auto ctrl = MakeObject<CTessarinCtrl>(nullptr);
  auto source = ComPtr<IEventSource>(static_cast<IEventSource*>(ctrl.get()));
  const TypeInfo* events = source->GetEventTypeInfo();
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->iid, tessarin::kEventIid);
  const std::vector<std::pair<std::string, DISPID>> names = {{"pdfpossignedevent", 1},
                                                             {"PdfSignedEvent", 2},
                                                             {"PDFREMOVEDEVENT", 3},
                                                             {"PdfVerifyEvent", 4},
                                                             {"PdfGetOrgSignPdfHashEvent", 5}};
  for (const auto& [name, id] : names) {
    ASSERT_NE(events->FindByName(name), nullptr) << name;
    EXPECT_EQ(events->FindByName(name)->id, id);
  }
  EXPECT_EQ(events->Find(2, MemberKind::Method)->help, "签名结束事件");

  auto a = MakeObject<Sink>(), b = MakeObject<Sink>();
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(source->Advise(a.get(), &ca), S_OK);
  ASSERT_EQ(source->Advise(b.get(), &cb), S_OK);
  ctrl->FirePdfSignedEvent(-2016);
  // No event loop runs between firing and this check, so a queued delivery would leave the list
  // empty.
  ASSERT_EQ(a->calls.size(), 1u) << "delivered before Fire returns";
  ASSERT_EQ(b->calls.size(), 1u);
  EXPECT_EQ(a->calls[0].first, 2);
  EXPECT_EQ(a->calls[0].second.at(0).i4(), -2016);
  ctrl->FirePdfGetOrgSignPdfHashEvent();
  EXPECT_EQ(b->calls.at(1).first, 5);
  EXPECT_TRUE(b->calls.at(1).second.empty());
  // The cookie from Advise removes only a. It keeps its two events, while b also gets the verify
  // event and ends with three.
  source->Unadvise(ca);
  ctrl->FirePdfVerifyEvent(0);
  EXPECT_EQ(a->calls.size(), 2u);
  EXPECT_EQ(b->calls.size(), 3u);
}

TEST(ControlModule, TheLibraryCarriesItsVersionAndStartsTheLogWithTheBanner) {
  ctl::PrivateHome home;
  EXPECT_EQ(GetFileVersionText(LibraryPath()), "4.4.3.9506978");
  // A fresh process: the first control starts the log and writes the banner once.
  setenv("VEMO_KEEP_TEST_HOME", "1", 1);
  // The child inherits the environment, so it logs into this test's home. Run returns only after
  // the child has ended, so the log can be read right away.
  const std::string out = ctl::Run(std::string("'") + VEMO_BINARY_DIR +
                                   "/bin/control_com_test' --gtest_filter=ControlModule.TwoControlsInOneProcess 2>&1");
  // Cleared at once, or TwoControlsInOneProcess running later in this process would skip making
  // its own home.
  unsetenv("VEMO_KEEP_TEST_HOME");
  const std::string log = home.root + "/XDG_DATA_HOME/Vemo/VArovAze/Kalvo.log";
  const ctl::Bytes bytes = ctl::ReadFile(log);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("\r\n\r\n\r\n\r\n\r\n\r\n\r\nStart to logging Kalvo------------------------version info:V4.4.3.9506978_x64 RELEASE"),
            std::string::npos)
      << out << "\n" << text;
  // Equal first and last positions mean a single banner; the check above has already ruled out
  // that there is none.
  EXPECT_EQ(text.find("Start to logging Kalvo"), text.rfind("Start to logging Kalvo")) << "once per process";
}

// Run on its own by the banner test, in that test's private home.
TEST(ControlModule, TwoControlsInOneProcess) {
  // Run as part of the whole suite, the variable is unset and the test makes its own home.
  std::unique_ptr<ctl::PrivateHome> home;
  if (!std::getenv("VEMO_KEEP_TEST_HOME")) home = std::make_unique<ctl::PrivateHome>();
  ctl::App();
  ComPtr<IDispatch> a, b;
  ASSERT_EQ(Export<DllRegisterServerFn>("DllRegisterServer")(), S_OK);
  ASSERT_EQ(CreateObject(tessarin::kProgId, &a), S_OK);
  ASSERT_EQ(CreateObject(tessarin::kProgId, &b), S_OK);
}

TEST_F(ComControl, ItsPropertySheetShowsOnePageWithTheSingleText) {
  auto ole = ctrl.As<IOleObject>();
  ASSERT_TRUE(ole);
  QStringList tabs, texts;
  QString title;
  // ShowPropertyPages blocks in a modal loop, so the inspection is queued beforehand and runs
  // inside that loop. Its reject call closes the sheet and lets ShowPropertyPages return; the
  // collected texts are compared only afterwards.
  QTimer::singleShot(0, [&] {
    QWidget* sheet = QApplication::activeModalWidget();
    ASSERT_NE(sheet, nullptr);
    title = sheet->windowTitle();
    auto* tabWidget = sheet->findChild<QTabWidget*>();
    ASSERT_NE(tabWidget, nullptr);
    for (int i = 0; i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
    for (auto* label : tabWidget->findChildren<QLabel*>()) texts << label->text();
    static_cast<QDialog*>(sheet)->reject();
  });
  EXPECT_EQ(ole->ShowPropertyPages(nullptr), S_OK);
  EXPECT_EQ(title, QString::fromUtf8("Tessarin Control 属性"));
  EXPECT_EQ(tabs, QStringList{QString::fromUtf8("常规")});
  EXPECT_EQ(texts.size(), 1);
}
