// Sealing through the kernel's exports with a soft certificate device (RSA and SM2), checked
// with pdfsig, qpdf, openssl cms and the certificate library's own verifier.
#include "orbisk/orbisk.h"
#include "kernel_codes.h"
#include "pdfapp.h"
#include "seal_exports.h"
#include "seal_fixtures.h"
#include "seal_records.h"
#include "sign_write.h"
#include "view_exports.h"

#include <cryptane.h>
#include <win32/win32.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

std::string g_device;  // made once for the suite
std::string g_root;
const char* const kPin = "123456";

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

class SealExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_root = fx::make_temp_dir();
    g_device = g_root + "/device";
    // Making a device takes seconds (key generation), so one is made per build and version of
    // the device script, and each test process works on its own copy of it.
    const std::string script = VEMO_SOURCE_DIR "/scripts/make-device.sh";
    const std::string cmd =
        "set -e; d='" VEMO_BINARY_DIR "/test-fixtures'; mkdir -p \"$d\"; "
        "c=\"$d/seal-device-$(md5sum '" + script + "' | cut -c1-12)\"; "
        "flock \"$d/seal-device.lock\" sh -c 'test -d \"$1\" || { rm -rf \"$1.new\"; bash \"$2\" \"$1.new\" " +
        kPin + " --no-tsa >/dev/null && mv \"$1.new\" \"$1\"; }' _ \"$c\" '" + script + "'; "
        "cp -a \"$c\" '" + g_device + "'";
    std::string out;
    ASSERT_EQ(fx::run(cmd, &out), 0) << out;
  }
  static void TearDownTestSuite() { fx::remove_tree(g_root); }

  void SetUp() override {
    dir = fx::make_temp_dir();
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("VEMO_DEVICE", g_device.c_str(), 1);
    setenv("VEMO_TEST", "1", 1);
    unsetenv("VEMO_CRYPTANE_FAULTS");
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    boxes.clear();
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r.text);
      return vw::IDOK;
    });
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(UkeyLoginIn("user", kPin), 0);
    ASSERT_EQ(PDF_Client_SetCertId("rsa-signer"), 0);
    gif = fx::make_gif(200, 100);
    vemo_seals().clear();
    vemo_empty_seals().clear();
  }
  void TearDown() override {
    unsetenv("VEMO_CRYPTANE_FAULTS");
    WIN_Logout();
    PDF_Client_UnInit();
    vw::SetMessageBoxHandler(nullptr);
    fz_drop_context(ctx);
    if (!getenv("VEMO_KEEP_TEST_DIR")) fx::remove_tree(dir);
  }

  // Opens in (copied to out), seals page 1 at (x, y) in PDF user space, writes out.
  int file_seal(const std::string& in, const std::string& out, float x = 300, float y = 400, void** keep = nullptr) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    int rc = PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str());
    EXPECT_EQ(rc, 0);
    if (rc == 0) rc = PDF_Client_SealByCoordinateEx(app, 1, x, y, 0, u"", gif.data(), static_cast<int>(gif.size()));
    if (rc == 0) rc = PDF_Client_OutFile(app, u16(out).c_str());
    if (keep)
      *keep = app;
    else
      PDF_Client_CloseFile(app);
    return rc;
  }

  // The covered bytes and the Contents of the last signature of a file, into dir.
  void split_last(const std::string& path, std::vector<unsigned char>* covered, std::vector<unsigned char>* der) {
    auto file = fx::read_file(path);
    auto br = fx::last_byte_range(file);
    ASSERT_EQ(br.size(), 4u);
    covered->assign(file.begin(), file.begin() + br[1]);
    covered->insert(covered->end(), file.begin() + br[2], file.begin() + br[2] + br[3]);
    *der = fx::contents_der(file, br);
  }

  std::string dir;
  fz_context* ctx = nullptr;
  std::vector<std::string> boxes;
  std::vector<unsigned char> gif;
};

TEST_F(SealExports, RsaFileSealIsAcceptedByPdfsigQpdfAndOpensslCms) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0, 90});
  auto original = fx::read_file(in);
  ASSERT_EQ(file_seal(in, out), 0);
  EXPECT_EQ(fx::read_file(in), original) << "the caller's input changed";

  std::string text;
  fx::run("pdfsig '" + out + "'", &text);
  EXPECT_NE(text.find("Signature is Valid"), std::string::npos) << text;
  EXPECT_NE(text.find("Total document signed"), std::string::npos) << text;
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &text), 0) << text;

  std::vector<unsigned char> covered, der;
  split_last(out, &covered, &der);
  fx::write_file(dir + "/covered.bin", covered);
  fx::write_file(dir + "/sig.der", der);
  int rc = fx::run("openssl cms -verify -binary -inform DER -in '" + dir + "/sig.der' -content '" + dir +
                       "/covered.bin' -CAfile '" + g_device + "/ca.pem' -purpose any -out /dev/null",
                   &text);
  EXPECT_EQ(rc, 0) << text;
  EXPECT_EQ(P7VerifyData(covered.data(), static_cast<int>(covered.size()), der.data(), static_cast<int>(der.size())), 0);
}

// Writing the same sealed document out a second time keeps the first signature whole, for an
// unsigned input (read from a private working copy) and a signed one (read in place).
TEST_F(SealExports, SecondOutFileKeepsTheSignatureValid) {
  const std::string plain = dir + "/in.pdf", signed_in = dir + "/signed.pdf";
  fx::make_pdf(ctx, plain, {0});
  ASSERT_EQ(file_seal(plain, signed_in, 100, 400), 0);
  const auto signed_bytes = fx::read_file(signed_in);
  for (const auto& [in, seals] : {std::pair{plain, 1}, std::pair{signed_in, 2}}) {
    SCOPED_TRACE(in);
    const std::string out = dir + "/out.pdf";
    void* app = nullptr;
    ASSERT_EQ(file_seal(in, out, 300, 400, &app), 0);
    auto once = fx::read_file(out);
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
    PDF_Client_CloseFile(app);
    auto twice = fx::read_file(out);
    EXPECT_TRUE(once == twice);
    std::string text;
    fx::run("pdfsig '" + out + "'", &text);
    EXPECT_NE(text.find("Signature #" + std::to_string(seals)), std::string::npos) << text;
    EXPECT_EQ(text.find("Signature is Invalid"), std::string::npos) << text;
    EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &text), 0) << text;
  }
  // The signed input was only read.
  EXPECT_TRUE(fx::read_file(signed_in) == signed_bytes);
}

TEST_F(SealExports, Sm2FileSealCarriesItsSubFilterAndVerifiesWithTheCertificateLibrary) {
  ASSERT_EQ(PDF_Client_SetCertId("sm2-signer"), 0);
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  ASSERT_EQ(file_seal(in, out), 0);
  std::string text;
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots/1/V/SubFilter", &text), 0);
  EXPECT_NE(text.find("/VEMO.SM2.pkcs7.detached"), std::string::npos) << text;
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &text), 0) << text;
  std::vector<unsigned char> covered, der;
  split_last(out, &covered, &der);
  EXPECT_EQ(P7VerifyData(covered.data(), static_cast<int>(covered.size()), der.data(), static_cast<int>(der.size())), 0);
  // One byte changed in the covered bytes: the verifier refuses it.
  covered[covered.size() / 2] ^= 1;
  EXPECT_NE(P7VerifyData(covered.data(), static_cast<int>(covered.size()), der.data(), static_cast<int>(der.size())), 0);
}

TEST_F(SealExports, FailingCertificateLibraryLeavesTheOutputByteIdentical) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  ASSERT_EQ(file_seal(in, out), 0);  // out now holds one seal
  auto before = fx::read_file(out);
  setenv("VEMO_CRYPTANE_FAULTS", "P7SignData=4642", 1);
  // Sealing the sealed file again, written over itself.
  EXPECT_EQ(file_seal(out, out), 4642);
  EXPECT_EQ(fx::read_file(out), before);
  // Written to a third path that already holds something: it keeps it.
  std::string third = dir + "/third.pdf";
  fx::write_file(third, {'k', 'e', 'e', 'p'});
  void* app = nullptr;
  ASSERT_EQ(file_seal(out, out, 300, 400, &app), 4642);
  EXPECT_EQ(PDF_Client_OutFile(app, u16(third).c_str()), 4642);
  PDF_Client_CloseFile(app);
  EXPECT_EQ(fx::read_file(third), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
}

TEST_F(SealExports, WindowSealsSaveListAndKeepEarlierSealsValid) {
  std::string path = dir + "/win.pdf";
  fx::make_pdf(ctx, path, {0});
  void* app = nullptr;
  ASSERT_EQ(WIN_Open(&app), 0);
  ASSERT_EQ(WIN_OpenFile(app, u16(path).c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    auto before = fx::read_file(path);
    ASSERT_EQ(WIN_SealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 1, 150.f + 120 * i, 600, 0), 0);
    auto after = fx::read_file(path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    ASSERT_EQ(vemo_seals().size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(vemo_seals().back().covered_end, static_cast<int64_t>(after.size()));
    EXPECT_EQ(std::strlen(vemo_seals().back().name), 32u);
  }
  std::string text;
  fx::run("pdfsig '" + path + "'", &text);
  size_t valid = 0;
  for (size_t at = 0; (at = text.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
  EXPECT_EQ(valid, 3u) << text;
  EXPECT_NE(text.find("Total document signed", text.rfind("Signature #3")), std::string::npos) << text;

  // A private listing of the reopened document gives the three seals in signing order.
  vemo_seal_list sealed, empty;
  EXPECT_EQ(WIN_GetSeals(app, &sealed, &empty, 0), 3);
  ASSERT_EQ(sealed.size(), 3u);
  EXPECT_LT(sealed[0].covered_end, sealed[1].covered_end);
  EXPECT_LT(sealed[1].covered_end, sealed[2].covered_end);
  EXPECT_EQ(WIN_GetSeals(app, &sealed, &empty, 0), 3) << "a second walk adds no signed record";
  EXPECT_EQ(WIN_GetSeals(nullptr, &sealed, &empty, 0), VEMO_ERR_ARGUMENT);

  // A failing signing: the completion box, -2023, the document closed, the file unchanged.
  auto before = fx::read_file(path);
  setenv("VEMO_CRYPTANE_FAULTS", "P7SignData=4642", 1);
  boxes.clear();
  EXPECT_EQ(WIN_SealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 1, 300, 300, 0), VEMO_ERR_SAVE);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "签章时间不在印章有效期内！");
  EXPECT_EQ(WIN_IsClose(app), 1);
  EXPECT_EQ(fx::read_file(path), before);
  WIN_Close(app);
}

TEST_F(SealExports, ArgumentChecksComeBeforeAnythingIsRead) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0, 0});
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  const int n = static_cast<int>(gif.size());
  struct Case {
    int page;
    float x, y;
    int type;
    int want;
  } cases[] = {
      {1, NAN, 100, 0, VEMO_ERR_ARGUMENT},       {1, 100, INFINITY, 0, VEMO_ERR_ARGUMENT},
      {1, 100, 100, 3, VEMO_ERR_ARGUMENT},       {1, 100, 100, -1, VEMO_ERR_ARGUMENT},
      {0, 100, 100, 0, VEMO_ERR_PAGE},           {3, 100, 100, 0, VEMO_ERR_PAGE},
  };
  for (auto& c : cases)
    EXPECT_EQ(PDF_Client_SealByCoordinateEx(app, c.page, c.x, c.y, c.type, u"", gif.data(), n), c.want)
        << c.page << " " << c.x << " " << c.y << " " << c.type;
  EXPECT_EQ(PDF_Client_SealOfPicByCoordinate(app, gif.data(), n, 0, 1, 100, 100, 100, 200, 0), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_SealOfPicByCoordinate(app, gif.data(), n, 0, 1, 100, 100, 200, 200, 45), VEMO_ERR_ARGUMENT);
  EXPECT_EQ(PDF_Client_SealOfPicWithPointPos(app, gif.data(), n, 0, 1, 100, 100, -90), VEMO_ERR_ARGUMENT);
  // None of these changed the document: writing it adds nothing (the output appears only now).
  EXPECT_TRUE(fx::read_file(out).empty());
  EXPECT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  const auto written = fx::read_file(out);
  EXPECT_EQ(std::string(written.begin(), written.end()).find("/ByteRange"), std::string::npos);
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'"), 0);
  PDF_Client_CloseFile(app);
}

// A seal centred off the page, or at a point that is no finite number, is refused with -2014
// by every coordinate export, file and window forms alike, and nothing is added: the shown
// file stays byte for byte and a file document writes no update. Off-page points used to be
// placed (1e30 wrote a /Rect that qpdf reports as an overflow).
TEST_F(SealExports, PointsOffThePageOrNotFiniteAreRefusedAndNothingIsWritten) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Point {
    const char* name;
    float x, y;
    int type;
    bool nearEdge;  // the window forms move the point by the view's pan: far points only there
  };
  // The page is 595 x 842 points.
  const Point points[] = {
      {"1e30", 1e30f, 1e30f, 0, false},
      {"1e6", 1e6f, 400, 0, false},
      {"just right of the page", 596, 400, 0, true},
      {"just above the page (y down)", 300, 843, 2, true},
      {"NaN", nan, 400, 0, false},
      {"NaN y", 300, nan, 2, false},
      {"infinity", inf, 400, 0, false},
      {"negative", -300, 400, 0, false},
      {"window 1e30", 1e30f, 1e30f, 1, false},
      {"window infinity", 300, inf, 1, false},
  };
  const int n = static_cast<int>(gif.size());
  const unsigned char* pic = gif.data();

  // File forms: the document opened with its output, each call refused, the output unchanged.
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0, 0});
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  // The output is written only by PDF_Client_OutFile: what it writes before the refused calls
  // must be what it writes after them.
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  const auto before = fx::read_file(out);
  ASSERT_FALSE(before.empty());
  for (const Point& p : points) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(PDF_Client_SealByCoordinateEx(app, 1, p.x, p.y, p.type, u"", pic, n), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(PDF_Client_SealByCoordinate(app, 1, p.x, p.y, p.type, u""), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(PDF_Client_BatchSealByCoordinateEx(app, 1, 2, 2, p.x, p.y, p.type, pic, n), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(PDF_Client_BatchSameSealByCoordinateEx(app, 1, 2, p.x, p.y, p.type, pic, n), VEMO_ERR_ARGUMENT);
    if (p.type == 0) {
      EXPECT_EQ(PDF_Client_SealOfPicByCenter(app, pic, n, 0, 1, p.x, p.y), VEMO_ERR_ARGUMENT);
      EXPECT_EQ(PDF_Client_SealOfPicWithPointPos(app, pic, n, 0, 1, p.x, p.y, 0), VEMO_ERR_ARGUMENT);
      EXPECT_EQ(PDF_Client_SealOfPicByCoordinate(app, pic, n, 0, 1, 100, 100, p.x, p.y, 0), VEMO_ERR_ARGUMENT);
    }
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  EXPECT_EQ(fx::read_file(out), before);
  // The page's far corner is still on the page, and the seal there is a sound file for qpdf.
  EXPECT_EQ(PDF_Client_SealByCoordinateEx(app, 1, 594, 841, 0, u"", pic, n), 0);
  EXPECT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  PDF_Client_CloseFile(app);
  std::string qpdf;
  fx::run("qpdf --check '" + out + "'", &qpdf);
  EXPECT_NE(qpdf.find("No syntax or stream encoding errors"), std::string::npos) << qpdf;

  // Window forms: the shown file is not touched and no seal is listed.
  std::string shown = dir + "/shown.pdf";
  fx::make_pdf(ctx, shown, {0, 0});
  ASSERT_EQ(WIN_Open(&app), 0);
  ASSERT_EQ(WIN_OpenFile(app, u16(shown).c_str()), 0);
  const auto shownBefore = fx::read_file(shown);
  for (const Point& p : points) {
    if (p.nearEdge) continue;
    SCOPED_TRACE(p.name);
    EXPECT_EQ(WIN_SealByCoordinate(app, pic, n, 1, p.x, p.y, p.type), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(WIN_SealByCoordinateInka(app, pic, n, 1, p.x, p.y, p.type, 100, 50, pic, n), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(WIN_BatchSealByCoordinate(app, pic, n, 1, 2, 2, p.x, p.y, p.type), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(WIN_BatchSameSealByCoordinate(app, pic, n, 1, 2, p.x, p.y, p.type), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(WIN_SealByCoordinate_GenOrgPdf(app, pic, n, 1, p.x, p.y, p.type, "RSA", pic, n), VEMO_ERR_ARGUMENT);
    EXPECT_EQ(WIN_BatchSealByCoordinate_GenOrgPdf(app, pic, n, 1, 2, 2, p.x, p.y, p.type, "RSA", pic, n),
              VEMO_ERR_ARGUMENT);
  }
  EXPECT_EQ(WIN_IsClose(app), 0);
  EXPECT_TRUE(vemo_seals().empty());
  EXPECT_EQ(fx::read_file(shown).size(), shownBefore.size());
  EXPECT_TRUE(fx::read_file(shown) == shownBefore);
  WIN_Close(app);
}

TEST_F(SealExports, PictureThatIsNotGifLeavesNoWidgetBehind) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
  boxes.clear();
  EXPECT_EQ(PDF_Client_SealByCoordinateEx(app, 1, 100, 100, 0, u"", png.data(), static_cast<int>(png.size())),
            VEMO_ERR_NO_PICTURE);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "仅支持透明Gif签章图片！");
  EXPECT_EQ(boxes[1], "图片获取失败！");
  // The no-picture member still needs a picture that decodes.
  EXPECT_EQ(PDF_Client_SealNoPicByCoordinateEx(app, 1, 0, u"", png.data(), static_cast<int>(png.size())),
            VEMO_ERR_NO_PICTURE);
  EXPECT_TRUE(fx::read_file(out).empty());
  EXPECT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  const auto written = fx::read_file(out);
  EXPECT_EQ(std::string(written.begin(), written.end()).find("/ByteRange"), std::string::npos)
      << "a failed seal left something to write";
  PDF_Client_CloseFile(app);
}

// The picture's display size: pixels at the picture DPI (unset counts as 96), turned with
// the page.
TEST_F(SealExports, DisplaySizeFollowsThePictureDpiAndThePageRotation) {
  struct Case {
    int rotate;
    int dpi;
    float w, h;  // expected Rect size in PDF units
  } cases[] = {{0, 0, 150, 75}, {0, -5, 150, 75}, {0, 200, 72, 36}, {90, 200, 36, 72}, {270, 96, 75, 150}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rotate) + "/" + std::to_string(c.dpi));
    std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    fx::make_pdf(ctx, in, {c.rotate});
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
    auto* rec = static_cast<pdfapp_t*>(app);
    rec->resolution = 96;
    fz_drop_pixmap(rec->ctx, rec->image);  // an unrendered view: no image origin, resolution 96
    rec->image = nullptr;
    rec->draw_pending = false;
    WIN_SetPicDPI(app, c.dpi);
    ASSERT_EQ(PDF_Client_SealOfPicByCenter(app, gif.data(), static_cast<int>(gif.size()), 0, 1, 300, 400), 0);
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
    PDF_Client_CloseFile(app);
    std::string text;
    ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots/1/Rect", &text), 0);
    float x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(text.c_str(), " [ %f %f %f %f ]", &x0, &y0, &x1, &y1), 4) << text;
    EXPECT_NEAR(x1 - x0, c.w, 0.01);
    EXPECT_NEAR(y1 - y0, c.h, 0.01);  // lower left corner first
    // The centre as coordinate type 0 reads it: on a quarter-turned page x and y change places.
    const bool turned = c.rotate == 90 || c.rotate == 270;
    EXPECT_NEAR((x0 + x1) / 2, turned ? 400 : 300, 0.01);
    EXPECT_NEAR((y0 + y1) / 2, turned ? 300 : 400, 0.01);
  }
}

TEST_F(SealExports, FieldNamesComeFromTheCallerOrAreMade) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  const int n = static_cast<int>(gif.size());
  ASSERT_EQ(PDF_Client_SealByCoordinateEx(app, 1, 200, 400, 0, u"\u5408\u540c\u7ae0", gif.data(), n), 0);
  ASSERT_EQ(PDF_Client_SealByCoordinateEx(app, 1, 400, 400, 0, u"", gif.data(), n), 0);
  std::u16string long_name(43, u'\u5370');  // 129 bytes in the system code page
  EXPECT_EQ(PDF_Client_SealByCoordinateEx(app, 1, 300, 300, 0, long_name.c_str(), gif.data(), n), VEMO_ERR_ARGUMENT);
  vemo_seal_list sealed, empty;
  EXPECT_EQ(WIN_GetSeals(app, &sealed, &empty, 0), 2);
  ASSERT_EQ(sealed.size(), 2u);
  EXPECT_STREQ(sealed[0].name, "合同章");
  EXPECT_EQ(std::strlen(sealed[1].name), 32u);
  EXPECT_EQ(std::string(sealed[1].name).find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two new signatures in one update: both valid, both covering the whole file but their Contents.
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  PDF_Client_CloseFile(app);
  std::string text;
  fx::run("pdfsig '" + out + "'", &text);
  size_t valid = 0;
  for (size_t at = 0; (at = text.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
  EXPECT_EQ(valid, 2u) << text;
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &text), 0) << text;
}

// Above the big-file limit the covered bytes go to a temporary file that the certificate
// library signs; the file is gone afterwards and the signature is the same kind.
TEST_F(SealExports, BigFilesAreSignedAndLeaveNoTemporaryFile) {
  vemo_set_big_file_threshold(2000);
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  int rc = file_seal(in, out);
  vemo_set_big_file_threshold(0);
  ASSERT_EQ(rc, 0);
  std::string text;
  fx::run("pdfsig '" + out + "'", &text);
  EXPECT_NE(text.find("Signature is Valid"), std::string::npos) << text;
  EXPECT_NE(text.find("Total document signed"), std::string::npos) << text;
  std::string folder = vw::PrivateTempDir("vmouserpath");
  ASSERT_FALSE(folder.empty());
  fx::run("ls -A '" + folder + "'", &text);
  EXPECT_EQ(text, "") << "temporary files left: " << text;
  // A failure of the big-file signing leaves the output as it was as well.
  auto before = fx::read_file(out);
  setenv("VEMO_CRYPTANE_FAULTS", "P7SignBigFile=4638", 1);
  vemo_set_big_file_threshold(2000);
  rc = file_seal(out, out);
  vemo_set_big_file_threshold(0);
  EXPECT_EQ(rc, 4638);
  EXPECT_EQ(fx::read_file(out), before);
}

// The handwriting form: twice the room in Contents and the evidence after ContactInfo.
TEST_F(SealExports, HandwritingSealReservesTwiceTheRoomAndKeepsTheEvidence) {
  std::string path = dir + "/win.pdf";
  fx::make_pdf(ctx, path, {0});
  void* app = nullptr;
  ASSERT_EQ(WIN_Open(&app), 0);
  ASSERT_EQ(WIN_OpenFile(app, u16(path).c_str()), 0);
  const std::string evidence = "ZXZpZGVuY2U=";
  ASSERT_EQ(WIN_SealByCoordinateInka(app, gif.data(), static_cast<int>(gif.size()), 1, 300, 500, 0, 300, 150,
                                     reinterpret_cast<const unsigned char*>(evidence.data()),
                                     static_cast<int>(evidence.size())),
            0);
  WIN_Close(app);
  auto file = fx::read_file(path);
  auto br = fx::last_byte_range(file);
  ASSERT_EQ(br.size(), 4u);
  EXPECT_EQ(br[2] - br[1], 2 * 131072 + 2);
  std::string s(file.begin(), file.end());
  EXPECT_NE(s.find("/ContactInfo(", br[2]), std::string::npos);
  EXPECT_NE(s.find("/InkaEvidenceInfo(ZXZpZGVuY2U=)", br[2]), std::string::npos);
  std::string text;
  fx::run("pdfsig '" + path + "'", &text);
  EXPECT_NE(text.find("Signature is Valid"), std::string::npos) << text;
}

// An empty signature field signed with an SM2 key leaves the form alone but for itself.
TEST_F(SealExports, Sm2EmptyFieldLeavesOnlyItselfOutOfTheForm) {
  ASSERT_EQ(PDF_Client_SetCertId("sm2-signer"), 0);
  std::string in = dir + "/fields.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  {
    // Two empty signature fields and a text field in the form.
    pdf_document* doc = pdf_open_document(ctx, in.c_str());
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
    pdf_obj* fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 3);
    pdf_obj* annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 3);
    const char* names[] = {"empty1", "empty2", "text"};
    for (int i = 0; i < 3; ++i) {
      pdf_obj* w = pdf_add_new_dict(ctx, doc, 6);
      pdf_dict_put(ctx, w, PDF_NAME(Type), PDF_NAME(Annot));
      pdf_dict_put(ctx, w, PDF_NAME(Subtype), PDF_NAME(Widget));
      pdf_dict_put(ctx, w, PDF_NAME(FT), i < 2 ? PDF_NAME(Sig) : PDF_NAME(Tx));
      pdf_dict_put_text_string(ctx, w, PDF_NAME(T), names[i]);
      pdf_dict_put_rect(ctx, w, PDF_NAME(Rect), fz_make_rect(100 + 150 * i, 500, 220 + 150 * i, 560));
      pdf_dict_put(ctx, w, PDF_NAME(P), page);
      pdf_array_push(ctx, fields, w);
      pdf_array_push(ctx, annots, w);
      pdf_drop_obj(ctx, w);
    }
    pdf_write_options opts = pdf_default_write_options;
    pdf_save_document(ctx, doc, (in + ".tmp").c_str(), &opts);
    pdf_drop_document(ctx, doc);
    std::rename((in + ".tmp").c_str(), in.c_str());
  }
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  auto* rec = static_cast<pdfapp_t*>(app);
  pdf_document* doc = pdfapp_pdf(rec);
  ASSERT_NE(doc, nullptr);
  pdf_obj* first = pdf_array_get(rec->ctx, pdf_dict_getl(rec->ctx, pdf_trailer(rec->ctx, doc), PDF_NAME(Root),
                                                          PDF_NAME(AcroForm), PDF_NAME(Fields), nullptr), 0);
  ASSERT_EQ(vemo_sign_empty_field(rec, first), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  PDF_Client_CloseFile(app);
  std::string text;
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/AcroForm/Fields", &text), 0);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'R'), 2) << "the two other fields stay: " << text;
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots/1/Subtype", &text), 0);
  EXPECT_NE(text.find("VEMO:Annot"), std::string::npos) << text;
  std::vector<unsigned char> covered, der;
  split_last(out, &covered, &der);
  EXPECT_EQ(P7VerifyData(covered.data(), static_cast<int>(covered.size()), der.data(), static_cast<int>(der.size())), 0);
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &text), 0) << text;
}

// A point in page space (y down) is turned into PDF user space with the box of the page that
// is sealed, not with the box of the page the view shows.
TEST_F(SealExports, PagePointsUseTheBoxOfTheSealedPage) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0, 0}, 0, false, {842, 500});
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  ASSERT_EQ(static_cast<pdfapp_t*>(app)->pageno, 1);
  ASSERT_EQ(PDF_Client_SealByCoordinateEx(app, 2, 300, 100, 2, u"", gif.data(), static_cast<int>(gif.size())), 0);
  EXPECT_EQ(static_cast<pdfapp_t*>(app)->pageno, 1) << "the view's page stays";
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  PDF_Client_CloseFile(app);
  std::string text;
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/2/Annots/1/Rect", &text), 0);
  float x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(text.c_str(), " [ %f %f %f %f ]", &x0, &y0, &x1, &y1), 4) << text;
  EXPECT_NEAR((x0 + x1) / 2, 300, 0.01);
  EXPECT_NEAR((y0 + y1) / 2, 400, 0.01);  // 500 - 100 on the second page, not 842 - 100
}

// A click in the window (coordinate type 1) lands where the view shows that point.
TEST_F(SealExports, WindowPointsFollowTheView) {
  std::string path = dir + "/win.pdf";
  fx::make_pdf(ctx, path, {0});
  void* app = nullptr;
  ASSERT_EQ(WIN_Open(&app), 0);
  ASSERT_EQ(WIN_OpenFile(app, u16(path).c_str()), 0);
  auto* rec = static_cast<pdfapp_t*>(app);
  ASSERT_GT(rec->resolution, 0);
  const float k = static_cast<float>(rec->resolution) / 72.0f;
  const float wx = 300 * k + static_cast<float>(rec->panx), wy = (842 - 400) * k + static_cast<float>(rec->pany);
  ASSERT_EQ(WIN_SealByCoordinate(app, gif.data(), static_cast<int>(gif.size()), 1, wx, wy, 1), 0);
  WIN_Close(app);
  std::string text;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots/1/Rect", &text), 0);
  float x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(text.c_str(), " [ %f %f %f %f ]", &x0, &y0, &x1, &y1), 4) << text;
  EXPECT_NEAR((x0 + x1) / 2, 300, 0.5);
  EXPECT_NEAR((y0 + y1) / 2, 400, 0.5);
}

// A paging-seal slice is what the seal-picture library cuts, decoded like any picture.
TEST_F(SealExports, PagingSliceIsCutByThePictureLibrary) {
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  auto* rec = static_cast<pdfapp_t*>(app);
  vemo_picture_ptr half;
  ASSERT_EQ(vemo_pdf_get_Pic_pagingseal(rec, gif.data(), static_cast<int>(gif.size()), 50, 50, half), 0);
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->width, 100, 1);
  EXPECT_EQ(half->height, 100);
  EXPECT_EQ(half->disp_w, 0);  // no display size for slices
  std::vector<unsigned char> junk = {1, 2, 3};
  vemo_picture_ptr none;
  EXPECT_NE(vemo_pdf_get_Pic_pagingseal(rec, junk.data(), static_cast<int>(junk.size()), 0, 50, none), 0);
  EXPECT_FALSE(none);
  PDF_Client_CloseFile(app);
}

// Seals fitted into a rectangle: the picture keeps its proportions inside it, the box of the
// appearance stays the picture's, and the turn goes into the top form.
TEST_F(SealExports, FittedSealsKeepTheirProportions) {
  std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
  auto* rec = static_cast<pdfapp_t*>(app);
  rec->resolution = 96;
  fz_drop_pixmap(rec->ctx, rec->image);
  rec->image = nullptr;
  rec->draw_pending = false;  // no page image, nor one to come
  const int n = static_cast<int>(gif.size());
  // 200 x 100 pixels at 96 dpi: 150 x 75 units, fitted into 200 x 50: 100 x 50.
  ASSERT_EQ(PDF_Client_SealOfPicByCoordinate(app, gif.data(), n, 0, 1, 100, 100, 300, 150, 0), 0);
  // At the point (300, 600) turned by 90: the rectangle of the display size turned.
  ASSERT_EQ(PDF_Client_SealOfPicWithPointPos(app, gif.data(), n, 0, 1, 300, 600, 90), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  PDF_Client_CloseFile(app);
  std::string text;
  float r[4];
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots/1/Rect", &text), 0);
  ASSERT_EQ(std::sscanf(text.c_str(), " [ %f %f %f %f ]", &r[0], &r[1], &r[2], &r[3]), 4) << text;
  EXPECT_NEAR(r[0], 150, 0.01);
  EXPECT_NEAR(r[1], 100, 0.01);
  EXPECT_NEAR(r[2], 250, 0.01);
  EXPECT_NEAR(r[3], 150, 0.01);
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots/1/AP/N/BBox", &text), 0);
  EXPECT_NE(text.find("[ 0 0 150 75 ]"), std::string::npos) << text;
  // Turned by 90: a 75 x 150 rectangle around the point, the top form turning the layers.
  ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots/2/Rect", &text), 0);
  ASSERT_EQ(std::sscanf(text.c_str(), " [ %f %f %f %f ]", &r[0], &r[1], &r[2], &r[3]), 4) << text;
  EXPECT_NEAR(r[2] - r[0], 75, 0.01);
  EXPECT_NEAR(r[3] - r[1], 150, 0.01);
  EXPECT_NEAR((r[0] + r[2]) / 2, 300, 0.01);
  EXPECT_NEAR((r[1] + r[3]) / 2, 600, 0.01);
  ASSERT_EQ(fx::run("mutool show -b '" + out + "' trailer/Root/Pages/Kids/1/Annots/2/AP/N", &text), 0);
  EXPECT_NE(text.find("q 2 0 0 0.5 0 0 cm 0 1 -1 0 75 0 cm 1 0 0 1 0 0 cm /FRM Do Q"), std::string::npos) << text;
  fx::run("pdfsig '" + out + "'", &text);
  size_t valid = 0;
  for (size_t at = 0; (at = text.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
  EXPECT_EQ(valid, 2u) << text;
}

// Every file-sealing member refuses a missing record and a page outside the document with its
// own code, and seals the page it was given (not the page the view shows) at its place with
// its picture: the Rect of the one annotation of page 2, one signature valid for pdfsig, a
// file sound for qpdf.
TEST_F(SealExports, EveryFileMemberSealsItsPageAtItsPlace) {
  // The device's seal picture is a GIF: its size is in its header.
  int dev_len = 0;
  ASSERT_EQ(GetSealInfo(nullptr, &dev_len), 0);
  std::vector<unsigned char> dev(static_cast<size_t>(dev_len) + 1);
  ASSERT_EQ(GetSealInfo(dev.data(), &dev_len), 0);
  ASSERT_GE(dev_len, 10);
  ASSERT_EQ(std::string(dev.begin(), dev.begin() + 3), "GIF");
  const float dev_w = static_cast<float>(dev[6] | dev[7] << 8), dev_h = static_cast<float>(dev[8] | dev[9] << 8);
  ASSERT_NE(dev_w, 200) << "the device picture must differ from the caller's";

  const unsigned char* g = gif.data();
  const int n = static_cast<int>(gif.size());
  struct Case {
    const char* name;
    std::function<int(void*, int)> seal;  // (record, page)
    float cx, cy, w, h;                   // the Rect expected (200 x 100 pixels at 96 dpi: 150 x 75)
  };
  const Case cases[] = {
      {"PDF_Client_SealByCoordinateEx",
       [&](void* a, int page) { return PDF_Client_SealByCoordinateEx(a, page, 300, 400, 0, u"", g, n); }, 300, 400,
       150, 75},
      {"PDF_Client_SealByCoordinate",
       [&](void* a, int page) { return PDF_Client_SealByCoordinate(a, page, 300, 400, 0, u""); }, 300, 400,
       dev_w * 0.75f, dev_h * 0.75f},
      {"PDF_Client_SealNoPicByCoordinateEx",
       [&](void* a, int page) { return PDF_Client_SealNoPicByCoordinateEx(a, page, 0, u"", g, n); }, 0, 0, 0, 0},
      {"PDF_Client_SealOfPicByCenter",
       [&](void* a, int page) { return PDF_Client_SealOfPicByCenter(a, g, n, 0, page, 300, 400); }, 300, 400, 150,
       75},
      {"PDF_Client_SealOfPicByCoordinate",
       [&](void* a, int page) {
         return PDF_Client_SealOfPicByCoordinate(a, g, n, 0, page, 200, 380, 400, 480, 0);
       },
       300, 430, 200, 100},
      {"PDF_Client_SealOfPicWithPointPos",
       [&](void* a, int page) { return PDF_Client_SealOfPicWithPointPos(a, g, n, 0, page, 300, 400, 0); }, 300, 400,
       150, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir + "/in.pdf", out = dir + "/" + c.name + ".pdf";
    fx::make_pdf(ctx, in, {0, 0});
    EXPECT_EQ(c.seal(nullptr, 1), VEMO_ERR_ARGUMENT);
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()), 0);
    auto* rec = static_cast<pdfapp_t*>(app);
    rec->resolution = 96;
    fz_drop_pixmap(rec->ctx, rec->image);  // an unrendered view: no image origin, resolution 96
    rec->image = nullptr;
    rec->draw_pending = false;
    EXPECT_EQ(c.seal(app, 0), VEMO_ERR_PAGE);
    EXPECT_EQ(c.seal(app, 3), VEMO_ERR_PAGE);
    ASSERT_EQ(rec->pageno, 1);
    ASSERT_EQ(c.seal(app, 2), 0);
    EXPECT_EQ(rec->pageno, 1) << "the view's page stays";
    ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
    PDF_Client_CloseFile(app);

    std::string text;
    ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/1/Annots", &text), 0);
    EXPECT_EQ(text.substr(0, 4), "null") << "page 1 has no seal: " << text;
    ASSERT_EQ(fx::run("mutool show '" + out + "' trailer/Root/Pages/Kids/2/Annots/1/Rect", &text), 0);
    float r[4];
    ASSERT_EQ(std::sscanf(text.c_str(), " [ %f %f %f %f ]", &r[0], &r[1], &r[2], &r[3]), 4) << text;
    EXPECT_NEAR((r[0] + r[2]) / 2, c.cx, 0.01);
    EXPECT_NEAR((r[1] + r[3]) / 2, c.cy, 0.01);
    EXPECT_NEAR(std::abs(r[2] - r[0]), c.w, 0.01);
    EXPECT_NEAR(std::abs(r[1] - r[3]), c.h, 0.01);
    fx::run("pdfsig '" + out + "'", &text);
    size_t valid = 0;
    for (size_t at = 0; (at = text.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
    EXPECT_EQ(valid, 1u) << text;
    EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &text), 0) << text;
  }
}

TEST_F(SealExports, SelectKeyReportsAFailureOfTheCertificateLibrary) {
  int rsa = -1;
  EXPECT_EQ(PDF_Client_SelectKey_ForJS(&rsa), 0);
  EXPECT_EQ(rsa, 1);
  setenv("VEMO_CRYPTANE_FAULTS", "GetCertType=-2031", 1);
  boxes.clear();
  EXPECT_EQ(PDF_Client_SelectKey_ForJS(&rsa), -2031);
  EXPECT_EQ(rsa, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "未能检测到usb-key！");
}

}  // namespace
