// The verification event as a page hears it in the script host. With the time-stamp bit of
// verifyToolType set, a click on a seal shows its report and fires PdfVerifyEvent: 0 for the
// seal the page has just placed, -2008 for the same seal once a covered byte has changed.
#include <gtest/gtest.h>

#include <fstream>

#include "control_env.h"
#include "device_fixture.h"
#include "win32/win32.h"

namespace {

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

const char* kPrelude = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var verified = [], signed = [];
c.attachEvent("PdfVerifyEvent", function (result) { verified.push(result); });
c.attachEvent("PdfSignedEvent", function (result) { signed.push(result); });
)JS";

// Seals at a point, then clicks on the seal: its report, and the event.
const char* kSealAndVerify = R"JS(
check("open", c.Pdf_Open_path(doc) === 0);
host.answerPin(pin);
host.answerChoice(0);
host.answerChoice(0);
check("arm", c.Pdf_Sign() === 0);
host.click(c, 300, 300);
check("signed " + signed.join(","), signed.length === 1 && signed[0] === 0);
check("no verification yet", verified.length === 0);
host.answerDialogs(true);
host.click(c, 300, 300);
check("verify event " + verified.join(","), verified.length === 1 && verified[0] === 0);
check("saved", c.Pdf_Save_Path(out) === 0);
host.exit(failures === 0 ? 7 : 1);
)JS";

// Opens the changed copy and clicks on the same seal.
const char* kVerifyChanged = R"JS(
check("open", c.Pdf_Open_path(doc) === 0);
host.answerDialogs(true);
host.click(c, 300, 300);
check("verify event " + verified.join(","), verified.length === 1 && verified[0] === -2008);
host.exit(failures === 0 ? 7 : 1);
)JS";

std::string RunPage(const std::string& home, const std::string& device, const std::string& vars,
                    const char* body) {
  const std::string script = home + "/page.js";
  std::ofstream(script, std::ios::trunc) << vars << kPrelude << body;
  const std::string env = "QT_QPA_PLATFORM=offscreen VEMO_DEVICE='" + device + "' ";
  return ctl::Run(env + "'" + Bin() + "scripthost' '" + script + "' 2>&1; echo \"status=$?\"");
}

}  // namespace

TEST(ReportScript, AClickOnASealFiresTheVerifyEventInThePage) {
  ctl::PrivateHome home;
  const std::string device = testdev::make_device();
  ASSERT_TRUE(vw::reg::SetDword("HKEY_CURRENT_USER\\Software\\Vemo", "verifyToolType", 1));
  const std::string env = "QT_QPA_PLATFORM=offscreen VEMO_DEVICE='" + device + "' ";
  ASSERT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + "libTessarin.so' >/dev/null 2>&1").c_str()), 0);

  // One page with text at the top, so the click lands on the page.
  const std::string doc = home.root + "/contract.pdf", sealed = home.root + "/sealed.pdf";
  const std::string content = "BT /F1 24 Tf 72 760 Td (contract) Tj ET";
  const std::string pdf =
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
      "endobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 "
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>\nendobj\n4 0 obj\n<< /Length " +
      std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
  ctl::WriteFile(doc, ctl::Bytes(pdf.begin(), pdf.end()));

  const std::string vars = "var doc = \"" + doc + "\", out = \"" + sealed + "\", pin = \"" + testdev::kPin + "\";\n";
  std::string run = RunPage(home.root, device, vars, kSealAndVerify);
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  ASSERT_EQ(ctl::Run("pdfsig '" + sealed + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Valid'"), "1\n");

  // The page's size in the seal's own update is covered by the signature.
  ctl::Bytes bytes = ctl::ReadFile(sealed);
  std::string text(bytes.begin(), bytes.end());
  const std::string from = "/MediaBox[0 0 595 842]";
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "/MediaBox[0 0 595 843]");
  const std::string changed = home.root + "/changed.pdf";
  ctl::WriteFile(changed, ctl::Bytes(text.begin(), text.end()));
  ASSERT_EQ(ctl::Run("pdfsig '" + changed + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Valid'"), "0\n");

  run = RunPage(home.root, device, "var doc = \"" + changed + "\";\n", kVerifyChanged);
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
}
