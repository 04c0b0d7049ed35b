// Which libraries the programs load, as users run them: p11-kit (and libffi behind it) only when a
// token is used, libcurl only for server exchanges, the certificate viewer only for its dialog.
// The dynamic loader reports every object it maps (LD_DEBUG=files); each row runs one program on
// real files and lists what must and must not have been mapped. The token row is the one that
// must load p11-kit: it shows that the reading of the report finds a library when it is there.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "token_fixture.h"
#include "win32/win32.h"

using namespace testtoken;

namespace {

const std::string kBin = std::string(VEMO_BINARY_DIR) + "/bin/";

// The objects the loader mapped in every process of the command (one report file each).
std::set<std::string> mapped_objects(const std::string& reportPrefix) {
  std::set<std::string> out;
  const fs::path folder = fs::path(reportPrefix).parent_path();
  const std::string stem = fs::path(reportPrefix).filename().string() + ".";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, stem.size(), stem) != 0) continue;
    std::istringstream report(text(read_file(entry.path().string())));
    for (std::string line; std::getline(report, line);) {
      const std::size_t at = line.find("file=");
      if (at == std::string::npos || line.find("generating link map") == std::string::npos) continue;
      const std::size_t end = line.find(' ', at);
      out.insert(fs::path(line.substr(at + 5, end - at - 5)).filename().string());
    }
    fs::remove(entry.path());
  }
  return out;
}

bool holds(const std::set<std::string>& objects, const std::string& library) {
  return std::any_of(objects.begin(), objects.end(),
                     [&](const std::string& o) { return o.compare(0, library.size(), library) == 0; });
}

class LoadedLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(softhsm_module().empty()) << "SoftHSM2 is not installed (scripts/install-deps.sh)";
    t_ = make_token();
    ASSERT_TRUE(make_user(t_, {"config", "data", "reports"}));
    setenv("VEMO_REGISTRY", (t_.dir + "/registry").c_str(), 1);
    ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "SealFolder", t_.sealFolder));
  }
  void TearDown() override { remove_token(t_); }
  std::string doc() const { return contract_path(t_); }
  // The user's environment: the folder device with its PIN, or the token when `token`.
  std::string env(bool token) const {
    const std::string& d = t_.dir;
    return "env -u VEMO_DEVICE -u VEMO_PKCS11_MODULE VEMO_TEST=1 QT_QPA_PLATFORM=offscreen SOFTHSM2_CONF=" +
           shell_quoted(t_.conf) +
           (token ? " VEMO_PKCS11_MODULE=" + softhsm_module() + " VEMO_PIN=" + kUserPin
                  : " VEMO_DEVICE=" + shell_quoted(t_.device) + " VEMO_PIN=" + kPin) +
           " VEMO_REGISTRY=" + shell_quoted(d + "/registry") + " HOME=" + shell_quoted(d + "/home") +
           " XDG_RUNTIME_DIR=" + shell_quoted(d + "/run") + " XDG_CONFIG_HOME=" + shell_quoted(d + "/config") +
           " XDG_DATA_HOME=" + shell_quoted(d + "/data") + " ";
  }
  // Runs the program with the loader's report on; its exit status.
  int run_reported(const std::string& environment, const std::string& program, const std::string& args,
                   const std::string& reportPrefix) {
    return run(environment + "LD_DEBUG=files LD_DEBUG_OUTPUT=" + shell_quoted(reportPrefix) + " " + kBin + program +
               " " + args);
  }
  TokenFolder t_;
};

TEST_F(LoadedLibraries, EachProgramLoadsOnlyWhatItsWorkNeeds) {
  const std::string d = t_.dir + "/docs/";
  const std::string grab = d + "grab.js";
  write_text(grab, "var c = host.embed(\"TESSARIN.TessarinCtrl.1\");\n"
                   "host.place(c, 0, 0, 800, 600);\n"
                   "if (c.Pdf_Open_path(\"" + doc() + "\") !== 0) host.exit(3);\n"
                   "host.exit(host.screenshot(\"" + d + "grab.png\") ? 0 : 4);\n");
  // The control and the pad stand-in that the control's window connects to, as installed.
  const bool controls = fs::exists(kBin + "scripthost") && fs::exists(kBin + "vantor") &&
                        fs::exists(kBin + "libTessarin.so") && fs::exists(kBin + "libvemo_sigpad.so");
  if (controls) {
    ASSERT_EQ(run(env(false) + kBin + "regsvr " + kBin + "libTessarin.so"), 0);
    ASSERT_EQ(run(env(false) + kBin + "regsvr " + kBin + "libvemo_sigpad.so"), 0);
  }

  struct Row {
    const char* what;
    bool token;
    std::string program, args;
    std::vector<std::string> loaded, notLoaded;
    bool control = false;
  };
  const std::vector<Row> rows = {
      {"render a page", false, "render_page", shell_quoted(doc()) + " " + shell_quoted(d + "page1.png"), {"libOrbisk.so"},
       {"libp11-kit.so", "libffi.so", "libcurl.so"}},
      {"seal with the folder device", false, "seal_file",
       "seal " + shell_quoted(doc()) + " " + shell_quoted(d + "sealed.pdf") + " --cert rsa-signer",
       {"libCryptane.so"}, {"libp11-kit.so", "libffi.so", "libcurl.so"}},
      {"check a seal", false, "seal_file", "check " + shell_quoted(d + "sealed.pdf"), {"libCryptane.so"},
       {"libp11-kit.so", "libffi.so", "libcurl.so"}},
      {"seal with a key on a token", true, "seal_file",
       "seal " + shell_quoted(doc()) + " " + shell_quoted(d + "token.pdf") + " --cert 'Seal Signer'",
       {"libp11-kit.so", "libsofthsm2.so"}, {"libcurl.so"}},
      {"the control in the script host", false, "scripthost", shell_quoted(grab), {"libTessarin.so"},
       {"libp11-kit.so", "libffi.so", "libcurl.so", "libLumaro.so"}, true},
      {"the desktop client to its first page", false, "vantor", shell_quoted(doc()), {"libTessarin.so"},
       {"libp11-kit.so", "libffi.so", "libcurl.so", "libLumaro.so"}, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    if (row.control && !controls) continue;
    SCOPED_TRACE(row.what);
    const std::string prefix = t_.dir + "/reports/run" + std::to_string(n++);
    const std::string environment = env(row.token) + (row.program == "vantor" ? "VANTOR_QUIT_AFTER_FIRST_PAINT=1 " : "");
    ASSERT_EQ(run_reported(environment, row.program, row.args, prefix), 0);
    const std::set<std::string> objects = mapped_objects(prefix);
    for (const std::string& lib : row.loaded) EXPECT_TRUE(holds(objects, lib)) << lib << " was not loaded";
    for (const std::string& lib : row.notLoaded) EXPECT_FALSE(holds(objects, lib)) << lib << " was loaded";
  }
  EXPECT_EQ(run("pdfsig " + shell_quoted(d + "token.pdf") + " | grep -q 'Signature is Valid'"), 0);
}

// Without p11-kit a token cannot be opened: seal_file says so in the words of a module that does
// not load, with the device's code, and writes nothing; the folder device still seals.
TEST_F(LoadedLibraries, WithoutP11KitATokenFailsInWordsAndTheFolderDeviceStillSeals) {
  const std::string d = t_.dir + "/docs/";
  const std::string missing = t_.dir + "/nowhere/libp11-kit.so.0";
  const std::string words =
      capture(env(true) + "VEMO_TEST_P11KIT_LIBRARY=" + shell_quoted(missing) + " " + kBin + "seal_file seal " +
              shell_quoted(doc()) + " " + shell_quoted(d + "token.pdf") + " --cert 'Seal Signer' 2>&1; echo \"exit=$?\"");
  EXPECT_NE(words.find("the PKCS#11 module " + softhsm_module() + " does not load: p11-kit (" + missing +
                       ") cannot be loaded"),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("(-2031)"), std::string::npos) << words;
  EXPECT_NE(words.find("exit=1"), std::string::npos) << words;
  EXPECT_FALSE(fs::exists(d + "token.pdf"));
  EXPECT_EQ(run(env(false) + "VEMO_TEST_P11KIT_LIBRARY=" + shell_quoted(missing) + " " + kBin + "seal_file seal " +
                shell_quoted(doc()) + " " + shell_quoted(d + "folder.pdf") + " --cert rsa-signer"),
            0);
}

}  // namespace
