// A device made by scripts/make-device.sh in a private temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cryptane.h"

namespace testdev {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline const char* kPin = "pin-4711";

inline int run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string temp_dir(const std::string& tag) {
  std::string t = (fs::temp_directory_path() / ("vemo-crypt-" + tag + "-XXXXXX")).string();
  char* d = mkdtemp(t.data());
  return d ? std::string(d) : std::string();
}

// Making a device costs key generation; each kind is made once per build tree (keyed by
// the script's text and the options) and every test gets its own copy.
inline std::string make_device(const std::string& options = "") {
  std::string script = std::string(VEMO_SOURCE_DIR) + "/scripts/make-device.sh";
  Bytes text;
  {
    std::ifstream in(script, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t key = std::hash<std::string>()(std::string(text.begin(), text.end()) + "|" + options);
  fs::path cache = fs::path(VEMO_BINARY_DIR) / "test-devices" / std::to_string(key);
  fs::create_directories(cache.parent_path());
  int lock = ::open((cache.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  if (!fs::exists(cache / "ready")) {
    fs::remove_all(cache);
    std::string cmd = "bash '" + script + "' '" + (cache / "device").string() + "' " + kPin + " " + options;
    EXPECT_EQ(run(cmd), 0) << cmd;
    std::ofstream(cache / "ready") << "1\n";
  }
  if (lock >= 0) ::close(lock);
  std::string dir = temp_dir("dev") + "/device";
  fs::copy(cache / "device", dir, fs::copy_options::recursive);
  return dir;
}

inline void use_device(const std::string& dir) {
  if (dir.empty())
    unsetenv("VEMO_DEVICE");
  else
    setenv("VEMO_DEVICE", dir.c_str(), 1);
}

inline Bytes read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const std::string& p, const std::string& s) { write_file(p, Bytes(s.begin(), s.end())); }

// Calls a (buffer, length) function twice as the kernel does: length first, then a
// zeroed buffer of length + 1 with that length.
template <class F>
int two_calls(F f, Bytes& out) {
  int len = 0;
  int rc = f(nullptr, &len);
  if (rc) return rc;
  out.assign(len + 1, 0);
  int cap = len;
  rc = f(out.data(), &cap);
  if (rc) return rc;
  EXPECT_EQ(cap, len) << "announced and delivered lengths differ";
  out.resize(cap);
  return 0;
}

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// DER of a certificate PEM file, through openssl.
inline Bytes cert_der(const std::string& pem) {
  std::string dir = temp_dir("der");
  EXPECT_EQ(run("openssl x509 -in '" + pem + "' -outform DER -out '" + dir + "/c.der'"), 0);
  Bytes der = read_file(dir + "/c.der");
  fs::remove_all(dir);
  return der;
}

}  // namespace testdev
