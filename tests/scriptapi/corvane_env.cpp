/*
 * Prepares throwaway folders for tests and inspects what the tests produce, largely by building
 * shell commands, passing them to run and judging the exit status or the output.
 * use_private_environment publishes a test's folders through process-wide environment variables
 * that child processes inherit and device_cert_der reads, so it must come before them. HttpServer
 * keeps a child process for its own lifetime, learning the port through a pipe and the requests
 * through a log file.
 */
#include "corvane_env.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace cenv {

int run(const std::string& cmd, std::string* out) {
  // The parentheses apply the redirection to the whole command: in "a && b" the errors of a are
  // captured too.
  std::string full = "(" + cmd + ") 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int status = ::pclose(p);
  if (out) *out = text;
  // -1 means that the shell could not be started or did not exit normally; it never clashes with a
  // real status of 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvane-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the writable buffer of tmpl.
  char* made = ::mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

void remove_tree(const std::string& dir) {
  // The length test skips the empty result of a failed make_temp_dir, and "/tmp" itself.
  if (dir.size() > 5) run("rm -rf '" + dir + "'");
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; a folder that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

void use_private_environment(const std::string& dir) {
  // Making a device takes seconds (key generation): one per build and version of the script,
  // copied for each test.
  const std::string script = VEMO_SOURCE_DIR "/scripts/make-device.sh";
  // The cache name holds 12 digits of the script's checksum, so an edited script gets a new
  // device. The lock makes parallel tests wait for one build, and the rename from .new keeps an
  // interrupted build from passing the test -d check.
  const std::string cmd =
      "set -e; d='" VEMO_BINARY_DIR "/test-fixtures'; mkdir -p \"$d\"; "
      "c=\"$d/seal-device-$(md5sum '" + script + "' | cut -c1-12)\"; "
      "flock \"$d/seal-device.lock\" sh -c 'test -d \"$1\" || { rm -rf \"$1.new\"; bash \"$2\" \"$1.new\" " +
      std::string(kPin) + " --no-tsa >/dev/null && mv \"$1.new\" \"$1\"; }' _ \"$c\" '" + script + "'; "
      "cp -a \"$c\" '" + dir + "/device'; mkdir -p '" + dir + "/run' '" + dir + "/config' '" + dir +
      "/data'; chmod 700 '" + dir + "/run'";
  std::string out;
  // A failure returns here, before any variable is changed.
  ASSERT_EQ(run(cmd, &out), 0) << out;
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
  setenv("VEMO_DEVICE", (dir + "/device").c_str(), 1);
  setenv("VEMO_TEST", "1", 1);
  unsetenv("VEMO_CRYPTANE_FAULTS");
}

void make_pdfs(const std::string& dir) {
  std::string out;
  ASSERT_EQ(run("python3 '" VEMO_SOURCE_DIR "/tests/scriptapi/make_pdfs.py' '" + dir + "'", &out), 0) << out;
}

Checks check_sealed(const std::string& pdf) {
  Checks c{};
  std::string out;
  run("pdfsig '" + pdf + "'", &out);
  c.detail += "pdfsig:\n" + out;
  const bool any = out.find("Signature Validation: Signature is Valid.") != std::string::npos;
  // One valid signature beside one with a digest mismatch gives false, as does a file without
  // signatures.
  c.pdfsig_valid = any && out.find("Signature Validation: Signature is Invalid") == std::string::npos &&
                   out.find("Signature Validation: Digest Mismatch") == std::string::npos;
  c.qpdf_ok = run("qpdf --check '" + pdf + "'", &out) == 0;
  c.detail += "qpdf:\n" + out;
  c.seal_file_ok = run("'" VEMO_BINARY_DIR "/bin/seal_file' check '" + pdf + "'", &out) == 0;
  c.detail += "seal_file:\n" + out;
  return c;
}

int pdfsig_count(const std::string& pdf) {
  std::string out;
  // grep exits with 1 when it counts 0, so the printed number is used, not the status.
  run("pdfsig '" + pdf + "' | grep -c '^Signature #'", &out);
  return std::atoi(out.c_str());
}

std::vector<uint8_t> device_cert_der(const std::string& id) {
  const std::string der = std::string(std::getenv("VEMO_DEVICE")) + "/" + id + ".der";
  std::string out;
  EXPECT_EQ(run("openssl x509 -in \"$VEMO_DEVICE/certs/" + id + "/cert.pem\" -outform DER -out '" + der + "'", &out), 0)
      << out;
  return read_file(der);
}

HttpServer::HttpServer(const std::string& dir) : log_(dir + "/http.log") {
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execlp("python3", "python3", VEMO_SOURCE_DIR "/tests/scriptapi/http_server.py", log_.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  // Stays -1 if fork failed, and the destructor then signals nothing; kill with -1 would reach
  // every process it may signal.
  pid_ = pid;
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  // The read loop waits for the server's first line, its port. If the child ends without one, the
  // pipe closes and the port is 0.
  port_ = std::atoi(line.c_str());
}

HttpServer::~HttpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::vector<std::string> HttpServer::requests() const {
  std::vector<std::string> lines;
  std::ifstream f(log_);
  std::string line;
  while (std::getline(f, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace cenv
