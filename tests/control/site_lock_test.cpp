// Which pages may script the controls that reach files and the network: the script host hands
// the page's origin to every object it creates; the viewer control and the scripting API object
// agree only for a local page or a site on the user's server list. Run through the real
// scripthost program with the registered libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control_env.h"
#include "Util/server_list.h"
#include "win32/win32.h"

namespace fs = std::filesystem;

namespace {

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

// Each object is created from the script and used once; the log names what happened.
const char* kScript = R"JS(
function attempt(name, make, use) {
  var o;
  try { o = make(); } catch (e) { host.log(name + " refused " + (e.number >>> 0).toString(16)); return; }
  try { host.log(name + " answered " + use(o)); } catch (e) { host.log(name + " call failed " + e.message); }
}
attempt("viewer", function () { return new ActiveXObject("Tessarin.TessarinCtrl.1"); },
        function (c) { return c.Pdf_GetPageCount(); });
attempt("api", function () { return new ActiveXObject("Corvane.SealApi.1"); },
        function (a) { return a.GetFileLen(probe); });
attempt("replay", function () { return new ActiveXObject("QUILLET.QuilletCtrl.1"); },
        function (q) { return q.setPenWidth(2); });
// An object tag still shows the viewer, but the page's script cannot reach it.
var tag = host.embed("Tessarin.TessarinCtrl.1");
try { host.log("tag answered " + tag.Pdf_GetPageCount()); } catch (e) { host.log("tag refused"); }
host.exit(0);
)JS";

}  // namespace

TEST(SiteLock, OnlyLocalPagesAndListedSitesScriptTheFileAndNetworkControls) {
  ctl::PrivateHome home;
  const std::string dir = home.root + "/work";
  fs::create_directories(dir);
  const std::string probe = dir + "/probe.bin";
  std::ofstream(probe, std::ios::binary) << "12345";
  const std::string script = dir + "/page.js";
  std::ofstream(script) << "var probe = '" << probe << "';\n" << kScript;

  const std::string env = "QT_QPA_PLATFORM=offscreen VEMO_TEST=1 ";
  for (const char* lib : {"libTessarin.so", "libCorvane.so", "libQuillet.so"})
    ASSERT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + lib + "' >/dev/null 2>&1").c_str()), 0) << lib;
  ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue,
                                 "https://intranet.example:8443; http://127.0.0.1:8080"));

  const std::string trusted =
      "viewer answered -1001\napi answered 5\nreplay answered 0\ntag answered -1001\n";
  const std::string refused =
      "viewer refused 800a01ad\napi refused 800a01ad\nreplay answered 0\ntag refused\n";
  struct Case {
    const char* origin;  // null: the page file's own file:// address
    const std::string& expected;
  } cases[] = {
      {nullptr, trusted},
      {"file:///srv/pages/sign.html", trusted},
      {"FILE://localhost/srv/pages/sign.html", trusted},
      {"https://intranet.example:8443/app/sign.html?ticket=1", trusted},
      {"http://127.0.0.1:8080", trusted},
      {"https://evil.example", refused},
      {"https://intranet.example/app/sign.html", refused},     // listed host, other port
      {"http://intranet.example:8443/app/sign.html", refused},  // listed host and port, other scheme
      {"https://intranet.example:8443@evil.example/", refused},
      {"file://fileserver/share/sign.html", refused},  // a file on another machine
      {"about:blank", refused},
      {"", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin ? c.origin : "(page file)");
    const std::string origin = c.origin ? std::string("--origin '") + c.origin + "' " : std::string();
    const std::string out = ctl::Run(env + "'" + Bin() + "scripthost' " + origin + "'" + script + "' 2>/dev/null");
    EXPECT_EQ(out, c.expected);
  }
}
