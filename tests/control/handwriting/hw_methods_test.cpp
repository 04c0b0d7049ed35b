// The pad's two scripting methods through the control's method frame: Pdf_HandwritingBoardSign
// by its sign type, its answers without a document and after a failed capture, and
// Pdf_HWBoardCopyShow opening and closing the mirror.
#include <QTest>

#include "Util/vemo_log.h"
#include "cert/OIDStructure.h"
#include "handwriting/CopyDlg.h"
#include "hw_env.h"
#include "methods/DispatchTable.h"
#include "methods/MethodCall.h"

using namespace tessarin;
using namespace vcom;

namespace {

struct Seam {
  ComPtr<IDispatch> pad;
  Seam() { EXPECT_EQ(CreateObject("PERVOSIGNDLG.PervoSignDlgCtrl.1", &pad), S_OK); }
  int32_t Long(DISPID id, std::vector<Variant> args = {}) {
    DispParams p(std::move(args));
    Variant r;
    pad->Invoke(id, DISPATCH_METHOD, p, &r, nullptr);
    return r.vt() == VT_I4 ? r.i4() : -99999;
  }
  std::string Log() {
    DispParams p{Variant(int32_t{0})};
    Variant r;
    pad->Invoke(1006, DISPATCH_METHOD, p, &r, nullptr);
    return r.vt() == VT_BSTR ? vw::Utf16ToUtf8(r.bstr()) : "";
  }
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
};

int32_t Call(CTessarinCtrl& c, const char* name, int32_t arg) {
  const MethodDesc* m = FindMethod(name);
  EXPECT_NE(m, nullptr) << name;
  const CallResult r = CallMethod(c, m->dispid, {arg});
  EXPECT_EQ(r.hr, kS_OK) << name;
  return std::holds_alternative<std::int32_t>(r.value) ? std::get<std::int32_t>(r.value) : -99999;
}

class PadMethods : public ::testing::Test {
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
    hw::WriteDisplayState("displays=2\ntopology=extend\npadrect=1280,0,2304,600\n");
    seam.Long(1002, {Variant(int32_t{0})});
    seam.Long(1007);
  }
  Seam seam;
  Boxes boxes;
};

TEST_F(PadMethods, WithoutADocumentTheNoticeAndNoDocument) {
  CTessarinCtrl c;
  EXPECT_EQ(Call(c, "Pdf_HandwritingBoardSign", 2), -1001);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "请先打开文档！");
  EXPECT_EQ(boxes.seen[0].caption, "提示");
  EXPECT_EQ(seam.Log(), "");
  EXPECT_EQ(Call(c, "Pdf_HWBoardCopyShow", 0), 0);  // nothing to mirror
  EXPECT_FALSE(c.m_copyDlg);
}

TEST_F(PadMethods, SignTypesChooseTheModeOrCapture) {
  hw::OpenControl doc(2);
  CTessarinCtrl& c = doc.ctrl;
  ASSERT_EQ(PDF_Client_SetCertId("rsa-signer"), 0);
  seam.Long(1007);
  EXPECT_EQ(Call(c, "Pdf_HandwritingBoardSign", 2), 0);
  EXPECT_EQ(c.m_scriptPosType, 1);
  EXPECT_EQ(seam.Log(), "15,11,22,25,17,16");  // free signing under extend connects the pad
  seam.Long(1007);
  EXPECT_EQ(Call(c, "Pdf_HandwritingBoardSign", 1), 0);
  EXPECT_EQ(c.m_scriptPosType, 0);
  EXPECT_EQ(seam.Log(), "26,11,22,17");

  // Any other type captures now and arms the placement (drag mode).
  const size_t logFrom = hw::ReadFile(vemo_log_get_path()).size();
  seam.Long(1003, {Variant(int32_t{4}), Variant::FromUtf8("16790018")});
  EXPECT_EQ(Call(c, "Pdf_HandwritingBoardSign", 0), 16790018);  // the pad's code, not 0
  EXPECT_NE(hw::ReadFile(vemo_log_get_path()).substr(logFrom).find("pdf_sign error 16790018"), std::string::npos);
  EXPECT_EQ(c.m_bSealPending, 0);

  seam.Long(1001, {Variant::FromUtf8("200,200,0,0;400,260,0,20;600,200,0,40")});
  seam.Long(1002, {Variant(int32_t{1})});
  EXPECT_EQ(Call(c, "Pdf_HandwritingBoardSign", 0), 0);
  EXPECT_EQ(c.m_bSealPending, 1);
  EXPECT_EQ(c.m_bHandwriteSeal, 1);
  EXPECT_TRUE(c.m_hSealCursor.has_value());
  // Fitted for dragging with its own shape: this signature is far wider than the 150 x 55 box,
  // so it is 55 high and as wide as its proportions make it (it is no longer stretched square).
  EXPECT_EQ(c.m_padPicHeight, 55);
  EXPECT_GT(c.m_padPicWidth, 150);
  EXPECT_EQ(c.m_hwEvidence->Version, "2.9");
  EXPECT_FALSE(c.m_hwEvidence->RawHash.empty());
  // The picture waits for its click: the pad is not asked again.
  seam.Long(1007);
  EXPECT_EQ(Call(c, "Pdf_HandwritingBoardSign", 0), 0);
  EXPECT_EQ(seam.Log(), "");
}

TEST_F(PadMethods, CopyShowOpensForZeroAndClosesForAnythingElse) {
  hw::OpenControl doc(2);
  CTessarinCtrl& c = doc.ctrl;
  c.m_scriptPosType = 0;
  EXPECT_EQ(Call(c, "Pdf_HWBoardCopyShow", 0), 0);
  ASSERT_TRUE(c.m_copyDlg);
  EXPECT_TRUE(c.m_copyDlg->isVisible());
  EXPECT_EQ(Call(c, "Pdf_HWBoardCopyShow", 1), 0);
  EXPECT_FALSE(c.m_copyDlg);
  EXPECT_EQ(Call(c, "Pdf_HWBoardCopyShow", -5), 0);
  EXPECT_FALSE(c.m_copyDlg);
}

}  // namespace
