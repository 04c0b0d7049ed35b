// A page's script signs by hand through the script host: it opens a document, chooses free
// signing with Pdf_HandwritingBoardSign(2), and the signer writes on the pad and presses its
// sign button (the pad's test seam, reached by the page as another control). The seal the
// page hears of is checked in the saved file by qpdf, pdfsig and the kernel's own check; the
// document as it was before sealing is a byte prefix of the sealed one and its digest is the
// one the evidence carries.
#include "hw_env.h"

namespace {

constexpr const char* kScript = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }

var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 900, 700);
var pad = new ActiveXObject("PERVOSIGNDLG.PervoSignDlgCtrl.1");
var signed = [];
c.attachEvent("PdfSignedEvent", function (result) { signed.push(result); });

check("open", c.Pdf_Open_path(doc) === 0);
check("certificate", c.Pdf_SetUserCertId("rsa-signer") === 0);
host.answerPin(pin);
check("free signing", c.Pdf_HandwritingBoardSign(2) === 0);
check("no seal before the button", signed.length === 0 && c.GetFileChange() === 0);

// The signer writes two strokes on the pad and confirms; then presses the pad's sign button.
pad.seam_feed_stroke("300,200,0,0;340,240,0,15;380,200,0,30;420,240,0,45;460,200,0,60");
pad.seam_feed_stroke("300,260,3,80;460,262,4,120");
pad.seam_finish(1);
// The working copy as the page can fetch it: the document just before sealing.
host.log("before " + c.Pdf_GetFileBase64());
pad.seam_clear_log();
check("button", pad.seam_press_button() === 0);
for (var i = 0; i < 200 && signed.length === 0; i++) host.sleep(50);
check("signed event " + signed.join(","), signed.length === 1 && signed[0] === 0);
var calls = pad.seam_call_log(0);
check("pad calls " + calls, calls === "4,7,8,10,9,12");
check("changed", c.GetFileChange() === 1);
check("seal count", c.Pdf_GetSealCount() === 1);
check("saved", c.Pdf_Save_Path(out) === 0);
host.exit(failures === 0 ? 7 : 1);
)JS";

}  // namespace

TEST(HandwritingScript, APageSignsByHandWithThePadsButton) {
  // Two screens: the pad's screen lies right of the primary one.
  hw::StartQt({{0, 0, 1280, 800}, {1280, 0, 1024, 600}});
  hw::WriteDisplayState("displays=2\ntopology=extend\npadrect=1280,0,2304,600\n");
  const std::string device = hw::SharedDevice();
  ASSERT_EQ(hw::Regsvr("'" + hw::Bin() + "libvemo_sigpad.so'"), 0);
  ASSERT_EQ(hw::Regsvr("'" + hw::Bin() + "libTessarin.so'"), 0);

  const std::string dir = hw::Home() + "/script";
  std::filesystem::create_directories(dir);
  const std::string doc = dir + "/contract.pdf", out = dir + "/signed.pdf", script = dir + "/page.js";
  hw::WriteFile(doc, hw::PagesPdf(2));
  const std::string before = hw::ReadFile(doc);
  std::ofstream(script) << "var doc = \"" << doc << "\", out = \"" << out << "\", pin = \"" << hw::kPin << "\";\n"
                        << kScript;

  // The script host inherits the private home, registry, display state and screens.
  const std::string run =
      hw::Shell("VEMO_TEST=1 VEMO_DEVICE='" + device + "' '" + hw::Bin() + "scripthost' '" + script + "'");
  EXPECT_NE(run.find("\nrc=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;

  EXPECT_EQ(hw::ReadFile(doc), before) << "the page's own file is not touched";
  const size_t at = run.find("\nbefore ");
  ASSERT_NE(at, std::string::npos) << run;
  const std::string copyBase64 = run.substr(at + 8, run.find('\n', at + 1) - at - 8);
  hw::WriteFile(dir + "/copy.b64", copyBase64);
  const std::string copy = dir + "/copy.pdf";
  ASSERT_NE(hw::Shell("base64 -d '" + dir + "/copy.b64' > '" + copy + "'").find("rc=0"), std::string::npos);
  const std::string copyBytes = hw::ReadFile(copy), sealed = hw::ReadFile(out);
  ASSERT_GT(copyBytes.size(), 0u);
  EXPECT_EQ(sealed.compare(0, copyBytes.size(), copyBytes), 0) << "the seal is an incremental update";

  EXPECT_NE(hw::Shell("qpdf --check '" + out + "'").find("No syntax or stream encoding errors"), std::string::npos);
  EXPECT_NE(hw::Shell("'" + hw::Bin() + "seal_file' check '" + out + "'").find("rc=0"), std::string::npos);
  const std::string sig = hw::Shell("pdfsig '" + out + "'");
  EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
  const Json::Value evidence = hw::Decode(hw::EvidenceOf(out));
  EXPECT_EQ(evidence["Version"].asString(), "2.9");
  EXPECT_EQ(evidence["RawHash"].asString(), hw::Base64(hw::Digest("sha256", copy)));
  EXPECT_EQ(evidence["BioFeature"]["Script"]["Count"].asString(), "9");
}
