// seal_file stopped while it works: by a file-size limit at points inside the final write
// (which it tells as a failed write, exit status 1, removing its part file) and by SIGKILL at
// random moments, on a 50 MB document. Afterwards the output is absent, the earlier output
// byte for byte, or a sealed file that our checker and qpdf accept; never anything else. The
// next run leaves no temporary file of the killed ones behind.
#include "pdf_objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kPin = "123456";

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

long long size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Every file below dir, by path relative to it.
void list_files(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      list_files(path, prefix + name + "/", out);
    else
      out.push_back(prefix + name);
  }
  ::closedir(d);
}

// The part files (".vmo*.tmp") in dir.
std::vector<std::string> part_files(const std::string& dir) {
  std::vector<std::string> names;
  list_files(dir, "", names);
  std::vector<std::string> parts;
  for (const std::string& n : names)
    if (n.rfind(".vmo", 0) == 0 && n.size() > 8 && n.compare(n.size() - 4, 4, ".tmp") == 0) parts.push_back(n);
  return parts;
}

int run_shell(const std::string& cmd, std::string* out = nullptr) {
  std::string full = cmd + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::string text;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A document of about 50 MB: one small page and a large stream of random bytes that the
// catalog keeps.
std::string big_pdf(size_t filler) {
  std::string data(filler, '\0');
  std::mt19937_64 rng(20261217);
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    const uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  const std::string content = "0 0 1 rg 100 100 200 200 re f";
  return vtest::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /VemoFiller 5 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
  });
}

class SealFileKill : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/seal-kill-XXXXXX";
    std::vector<char> name(t.begin(), t.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir = name.data();
    docs = dir + "/docs";
    ASSERT_EQ(::mkdir(docs.c_str(), 0755), 0);
    // The device as the other sealing tests make it (one per build, copied for this test).
    const std::string script = VEMO_SOURCE_DIR "/scripts/make-device.sh";
    const std::string cmd =
        "set -e; d='" VEMO_BINARY_DIR "/test-fixtures'; mkdir -p \"$d\"; "
        "c=\"$d/seal-device-$(md5sum '" + script + "' | cut -c1-12)\"; "
        "flock \"$d/seal-device.lock\" sh -c 'test -d \"$1\" || { rm -rf \"$1.new\"; bash \"$2\" \"$1.new\" " +
        kPin + " --no-tsa >/dev/null && mv \"$1.new\" \"$1\"; }' _ \"$c\" '" + script + "'; "
        "cp -a \"$c\" '" + dir + "/device'";
    std::string out;
    ASSERT_EQ(run_shell(cmd, &out), 0) << out;
    for (const char* sub : {"/home", "/run", "/config", "/data"}) ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("VEMO_DEVICE", (dir + "/device").c_str(), 1);
    setenv("VEMO_PIN", kPin, 1);
    unsetenv("VEMO_CRYPTANE_FAULTS");
  }
  void TearDown() override {
    if (!std::getenv("VEMO_KEEP_TEST_DIR")) run_shell("rm -rf '" + dir + "'");
  }

  // Runs seal_file with the file-size limit (0: none) and, when kill_after is positive, sends
  // it SIGKILL after that long. Answers the wait status.
  int run_seal(const std::string& in, const std::string& out, rlim_t fsize = 0,
               std::chrono::microseconds kill_after = std::chrono::microseconds(0)) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (fsize) {
        const rlimit limit{fsize, fsize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execl(SEAL_FILE_BIN, SEAL_FILE_BIN, "seal", in.c_str(), out.c_str(), "--cert", "rsa-signer",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (kill_after.count() > 0) {
      std::this_thread::sleep_for(kill_after);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }

  // Our checker and qpdf both accept the file.
  bool verifies(const std::string& path, std::string* why) {
    std::string a, b;
    const bool ours = run_shell(std::string(SEAL_FILE_BIN) + " check '" + path + "'", &a) == 0;
    const bool qpdf = run_shell("qpdf --check '" + path + "'", &b) == 0;
    *why = a + b.substr(0, 400);
    return ours && qpdf;
  }

  // What a killed run may leave at the output: what was there (absent: empty previous) or a
  // sealed file that verifies.
  void expect_whole(const std::string& out, bool had, const std::string& previous, const std::string& what) {
    SCOPED_TRACE(what);
    if (!exists(out)) {
      EXPECT_FALSE(had) << "the earlier output is gone";
      return;
    }
    const std::string now = read_text(out);
    if (had && now == previous) return;
    std::string why;
    EXPECT_TRUE(verifies(out, &why)) << "neither the earlier output nor a sealed file: " << why;
    EXPECT_GT(now.size(), previous.size());
  }

  std::string dir, docs;
};

TEST_F(SealFileKill, KilledRunsLeaveTheOldFileOrTheWholeSealedOne) {
  const std::string in = docs + "/doc.pdf", sealed = docs + "/sealed.pdf";
  write_text(in, big_pdf(50u << 20));
  const std::string input = read_text(in);

  // Reference runs: an unsigned input and a signed one (no rewrite: the working copy is the
  // input byte for byte, so the final write starts at its size).
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_seal(in, sealed), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  std::string why;
  ASSERT_TRUE(verifies(sealed, &why)) << why;
  ASSERT_TRUE(read_text(in) == input) << "the input changed";
  const std::string signed_input = read_text(sealed);
  const long long S = size_of(sealed);
  const std::string twice = docs + "/twice.pdf";
  ASSERT_EQ(run_seal(sealed, twice), 0);
  const long long F = size_of(twice);
  ASSERT_GT(F, S);
  const long long U = F - S;  // the signed update
  ::unlink(twice.c_str());

  // File-size limits inside the final write of a new output, over an earlier output, and of
  // a document sealed onto itself (whose final write also copies the document).
  const std::string out = docs + "/out.pdf", previous = "%PDF-1.7 an earlier output\n";
  const rlim_t after_copy[] = {static_cast<rlim_t>(S + 1), static_cast<rlim_t>(S + U / 2),
                               static_cast<rlim_t>(F - 1)};
  for (rlim_t limit : after_copy) {
    for (bool had : {false, true}) {
      ::unlink(out.c_str());
      if (had) write_text(out, previous);
      const int status = run_seal(sealed, out, limit);
      SCOPED_TRACE("limit " + std::to_string(limit));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
      EXPECT_EQ(exists(out), had);
      if (had) {
        EXPECT_TRUE(read_text(out) == previous) << "the earlier output changed";
      }
      EXPECT_EQ(part_files(docs), std::vector<std::string>{});
    }
  }
  const rlim_t onto_itself[] = {static_cast<rlim_t>(S / 2), static_cast<rlim_t>(S - 1), static_cast<rlim_t>(S + 1),
                                static_cast<rlim_t>(S + U / 2), static_cast<rlim_t>(F - 1)};
  const std::string self = docs + "/self.pdf";
  for (rlim_t limit : onto_itself) {
    write_text(self, signed_input);
    const int status = run_seal(self, self, limit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "limit " << limit << " status " << status;
    EXPECT_TRUE(read_text(self) == signed_input) << "the document sealed onto itself changed, limit " << limit;
    EXPECT_EQ(part_files(docs), std::vector<std::string>{}) << "limit " << limit;
  }

  // SIGKILL at moments spread over a run's length.
  std::mt19937 rng(42);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took);
  std::uniform_int_distribution<long long> moment(span.count() / 20, span.count() + span.count() / 10);
  for (int i = 0; i < 6; ++i) {
    const bool onto = i % 2 == 1;
    const std::string target = onto ? self : out;
    const std::string before = onto ? signed_input : previous;
    write_text(target, before);
    const auto at = std::chrono::microseconds(moment(rng));
    run_seal(onto ? self : in, target, 0, at);
    expect_whole(target, true, before,
                 (onto ? "onto itself, killed at " : "killed at ") + std::to_string(at.count()) + " us");
  }

  // The next run completes and removes what the killed ones left: part files beside the
  // output, working copies in the private folder.
  ::unlink(out.c_str());
  ASSERT_EQ(run_seal(in, out), 0);
  ASSERT_TRUE(verifies(out, &why)) << why;
  std::vector<std::string> left;
  list_files(docs, "docs/", left);
  list_files(dir + "/run", "run/", left);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"docs/doc.pdf", "docs/out.pdf", "docs/sealed.pdf", "docs/self.pdf"}));
  EXPECT_TRUE(read_text(in) == input) << "the input changed";
}

}  // namespace
