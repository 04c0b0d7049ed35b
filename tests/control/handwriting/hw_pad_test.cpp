// The pad as the control drives it, through the registered stand-in created by its ProgID:
// the calls of each signing-position mode and the host's geometry, the state table of the
// mode and topology commands, the capture's failures, and the sign button's seal whose
// evidence carries the digest of the document before sealing.
#include <QAction>
#include <QMenu>
#include <QTest>
#include <json/json.h>

#include <map>

#include "Util/vemo_log.h"
#include "cert/OIDStructure.h"
#include "handwriting/PadAnswers.h"
#include "hw_env.h"

using namespace vcom;

namespace {

constexpr const char* kPadState = "displays=2\ntopology=%s\npadrect=1280,0,2304,600\n";
constexpr const char* kPadFailed = "连接手写屏失败，请确认设备是否正常运行！";

void State(const char* topology) {
  char text[128];
  std::snprintf(text, sizeof text, kPadState, topology);
  hw::WriteDisplayState(text);
}

std::string TopologyInFile() {
  const std::string s = hw::ReadFile(hw::Home() + "/display");
  const size_t at = s.find("topology=");
  return at == std::string::npos ? "" : s.substr(at + 9, s.find('\n', at) - at - 9);
}

// The pad's test seam, on its own object of the same (process-wide) pad.
struct Seam {
  ComPtr<IDispatch> pad;
  Seam() { EXPECT_EQ(CreateObject("PERVOSIGNDLG.PervoSignDlgCtrl.1", &pad), S_OK); }
  int32_t Long(DISPID id, std::vector<Variant> args = {}) {
    DispParams p(std::move(args));
    Variant r;
    EXPECT_EQ(pad->Invoke(id, DISPATCH_METHOD, p, &r, nullptr), S_OK) << id;
    return r.vt() == VT_I4 ? r.i4() : -99999;
  }
  std::string Log(int detail = 0) {
    DispParams p{Variant(int32_t{detail})};
    Variant r;
    pad->Invoke(1006, DISPATCH_METHOD, p, &r, nullptr);
    return r.vt() == VT_BSTR ? vw::Utf16ToUtf8(r.bstr()) : "";
  }
  void Clear() { Long(1007); }
  void Answer(DISPID id, const char* text) { EXPECT_EQ(Long(1003, {Variant(int32_t{id}), Variant::FromUtf8(text)}), 0); }
  void Raise(DISPID id, const char* text) { EXPECT_EQ(Long(1004, {Variant(int32_t{id}), Variant::FromUtf8(text)}), 0); }
  void Stroke(const char* points) { EXPECT_EQ(Long(1001, {Variant::FromUtf8(points)}), 0); }
  void Finish(int how) { EXPECT_EQ(Long(1002, {Variant(int32_t{how})}), 0); }
};

struct Boxes {
  std::vector<vw::MessageBoxRecord> seen;
  Boxes() {
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      seen.push_back(r);
      return vw::IDOK;
    });
  }
  ~Boxes() { vw::SetMessageBoxHandler(nullptr); }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& r : seen) n += r.text == text;
    return n;
  }
};

// A page's event sink: the results PdfSignedEvent carried.
class SignedSink final : public Object<SignedSink, IDispatch> {
 public:
  explicit SignedSink(Module* m = nullptr) : Object(m) {}
  std::vector<int32_t> signedResults;
  HRESULT GetIDsOfNames(std::u16string_view, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, uint16_t, DispParams& p, Variant*, ExcepInfo*) override {
    if (id == 2 && !p.args.empty() && p.args[0].vt() == VT_I4) signedResults.push_back(p.args[0].i4());
    return S_OK;
  }
  const TypeInfo* GetTypeInfo() override { return nullptr; }
};
struct Events {
  ComPtr<SignedSink> sink = MakeObject<SignedSink>();
};

class PadRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hw::StartQt({{0, 0, 1280, 800}, {1280, 0, 1024, 600}});
    ASSERT_EQ(hw::Regsvr(hw::Bin() + "libvemo_sigpad.so"), 0);
    setenv("VEMO_DEVICE", hw::SharedDevice().c_str(), 1);
    vemo_log_init("Kalvo.log");
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(UkeyLoginIn("user", hw::kPin), 0);
  }
  void SetUp() override {
    State("extend");
    seam.Finish(0);
    seam.Clear();
  }
  std::string LogSince(size_t from) const {
    const std::string all = hw::ReadFile(vemo_log_get_path());
    return from < all.size() ? all.substr(from) : std::string();
  }
  size_t LogSize() const { return hw::ReadFile(vemo_log_get_path()).size(); }
  Seam seam;
  Boxes boxes;
};

TEST_F(PadRoad, EachModeMakesItsCallsAndPlacesTheHost) {
  hw::OpenControl doc;
  CTessarinCtrl& c = doc.ctrl;
  // The window's creation applied drag mode already.
  EXPECT_EQ(seam.Log(), "26,11,22");
  seam.Clear();
  c.m_scriptPosType = 0;
  ASSERT_EQ(c.set_scriptPos_type(), 0);
  EXPECT_EQ(seam.Log(), "26,11,22");
  EXPECT_EQ(seam.Log(1), "26\n11 UIConfigStyle,fullScreenReViewfp\n22 1,0,300");
  EXPECT_EQ(doc.host.geometry(), QRect(0, 0, 1280, 800));  // the whole primary screen

  seam.Clear();
  c.m_scriptPosType = 1;
  ASSERT_EQ(c.set_scriptPos_type(), 0);
  EXPECT_EQ(seam.Log(), "15,11,22,25");
  const std::string detail = seam.Log(1);
  EXPECT_EQ(detail.substr(0, detail.rfind('\n')), "15\n11 UIConfigStyle,TansDlg\n22 1,0,1000");
  EXPECT_EQ(doc.host.geometry(), QRect(1280, 0, 1024, 600));  // the pad's screen
  int resolution = 0;
  WIN_GetResolution(c.m_app, &resolution);
  EXPECT_EQ(resolution, 120);

  // A rectangle that is not JSON (nested past the reader's limit too), holds no area, or is
  // wider than an int, is no rectangle: the host stays where it is, the box is shown and the
  // pad's code answered.
  const std::string deep = R"({"left":0,"top":0,"right":90,"bottom":90,"x":)" + std::string(5000, '[') + "}";
  for (const std::string& text : {std::string("not json"), std::string(R"({"left":5,"top":5,"right":5,"bottom":90})"),
                                  std::string(), deep,
                                  std::string(R"({"left":-2147483648,"top":0,"right":2147483647,"bottom":90})")}) {
    seam.Clear();
    seam.Answer(15, text.c_str());
    const int before = boxes.Count(kPadFailed);
    EXPECT_NE(c.set_scriptPos_type(), 0) << text;
    EXPECT_EQ(boxes.Count(kPadFailed), before + 1) << text;
    EXPECT_EQ(doc.host.geometry(), QRect(1280, 0, 1024, 600)) << text;
    EXPECT_EQ(seam.Log(), "15,9") << text;
  }
}

TEST_F(PadRoad, ModeAndTopologyCommandsFollowTheStateTable) {
  struct Case {
    const char* name;
    const char* topology;
    int mode;
    void (CTessarinCtrl::*command)();
    const char* calls;
    const char* topologyAfter;
    int modeAfter;
  };
  const std::vector<Case> cases = {
      {"free signing under clone: apply", "clone", 0, &CTessarinCtrl::OnScriptpos, "15,11,22,25", "clone", 1},
      {"free signing under extend: apply, connect", "extend", 0, &CTessarinCtrl::OnScriptpos, "15,11,22,25,17,16",
       "extend", 1},
      {"drag under extend: apply, disconnect", "extend", 1, &CTessarinCtrl::OnDrag, "26,11,22,17", "extend", 0},
      {"drag under clone: apply", "clone", 1, &CTessarinCtrl::OnDrag, "26,11,22", "clone", 0},
      {"extend from clone in drag mode: disconnect, apply", "clone", 0, &CTessarinCtrl::OnScreenExtend,
       "17,26,11,22", "extend", 0},
      {"extend from clone in free signing: connect, apply", "clone", 1, &CTessarinCtrl::OnScreenExtend,
       "17,16,15,11,22,25", "extend", 1},
      {"extend when extended: apply only", "extend", 0, &CTessarinCtrl::OnScreenExtend, "26,11,22", "extend", 0},
      {"clone from extend: connect, apply", "extend", 0, &CTessarinCtrl::OnScreenClone, "17,16,26,11,22", "clone", 0},
      {"clone when cloned: apply only", "clone", 1, &CTessarinCtrl::OnScreenClone, "15,11,22,25", "clone", 1},
  };
  for (const Case& k : cases) {
    hw::OpenControl doc;
    State(k.topology);
    doc.ctrl.m_scriptPosType = k.mode;
    doc.ctrl.set_scriptPos_type();  // the driver exists, as after start-up
    seam.Clear();
    (doc.ctrl.*k.command)();
    EXPECT_EQ(seam.Log(), k.calls) << k.name;
    EXPECT_EQ(TopologyInFile(), k.topologyAfter) << k.name;
    EXPECT_EQ(doc.ctrl.m_scriptPosType, k.modeAfter) << k.name;
    // The radio mark follows the mode the two mode commands choose.
    if (k.command != &CTessarinCtrl::OnScriptpos && k.command != &CTessarinCtrl::OnDrag) continue;
    QMenu* menu = doc.ctrl.hw_pad_menu();
    for (QAction* a : menu->findChildren<QAction*>()) {
      if (a->objectName() == "32823" || a->objectName() == "32824") {
        EXPECT_EQ(a->isChecked(), a->objectName() == (k.modeAfter ? "32824" : "32823")) << k.name;
      }
    }
  }
}

// The drop-down of toolbar button 32798 shows the pad menu one pixel below the button's
// bottom-left corner; the drop-down of any other button shows nothing.
TEST_F(PadRoad, TheDropDownOfButton32798ShowsThePadMenu) {
  hw::OpenControl doc;
  const QRect button(100, 10, 40, 30);
  doc.ctrl.OnDropDown(1009, button);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  doc.ctrl.OnDropDown(32798, button);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "310");
  EXPECT_EQ(menu->pos(), QPoint(100, 41));
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{QString::fromUtf8("签名定位方式"), QString::fromUtf8("复制屏")}));
  menu->close();
}

TEST_F(PadRoad, WithoutThePadSoftwareEachOperationTriesAgain) {
  const std::string lib = hw::Bin() + "libvemo_sigpad.so";
  ASSERT_EQ(hw::Regsvr("-u " + lib), 0);
  const size_t from = LogSize();
  hw::OpenControl doc;  // the window's creation tells and goes on
  EXPECT_EQ(boxes.Count(kPadFailed), 1);
  EXPECT_EQ(doc.ctrl.m_createResult, 0);
  EXPECT_EQ(doc.ctrl.set_scriptPos_type(), -1026);
  EXPECT_EQ(boxes.Count(kPadFailed), 2);
  EXPECT_EQ(doc.ctrl.disconnect_sign_dev(), -1026);
  EXPECT_EQ(boxes.Count(kPadFailed), 2);  // disconnecting says nothing
  EXPECT_EQ(doc.ctrl.deal_btnTrigger_message(0, 0), -1026);  // the button makes no driver
  const std::string log = LogSince(from);
  EXPECT_NE(log.find("create inka signdlg com failed"), std::string::npos) << log;
  EXPECT_NE(log.find("signdlg is empty"), std::string::npos) << log;
  ASSERT_EQ(hw::Regsvr(lib), 0);
  EXPECT_EQ(doc.ctrl.set_scriptPos_type(), 0);
}

TEST_F(PadRoad, ButtonWithoutADocumentCallsNothing) {
  CTessarinCtrl ctrl;
  ctrl.m_scriptPosType = 0;
  EXPECT_EQ(ctrl.set_scriptPos_type(), 0);
  seam.Clear();
  EXPECT_EQ(ctrl.deal_btnTrigger_message(0, 0), -1001);
  EXPECT_EQ(seam.Log(), "");
}

TEST_F(PadRoad, AFailedCaptureLeavesNoPictureAndNoEvidence) {
  struct Case {
    const char* name;
    std::function<void(Seam&, CTessarinCtrl&)> arrange;
    int expected;
    int padBoxes;
    const char* logLine;
  };
  const std::vector<Case> cases = {
      {"cancelled: no box", [](Seam& s, CTessarinCtrl&) { s.Answer(4, "16790018"); }, 16790018, 0, "open_sign_dlg failed 16790018"},
      {"busy: no box", [](Seam& s, CTessarinCtrl&) { s.Answer(4, "16789764"); }, 16789764, 0, "open_sign_dlg failed 16789764"},
      {"other code: the box", [](Seam& s, CTessarinCtrl&) { s.Answer(4, "77"); }, 77, 1, "open_sign_dlg failed 77"},
      {"no picture and no pad code", [](Seam& s, CTessarinCtrl&) { s.Answer(4, "0"); s.Answer(7, ""); s.Answer(9, "0"); }, -1025, 0,
       "signdlg get_sign_image empty -1025"},
      {"no pen data and no pad code",
       [](Seam& s, CTessarinCtrl&) { s.Answer(4, "0"); s.Answer(7, "iVBORw0KGgo="); s.Answer(8, ""); s.Answer(9, "0"); }, -1023, 0,
       "get_script_data empty -1023"},
      {"the pad raises", [](Seam& s, CTessarinCtrl&) { s.Answer(4, "0"); s.Answer(7, "iVBORw0KGgo="); s.Raise(8, "pad unplugged"); },
       -1027, 0,
       "signdlg interface failed, comexception, invoke interface maybe not exist in the registry com, pad unplugged"},
      {"the pad lacks the member", [](Seam& s, CTessarinCtrl&) { s.Raise(4, "no such member"); }, -1027, 0, "no such member"},
      {"the working copy cannot be hashed",
       [](Seam& s, CTessarinCtrl& c) {
         ASSERT_EQ(PDF_Client_SetCertId("rsa-signer"), 0);
         s.Answer(4, "0");
         s.Answer(7, "iVBORw0KGgo=");
         s.Answer(8, R"({"Format":"zlib","Data":"eJw="})");
         std::remove(c.m_tmpPath.c_str());
       },
       4609, 0, "WIN_HashFile error 4609"},  // the certificate library's code for a file it cannot read
  };
  for (const Case& k : cases) {
    hw::OpenControl doc;
    CTessarinCtrl& c = doc.ctrl;
    c.m_scriptPosType = 0;
    ASSERT_EQ(c.set_scriptPos_type(), 0);
    seam.Clear();
    // What an earlier signing left in the record must not travel into this one.
    c.m_hwEvidence = std::make_shared<CertOid>();
    c.m_hwEvidence->BioFeature.Script.Data = "earlier";
    k.arrange(seam, c);
    const int before = boxes.Count(kPadFailed);
    const size_t from = LogSize();
    EXPECT_EQ(c.pdf_script(), k.expected) << k.name;
    EXPECT_EQ(boxes.Count(kPadFailed) - before, k.padBoxes) << k.name;
    EXPECT_NE(LogSince(from).find(k.logLine), std::string::npos) << k.name << "\n" << LogSince(from);
    EXPECT_TRUE(c.m_sealPic.empty()) << k.name;
    EXPECT_EQ(c.m_bSealPending, 0) << k.name;
    EXPECT_EQ(c.m_hwEvidence->BioFeature.Script.Data, "") << k.name;
    // The next button press captures afresh instead of placing a picture without evidence.
    seam.Clear();
    seam.Answer(4, "16790018");
    EXPECT_EQ(c.deal_btnTrigger_message(0, 0), 16790018) << k.name;
    EXPECT_EQ(seam.Log(), "4") << k.name;
  }
}

// Pen data nested past the reader's limit is no JSON: the capture goes on and the evidence
// gets no script, instead of an exception out of the pad's road.
TEST_F(PadRoad, PenDataNestedTooDeepCapturesWithoutAScript) {
  hw::OpenControl doc;
  CTessarinCtrl& c = doc.ctrl;
  c.m_scriptPosType = 0;
  ASSERT_EQ(c.set_scriptPos_type(), 0);
  ASSERT_EQ(PDF_Client_SetCertId("rsa-signer"), 0);
  seam.Clear();
  seam.Answer(4, "0");
  seam.Answer(7, "iVBORw0KGgo=");
  seam.Answer(8, (R"({"Format":"zlib","Data":"eJw=","x":)" + std::string(5000, '[')).c_str());
  EXPECT_EQ(c.pdf_script(), 0);
  EXPECT_EQ(seam.Log(), "4,7,8,10,9");
  EXPECT_EQ(c.m_bSealPending, 1);
  EXPECT_EQ(c.m_hwEvidence->BioFeature.Script.Data, "");
  EXPECT_EQ(c.m_hwEvidence->BioFeature.Script.Format, "");
}

// The pad's answers as the control reads them, whatever the pad sends.
TEST(PadAnswers, HostileTextsReadAsNone) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::array<int, 4>> rect;
    std::array<int, 2> pos;
  };
  const Case cases[] = {
      {"a sound answer", R"({"left":10,"top":20,"right":110,"bottom":220})", std::array<int, 4>{10, 20, 110, 220},
       {10, 20}},
      {"nested 5000 deep", R"({"left":10,"top":20,"right":110,"bottom":220,"x":)" + deep + "}", std::nullopt, {0, 0}},
      {"width beyond int", R"({"left":-2147483648,"top":0,"right":2147483647,"bottom":9})", std::nullopt,
       {-2147483647 - 1, 0}},
      {"height beyond int", R"({"left":0,"top":-2,"right":9,"bottom":2147483647})", std::nullopt, {0, -2}},
      {"members beyond int read as 0", R"({"left":4294967296,"top":1e300,"right":9,"bottom":9})",
       std::array<int, 4>{0, 0, 9, 9}, {0, 0}},
      {"an array", "[1,2,3,4]", std::nullopt, {0, 0}},
      {"not JSON", "left=1", std::nullopt, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pad_answers::ScreenRect(c.text), c.rect);
    EXPECT_EQ(pad_answers::SignPosition(c.text), c.pos);
  }
  EXPECT_TRUE(pad_answers::ScriptData(deep).isNull());
  EXPECT_TRUE(pad_answers::ScriptData("{\"Format\":").isNull());
  EXPECT_EQ(pad_answers::ScriptData(R"({"Format":"zlib"})")["Format"].asString(), "zlib");
}

// ---------------------------------------------------------------- the seal from the button

// The pad reports where on the desktop the signature lies; a point off every screen (the
// int's ends among them, where the placement arithmetic would overflow) is no place to seal:
// the button answers the pad's failure code, nothing is placed and nothing stays pending.
TEST_F(PadRoad, SignPositionOffTheScreensIsRefused) {
  struct Case {
    const char* position;  // null: the pad's own answer
    int expected;
  };
  const Case cases[] = {
      {nullptr, 0},  // on the pad's screen
      {R"({"left":2147483647,"top":2147483647})", -1027},
      {R"({"left":-2147483648,"top":-2147483648})", -1027},
      {R"({"left":2147483647,"top":100})", -1027},
      {R"({"left":1500,"top":-2147483648})", -1027},
      {R"({"left":-1,"top":100})", -1027},      // left of the primary screen
      {R"({"left":2304,"top":100})", -1027},    // right of the pad's screen
      {R"({"left":2000,"top":700})", -1027},    // below the pad's screen, beside the primary one
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.position ? k.position : "the pad's own");
    hw::OpenControl doc(2);
    CTessarinCtrl& c = doc.ctrl;
    ASSERT_EQ(PDF_Client_SetCertId("rsa-signer"), 0);
    c.OnScriptpos();
    ASSERT_EQ(c.m_scriptPosType, 1);
    seam.Stroke("300,200,0,0;340,240,0,15;380,200,0,30;420,240,0,45;460,200,0,60");
    seam.Finish(1);
    seam.Clear();
    if (k.position) seam.Answer(12, k.position);
    const size_t from = LogSize();
    EXPECT_EQ(c.deal_btnTrigger_message(0, 0), k.expected);
    EXPECT_EQ(seam.Log(), "4,7,8,10,9,12");
    if (k.expected == 0) QTRY_COMPARE_WITH_TIMEOUT(c.m_bModified, 1, 10000);
    EXPECT_EQ(c.m_bModified, k.expected == 0 ? 1 : 0);
    EXPECT_TRUE(c.m_sealPic.empty());
    EXPECT_EQ(c.m_bSealPending, 0);
    EXPECT_EQ(c.m_bHandwriteSeal, 0);
    if (k.expected != 0) {
      EXPECT_NE(LogSince(from).find("signdlg sign position off the screens"), std::string::npos) << LogSince(from);
    }
  }
}

TEST_F(PadRoad, SignButtonSealsWithTheDigestOfTheCopyBeforeSealing) {
  struct Case {
    const char* cert;
    const char* digest;
    bool pdfsig;
  };
  for (const Case& k : {Case{"rsa-signer", "sha256", true}, Case{"sm2-signer", "sm3", false}}) {
    SCOPED_TRACE(k.cert);
    hw::OpenControl doc(2);
    CTessarinCtrl& c = doc.ctrl;
    ASSERT_EQ(PDF_Client_SetCertId(k.cert), 0);  // opening forgot the previous choice
    Events events;
    uint32_t cookie = 0;
    static_cast<IEventSource*>(&c)->Advise(events.sink.get(), &cookie);
    c.OnScriptpos();  // free signing: the pad's button signs
    ASSERT_EQ(c.m_scriptPosType, 1);
    const std::string before = hw::Home() + "/before.pdf";
    hw::WriteFile(before, hw::ReadFile(c.m_tmpPath));
    seam.Stroke("300,200,0,0;340,240,0,15;380,200,0,30;420,240,0,45;460,200,0,60");
    seam.Stroke("300,260,3,80;460,262,4,120");
    seam.Finish(1);
    seam.Clear();
    const size_t from = LogSize();
    ASSERT_EQ(seam.Long(1005), 0);  // the button posts 0x46E to the control's window
    QTRY_COMPARE_WITH_TIMEOUT(c.m_bModified, 1, 10000);
    EXPECT_EQ(events.sink->signedResults, std::vector<int32_t>{0});  // PdfSignedEvent(0)
    EXPECT_EQ(seam.Log(), "4,7,8,10,9,12");
    EXPECT_TRUE(c.m_sealPic.empty());
    EXPECT_EQ(c.m_bHandwriteSeal, 0);
    // Evidence is never logged: no pen data, no digest in the trace.
    const std::string log = LogSince(from);
    EXPECT_EQ(log.find(c.m_hwEvidence->BioFeature.Script.Data.substr(0, 24)), std::string::npos);
    EXPECT_EQ(log.find(c.m_hwEvidence->RawHash), std::string::npos);

    const std::string sealed = hw::Home() + "/sealed.pdf";
    hw::WriteFile(sealed, hw::ReadFile(c.m_tmpPath));
    const std::string stored = hw::EvidenceOf(sealed);
    EXPECT_EQ(stored, c.hw_evidence_base64());
    const Json::Value e = hw::Decode(stored);
    EXPECT_EQ(e["Version"].asString(), "2.9");
    EXPECT_EQ(e["RawHash"].asString(), hw::Base64(hw::Digest(k.digest, before)));
    EXPECT_EQ(e["BioFeature"]["FingerPrint"]["Format"].asString(), "jpg");
    EXPECT_EQ(e["BioFeature"]["FingerPrint"]["Data"].asString(), "");
    EXPECT_EQ(e["BioFeature"]["Script"]["Device"]["DeviceName"].asString(), "ANDROID_VEMO_SIGPAD");
    EXPECT_EQ(e["BioFeature"]["Script"]["Count"].asString(), "9");
    EXPECT_EQ(e["ClientOS"]["Version"].asString().rfind("10.0.", 0), 0u);

    EXPECT_NE(hw::Shell("qpdf --check '" + sealed + "'").find("No syntax or stream encoding errors"), std::string::npos);
    EXPECT_NE(hw::Shell(hw::Bin() + "seal_file check '" + sealed + "'").find("rc=0"), std::string::npos);
    if (k.pdfsig) {
      const std::string sig = hw::Shell("pdfsig '" + sealed + "'");
      EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
    }
  }
}

}  // namespace
