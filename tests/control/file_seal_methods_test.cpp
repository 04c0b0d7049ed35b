// Sealing, inspecting and un-sealing files through the control's file methods, with the soft
// device and the real kernel: qpdf, pdfsig and the kernel's verification judge the outputs.
#include "file_methods_env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <limits>

using fm::B64;
namespace fs = std::filesystem;

namespace {

// Drives the control's file methods from end to end: paths or file data go in as Base64, the
// chooser stands in for the user, and the written PDF goes to qpdf, pdfsig and FileVerify. The
// fixture logs the device in before each test and out afterwards, and holds the folder, the
// chooser's call count and the message texts that the tests read. Methods that return a number
// report failure through it, while those that return text leave the code in m_lastErr. The
// certificate choice lives outside the control, so it outlasts a CTessarinCtrl until a seal or an
// explicit call clears it.
struct FileSeal : fm::FileMethods {};

// 2 legacy (GB18030) bytes a character, 3 in UTF-8.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

TEST_F(FileSeal, ACoordinateSealIsValidNamedCentredAndLeavesTheInputAndNoWorkingFile) {
  const std::string in = Pdf("in.pdf"), out = dir + "/out.pdf";
  // Mode 0440 on the input, compared again at the end together with its bytes.
  fs::permissions(in, fs::perms::owner_read | fs::perms::group_read);
  const ctl::Bytes before = ctl::ReadFile(in);
  CTessarinCtrl ctrl;
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(out), 2, 200.0f, 300.0f, "合同-7"), 0);

  const fm::Checked c = fm::Check(out);
  EXPECT_TRUE(c.qpdfOk);
  EXPECT_EQ(c.valid, 1) << c.pdfsig;
  EXPECT_NE(c.pdfsig.find("Signature Field Name: 合同-7"), std::string::npos) << c.pdfsig;
  EXPECT_EQ(ctrl.FileVerify(B64(out), 1, 0), 0) << "the kernel accepts it";

  // FieldRect merges python's error output into its answer, so if the script fails the numbers
  // cannot be read and the message shows why.
  std::istringstream rect(fm::FieldRect(out, "合同-7"));
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(rect >> x0 >> y0 >> x1 >> y1) << fm::FieldRect(out, "合同-7");
  // The given point is the centre of the seal, not a corner: a rectangle from 150 to 250 would
  // average 200. Half a point of rounding is allowed.
  EXPECT_NEAR((x0 + x1) / 2, 200.0, 0.5);
  EXPECT_NEAR((y0 + y1) / 2, 300.0, 0.5);
  // A field without width could also be centred correctly, so some real extent is required.
  EXPECT_GT(x1 - x0, 10);

  EXPECT_EQ(ctl::ReadFile(in), before);
  EXPECT_EQ(fm::Mode(in), 0440u) << "the input keeps its read-only mode";
  EXPECT_TRUE(fm::WorkingFiles().empty());
  // The picture fetched for the seal is dropped once the seal is done.
  EXPECT_TRUE(ctrl.m_sealPic.empty());
  EXPECT_EQ(ctrl.m_lastErr.code, 0) << "the sealing methods keep no code";
}

TEST_F(FileSeal, TheChoiceIsClearedAfterASealUnlessKept) {
  const std::string in = Pdf("in.pdf");
  CTessarinCtrl ctrl;
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(dir + "/1.pdf"), 1, 100, 100, ""), 0);
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(dir + "/2.pdf"), 1, 100, 100, ""), 0);
  EXPECT_EQ(chooser.calls, 2) << "each seal asks again";

  // The second seal cleared the choice, so the third still has to ask and brings the count to 3.
  // The fourth finds the choice kept and asks nothing.
  ctrl.m_bKeepCert = 1;
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(dir + "/3.pdf"), 1, 100, 100, ""), 0);
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(dir + "/4.pdf"), 1, 100, 100, ""), 0);
  EXPECT_EQ(chooser.calls, 3) << "a kept choice serves the next seal";

  // FileGetPic makes the choice and leaves it for the seal that follows.
  ctrl.m_bKeepCert = 0;
  // Drops the choice kept by the fourth seal; otherwise FileGetPic would use it and the count
  // would stay at 3.
  PDF_Client_ClearCertID_ForJS();
  const std::string pic = ctrl.FileGetPic();
  EXPECT_FALSE(pic.empty());
  // The member holds the raw picture bytes, the return value the same picture as Base64.
  EXPECT_EQ(ctrl.m_sealPic.size(), DecodeBase64Data(pic).size());
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(dir + "/5.pdf"), 1, 100, 100, ""), 0);
  // One more call than before: FileGetPic asked, and the seal after it used that answer.
  EXPECT_EQ(chooser.calls, 4);
  EXPECT_EQ(fm::Check(dir + "/5.pdf").valid, 1);
}

TEST_F(FileSeal, FailuresAnswerTheirCodeWriteNothingAndClearTheChoiceOnlyWhenItWasNotMade) {
  const std::string in = Pdf("in.pdf"), out = dir + "/out.pdf";
  struct Case {
    const char* what;
    std::string input, output, bizNum;
    // Text for the fault variable of the soft device, or null to leave the variable unset.
    const char* faults;
    bool cancel;
    // 0 does not mean success here: it marks cases where any negative code from the kernel will
    // do.
    int code;
    bool choiceCleared;  // the next seal asks the chooser again
  };
  // The long bizNum is two characters of two legacy bytes each, repeated 32 times: 128 bytes, one
  // over the limit. The cases run from arguments refused at once, through input the kernel cannot
  // open, to failures after the picture has been fetched.
  const std::vector<Case> cases = {
      {"empty input", "", B64(out), "", nullptr, false, -1000, false},
      {"empty output", B64(in), "", "", nullptr, false, -1000, false},
      {"bizNum over 127 legacy bytes", B64(in), B64(out), Repeat("合同", 32),
       nullptr, false, -1000, false},
      {"not Base64", "%%%%", B64(out), "", nullptr, false, 0, false},
      {"missing file", B64(dir + "/missing.pdf"), B64(out), "", nullptr, false, 0, false},
      {"choice cancelled", B64(in), B64(out), "", nullptr, true, 17, true},
      {"signing fails on the device", B64(in), B64(out), "", "P7SignData=4642", false, 4642, false},
      {"output folder missing", B64(in), B64(dir + "/none/out.pdf"), "", nullptr, false, -1010, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new control alone would not be a fresh start, since the choice made in the previous case
    // would still be there.
    PDF_Client_ClearCertID_ForJS();
    CTessarinCtrl ctrl;
    // Three recognisable bytes, so that an untouched picture can be told from a replaced or
    // cleared one.
    ctrl.m_sealPic = {1, 2, 3};  // a picture FileGetPic left
    if (c.faults) setenv("VEMO_CRYPTANE_FAULTS", c.faults, 1);
    chooser.cancel = c.cancel;
    // Make the choice first where the case must show whether the failure keeps it.
    if (!c.cancel && c.code != -1000) {
      // The chosen certificate also brings its picture into m_sealPic, so the three marker bytes
      // have to be put back afterwards.
      ASSERT_FALSE(ctrl.FileGetPic().empty());
      ctrl.m_sealPic = {1, 2, 3};
    }
    const int before = chooser.calls;
    const int rc = ctrl.FileSealByCoordinate(c.input, c.output, 1, 100, 100, c.bizNum);
    // Fault and cancelling end here, before the checks, because the FileGetPic call below needs a
    // working device and a chooser that answers.
    unsetenv("VEMO_CRYPTANE_FAULTS");
    chooser.cancel = false;
    if (c.code == 0)
      EXPECT_LT(rc, 0) << "the kernel's code";
    else
      EXPECT_EQ(rc, c.code);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fm::WorkingFiles().empty());
    // Refused arguments, unreadable input and a cancelled choice end the call before it touches
    // the picture. The signing failure and the missing output folder come later, when the picture
    // has already been used and is dropped.
    if (c.code == -1000 || c.code == 0 || c.cancel)
      EXPECT_EQ(ctrl.m_sealPic, (Bytes{1, 2, 3})) << "a failure before the picture leaves it";
    else
      EXPECT_TRUE(ctrl.m_sealPic.empty());
    // The cases with -1000 are left out because no choice was made before them, so there is
    // nothing to keep or clear.
    if (c.code != -1000) {
      const int asked = chooser.calls;
      ctrl.FileGetPic();
      // FileGetPic asks the chooser only when no choice is held, so a growing count means the
      // choice was gone. That is expected after the cancelled case alone.
      EXPECT_EQ(chooser.calls > asked, c.choiceCleared) << "calls before " << before;
    }
  }
}

TEST_F(FileSeal, TheFamilyPlacesItsSeals) {
  const std::string in = Pdf("in.pdf");
  const ctl::Bytes pic = ctl::Encode(ctl::RingSeal(160, 160, qRgb(255, 255, 255)), "PNG");
  // FileSealPicByCoordinate takes its picture as Base64 text, so the PNG bytes are encoded once
  // here.
  const std::string picB64 = vemo_base64_encode(pic.data(), pic.size());
  CTessarinCtrl ctrl;
  struct Case {
    const char* what;
    // Each call is wrapped so that it runs inside the loop, where its output path is known and its
    // working files can be checked straight afterwards.
    std::function<int(const std::string&)> run;  // output path -> code
    int code;
    // Compared only when the code is 0. It is 1 even where the seal shows on several pages or
    // places, because one call adds one signature.
    int valid;
  };
  // Limits are tried just past their edge: a keyword of 512 ASCII characters is 512 legacy bytes,
  // one over 511. A last page of 9 is accepted for a three-page file, but a paging seal needs more
  // than one page.
  const std::vector<Case> cases = {
      {"batch over pages 1 to 9 (to the last page)",
       [&](const std::string& o) { return ctrl.FileBatchSealByCoordinate(B64(in), B64(o), 1, 9, 77, 150, 150, 0); }, 0, 1},
      {"batch with a bad coordinate type",
       [&](const std::string& o) { return ctrl.FileBatchSealByCoordinate(B64(in), B64(o), 1, 3, 1, 150, 150, 3); }, -2014, 0},
      {"keyword, every place",
       [&](const std::string& o) { return ctrl.FileSealByKeywords(B64(in), B64(o), B64("SIGNHERE"), 1, 1); }, 0, 1},
      {"keyword not found",
       [&](const std::string& o) { return ctrl.FileSealByKeywords(B64(in), B64(o), B64("ABSENT"), 1, 0); }, -2007, 0},
      {"keyword over 511 legacy bytes",
       [&](const std::string& o) { return ctrl.FileSealByKeywords(B64(in), B64(o), B64(std::string(512, 'k')), 1, 0); }, -1000, 0},
      {"empty keyword",
       [&](const std::string& o) { return ctrl.FileSealByKeywords(B64(in), B64(o), "", 1, 0); }, -1000, 0},
      {"paging over three pages",
       [&](const std::string& o) { return ctrl.FilePagingSeal(B64(in), B64(o), 1, 3, 50, 60, 0); }, 0, 1},
      {"paging on one page",
       [&](const std::string& o) { return ctrl.FilePagingSeal(B64(in), B64(o), 2, 2, 50, 60, 0); }, -2014, 0},
      {"invisible signature",
       [&](const std::string& o) { return ctrl.FileSealNoPicByCoordinate(B64(in), B64(o), 3, "nopic"); }, 0, 1},
      {"the page's picture",
       [&](const std::string& o) { return ctrl.FileSealPicByCoordinate(B64(in), B64(o), 1, 300, 400, "pic", picB64); }, 0, 1},
      {"no picture given",
       [&](const std::string& o) { return ctrl.FileSealPicByCoordinate(B64(in), B64(o), 1, 300, 400, "pic", ""); }, -1000, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number counts cases from 0, failed ones included. The invisible signature is the ninth
    // case, hence family8.pdf below; a case inserted before it shifts that name.
    const std::string out = dir + "/family" + std::to_string(n++) + ".pdf";
    EXPECT_EQ(c.run(out), c.code);
    if (c.code == 0) {
      const fm::Checked k = fm::Check(out);
      EXPECT_TRUE(k.qpdfOk);
      EXPECT_EQ(k.valid, c.valid) << k.pdfsig;
      EXPECT_EQ(ctrl.FileVerify(B64(out), 1, 0), 0);
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(fm::WorkingFiles().empty());
  }
  // The invisible signature has a field of no size.
  EXPECT_EQ(fm::FieldRect(dir + "/family8.pdf", "nopic"), "0.000 0.000 0.000 0.000");
}

// The file methods hand the page's point to the kernel, which refuses a point off the page or
// no finite number with -2014: no output file, no working file left.
TEST_F(FileSeal, PointsOffThePageAnswer2014AndWriteNoOutput) {
  const std::string in = Pdf("in.pdf"), out = dir + "/off-page.pdf";
  const ctl::Bytes before = ctl::ReadFile(in);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The page measures 595 by 842. Apart from the first point, one coordinate is bad and the other
  // fits, so each axis has to be checked by itself. NaN needs its own case because every ordered
  // comparison with it is false.
  const float points[][2] = {{1e30f, 1e30f}, {1e6f, 300}, {200, 1e6f}, {nan, 300}, {200, inf}, {-200, 300}};
  CTessarinCtrl ctrl;
  ctrl.m_bKeepCert = 1;  // one choice for all the calls
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
    EXPECT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(out), 1, p[0], p[1], ""), -2014);
    EXPECT_EQ(ctrl.FileBatchSealByCoordinate(B64(in), B64(out), 1, 3, 1, p[0], p[1], 0), -2014);
    // The last argument is the coordinate type; types 0 and 2 must both refuse the same points.
    EXPECT_EQ(ctrl.FileBatchSealByCoordinate(B64(in), B64(out), 1, 3, 1, p[0], p[1], 2), -2014);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fm::WorkingFiles().empty());
  }
  EXPECT_EQ(ctl::ReadFile(in), before);
}

TEST_F(FileSeal, InspectionCountsAndVerifies) {
  const std::string plain = Pdf("plain.pdf"), once = dir + "/once.pdf", twice = dir + "/twice.pdf";
  CTessarinCtrl ctrl;
  // The second seal goes on top of the first output, so twice.pdf carries "a" and "b" while
  // once.pdf carries "a" alone.
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(plain), B64(once), 1, 100, 100, "a"), 0);
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(once), B64(twice), 2, 100, 100, "b"), 0);
  struct Case {
    const char* what;
    int got, expected;
  };
  // The calls run while this list is built; the loop below only compares. A non-zero second
  // argument verifies all seals and ignores the number, so 5 does no harm with two seals.
  // Otherwise seals count from 1 and 0 means all, so 3 lies beyond the last one.
  const std::vector<Case> cases = {
      {"pages", ctrl.FileGetPageCount(B64(plain)), 3},
      {"no seals", ctrl.FileGetSealCount(B64(plain)), 0},
      {"two seals", ctrl.FileGetSealCount(B64(twice)), 2},
      {"verify all", ctrl.FileVerify(B64(twice), 1, 5), 0},
      {"verify all by number 0", ctrl.FileVerify(B64(twice), 0, 0), 0},
      {"verify the second", ctrl.FileVerify(B64(twice), 0, 2), 0},
      {"verify beyond", ctrl.FileVerify(B64(twice), 0, 3), -2010},
      {"verify negative", ctrl.FileVerify(B64(twice), 0, -1), -2014},
      {"verify without seals", ctrl.FileVerify(B64(plain), 1, 0), -2010},
      {"verify empty", ctrl.FileVerify("", 1, 0), -1000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  // Emptied so that the list below holds just the messages of the next two calls.
  boxes.clear();
  EXPECT_EQ(ctrl.FileGetPageCount(""), -1000);
  // The same empty input gives -1 here but -1000 from the page count; callers have to know both.
  EXPECT_EQ(ctrl.FileGetSealCount(""), -1);
  EXPECT_EQ(boxes, (std::vector<std::string>{"输入路径为空！", "输入路径为空！"}));
  EXPECT_LT(ctrl.FileGetPageCount(B64(dir + "/missing.pdf")), 0);
  EXPECT_TRUE(fm::WorkingFiles().empty());

  // A signature changed after signing is reported as such.
  ctl::Bytes bytes = ctl::ReadFile(once);
  const std::string text(bytes.begin(), bytes.end());
  // MakePdf writes page content uncompressed, so the words can still be found in the sealed file.
  const std::size_t at = text.find("SIGNHERE 1");
  ASSERT_NE(at, std::string::npos);
  // One letter is replaced by another, so the length and all offsets stay right. The file still
  // opens, and only the signed content differs.
  bytes[at] = 'X';
  ctl::WriteFile(dir + "/changed.pdf", bytes);
  EXPECT_EQ(ctrl.FileVerify(B64(dir + "/changed.pdf"), 1, 0), -2008);
}

TEST_F(FileSeal, FileGetPicAfterACancelledChoiceKeepsTheCode) {
  CTessarinCtrl ctrl;
  // With text as the return value, an empty string is the only sign of failure; the cancelled
  // choice is told apart by the 17 left in m_lastErr.
  chooser.cancel = true;
  EXPECT_EQ(ctrl.FileGetPic(), "");
  EXPECT_EQ(ctrl.m_lastErr.code, 17);
}

TEST_F(FileSeal, RemovingTheLastSealGivesTheFileBeforeIt) {
  const std::string plain = Pdf("plain.pdf"), once = dir + "/once.pdf", twice = dir + "/twice.pdf";
  const std::string back = dir + "/back.pdf";
  CTessarinCtrl ctrl;
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(plain), B64(once), 1, 100, 100, "a"), 0);
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(once), B64(twice), 2, 100, 100, "b"), 0);
  const ctl::Bytes sealed = ctl::ReadFile(twice);
  EXPECT_EQ(ctrl.FileRemoveSign(B64(twice), B64(back)), 0);
  // Equal byte for byte, not merely a file with one seal less, so the earlier signature still
  // covers what it signed.
  EXPECT_EQ(ctl::ReadFile(back), ctl::ReadFile(once));
  EXPECT_EQ(ctl::ReadFile(twice), sealed);
  EXPECT_EQ(ctrl.FileRemoveSign("", B64(back)), -1000);
  EXPECT_EQ(ctrl.FileRemoveSign(B64(plain), ""), -1000);
  // With no seal to remove, only a code other than 0 is required; its value is left open.
  EXPECT_NE(ctrl.FileRemoveSign(B64(plain), B64(dir + "/none.pdf")), 0);
  EXPECT_FALSE(fs::exists(dir + "/none.pdf"));
  EXPECT_TRUE(fm::WorkingFiles().empty());
}

// A sealed output and the file before its last seal are new files: they get 0666 less the
// umask, not the read-only input's mode nor the kernel's private 0600.
TEST_F(FileSeal, SealedAndUnsealedOutputsFollowTheUmask) {
  const std::string plain = Pdf("plain.pdf");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };
  // Worked out, 022 gives 0644, 027 gives 0640 and 002 gives 0664. None of these equals the
  // input's 0444.
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const std::string once = dir + "/once.pdf", back = dir + "/back.pdf";
    // Outputs of the previous round are removed because overwriting an existing file can keep its
    // old mode and hide the new mask.
    fs::remove(once);
    fs::remove(back);
    // The umask belongs to the whole process. Both codes are stored and asserted only after it is
    // restored, since a failed ASSERT returns at once and would leave the mask set for later
    // tests.
    const mode_t old = ::umask(mask);
    CTessarinCtrl ctrl;
    const int sealed = ctrl.FileSealByCoordinate(B64(plain), B64(once), 1, 100, 100, "a");
    // Without a sealed file there is nothing to un-seal, so -1 stands in for the second code.
    const int removed = sealed == 0 ? ctrl.FileRemoveSign(B64(once), B64(back)) : -1;
    ::umask(old);
    ASSERT_EQ(sealed, 0);
    ASSERT_EQ(removed, 0);
    EXPECT_EQ(mode(once), 0666 & ~mask);
    EXPECT_EQ(mode(back), 0666 & ~mask);
  }
}

TEST_F(FileSeal, FileDataSealsDataAndKeepsItsCode) {
  const std::string in = Pdf("in.pdf");
  const ctl::Bytes pdf = ctl::ReadFile(in);
  const std::string data = vemo_base64_encode(pdf.data(), pdf.size());
  CTessarinCtrl ctrl;
  // An old failure is planted so that the 0 after the seal must have been written by that call.
  ctrl.m_lastErr.code = -2014;
  const std::string sealed = ctrl.FileDataSealByCoordinate(data, 1, 200, 200, "data");
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(ctrl.m_lastErr.code, 0) << "success resets the code";
  // The result is the sealed file as Base64; it has to be decoded and written out before the
  // outside tools can read it.
  const Bytes bytes = DecodeBase64Data(sealed);
  ctl::WriteFile(dir + "/sealed.pdf", bytes);
  const fm::Checked k = fm::Check(dir + "/sealed.pdf");
  EXPECT_TRUE(k.qpdfOk);
  EXPECT_EQ(k.valid, 1) << k.pdfsig;
  // The data method and the file method must agree on the same bytes.
  EXPECT_EQ(ctrl.FileDataVerify(sealed, 1, 0), ctrl.FileVerify(B64(dir + "/sealed.pdf"), 1, 0));
  EXPECT_EQ(ctrl.FileDataVerify(data, 1, 0), -2010);
  EXPECT_EQ(ctrl.FileDataGetPageCount(data), 3);

  EXPECT_EQ(ctrl.FileDataSealByCoordinate("", 1, 200, 200, ""), "");
  EXPECT_LT(ctrl.m_lastErr.code, 0) << "the file method's failure";
  // One page is too few for a paging seal. The text is empty, and the kernel's code comes through
  // in m_lastErr unchanged.
  EXPECT_EQ(ctrl.FileDataPagingSeal(data, 1, 1, 50, 50, 0), "");
  EXPECT_EQ(ctrl.m_lastErr.code, -2014);

  // The other data methods, each wrapped to run inside the loop. The code is still -2014 when the
  // first one starts, so its 0 shows the reset once more.
  for (const auto& run : std::vector<std::function<std::string()>>{
           [&] { return ctrl.FileDataBatchSealByCoordinate(data, 1, 3, 1, 100, 100, 0); },
           [&] { return ctrl.FileDataPagingSeal(data, 1, 3, 40, 50, 5); },
           [&] { return ctrl.FileDataSealNoPicByCoordinate(data, 1, "np"); },
           [&] { return ctrl.FileDataSealByKeywords(data, B64("SIGNHERE"), 1, 0); }}) {
    const std::string out = run();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(ctrl.m_lastErr.code, 0);
    ctl::WriteFile(dir + "/each.pdf", DecodeBase64Data(out));
    const fm::Checked k = fm::Check(dir + "/each.pdf");
    EXPECT_TRUE(k.qpdfOk);
    EXPECT_EQ(k.valid, 1) << k.pdfsig;
  }
  EXPECT_TRUE(fm::WorkingFiles().empty()) << "staged files are deleted";
}

TEST_F(FileSeal, AnSm2SealIsAcceptedByTheKernelAndQpdf) {
  const std::string in = Pdf("in.pdf"), out = dir + "/sm2.pdf";
  // The chooser looks for this name in the certificate list, so the same seal call now signs with
  // the SM2 key.
  chooser.pick = "sm2-signer";
  CTessarinCtrl ctrl;
  ASSERT_EQ(ctrl.FileSealByCoordinate(B64(in), B64(out), 1, 300, 400, "sm2-seal"), 0);
  // Only qpdf's view of the file structure is used here; the signature itself is judged by
  // FileVerify below.
  EXPECT_TRUE(fm::Check(out).qpdfOk);
  EXPECT_EQ(ctrl.FileGetSealCount(B64(out)), 1);
  EXPECT_EQ(ctrl.FileVerify(B64(out), 1, 0), 0);
  // The signature is the GM/T 0010 SignedData (SM2 signed-data OID) that openssl can parse.
  ctl::Bytes bytes = ctl::ReadFile(out);
  const std::string text(bytes.begin(), bytes.end());
  // The hole the last /ByteRange leaves is "<hex of the signature>".
  const std::size_t range = text.rfind("/ByteRange");
  ASSERT_NE(range, std::string::npos);
  long long br[4] = {};
  // Reading starts behind the bracket. The four numbers are offset and length of the signed part
  // before the hole, then of the part after it.
  std::istringstream numbers(text.substr(text.find('[', range) + 1));
  ASSERT_TRUE(numbers >> br[0] >> br[1] >> br[2] >> br[3]);
  // The first part starts at 0, so its length is also where the hole begins. With 0 1000 3000 500
  // the hole covers bytes 1000 to 2999; leaving out the angle brackets gives 1998 hex digits from
  // 1001.
  const std::string hex = text.substr(static_cast<std::size_t>(br[1]) + 1, static_cast<std::size_t>(br[2] - br[1] - 2));
  std::ofstream(dir + "/sig.hex") << hex;
  // xxd turns the hex back into DER. Three lines of the parse are enough, because the content type
  // is the first element inside the outer sequence.
  const std::string parsed =
      ctl::Run("xxd -r -p '" + dir + "/sig.hex' > '" + dir + "/sig.der'; openssl asn1parse -inform DER -in '" + dir +
               "/sig.der' 2>&1 | head -3");
  EXPECT_NE(parsed.find("1.2.156.10197.6.1.4.2.2"), std::string::npos) << parsed;
}
