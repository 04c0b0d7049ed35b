// The control as a page's script drives it: registered with regsvr, created by ProgID in the
// script host, every method name of the interface description resolved in mixed case, wrong
// counts and types refused, the frame's answers without a document, and its trace records.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "control_env.h"

namespace {

// Tests the control from outside, in separate processes: one tool registers the library, then a
// script host runs a generated page script against it. The child processes inherit the private
// home's variables, so they share one registry store and one log. Results come back as printed
// lines and an exit status, and the log file is read last to compare the trace records with the
// calls the script made.
std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

// Method names of the interface description's method table (fixtures/method_rows.md).
std::vector<std::string> DescribedNames() {
  std::ifstream in(std::string(VEMO_SOURCE_DIR) + "/tests/control/fixtures/method_rows.md");
  std::vector<std::string> names;
  std::string line;
  // Matches only rows with a number in the first column and a backquoted word in the second, so
  // heading and separator rows drop out. A file that cannot be opened gives an empty list, which
  // the caller's count check catches.
  const std::regex row(R"(^\| (\d+) \| `(\w+)` \|)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) names.push_back(m[2]);
  }
  return names;
}

// Position plus seed, modulo 3, picks upper case, lower case or unchanged, so the pattern shifts
// from name to name. With seed 1, Pdf_PageOn becomes pdF_PAgeOn.
std::string Mixed(std::string s, size_t seed) {
  for (size_t i = 0; i < s.size(); ++i)
    if ((i + seed) % 3 == 0) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    else if ((i + seed) % 3 == 1) s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
  return s;
}

// Expects a names array defined ahead of it. The hr function makes the error number unsigned
// before printing it in hex: -2147352570 becomes 80020006, the unknown name error. The script
// exits with 7 only if no check failed, so a host that stops early with 0 does not count as a
// pass.
const char* kScript = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }
function hr(f) { try { f(); return "none"; } catch (e) { return (e.number >>> 0).toString(16); } }

var c = new ActiveXObject("tessarin.tessarinctrl.1");
for (var i = 0; i < names.length; i++) check("name " + names[i], names[i] in c);
check("unknown name", !("Pdf_NoSuchMethod" in c));
check("unknown call", hr(function () { c.Pdf_NoSuchMethod(); }) === "80020006");

check("no document: long", c.PDF_ZOOMIN() === -1001);
check("no document: untraced query", c.pdf_getpagecount() === -1001);
check("no document: text", c.Pdf_SearchText("签章") === "");
check("no document: nothing", c.Pdf_RotateAdd() === undefined);
check("an integral number is a long", c.Pdf_PageOn(3.0) === -1001);

check("too few", hr(function () { c.Pdf_PageOn(); }) === "8002000e");
check("too many", hr(function () { c.Pdf_PageOn(1, 2); }) === "8002000e");
check("text for a long", hr(function () { c.Pdf_PageOn("abc"); }) === "80020005");
check("fraction for a long", hr(function () { c.Pdf_PageOn(1.5); }) === "80020005");
check("object for a text", hr(function () { c.Pdf_SearchText({}); }) === "80020005");

var events = ["pdfpossignedevent", "PdfSignedEvent", "PDFREMOVEDEVENT", "PdfVerifyEvent", "pdfGetOrgSignPdfHashEvent"];
for (var k = 0; k < events.length; k++)
  check("attach " + events[k], c.attachEvent(events[k], function () {}) === true);
check("attach unknown", c.attachEvent("PdfNoSuchEvent", function () {}) === false);
host.exit(failures === 0 ? 7 : 1);
)JS";

}  // namespace

TEST(ControlScript, CreatedByProgIdAndCalledByNameFromAPage) {
  ctl::PrivateHome home;
  const std::vector<std::string> names = DescribedNames();
  ASSERT_EQ(names.size(), 98u);

  const std::string script = home.root + "/page.js";
  {
    std::ofstream s(script);
    // The names consist of word characters only, so they need no escaping inside the quotes. The
    // block closes the stream, which puts the whole script on disk before the host reads it.
    s << "var names = [";
    for (size_t i = 0; i < names.size(); ++i) s << (i ? ", " : "") << '"' << Mixed(names[i], i) << '"';
    s << "];\n" << kScript;
  }
  const std::string env = "QT_QPA_PLATFORM=offscreen ";
  // Has to run before the script host, which finds the control through the ProgID stored here.
  ASSERT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + "libTessarin.so' >/dev/null 2>&1").c_str()), 0);
  // Run returns only the output, so the shell prints the exit status into it.
  const std::string out = ctl::Run(env + "'" + Bin() + "scripthost' '" + script + "' 2>&1; echo \"status=$?\"");
  EXPECT_NE(out.find("status=7"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("ok attach PDFREMOVEDEVENT"), std::string::npos) << out;
  EXPECT_NE(out.find("ok name "), std::string::npos) << out;

  // One start and one end record for the traced call, none for the untraced query.
  const ctl::Bytes log = ctl::ReadFile(home.root + "/XDG_DATA_HOME/Vemo/VArovAze/Kalvo.log");
  const std::string text(log.begin(), log.end());
  const auto count = [&text](const std::string& needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  };
  // The name checks use the in operator, which does not call the method, so PDF_ZOOMIN is called
  // just once.
  EXPECT_EQ(count("[CTessarinCtrl::Pdf_ZoomIn start]"), 1) << text;
  EXPECT_EQ(count("[CTessarinCtrl::Pdf_ZoomIn end][Time consume "), 1) << text;
  EXPECT_EQ(count("CTessarinCtrl::Pdf_GetPageCount"), 0);
  EXPECT_EQ(count("[CTessarinCtrl::Pdf_PageOn start]"), count("[CTessarinCtrl::Pdf_PageOn end][Time consume "));
  // The script calls Pdf_PageOn five times: 3.0 is accepted, while no argument, two arguments, a
  // text and 1.5 are refused.
  EXPECT_EQ(count("[CTessarinCtrl::Pdf_PageOn start]"), 1) << "refused calls never reach the method";
}
