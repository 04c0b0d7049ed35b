// The kernel's file road (PDF_Client_OpenFile, a seal, PDF_Client_OutFile): the output holds
// either what it held before or the whole sealed document, with the mode a copy would get;
// files cut short are refused, files with only a wrong cross-reference are sealed.
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "pdf_objects.h"
#include "seal_exports.h"
#include "seal_fixtures.h"
#include "view_exports.h"

#include <Util/vemo_log.h>
#include <cryptane.h>
#include <win32/win32.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* const kPin = "123456";
std::string g_root, g_device;

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A process id that belonged to a process that has ended.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Pages whose objects lie behind their contents: cutting the file in half loses the last
// pages and their contents, while the catalog and the page tree stay.
std::string pages_pdf(int pages) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  for (int i = 0; i < pages; ++i) {
    std::string content = "0 0 1 rg\n";
    for (int k = 0; k < 200; ++k) content += std::to_string(20 + k % 50) + " " + std::to_string(20 + k) + " 5 5 re f\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return vtest::PdfFromObjects(objects);
}

void write_text(const std::string& path, const std::string& text) {
  fx::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

class FileRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_root = fx::make_temp_dir();
    g_device = g_root + "/device";
    const std::string script = VEMO_SOURCE_DIR "/scripts/make-device.sh";
    const std::string cmd =
        "set -e; d='" VEMO_BINARY_DIR "/test-fixtures'; mkdir -p \"$d\"; "
        "c=\"$d/seal-device-$(md5sum '" + script + "' | cut -c1-12)\"; "
        "flock \"$d/seal-device.lock\" sh -c 'test -d \"$1\" || { rm -rf \"$1.new\"; bash \"$2\" \"$1.new\" " +
        kPin + " --no-tsa >/dev/null && mv \"$1.new\" \"$1\"; }' _ \"$c\" '" + script + "'; "
        "cp -a \"$c\" '" + g_device + "'";
    std::string out;
    ASSERT_EQ(fx::run(cmd, &out), 0) << out;
  }
  static void TearDownTestSuite() { fx::remove_tree(g_root); }

  void SetUp() override {
    dir = fx::make_temp_dir();
    docs = dir + "/docs";
    ASSERT_TRUE(vw::CreateDirectories(docs));
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("VEMO_DEVICE", g_device.c_str(), 1);
    setenv("VEMO_TEST", "1", 1);
    unsetenv("VEMO_CRYPTANE_FAULTS");
    old_umask = ::umask(022);
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    vw::SetMessageBoxHandler([](const vw::MessageBoxRecord&) { return vw::IDOK; });
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(UkeyLoginIn("user", kPin), 0);
    ASSERT_EQ(PDF_Client_SetCertId("rsa-signer"), 0);
    gif = fx::make_gif(200, 100);
  }
  void TearDown() override {
    unsetenv("VEMO_CRYPTANE_FAULTS");
    WIN_Logout();
    PDF_Client_UnInit();
    vw::SetMessageBoxHandler(nullptr);
    fz_drop_context(ctx);
    ::umask(old_umask);
    if (!getenv("VEMO_KEEP_TEST_DIR")) fx::remove_tree(dir);
  }

  // Opens, seals page 1 and, when before_out is given, calls it between the seal and the write.
  int seal(const std::string& in, const std::string& out, const std::function<void()>& before_out = {}) {
    void* app = nullptr;
    int rc = PDF_Client_InitFile(&app);
    if (rc == 0) rc = PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str());
    if (rc == 0) rc = PDF_Client_SealByCoordinateEx(app, 1, 300, 400, 0, u"", gif.data(), static_cast<int>(gif.size()));
    if (rc == 0 && before_out) before_out();
    if (rc == 0) rc = PDF_Client_OutFile(app, u16(out).c_str());
    if (app) PDF_Client_CloseFile(app);
    return rc;
  }

  // Our verifier, pdfsig and qpdf all accept the file.
  void expect_sealed(const std::string& path, int signatures = 1) {
    std::string text;
    EXPECT_EQ(fx::run("qpdf --check '" + path + "'", &text), 0) << text;
    fx::run("pdfsig '" + path + "'", &text);
    EXPECT_NE(text.find("Signature #" + std::to_string(signatures)), std::string::npos) << text;
    EXPECT_EQ(text.find("Signature #" + std::to_string(signatures + 1)), std::string::npos) << text;
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, u16(path).c_str(), u16(path).c_str()), 0);
    int count = 0;
    EXPECT_EQ(PDF_Client_Verify(app, 0, &count), 0);
    EXPECT_EQ(count, signatures);
    PDF_Client_CloseFile(app);
  }

  // The files of the folder beside the ones named: part files left behind show here.
  void expect_only(const std::string& folder, std::vector<std::string> want) {
    auto got = names_in(folder);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }

  std::string dir, docs;
  mode_t old_umask = 022;
  fz_context* ctx = nullptr;
  std::vector<unsigned char> gif;
};

// Until PDF_Client_OutFile the output path holds what it held before (nothing, an earlier
// file, the input itself); then the whole sealed document, and nothing else is left beside it.
TEST_F(FileRoad, OutputHoldsTheOldFileUntilTheSealedOneReplacesIt) {
  struct Case {
    const char* name;
    bool previous;    // an earlier file lies at the output path
    bool same;        // the output is the input
  } cases[] = {{"new output", false, false}, {"earlier output", true, false}, {"output is the input", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = docs + "/in.pdf", out = c.same ? in : docs + "/out.pdf";
    fx::make_pdf(ctx, in, {0});
    ::unlink((docs + "/out.pdf").c_str());
    if (c.previous) write_text(out, "earlier output");
    const auto before = exists(out) ? fx::read_file(out) : std::vector<unsigned char>{};
    const bool existed = exists(out);
    ASSERT_EQ(seal(in, out, [&] {
                EXPECT_EQ(exists(out), existed);
                if (existed) {
                  EXPECT_EQ(fx::read_file(out), before) << "the output changed before the write";
                }
                expect_only(docs, c.same || !c.previous ? std::vector<std::string>{"in.pdf"}
                                                        : std::vector<std::string>{"in.pdf", "out.pdf"});
              }),
              0);
    expect_sealed(out);
    expect_only(docs, c.same ? std::vector<std::string>{"in.pdf"} : std::vector<std::string>{"in.pdf", "out.pdf"});
  }
}

// A signing that fails leaves the output as it was and no file beside it; the input of a
// sealing onto itself stays byte for byte.
TEST_F(FileRoad, FailedSigningChangesNoFile) {
  const std::string in = docs + "/in.pdf", out = docs + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  const auto input = fx::read_file(in);
  setenv("VEMO_CRYPTANE_FAULTS", "P7SignData=4642", 1);
  EXPECT_NE(seal(in, out), 0);
  EXPECT_FALSE(exists(out));
  write_text(out, "earlier output");
  EXPECT_NE(seal(in, out), 0);
  EXPECT_EQ(fx::read_file(out), std::vector<unsigned char>({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'o', 'u', 't',
                                                            'p', 'u', 't'}));
  EXPECT_NE(seal(in, in), 0);
  EXPECT_EQ(fx::read_file(in), input);
  expect_only(docs, {"in.pdf", "out.pdf"});
  // The kernel's private copies of the input are gone with their records.
  expect_only(vw::PrivateTempDir("vmouserpath"), {});
}

// A new output gets the input's mode less the umask, as cp gives a copy; an output that is
// replaced keeps its own mode; the kernel's working copies stay private whatever the umask.
TEST_F(FileRoad, OutputModesFollowTheInputTheUmaskAndTheReplacedFile) {
  struct Case {
    mode_t umask;
    mode_t input;
    int existing;  // mode of an earlier output, -1: none, -2: the output is the input
    mode_t want;
  } cases[] = {
      {022, 0644, -1, 0644}, {022, 0600, -1, 0600}, {022, 0664, -1, 0644}, {077, 0644, -1, 0600},
      {002, 0666, -1, 0664}, {022, 0644, 0640, 0640}, {077, 0644, 0664, 0664}, {077, 0604, -2, 0604},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.input) + " " + std::to_string(c.existing));
    const std::string in = docs + "/in.pdf", out = c.existing == -2 ? in : docs + "/out.pdf";
    ::unlink(in.c_str());
    ::unlink((docs + "/out.pdf").c_str());
    fx::make_pdf(ctx, in, {0});
    ASSERT_EQ(::chmod(in.c_str(), c.input), 0);
    if (c.existing >= 0) {
      write_text(out, "earlier");
      ASSERT_EQ(::chmod(out.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    ::umask(c.umask);
    ASSERT_EQ(seal(in, out, [&] {
                for (const std::string& name : names_in(vw::PrivateTempDir("vmouserpath")))
                  EXPECT_EQ(mode_of(vw::PrivateTempDir("vmouserpath") + "/" + name), 0600u) << name;
              }),
              0);
    ::umask(022);
    EXPECT_EQ(mode_of(out), c.want);
    if (c.existing != -2) {
      EXPECT_EQ(mode_of(in), c.input) << "the input's mode changed";
    }
  }
}

// Working copies and part files are named with their process's id: those of processes that
// are gone go at the next start (the private folder) or the next write beside them (the
// output's folder); those of live processes stay.
TEST_F(FileRoad, LeftoversOfDeadRunsAreRemovedAndLiveOnesKept) {
  const std::string priv = vw::PrivateTempDir("vmouserpath");
  const std::string dead = std::to_string(dead_pid()), live = std::to_string(::getppid());
  for (const std::string& name : {"vmo" + dead + "-a1b2c3.tmp", "vmo" + live + "-a1b2c3.tmp"})
    write_text(priv + "/" + name, "x");
  for (const std::string& name : {".vmo" + dead + "-a1b2c3.tmp", ".vmo" + live + "-a1b2c3.tmp", "vmo" + dead + ".pdf"})
    write_text(docs + "/" + name, "x");
  ASSERT_EQ(PDF_Client_Init(), 0);
  expect_only(priv, {"vmo" + live + "-a1b2c3.tmp"});

  const std::string in = docs + "/in.pdf";
  fx::make_pdf(ctx, in, {0});
  ASSERT_EQ(seal(in, docs + "/out.pdf"), 0);
  expect_only(docs, {"in.pdf", "out.pdf", ".vmo" + live + "-a1b2c3.tmp", "vmo" + dead + ".pdf"});
}

// A file cut short has lost pages: it is refused with -2045 and a log line. A file whose only
// fault is its cross-reference (offsets all wrong, or the table and trailer cut off) is
// repaired and sealed with every page.
TEST_F(FileRoad, DamagedFilesAreRefusedOnlyWhenTheRepairLostObjects) {
  const std::string whole = pages_pdf(8);
  const size_t xref = whole.rfind("xref\n");
  std::string shifted = whole;  // every offset 7 bytes off
  for (size_t at = shifted.find(" 00000 n \n"); at != std::string::npos; at = shifted.find(" 00000 n \n", at + 1)) {
    const size_t start = at - 10;
    const long off = std::stol(shifted.substr(start, 10)) + 7;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%010ld", off);
    shifted.replace(start, 10, std::string(digits).substr(0, 10));
  }
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  } cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2), VEMO_ERR_OPEN},
      {"cut after the first page", whole.substr(0, whole.find("4 0 obj")), VEMO_ERR_OPEN},
      {"cross-reference offsets wrong", shifted, 0},
      {"cross-reference and trailer cut off", whole.substr(0, xref), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = docs + "/in.pdf", out = docs + "/out.pdf";
    ::unlink(out.c_str());
    write_text(in, c.bytes);
    const int rc = seal(in, out);
    EXPECT_EQ(rc, c.want);
    if (c.want != 0) {
      EXPECT_FALSE(exists(out));
      const std::string log = vemo_log_get_path();
      auto text = fx::read_file(log);
      EXPECT_NE(std::string(text.begin(), text.end()).find("repair lost"), std::string::npos) << log;
      continue;
    }
    expect_sealed(out);
    std::string pages;
    fx::run("qpdf --show-npages '" + out + "'", &pages);
    EXPECT_EQ(std::atoi(pages.c_str()), 8) << pages;
  }
}

}  // namespace
