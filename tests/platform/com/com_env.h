// A private registry store per test and the test server library, loaded as a host loads
// it: registered, then created by ProgID through the class registry.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "com/com.h"
#include "win32/win32.h"

class ComEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemo-com-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    setenv("VEMO_REGISTRY", (dir_ + "/registry").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string ServerPath() { return std::string(VEMO_BINARY_DIR) + "/bin/libvemo_comtest.so"; }
  // The library's own export, found by absolute path.
  template <class Fn>
  static Fn Export(const char* name) {
    void* lib = vw::LoadLibraryAbsolute(ServerPath());
    return lib ? reinterpret_cast<Fn>(vw::GetProcAddress(lib, name)) : nullptr;
  }
  static void InstallForUser() {
    auto install = Export<vcom::DllInstallFn>("DllInstall");
    ASSERT_NE(install, nullptr);
    ASSERT_EQ(install(1, u"user"), vcom::S_OK);
  }
  std::string dir_;
};
