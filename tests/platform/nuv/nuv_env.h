// A private registry, log folder and soft device for tests of the Nuv binding and facade.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "NuvOpt.h"
#include "win32/win32.h"

namespace nuvtest {

namespace fs = std::filesystem;
inline const char* kPin = "pin-4711";

inline std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    out += "\nrc=" + std::to_string(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
  }
  return out;
}

// One device for all test processes of the build: made once, moved into place atomically.
inline std::string SharedDevice() {
  std::string dir = std::string(VEMO_BINARY_DIR) + "/test-data/nuv-device";
  if (fs::exists(dir + "/device.conf")) return dir;
  fs::create_directories(std::string(VEMO_BINARY_DIR) + "/test-data");
  std::string work = dir + ".tmp-" + std::to_string(getpid());
  std::string out =
      Shell(std::string("bash ") + VEMO_SOURCE_DIR + "/scripts/make-device.sh '" + work + "' " + kPin);
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  if (rename(work.c_str(), dir.c_str()) != 0) fs::remove_all(work);  // another process was first
  return dir;
}

inline std::string LibraryPath() { return std::string(VEMO_BINARY_DIR) + "/bin/libNuvAppCOM.so"; }

// Private folders, the device, its PIN file and the library's registration.
inline std::string SetUpEnvironment(bool registerLibrary = true) {
  std::string base = ::testing::TempDir() + "nuv-" + std::to_string(getpid());
  fs::create_directories(base);
  setenv("VEMO_REGISTRY", (base + "/registry").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("VEMO_DEVICE", SharedDevice().c_str(), 1);
  std::string pinFile = base + "/pin";
  {
    std::ofstream(pinFile) << kPin << "\n";
  }
  chmod(pinFile.c_str(), 0600);
  setenv("VEMO_NUV_PIN_FILE", pinFile.c_str(), 1);
  if (registerLibrary) vw::reg::SetString(NuvClassKey(), "", LibraryPath());
  return base;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace nuvtest
