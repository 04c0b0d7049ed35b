// Private folders for the whole test program (the control's log opens when the library
// loads) and a QApplication on the offscreen platform.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

// The first call makes a fresh temporary folder and points the environment variables into it;
// later calls only return the same path, because the static initializer runs once.
inline const std::string& TestHome() {
  static const std::string home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemo-quillet-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern must be a writable string.
    const char* made = mkdtemp(pattern.data());
    std::string h = made ? made : "/tmp";
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (h + "/run").c_str(), 1);
    std::filesystem::create_directories(h + "/run");
    std::filesystem::permissions(h + "/run", std::filesystem::perms::owner_all);
    setenv("TMPDIR", (h + "/tmp").c_str(), 1);
    std::filesystem::create_directories(h + "/tmp");
    setenv("VEMO_REGISTRY", (h + "/registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return h;
  }();
  return home;
}

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Runs before the QApplication is built, which reads QT_QPA_PLATFORM in its constructor.
    TestHome();
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "quillet_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(TestHome(), ec);
  }

 private:
  QApplication* app_ = nullptr;
};
