// A page's script drives the shown document through the script host: it opens a file, pages,
// searches, arms Pdf_Sign, and a test click on the page places the seal, which the script
// hears as PdfSignedEvent; pdfsig and qpdf then check the saved document.
#include <gtest/gtest.h>

#include <fstream>

#include "control_env.h"
#include "device_fixture.h"
#include "fixtures.h"

namespace {

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

const char* kScript = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }

var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var signed = [];
c.attachEvent("PdfSignedEvent", function (result) { signed.push(result); });

check("open", c.Pdf_Open_path(doc) === 0);
check("pages", c.Pdf_GetPageCount() === 2);
check("page down", c.Pdf_PageDown() === 0 && c.Pdf_GetPageNum() === 2);
check("page on", c.Pdf_PageOn(1) === 0 && c.Pdf_GetPageNum() === 1);
var hits = c.Pdf_SearchText("contract");
check("search " + hits, /^1@\d+\.\d\d@\d+\.\d\d(,\d@\d+\.\d\d@\d+\.\d\d)+$/.test(hits));
host.answerPin(pin);
host.answerChoice(0);
host.answerChoice(0);
var armed = c.Pdf_Sign();
check("arm " + armed, armed === 0);
check("nothing placed before the click", signed.length === 0 && c.GetFileChange() === 0);
host.click(c, 300, 300);
check("signed event " + signed.join(","), signed.length === 1 && signed[0] === 0);
check("changed", c.GetFileChange() === 1);
check("seal count", c.Pdf_GetSealCount() === 1);
check("saved", c.Pdf_Save_Path(out) === 0);
host.exit(failures === 0 ? 7 : 1);
)JS";

}  // namespace

TEST(ViewScript, APageOpensPagesSearchesAndSealsWithAClick) {
  ctl::PrivateHome home;
  const std::string device = testdev::make_device();
  const std::string dir = home.root + "/docs/";
  vfix::write_fixture(dir, "latin.pdf");
  const std::string out = dir + "sealed.pdf";
  const std::string script = home.root + "/page.js";
  // The temporary stream is closed at the end of this statement, so the page is complete on disk
  // before the host reads it.
  std::ofstream(script) << "var doc = \"" << dir << "latin.pdf\", out = \"" << out << "\", pin = \"" << testdev::kPin
                        << "\";\n"
                        << kScript;
  const std::string env = "QT_QPA_PLATFORM=offscreen VEMO_DEVICE='" + device + "' ";
  // Registration comes first, under the same environment as the host, because the page embeds the
  // control by its registered name.
  ASSERT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + "libTessarin.so' >/dev/null 2>&1").c_str()), 0);
  // The script's log and the exit status end up in one text, which the checks below search and
  // print on failure.
  const std::string run = ctl::Run(env + "'" + Bin() + "scripthost' '" + script + "' 2>&1; echo \"status=$?\"");
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  // grep -c counts matching lines, so this asks for exactly one valid signature.
  EXPECT_EQ(ctl::Run("pdfsig '" + out + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Valid'"), "1\n");
  EXPECT_EQ(ctl::Run("qpdf --check '" + out + "' >/dev/null 2>&1 && echo ok"), "ok\n");
}
