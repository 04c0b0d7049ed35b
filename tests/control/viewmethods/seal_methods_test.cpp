// Sealing methods on the shown document with a soft certificate device: a seal on every page
// at a PDF point (checked by pdfsig and qpdf), verification, removal of the newest seal, the
// jump to it and the picked position.
#include <clocale>
#include <limits>

#include "Base64.h"
#include "comma_locale.h"
#include "cryptane.h"
#include "device_fixture.h"
#include "orbisk/orbisk.h"
#include "viewmethods_env.h"

namespace {

struct Sealing : vm::Shown {
  void SetUp() override {
    vm::Shown::SetUp();
    testdev::use_device(testdev::make_device());
    ASSERT_EQ(LoginIn("", testdev::kPin), 0);
    for (int i = 0; i < 8; ++i) device->choices.push_back(0);  // the device's first seal
  }
  void TearDown() override {
    ClearSelectKeyID();
    vm::Shown::TearDown();
    testdev::use_device("");
  }
  int SignatureCount(const std::string& pdf) {
    const std::string out = ctl::Run("pdfsig '" + pdf + "' 2>/dev/null | grep -c '^Signature #'");
    return std::atoi(out.c_str());
  }
  std::string QpdfCheck(const std::string& pdf) {
    return ctl::Run("qpdf --check '" + pdf + "' >/dev/null 2>&1 && echo ok");
  }
};

}  // namespace

TEST_F(Sealing, ASealOnEveryPageIsSavedToTheBase64OutputPath) {
  const std::string out = dir + "签章后.pdf";
  EXPECT_EQ(Long("Pdf_BatchSignByCoordinate", {S(""), vcom::Variant(100.0f), vcom::Variant(100.0f)}), -1016);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "输出路径为空！");
  EXPECT_EQ(boxes.shown[0].caption, "Tessarin") << "a box without a caption of its own";
  EXPECT_EQ(Long("Pdf_BatchSignByCoordinate", {S(base64_encode(out)), vcom::Variant(100.0f), vcom::Variant(100.0f)}),
            -1001);
  EXPECT_EQ(boxes.shown.back().text, "文档未打开！");

  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  // An output path that is no Base64 is refused before anything is sealed.
  boxes.shown.clear();
  EXPECT_EQ(Long("Pdf_BatchSignByCoordinate",
                 {S(base64_encode(out) + "*"), vcom::Variant(100.0f), vcom::Variant(100.0f)}),
            -1017);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "解密输出文件路径失败，非BASE64数据！");
  EXPECT_EQ(Long("Pdf_GetSealCount"), 0);
  EXPECT_EQ(Long("GetFileChange"), 0);
  EXPECT_FALSE(vm::Exists(out));

  EXPECT_EQ(Long("Pdf_BatchSignByCoordinate", {S(base64_encode(out)), vcom::Variant(200.0f), vcom::Variant(300.0f)}),
            0);
  EXPECT_EQ(Long("GetFileChange"), 1);
  // One signature whose seal shows on each of the five pages.
  EXPECT_EQ(Long("Pdf_GetSealCount"), 5);
  EXPECT_EQ(SignatureCount(out), 1);
  EXPECT_EQ(QpdfCheck(out), "ok\n");
  EXPECT_EQ(Text("Pdf_GetFilePath"), five) << "the opened file is unchanged until Pdf_Save";
  // The sealed working copy is what Pdf_GetFileBase64 hands out, before any save.
  vm::WriteText(dir + "back.pdf", [&] {
    const std::string b64 = Text("Pdf_GetFileBase64");
    return base64_decode(b64);
  }());
  EXPECT_EQ(SignatureCount(dir + "back.pdf"), 1);
  EXPECT_EQ(ctl::Run("pdfsig '" + out + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Valid'"), "1\n");

  // The next batch fails at signing, as the shown document is saved (the certificate library's
  // fault injection, active only under the test runner's VEMO_TEST): the document stays shown
  // with its seal, changed, and the earlier output stays as it was.
  const std::string sealed = vm::ReadText(out);
  setenv("VEMO_TEST", "1", 1);
  setenv("VEMO_CRYPTANE_FAULTS", "P7SignData=4642", 1);
  const int failed =
      Long("Pdf_BatchSignByCoordinate", {S(base64_encode(out)), vcom::Variant(300.0f), vcom::Variant(500.0f)});
  unsetenv("VEMO_CRYPTANE_FAULTS");
  EXPECT_EQ(failed, -2023) << "the failed signing's own code";
  EXPECT_EQ(Long("Pdf_IsOpen"), 1);
  EXPECT_EQ(WIN_IsClose(ctrl->m_app), 0);
  EXPECT_EQ(Long("GetFileChange"), 1);
  EXPECT_EQ(Long("Pdf_GetSealCount"), 5);
  EXPECT_EQ(vm::ReadText(out), sealed);
}

// A point off the page, or no finite number, is refused by the kernel with -2014 before the
// shown document is touched: no seal, no change, no output file, the working copy as it was.
TEST_F(Sealing, PointsOffThePageAreRefusedAndTheShownDocumentStays) {
  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  const std::string out = dir + "off-page.pdf";
  const std::string copy = ctrl->m_tmpPath;
  const std::string copyBefore = ctl::Run("md5sum < '" + copy + "'");
  const float points[][2] = {{1e30f, 1e30f},
                             {1e6f, 300},
                             {200, 1e6f},
                             {std::numeric_limits<float>::quiet_NaN(), 300},
                             {200, std::numeric_limits<float>::infinity()},
                             {-200, 300}};
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
    boxes.shown.clear();
    EXPECT_EQ(Long("Pdf_BatchSignByCoordinate", {S(base64_encode(out)), vcom::Variant(p[0]), vcom::Variant(p[1])}),
              -2014);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "参数错误！");
  }
  EXPECT_EQ(Long("Pdf_GetSealCount"), 0);
  EXPECT_EQ(Long("GetFileChange"), 0);
  EXPECT_FALSE(vm::Exists(out));
  EXPECT_EQ(ctrl->m_tmpPath, copy);
  EXPECT_EQ(ctl::Run("md5sum < '" + copy + "'"), copyBefore);
}

TEST_F(Sealing, VerificationRemovalAndTheJumpToTheNewestSeal) {
  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  EXPECT_EQ(Long("Pdf_Verify"), -1003) << "no signature to verify";
  EXPECT_EQ(Long("Pdf_Go_SignPos"), 0);
  EXPECT_EQ(Long("Pdf_GetPageNum"), 1);
  boxes.shown.clear();
  const int none = Long("Pdf_RemoveSign");
  EXPECT_LT(none, -2000) << "the kernel's code";
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown[0].text, "文档无签章，撤销操作无效！");
  EXPECT_EQ(Long("Pdf_GetPageCount"), 5);

  ASSERT_EQ(Long("Pdf_BatchSignByCoordinate", {S(base64_encode(dir + "out.pdf")), vcom::Variant(200.0f),
                                              vcom::Variant(300.0f)}),
            0);
  EXPECT_EQ(Long("Pdf_Verify"), 0);
  int lastPage = 0, lastY = 0;
  ASSERT_EQ(Win_GetLastSign(ctrl->m_app, &lastPage, &lastY), 0);
  Call("Pdf_Go_Position", {L(lastPage == 3 ? 4 : 3), L(0)});
  EXPECT_EQ(Long("Pdf_Go_SignPos"), 0);
  EXPECT_EQ(Long("Pdf_GetPageNum"), lastPage);

  ctrl->m_bModified = 0;
  const std::string sealedCopy = ctrl->m_tmpPath;
  EXPECT_EQ(Long("Pdf_RemoveSign"), 0);
  EXPECT_EQ(Long("Pdf_GetSealCount"), 0);
  EXPECT_EQ(Long("GetFileChange"), 1);
  EXPECT_EQ(Text("Pdf_GetFilePath"), five) << "a later save still goes to the user's file";
  EXPECT_NE(ctrl->m_tmpPath, sealedCopy);
  EXPECT_FALSE(vm::Exists(sealedCopy));
  EXPECT_FALSE(vm::Exists(sealedCopy.substr(0, sealedCopy.size() - 4) + "_remove.tmp"));
  EXPECT_EQ(QpdfCheck(ctrl->m_tmpPath), "ok\n");
  EXPECT_EQ(SignatureCount(ctrl->m_tmpPath), 0);
  EXPECT_EQ(Long("Pdf_Verify"), -1003);

  // A kernel that lost its document (as after a failed seal) answers a code of its own, which
  // reaches the page instead of reading as a valid document.
  WIN_CloseFile(ctrl->m_app);
  const int lost = Long("Pdf_Verify");
  EXPECT_LT(lost, -2000);
}

TEST_F(Sealing, ThePickedPositionIsOneLineOfJsonWhateverTheLocale) {
  EXPECT_EQ(Text("Pdf_GetPosParam"), "{\"pageno\":\"0\",\"posx\":\"0.000000\",\"posy\":\"0.000000\"}\n");
  ctrl->m_pickPage = 1;  // as the left-button handler leaves it after a pick
  ctrl->m_pickX = 100.5f;
  ctrl->m_pickY = 200.0f;
  const std::string locale = vtest::comma_locale();
  if (!locale.empty()) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, locale.c_str()), nullptr);
  }
  const std::string text = Text("Pdf_GetPosParam");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "{\"pageno\":\"1\",\"posx\":\"100.500000\",\"posy\":\"200.000000\"}\n");
}
