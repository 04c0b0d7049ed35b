// A page keeps what its user made: after a seal placed by a click, a failed placement, a stray
// or a second pack leave the shown document, its earlier seal and the changed flag, so that
// Pdf_Save still writes the sealed file; a refused FileConfirmSign changes no file; the files
// the control decoded or downloaded to open go with the control. Everything runs as a page's
// script in the script host on the registered control; pdfsig, qpdf and the kernel's own check
// judge the saved files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "control_env.h"
#include "device_fixture.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

std::string B64(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string Slurp(const std::string& path) {
  const ctl::Bytes b = ctl::ReadFile(path);
  return std::string(b.begin(), b.end());
}

// The page's common start: the control embedded, the document opened, one seal placed by a
// click and not yet saved.
const char* kSealedByClick = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var signed = [];
c.attachEvent("PdfSignedEvent", function (result) { signed.push(result); });
check("open", c.Pdf_Open_path(doc) === 0);
host.answerPin(pin);
host.answerChoice(0);
host.answerChoice(0);
check("armed", c.Pdf_Sign() === 0);
host.click(c, 300, 300);
check("first seal " + signed.join(","), signed.length === 1 && signed[0] === 0 && c.Pdf_GetSealCount() === 1);
function kept(what) {
  check(what + ": still open", c.Pdf_IsOpen() === 1);
  check(what + ": still changed", c.GetFileChange() === 1);
  check(what + ": the first seal is still there", c.Pdf_GetSealCount() === 1);
}
)JS";

struct KeepDocument : ::testing::Test {
  ctl::PrivateHome home;
  std::string device = testdev::make_device();
  std::string dir = home.root + "/docs/";
  std::string doc = dir + "contract.pdf";
  std::string env = "QT_QPA_PLATFORM=offscreen VEMO_DEVICE='" + device + "' ";

  void SetUp() override {
    fs::create_directories(dir);
    vfix::write_pages(doc, {{612, 792, 0, 0, 0, {{72, 700, 18, "Contract SEALHERE"}}},
                            {612, 792, 0, 0, 0, {{72, 700, 18, "Second page"}}}});
    ASSERT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + "libTessarin.so' >/dev/null 2>&1").c_str()), 0);
  }

  // Runs the page: the variables, then the body; the script ends with exit code 7 when every
  // check held.
  std::string RunPage(const std::string& vars, const std::string& body) {
    const std::string script = home.root + "/page.js";
    std::ofstream(script) << "var doc = \"" << doc << "\", pin = \"" << testdev::kPin << "\";\n"
                          << vars << kSealedByClick << body << "\nhost.exit(failures === 0 ? 7 : 1);\n";
    return ctl::Run(env + "'" + Bin() + "scripthost' '" + script + "' 2>&1; echo \"status=$?\"");
  }

  // The saved file as outside tools and the kernel see it: the number of valid signatures
  // pdfsig counts, qpdf's verdict and the kernel's check.
  void ExpectSealedWhole(const std::string& file, int seals) {
    EXPECT_EQ(ctl::Run("pdfsig '" + file + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Valid'"),
              std::to_string(seals) + "\n");
    EXPECT_EQ(ctl::Run("pdfsig '" + file + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Invalid'"),
              "0\n");
    EXPECT_EQ(ctl::Run("qpdf --check '" + file + "' >/dev/null 2>&1 && echo ok"), "ok\n");
    const std::string check = ctl::Run("'" + Bin() + "seal_file' check '" + file + "' 2>&1");
    EXPECT_NE(check.find("all " + std::to_string(seals) + " signature(s) verify"), std::string::npos) << check;
  }

  // The control's private working files ("vmo*.tmp") anywhere in the private home.
  std::vector<std::string> WorkingFiles() {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(home.root, fs::directory_options::skip_permission_denied)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.rfind("vmo", 0) == 0) found.push_back(e.path().string());
    }
    return found;
  }
};

TEST_F(KeepDocument, AFailedPlacementOrAStrayPackKeepsTheUnsavedSeal) {
  // The page logs the device out; the second placement then meets a cancelled PIN prompt (no
  // PIN queued) and the kernel answers -2023. A pack with nothing prepared follows. Neither may
  // take the first seal away.
  const std::string run = RunPage("", R"JS(
check("logged out", c.Pdf_Logout() === 0);
host.answerChoice(0);
host.answerChoice(0);
check("armed again", c.Pdf_Sign() === 0);
host.click(c, 300, 500);
check("the failed placement is not reported as a seal " + signed.join(","), signed.length === 1);
check("the failure code " + c.FileGetLastErr(), c.FileGetLastErr() === -2023);
kept("failed placement");
check("stray pack", c.Pdf_Pack("AAAA") === -1);
kept("stray pack");
check("saved", c.Pdf_Save() === 0);
check("saved: no longer changed", c.GetFileChange() === 0);
)JS");
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  ExpectSealedWhole(doc, 1);
}

TEST_F(KeepDocument, ASecondPackKeepsThePackedAndTheEarlierSeal) {
  // The page prepares a keyword seal for an outside signer, hands the prepared file out and
  // waits for the signature, which this test makes with openssl from the bytes the last
  // ByteRange covers; it packs it, then packs it a second time.
  const std::string prepared = dir + "prepared.pdf", signature = dir + "signature.der";
  const std::string key = device + "/certs/rsa-signer/";
  const std::string cert = ctl::Run("openssl x509 -in '" + key + "cert.pem' -outform DER | base64 -w0");
  const QImage ring = ctl::RingSeal(160, 160, qRgb(255, 255, 255));
  const ctl::Bytes png = ctl::Encode(ring, "PNG");
  const std::string vars = "var picture = \"" + B64(std::string(png.begin(), png.end())) + "\", cert = \"" + cert +
                           "\", preparedB64 = \"" + B64(prepared) + "\", signatureB64 = \"" + B64(signature) + "\";\n";
  std::future<std::string> page = std::async(std::launch::async, [&] {
    return RunPage(vars, R"JS(
check("picture and certificate", c.Pdf_SetStampPicAndCert(picture, cert) === 0);
check("prepared", c.Pdf_GenerateOriginalKeywordSignPdf("U0VBTEhFUkU=", 1, 0) === 0);
check("hash", c.Pdf_GetOriginalSignPdfHash() !== "");
check("handed out", c.FileSaveBase64(preparedB64, c.Pdf_GetFileBase64()) === 0);
var sig = "";
for (var i = 0; i < 600 && sig === ""; ++i) { host.sleep(100); sig = c.FileBase64Encode(signatureB64); }
check("packed", c.Pdf_Pack(sig) === 0);
check("packed: two seals", c.Pdf_GetSealCount() === 2);
check("second pack", c.Pdf_Pack(sig) === -1);
check("second pack: still open", c.Pdf_IsOpen() === 1);
check("second pack: still changed", c.GetFileChange() === 1);
check("second pack: both seals are still there", c.Pdf_GetSealCount() === 2);
check("saved", c.Pdf_Save() === 0);
)JS");
  });
  // The signer outside: waits for the prepared file, signs what its last ByteRange covers.
  bool signedIt = false;
  for (int i = 0; i < 600 && !signedIt; ++i) {
    if (page.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    const std::string bytes = Slurp(prepared);
    const std::size_t at = bytes.rfind("/ByteRange");
    if (bytes.size() < 1000 || bytes.find("%%EOF", at) == std::string::npos || at == std::string::npos) continue;
    long long br[4] = {};
    if (std::sscanf(bytes.c_str() + bytes.find('[', at), "[%lld %lld %lld %lld", &br[0], &br[1], &br[2], &br[3]) != 4)
      continue;
    const std::string covered = dir + "covered.bin";
    std::ofstream(covered, std::ios::binary)
        << bytes.substr(static_cast<std::size_t>(br[0]), static_cast<std::size_t>(br[1]))
        << bytes.substr(static_cast<std::size_t>(br[2]), static_cast<std::size_t>(br[3]));
    // Written beside and renamed, so the page never reads half a signature.
    ctl::Run("openssl cms -sign -binary -md sha256 -outform DER -in '" + covered + "' -signer '" + key +
             "cert.pem' -inkey '" + key + "key.p8' -passin pass:" + testdev::kPin + " -out '" + signature +
             ".part' 2>&1 && mv '" + signature + ".part' '" + signature + "'");
    signedIt = true;
  }
  const std::string run = page.get();
  EXPECT_TRUE(signedIt) << run;
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  ExpectSealedWhole(doc, 2);
}

TEST_F(KeepDocument, ARefusedConfirmSignLeavesTheOutputAndNoCopies) {
  // Parameter texts the server might send wrong, each refused before any file is touched.
  const std::string out = dir + "existing-output.pdf";
  const std::string before = "an earlier output the page must not lose\n";
  std::ofstream(out, std::ios::binary) << before;
  const std::string vars = "var srcB64 = \"" + B64(doc) + "\", outB64 = \"" + B64(out) + "\";\n";
  const std::string run = RunPage(vars, R"JS(
var texts = ["not json", "", "[]", "[1]", "{\"type\": 0}", "[1, 2"];
for (var i = 0; i < texts.length; ++i)
  check("refused " + JSON.stringify(texts[i]), c.FileConfirmSign(srcB64, outB64, texts[i]) === -1015);
kept("refused confirm sign");
)JS");
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  EXPECT_EQ(Slurp(out), before);
  const std::vector<std::string> left = WorkingFiles();
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(KeepDocument, FilesTheControlMadeToOpenGoWithIt) {
  // A document handed in as Base64 is decoded to a private file that stays the document's
  // own file while shown (Pdf_Save writes it); once the page is gone, so is that file.
  const std::string vars = "var docB64 = \"" + B64(Slurp(doc)) + "\";\n";
  const std::string run = RunPage(vars, R"JS(
check("opened from base64", c.Pdf_OpenBase64(docB64) === 0);
host.log("decoded=" + c.Pdf_GetFilePath());
check("pages", c.Pdf_GetPageCount() === 2);
)JS");
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  const std::size_t at = run.find("decoded=");
  ASSERT_NE(at, std::string::npos) << run;
  const std::string decoded = run.substr(at + 8, run.find('\n', at) - at - 8);
  EXPECT_EQ(decoded.rfind(home.root, 0), 0u) << decoded << " is in the private folder";
  EXPECT_FALSE(fs::exists(decoded)) << decoded;
  const std::vector<std::string> left = WorkingFiles();
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
