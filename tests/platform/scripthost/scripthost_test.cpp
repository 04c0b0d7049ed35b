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
  // The script reads the screenshot path from a variable set by a first line.
  const std::string script = dir_ + "/show.js";
  {
    std::ofstream s(script);
    std::ifstream body(Scripts() + "quillet_show.js");
    s << "var host_out = \"" << shot << "\";\n" << body.rdbuf();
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
