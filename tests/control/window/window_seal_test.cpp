// Sealing with the mouse on the soft certificate device: arming, the placement click, what
// the right and double click cancel, a refused placement, and the empty signature field.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "Base64.h"
#include "core/ErrorText.h"
#include "device_fixture.h"
#include "cert/OIDStructure.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace {

struct Sealing : ::testing::Test {
  static std::string device;
  static void SetUpTestSuite() { device = testdev::make_device("--no-tsa"); }
  std::unique_ptr<wfx::Shown> s;
  std::string pdf;
  void SetUp() override {
    s = std::make_unique<wfx::Shown>(1000, 800);
    testdev::use_device(device);
    s->answers->pins.assign(8, testdev::kPin);
    s->answers->choices.assign(8, 0);
    pdf = wfx::WritePages(s->dir, "two.pdf", 2, 600, 450);
    ASSERT_EQ(s->Open(pdf), 0);
  }
  void TearDown() override { s.reset(); }
  QPoint PageCentre() const {
    const int* r = s->ctrl->m_pageRect;
    return QPoint((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }
  int Signatures(const std::string& path) {
    std::string out;
    wfx::Run("pdfsig '" + path + "'", &out);
    int n = 0;
    for (size_t at = 0; (at = out.find("Signature is Valid", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};
std::string Sealing::device;

TEST_F(Sealing, ArmedOnTheDeviceAClickSealsAndSavingCopiesTheWorkingCopy) {
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  ASSERT_EQ(s->ctrl->m_bSealPending, 1);
  ASSERT_FALSE(s->ctrl->m_sealPicGif.empty());
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, PageCentre());
  EXPECT_EQ(s->ctrl->m_bSealPending, 0);
  EXPECT_TRUE(s->ctrl->m_sealPic.empty());
  EXPECT_EQ(s->ctrl->m_submitResult, 0);
  EXPECT_EQ(s->EventLog(), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(s->ctrl->m_bModified, 1);
  EXPECT_EQ(s->ctrl->m_signCount, 1) << "the sign lists were rebuilt";
  const std::string copy = s->ctrl->m_tmpPath;
  std::string out;
  EXPECT_EQ(wfx::Run("qpdf --check '" + copy + "'", &out), 0) << out;
  EXPECT_EQ(Signatures(copy), 1);

  s->ctrl->OnTimer(0);
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) s->Grab().save(QString::fromUtf8(keep) + "/window_sealed.png");
  EXPECT_EQ(s->ctrl->pdf_save(), 0);
  EXPECT_EQ(wfx::Run("cmp '" + pdf + "' '" + copy + "'"), 0);
  EXPECT_EQ(s->ctrl->pdf_save(), -1021);
  EXPECT_EQ(Signatures(pdf), 1);
  for (const std::string& box : s->BoxTexts()) ADD_FAILURE() << "box: " << box;
}

// A right click drops the armed seal with every variant flag, so the next seal is an ordinary
// one; a double click only drops the pending flag and keeps the picture for re-arming.
TEST_F(Sealing, RightClickCancelsEveryVariantAndDoubleClickOnlyDisarms) {
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  s->ctrl->m_bBatchByClick = 1;
  s->ctrl->m_bHandwriteSeal = 1;
  QTest::mouseClick(s->Window(), Qt::RightButton, {}, PageCentre());
  EXPECT_EQ(s->ctrl->m_bSealPending, 0);
  EXPECT_EQ(s->ctrl->m_bBatchByClick, 0);
  EXPECT_EQ(s->ctrl->m_bHandwriteSeal, 0);
  EXPECT_TRUE(s->ctrl->m_sealPic.empty());
  EXPECT_TRUE(s->ctrl->m_sealPicGif.empty());

  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  s->ctrl->m_bHandwriteSeal = 1;
  QTest::mouseDClick(s->Window(), Qt::LeftButton, {}, QPoint(5, 700));
  EXPECT_EQ(s->ctrl->m_bSealPending, 0);
  EXPECT_EQ(s->ctrl->m_bHandwriteSeal, 0);
  EXPECT_FALSE(s->ctrl->m_sealPic.empty()) << "kept for re-arming";
  const std::string copyBefore = s->ctrl->m_tmpPath;
  const ctl::Bytes before = wfx::Read(copyBefore);
  // Re-arming uses the kept picture without asking the device again.
  const size_t choicesLeft = s->answers->choices.size();
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  EXPECT_EQ(s->answers->choices.size(), choicesLeft) << "no seal choice";
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, PageCentre());
  EXPECT_EQ(s->ctrl->m_submitResult, 0);
  EXPECT_GT(wfx::Read(s->ctrl->m_tmpPath).size(), before.size());
  EXPECT_EQ(Signatures(s->ctrl->m_tmpPath), 1);
}

TEST_F(Sealing, ARefusedPlacementShowsTheCodesTextAndDisarms) {
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  const ctl::Bytes before = wfx::Read(s->ctrl->m_tmpPath);
  // Left of the page, on the window's own ground: the kernel refuses the point.
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, QPoint(0, 300));
  const int rc = s->ctrl->m_submitResult;
  EXPECT_NE(rc, 0);
  EXPECT_EQ(s->ctrl->m_lastErr.code, rc);
  ASSERT_EQ(s->BoxTexts().size(), 1u);
  EXPECT_EQ(s->answers->boxes[0].caption, "错误");
  EXPECT_EQ(s->BoxTexts()[0], GetErrorText(rc));
  EXPECT_EQ(s->ctrl->m_bSealPending, 0);
  EXPECT_TRUE(s->ctrl->m_sealPic.empty());
  EXPECT_TRUE(s->EventLog().empty());
  EXPECT_EQ(s->ctrl->m_bModified, 0);
  EXPECT_EQ(wfx::Read(s->ctrl->m_tmpPath), before);
  EXPECT_EQ(s->ctrl->m_bOpen, 1);
}

// Without an armed seal a click on the page picks the position for the page's script.
TEST_F(Sealing, AClickOnThePageWithoutASealPicksThePosition) {
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, PageCentre());
  EXPECT_EQ(s->ctrl->m_submitResult, 0);
  EXPECT_EQ(s->ctrl->m_pickPage, 1);
  EXPECT_GT(s->ctrl->m_pickX, 0);
  EXPECT_GT(s->ctrl->m_pickY, 0);
  EXPECT_EQ(s->EventLog(), (std::vector<std::pair<int, int>>{{1, 0}}));
}

// The armed kind decides the kernel's call; the placement consumes the kind.
TEST_F(Sealing, EachArmedKindTakesItsOwnKernelCall) {
  // A batch over both pages: one click, a seal widget on each page.
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  s->ctrl->m_bBatchByClick = 1;
  s->ctrl->m_batchStartPage = 1;
  s->ctrl->m_batchEndPage = 2;
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, PageCentre());
  ASSERT_EQ(s->ctrl->m_submitResult, 0);
  EXPECT_EQ(wfx::SignatureWidgetsPerPage(s->ctrl->m_tmpPath), (std::vector<int>{1, 1}));
  EXPECT_EQ(s->ctrl->m_bBatchByClick, 0);

  // A handwriting seal carries its evidence record, Base64 of the record's JSON text.
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  s->ctrl->m_bHandwriteSeal = 1;
  s->ctrl->m_hwEvidence = std::make_shared<CertOid>();
  s->ctrl->m_hwEvidence->Version = "2.9";
  const std::string record = s->ctrl->m_hwEvidence->toJsonText();
  ASSERT_NE(record.find("\"Version\" : \"2.9\""), std::string::npos) << record;
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, PageCentre() + QPoint(0, 120));
  ASSERT_EQ(s->ctrl->m_submitResult, 0);
  EXPECT_EQ(s->ctrl->m_bHandwriteSeal, 0);
  const ctl::Bytes file = wfx::Read(s->ctrl->m_tmpPath);
  const std::string text(file.begin(), file.end());
  EXPECT_NE(text.find(base64_encode(record)), std::string::npos);
  EXPECT_EQ(wfx::SignatureWidgetsPerPage(s->ctrl->m_tmpPath), (std::vector<int>{2, 1}));

  // The first phase of two-phase signing prepares the document and says so by event.
  ASSERT_EQ(s->ctrl->pdf_sign(), 0);
  s->ctrl->m_bTwoPhase = 1;
  s->ctrl->m_orgSignCertType = "RSA";
  const testdev::Bytes der = testdev::cert_der(device + "/certs/rsa-signer/cert.pem");
  s->ctrl->m_orgSignCert.assign(der.begin(), der.end());
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, PageCentre() + QPoint(-150, -60));
  ASSERT_EQ(s->ctrl->m_submitResult, 0);
  EXPECT_EQ(s->ctrl->m_bTwoPhase, 0);
  std::string out;
  EXPECT_EQ(wfx::Run("qpdf --check '" + s->ctrl->m_tmpPath + "'", &out), 0) << out;
  EXPECT_EQ(s->EventLog(), (std::vector<std::pair<int, int>>{{2, 0}, {2, 0}, {2, 0}, {5, 0}}));
  for (const std::string& box : s->BoxTexts()) ADD_FAILURE() << "box: " << box;
}

// With the toolbar rows hidden the view starts at the window's top: the click point reaches
// the kernel less the left-bar strip's width alone, no 64-pixel offset.
TEST_F(Sealing, WithoutToolbarsTheClickPointIsPassedAsItIs) {
  const QPoint at = PageCentre();
  s->ctrl->m_bShowToolBar = 0;
  ASSERT_EQ(s->ctrl->rerender_view(), 0);
  const QPoint inView = at - QPoint(46, 0);
  float x = 0, y = 0;
  ASSERT_EQ(WIN_ExportPosition(s->ctrl->m_app, static_cast<float>(inView.x()), static_cast<float>(inView.y()), &x, &y),
            0);
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, at);
  EXPECT_FLOAT_EQ(s->ctrl->m_pickX, x);
  EXPECT_FLOAT_EQ(s->ctrl->m_pickY, y);
}

// A click on an empty signature field signs it with the device's seal; a second click that
// arrives while the first is being signed is ignored.
TEST_F(Sealing, AClickOnAnEmptyFieldSignsIt) {
  const std::string form = wfx::WriteSubmitForm(s->dir, "form.pdf", "http://127.0.0.1:9/x", true);
  ASSERT_EQ(s->Open(form), 0);
  const int* r = s->ctrl->m_pageRect;
  const double scale = (r[2] - r[0]) / 600.0;
  const QPoint field(r[0] + static_cast<int>(425 * scale), r[1] + static_cast<int>((450 - 130) * scale));
  s->ctrl->m_bEmptySealBusy = 1;
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, field);
  EXPECT_TRUE(s->EventLog().empty()) << "busy: ignored";
  s->ctrl->m_bEmptySealBusy = 0;
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, field);
  EXPECT_EQ(s->EventLog(), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(s->ctrl->m_bModified, 1);
  EXPECT_EQ(s->ctrl->m_bEmptySealBusy, 0);
  EXPECT_EQ(s->ctrl->m_fieldPoint, field - QPoint(46, 64)) << "in the view: less the left-bar strip and the rows";
  EXPECT_EQ(Signatures(s->ctrl->m_tmpPath), 1);
  for (const std::string& box : s->BoxTexts()) ADD_FAILURE() << "box: " << box;
}

}  // namespace

namespace {

// Signing an empty field that fails at signing (logged out, the PIN prompt cancelled) keeps
// the form shown as it was; the field can still be signed afterwards.
TEST_F(Sealing, AnEmptyFieldWhoseSigningFailsKeepsTheFormShown) {
  const std::string form = wfx::WriteSubmitForm(s->dir, "form.pdf", "http://127.0.0.1:9/x", true);
  ASSERT_EQ(s->Open(form), 0);
  const int* r = s->ctrl->m_pageRect;
  const double scale = (r[2] - r[0]) / 600.0;
  const QPoint field(r[0] + static_cast<int>(425 * scale), r[1] + static_cast<int>((450 - 130) * scale));
  ASSERT_EQ(s->ctrl->Pdf_Logout(), 0);
  s->answers->pins.clear();
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, field);
  ASSERT_FALSE(s->BoxTexts().empty());
  EXPECT_EQ(s->BoxTexts().back(), "空签名域签章失败！");
  EXPECT_TRUE(s->EventLog().empty());
  EXPECT_EQ(s->ctrl->m_bOpen, 1);
  EXPECT_EQ(WIN_IsClose(s->ctrl->m_app), 0);
  EXPECT_EQ(s->ctrl->m_bModified, 0);
  // Shown again from the working copy (which the kernel rewrites on opening an unsigned file).
  EXPECT_EQ(Signatures(s->ctrl->m_tmpPath), 0);
  std::string out;
  EXPECT_EQ(wfx::Run("qpdf --check '" + s->ctrl->m_tmpPath + "'", &out), 0) << out;

  s->answers->pins.assign(1, testdev::kPin);
  QTest::mouseClick(s->Window(), Qt::LeftButton, {}, field);
  EXPECT_EQ(s->EventLog(), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(Signatures(s->ctrl->m_tmpPath), 1);
}

}  // namespace
