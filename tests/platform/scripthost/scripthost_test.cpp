// The script host as a page uses it: registered objects created by ProgID from a script file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <cmath>
#include <zlib.h>

#include "Base64.h"

namespace {

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }
std::string Scripts() { return std::string(VEMO_SOURCE_DIR) + "/tests/platform/scripthost/scripts/"; }

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemo-script-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
    env_ = "HOME=" + dir_ + " XDG_CONFIG_HOME=" + dir_ + "/config XDG_DATA_HOME=" + dir_ +
           "/data XDG_RUNTIME_DIR=" + dir_ + "/run TMPDIR=" + dir_ + " VEMO_REGISTRY=" + dir_ + "/registry QT_QPA_PLATFORM=offscreen ";
    // Per-user registration (DllInstall "user") of the test server; the replay control for the machine.
    ASSERT_EQ(Run(Bin() + "regsvr -i user " + Bin() + "libvemo_comtest.so"), 0);
    ASSERT_EQ(Run(Bin() + "regsvr " + Bin() + "libQuillet.so"), 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int Run(const std::string& command, std::string* out = nullptr) {
    const std::string log = dir_ + "/out.txt";
    int rc = std::system((env_ + command + " >" + log + " 2>&1").c_str());
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (out) *out = text;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string dir_, env_;
};

TEST_F(ScriptHost, ObjectsEventsArraysAndErrorsThroughAScript) {
  std::string out;
  EXPECT_EQ(Run(Bin() + "scripthost " + Scripts() + "objects.js", &out), 7) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("ok unsafe object: 800a01ad"), std::string::npos) << out;
  EXPECT_EQ(out.find("not reached"), std::string::npos);
}

// btoa/atob as browsers give them: the table is in the script, one line per case.
TEST_F(ScriptHost, Base64OfLatin1StringsAsABrowserGivesIt) {
  std::string out;
  EXPECT_EQ(Run(Bin() + "scripthost " + Scripts() + "base64.js", &out), 5) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST_F(ScriptHost, EveryReplayMethodByNameUnattended) {
  std::string out;
  EXPECT_EQ(Run(Bin() + "scripthost " + Scripts() + "quillet_methods.js", &out), 0) << out;
}

TEST_F(ScriptHost, AnUncaughtErrorIsANonZeroStatus) {
  std::string out;
  EXPECT_EQ(Run(Bin() + "scripthost " + Scripts() + "uncaught.js", &out), 1);
  EXPECT_NE(out.find("on purpose"), std::string::npos) << out;
  EXPECT_EQ(Run(Bin() + "scripthost " + dir_ + "/missing.js", &out), 2);
}

TEST_F(ScriptHost, ShowReplaysASignatureIntoAScreenshot) {
  const std::string shot = dir_ + "/replay.png";
  // A stored pc sample: packed points (x, y, pressure as 16-bit little-endian), zlib, Base64.
  std::string packed;
  for (int i = 0; i < 60; ++i) {
    const int16_t v[3] = {static_cast<int16_t>(20 + i * 8), static_cast<int16_t>(100 + std::lround(60 * std::sin(i / 6.0))),
                          static_cast<int16_t>(i % 15 == 14 ? 0 : 6)};
    for (int16_t x : v) {
      packed += static_cast<char>(x & 0xFF);
      packed += static_cast<char>((x >> 8) & 0xFF);
    }
  }
  const std::string b64 = base64_encode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  uLongf zlen = compressBound(b64.size());
  std::string z(zlen, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(b64.data()), b64.size()), Z_OK);
  z.resize(zlen);
  const std::string sample = base64_encode(reinterpret_cast<const unsigned char*>(z.data()), z.size());
  // The script reads the screenshot path and the sample from variables set by its first lines.
  const std::string script = dir_ + "/show.js";
  {
    std::ofstream s(script);
    std::ifstream body(Scripts() + "quillet_show.js");
    s << "var host_out = \"" << shot << "\";\nvar sample = \"" << sample << "\";\nvar sample_bytes = "
      << packed.size() << ";\n" << body.rdbuf();
  }
  std::string out;
  ASSERT_EQ(Run(Bin() + "scripthost " + script + " --show", &out), 0) << out;
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << out;
  std::filesystem::copy_file(shot, std::string(VEMO_BINARY_DIR) + "/tests/platform/scripthost/replay.png",
                             std::filesystem::copy_options::overwrite_existing);
  // Dark strokes inside the placed control, none outside it.
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) > 64) continue;
      const bool in = x >= 20 && x < 320 && y >= 20 && y < 170;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
}

}  // namespace

// A page whose output goes to a file past the file-size limit (ulimit -f): the writes fail and
// the page runs to its end, its status is its own; the host is never ended by SIGXFSZ.
TEST_F(ScriptHost, AWritePastTheFileSizeLimitFailsWithoutEndingTheHost) {
  const std::string page = dir_ + "/chatty.js";
  std::ofstream(page) << "var line = new Array(1025).join('x');\n"
                         "for (var i = 0; i < 200; ++i) host.log(line);\n"
                         "host.exit(5);\n";
  std::string out;
  // 64 blocks: 32 KiB or 64 KiB by the shell's block size, either far below the 200 KiB logged.
  EXPECT_EQ(Run("sh -c 'ulimit -f 64 && exec " + Bin() + "scripthost " + page + "'", &out), 5);
  EXPECT_LE(out.size(), 64u * 1024);
  EXPECT_EQ(out.rfind(std::string(1024, 'x') + "\n", 0), 0u) << out.substr(0, 200);
}

// Asking for help prints the usage; a mistake on the command line is bad usage (status 2),
// never a library or a page loaded by the option's name.
TEST_F(ScriptHost, CommandLineHelpAndMistakes) {
  struct Case {
    std::string command;
    int status;
  } cases[] = {
      {"regsvr -h", 0},
      {"regsvr --help", 0},
      {"regsvr -x " + Bin() + "libQuillet.so", 2},
      {"regsvr -i", 2},
      {"regsvr", 2},
      {"regsvr " + Bin() + "libQuillet.so " + Bin() + "libQuillet.so", 2},
      {"scripthost --origin", 2},
      {"scripthost", 2},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(Bin() + c.command, &out), c.status) << c.command << "\n" << out;
    if (c.status == 0) {
      EXPECT_EQ(out.rfind("usage: ", 0), 0u) << c.command << "\n" << out;
    } else {
      // What was wrong first, in the program's name, then the usage.
      const std::string program = c.command.substr(0, c.command.find(' '));
      EXPECT_EQ(out.rfind(program + ": ", 0), 0u) << c.command << "\n" << out;
      EXPECT_NE(out.find("\nusage: "), std::string::npos) << c.command << "\n" << out;
    }
  }
}

// The usage names every option the host takes, and an option it does not know is refused by
// name (status 2) before anything runs, never read as the page to run: the page beside it
// would otherwise run and write its mark.
TEST_F(ScriptHost, UsageNamesEveryOptionAndUnknownOptionsAreRefused) {
  std::string help;
  ASSERT_EQ(Run(Bin() + "scripthost --help", &help), 0) << help;
  for (const char* option : {"--origin URL", "--test", "--show", "--help", "--version"})
    EXPECT_NE(help.find(option), std::string::npos) << option << "\n" << help;

  const std::string mark = dir_ + "/ran";
  const std::string page = dir_ + "/page.js";
  std::ofstream(page) << "host.screenshot('" << mark << "');\nhost.exit(0);\n";
  ASSERT_EQ(Run(Bin() + "scripthost --test " + page), 0);  // the page runs with options it knows
  ASSERT_TRUE(std::filesystem::exists(mark));
  std::filesystem::remove(mark);
  struct Case {
    std::string args;
    const char* named;
  } cases[] = {
      {"--bogus", "--bogus"},
      {"--bogus " + page, "--bogus"},
      {page + " --bogus", "--bogus"},
      {"-x " + page, "-x"},
      {"--test --origin file:///p.html --shw " + page, "--shw"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(Bin() + "scripthost " + c.args, &out), 2) << c.args << "\n" << out;
    EXPECT_EQ(out.rfind(std::string("scripthost: unknown option ") + c.named + "\nusage: ", 0), 0u)
        << c.args << "\n" << out;
    EXPECT_EQ(out.find("cannot read"), std::string::npos) << c.args << "\n" << out;
    EXPECT_FALSE(std::filesystem::exists(mark)) << c.args;
  }
}

// The helpers that act as the person at the screen (a screenshot written to a path the page
// names, a click, the next PIN, certificate choice or box answer) belong to local pages and test runs:
// from a site, even a listed one, each throws and nothing is written.
TEST_F(ScriptHost, HelpersThatActAsTheUserOnlyForLocalPagesOrTestRuns) {
  const std::string shot = dir_ + "/shot.png";
  const std::string script = dir_ + "/user.js";
  std::ofstream(script) << "var q = new ActiveXObject('QUILLET.QuilletCtrl.1');\n"
                           "function tryIt(name, f) {\n"
                           "  try { f(); host.log(name + ' done'); } catch (e) { host.log(name + ' thrown: ' + e.message); }\n"
                           "}\n"
                           "tryIt('screenshot', function () { if (!host.screenshot('" + shot + "')) throw new Error('no file'); });\n"
                           "tryIt('click', function () { host.click(q, 5, 5); });\n"
                           "tryIt('answerPin', function () { host.answerPin('111111'); });\n"
                           "tryIt('answerChoice', function () { host.answerChoice(0); });\n"
                           "tryIt('answerBox', function () { host.answerBox(6); });\n"
                           "tryIt('answerDialogs', function () { host.answerDialogs(true); });\n"
                           "tryIt('log', function () { host.log('still here'); });\n"
                           "host.exit(0);\n";
  std::ofstream(dir_ + "/registry", std::ios::app) << "[HKEY_CURRENT_USER\\Software\\Vemo\\Kernel]\n"
                                       "SubmitServers=sz:https://intranet.example:8443\n";
  const char* helpers[] = {"screenshot", "click", "answerPin", "answerChoice", "answerBox", "answerDialogs"};
  struct Case {
    const char* options;
    bool allowed;
  } cases[] = {
      {"", true},                                                  // the page file itself
      {"--origin file:///srv/pages/sign.html", true},              // another local page
      {"--origin https://evil.example/page.html", false},
      {"--origin https://intranet.example:8443/app.html", false},  // listed for the controls, still a site
      {"--origin file://fileserver/share/page.html", false},       // a file on another machine
      {"--test --origin https://evil.example/page.html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove(shot);
    std::string out;
    ASSERT_EQ(Run(Bin() + "scripthost " + c.options + " " + script, &out), 0) << out;
    for (const char* name : helpers) {
      const std::string done = std::string(name) + " done\n";
      const std::string thrown = std::string(name) + " thrown: host." + name + " is only for local pages\n";
      EXPECT_NE(out.find(c.allowed ? done : thrown), std::string::npos) << name << "\n" << out;
    }
    EXPECT_NE(out.find("log done"), std::string::npos) << out;
    EXPECT_EQ(std::filesystem::exists(shot), c.allowed);
  }
}
