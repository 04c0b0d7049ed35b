// The kernel's file road (PDF_Client_OpenFile, a seal, PDF_Client_OutFile): the output holds
// either what it held before or the whole sealed document, with the mode of a new file;
// files cut short are refused, files with only a wrong cross-reference are sealed.
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "output_nodes.h"
#include "pdf_objects.h"
#include "seal_exports.h"
#include "seal_fixtures.h"
#include "sign_write.h"
#include "view_exports.h"

#include <Util/vemo_log.h>
#include <cryptane.h>
#include <win32/win32.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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

std::string log_text() {
  const auto bytes = fx::read_file(vemo_log_get_path());
  return std::string(bytes.begin(), bytes.end());
}

// One page of width x height drawn by a content stream of exactly content_size bytes (blue
// squares, then spaces), with the page's resources given as text.
std::string page_pdf(const std::string& media_box, const std::string& resources, const std::string& extra_objects_ref,
                     const std::string& content, std::vector<std::string> more = {}) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R" + extra_objects_ref + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + media_box + " /Resources " + resources + " /Contents 4 0 R >>",
      content,
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return vtest::PdfFromObjects(objects);
}

std::string stream_of(const std::string& data, const std::string& length) {
  return "<< /Length " + length + " >>\nstream\n" + data + "\nendstream";
}

// The page boxes `mutool info` reports, without the object numbers.
std::string page_boxes(const std::string& pdf) {
  std::string text;
  fx::run("mutool info -M '" + pdf + "'", &text);
  std::string boxes;
  for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1))
    boxes += text.substr(at, text.find(']', at) - at + 1) + "\n";
  return boxes;
}

// What mutool says while drawing every page (nothing for a sound file).
std::string draw_messages(const std::string& pdf, const std::string& work) {
  std::string text;
  const int rc = fx::run("mutool draw -q -r 20 -o '" + work + "/page%d.png' '" + pdf + "'", &text);
  // Debian's mutool says this of every file.
  const std::string icc = "warning: ICC support is not available\n";
  for (size_t at; (at = text.find(icc)) != std::string::npos;) text.erase(at, icc.size());
  return rc == 0 ? text : "exit " + std::to_string(rc) + ": " + text;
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
    return seal_at(in, out, 300, 400, before_out);
  }
  // The same with the seal's centre at (x, y) of PDF user space.
  int seal_at(const std::string& in, const std::string& out, float x, float y,
              const std::function<void()>& before_out = {}) {
    void* app = nullptr;
    int rc = PDF_Client_InitFile(&app);
    if (rc == 0) rc = PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str());
    if (rc == 0) rc = PDF_Client_SealByCoordinateEx(app, 1, x, y, 0, u"", gif.data(), static_cast<int>(gif.size()));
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

// A new output gets the mode of any new file, 0666 less the umask, whatever the input's mode
// (a read-only input does not make a read-only output, a private one no private output); an
// output that is replaced keeps its own mode; the kernel's working copies stay private
// whatever the umask.
TEST_F(FileRoad, OutputModesFollowTheUmaskAndTheReplacedFile) {
  struct Case {
    mode_t umask;
    mode_t input;
    int existing;  // mode of an earlier output, -1: none, -2: the output is the input
    mode_t want;
  } cases[] = {
      {022, 0644, -1, 0644}, {022, 0600, -1, 0644}, {022, 0444, -1, 0644}, {027, 0444, -1, 0640},
      {077, 0644, -1, 0600}, {002, 0644, -1, 0664}, {022, 0644, 0640, 0640}, {077, 0644, 0664, 0664},
      {077, 0604, -2, 0604},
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

// An output path that is a symbolic link (or a chain of them, relative or absolute) is written
// where the chain leads: that file is sealed, every link stays a link, and no part file is left
// in either folder. A link to nothing makes the file it names.
TEST_F(FileRoad, OutputThroughALinkSealsTheFileItLeadsTo) {
  const std::string sub = docs + "/sub";
  ASSERT_TRUE(vw::CreateDirectories(sub));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link path -> its target text
    std::string in, out, file;                               // file: where the seal must land
  } cases[] = {
      {"in place through a link", {{docs + "/link.pdf", "sub/doc.pdf"}}, docs + "/link.pdf", docs + "/link.pdf",
       sub + "/doc.pdf"},
      {"output links to another file", {{docs + "/link.pdf", sub + "/doc.pdf"}}, docs + "/in.pdf",
       docs + "/link.pdf", sub + "/doc.pdf"},
      {"chain of relative links",
       {{docs + "/a.pdf", "b.pdf"}, {docs + "/b.pdf", "sub/c.pdf"}, {sub + "/c.pdf", "doc.pdf"}},
       docs + "/a.pdf", docs + "/a.pdf", sub + "/doc.pdf"},
      {"link to nothing", {{docs + "/link.pdf", "sub/new.pdf"}}, docs + "/in.pdf", docs + "/link.pdf",
       sub + "/new.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : {docs, sub})
      for (const std::string& name : names_in(folder))
        if (name != "sub") ::unlink((folder + "/" + name).c_str());
    fx::make_pdf(ctx, docs + "/in.pdf", {0});
    fx::make_pdf(ctx, sub + "/doc.pdf", {0});
    for (const auto& [link, target] : c.links) ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
    ASSERT_EQ(seal(c.in, c.out), 0);
    for (const auto& [link, target] : c.links) {
      struct stat st {};
      ASSERT_EQ(::lstat(link.c_str(), &st), 0) << link;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is no longer a link";
    }
    expect_sealed(c.file);
    for (const std::string& folder : {docs, sub})
      for (const std::string& name : names_in(folder)) EXPECT_NE(name.rfind(".vmo", 0), 0u) << folder << "/" << name;
  }
}

// Only a regular file, or nothing yet, is replaced by an output. A device node, a FIFO, a
// socket, a folder, a link to one of them, a loop of links and a chain of links longer than
// the system follows are refused, sealed or copied unchanged alike: a failure code, the cause
// in errno, and every node as it was, with no part file beside it.
TEST_F(FileRoad, OutputsThatAreNotRegularFilesAreRefusedAndKept) {
  const std::string nodes = docs + "/nodes", in = docs + "/in.pdf";
  ASSERT_TRUE(vw::CreateDirectories(nodes));
  std::string why;
  ASSERT_TRUE(vtest::make_output_nodes(nodes, &why)) << why;
  fx::make_pdf(ctx, in, {0});
  const auto before = vtest::folder_states(nodes);
  for (const vtest::OutputNode& node : vtest::output_nodes()) {
    if (node.needs_root && ::geteuid() != 0) continue;
    for (const bool sealed : {true, false}) {
      SCOPED_TRACE(std::string(node.name) + (sealed ? ", sealed" : ", copied unchanged"));
      const std::string out = nodes + "/" + node.name;
      void* app = nullptr;
      ASSERT_EQ(PDF_Client_InitFile(&app), 0);
      int rc = PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str());
      EXPECT_EQ(rc, 0);
      if (rc == 0 && sealed)
        rc = PDF_Client_SealByCoordinateEx(app, 1, 300, 400, 0, u"", gif.data(), static_cast<int>(gif.size()));
      EXPECT_EQ(rc, 0);
      errno = 0;
      if (rc == 0) rc = PDF_Client_OutFile(app, u16(out).c_str());
      const int err = errno;
      PDF_Client_CloseFile(app);
      EXPECT_NE(rc, 0);
      EXPECT_EQ(err, node.error) << std::strerror(err);
      EXPECT_EQ(vtest::folder_states(nodes), before);
    }
  }
  EXPECT_TRUE(names_in(nodes + "/folder").empty());
  expect_only(docs, {"in.pdf", "nodes"});
}

// What stands at the output is looked at again right before the part file is renamed over it:
// a file swapped for a FIFO, a folder, a device node or a link while the output was written is
// not replaced; the part file goes and the cause is told.
TEST_F(FileRoad, OutputSwappedForANodeWhileWrittenIsNotReplaced) {
  const std::string out = docs + "/out.pdf", other = docs + "/other.pdf";
  struct Case {
    const char* name;
    std::function<int()> make;  // puts the node at out, 0 on success
    int error;
  } cases[] = {
      {"fifo", [&] { return ::mkfifo(out.c_str(), 0600); }, EINVAL},
      {"folder", [&] { return ::mkdir(out.c_str(), 0700); }, EISDIR},
      {"link to a file", [&] { return ::symlink("other.pdf", out.c_str()); }, EINVAL},
      {"device node", [&] { return ::geteuid() == 0 ? ::mknod(out.c_str(), S_IFCHR | 0600, makedev(1, 3)) : -2; },
       EINVAL},
  };
  write_text(other, "another file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(out, "earlier output");
    OutputPart part;
    ASSERT_TRUE(part.begin(out, {}));
    ASSERT_EQ(::write(part.fd, "new", 3), 3);
    ASSERT_EQ(::unlink(out.c_str()), 0);
    const int made = c.make();
    if (made == -2) continue;  // a device node needs root
    ASSERT_EQ(made, 0) << std::strerror(errno);
    const std::string state = vtest::node_state(out);
    vemo_clear_output_errno();
    EXPECT_FALSE(part.commit());
    EXPECT_EQ(vemo_output_errno(), c.error);
    EXPECT_EQ(vtest::node_state(out), state);
    expect_only(docs, {"out.pdf", "other.pdf"});
    EXPECT_EQ(vtest::node_state(other), "regular file of 12 bytes");
    if (std::string(c.name) == "folder") ::rmdir(out.c_str());
    else ::unlink(out.c_str());
  }
}

// Working copies are named with their process's id: those of processes that are gone go at
// the next start (the private folder), those of live processes stay. Part files beside an
// output go at the next write beside them only when a writer of ours made them and no longer
// holds them: a file of that name that we did not make stays, whatever pid its name gives,
// and so does the part file of a writer at work.
TEST_F(FileRoad, LeftoversOfDeadRunsAreRemovedAndLiveOnesKept) {
  const std::string priv = vw::PrivateTempDir("vmouserpath");
  const std::string dead = std::to_string(dead_pid()), live = std::to_string(::getppid());
  for (const std::string& name : {"vmo" + dead + "-a1b2c3.tmp", "vmo" + live + "-a1b2c3.tmp"})
    write_text(priv + "/" + name, "x");
  const std::vector<std::string> planted{".vmo" + dead + "-a1b2c3.tmp", ".vmo" + live + "-a1b2c3.tmp",
                                         ".vmo" + dead + "-x.tmp", "vmo" + dead + ".pdf"};
  for (const std::string& name : planted) write_text(docs + "/" + name, "x");
  ASSERT_EQ(PDF_Client_Init(), 0);
  expect_only(priv, {"vmo" + live + "-a1b2c3.tmp"});

  // Writers of part files beside docs/out.pdf: one ends without finishing (killed on the way),
  // one goes on writing until its pipe closes. Each answers the name of its part file.
  auto writer = [&](bool keeps_writing, int* release) {
    int ready[2], go[2];
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      OutputPart part;
      if (!part.begin(docs + "/out.pdf", "")) ::_exit(1);
      const std::string name = part.part.substr(part.part.rfind('/') + 1);
      if (::write(ready[1], name.data(), name.size()) < 0) ::_exit(1);
      ::close(ready[1]);
      char c;
      while (keeps_writing && ::read(go[0], &c, 1) > 0) {
      }
      ::_exit(0);  // no cleanup: as if killed
    }
    ::close(ready[1]);
    ::close(go[0]);
    char buf[256];
    const ssize_t n = ::read(ready[0], buf, sizeof buf);
    ::close(ready[0]);
    *release = go[1];
    if (!keeps_writing) ::waitpid(child, nullptr, 0);
    return std::make_pair(child, std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
  };
  int release_abandoned = -1, release_busy = -1;
  // (The busy one first: a writer that begins removes what was abandoned before it.)
  const auto busy = writer(true, &release_busy);
  const auto abandoned = writer(false, &release_abandoned);
  ASSERT_FALSE(abandoned.second.empty());
  ASSERT_FALSE(busy.second.empty());
  ASSERT_TRUE(exists(docs + "/" + abandoned.second));

  const std::string in = docs + "/in.pdf";
  fx::make_pdf(ctx, in, {0});
  ASSERT_EQ(seal(in, docs + "/out.pdf"), 0);
  std::vector<std::string> want = planted;
  want.insert(want.end(), {"in.pdf", "out.pdf", busy.second});
  expect_only(docs, want);

  // The busy writer ends without finishing too: now its part file goes.
  ::close(release_busy);
  ::close(release_abandoned);
  ::waitpid(busy.first, nullptr, 0);
  ASSERT_EQ(seal(in, docs + "/out.pdf"), 0);
  want.pop_back();
  expect_only(docs, want);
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
  // The second page's object freed in the cross-reference: its page tree names a page that
  // cannot be read, which a rewrite would write as null.
  std::string freed = pages_pdf(2);
  const size_t rows = freed.find("0000000000 65535 f \n", freed.rfind("\nxref\n"));
  ASSERT_NE(rows, std::string::npos);
  freed.replace(rows + 20 * 5, 20, "0000000000 00001 f \n");
  struct Case {
    const char* name;
    std::string bytes;
    int want;
    const char* log = "repair lost";
    int pages = 8;
  } cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2), VEMO_ERR_OPEN},
      {"cut after the first page", whole.substr(0, whole.find("4 0 obj")), VEMO_ERR_OPEN},
      {"a page of the tree cannot be read", freed, VEMO_ERR_OPEN, "a page of its page tree cannot be read"},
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
      EXPECT_NE(log_text().find(c.log), std::string::npos) << vemo_log_get_path();
      continue;
    }
    expect_sealed(out);
    std::string pages;
    fx::run("qpdf --show-npages '" + out + "'", &pages);
    EXPECT_EQ(std::atoi(pages.c_str()), 8) << pages;
  }
}

// Inputs the rewrite before sealing must copy token for token: empty names (a key, and
// beside every other kind of token), one number object that is a stream's length and the
// page's size at once, a chain of 300,000 arrays. Each is sealed, draws as the input draws
// (same pixels, no message from mutool), keeps its page boxes and passes qpdf and pdfsig.
TEST_F(FileRoad, OddButSoundInputsAreSealedAsTheyDraw) {
  const std::string square = "0 0 1 rg 100 100 200 200 re f\n";
  const std::string through_gs = "q / gs " + square + "Q";
  std::string padded = square;
  padded.resize(400, ' ');
  const std::string empty_names = "[/ 1 / (s) / <41> / /A / [1] / << / 2 >> / true / null / 3 0 R //]";
  // A chain of 300,000 arrays, each in an object of its own and holding the next one.
  std::vector<std::string> chain;
  for (int k = 0; k < 300000; ++k) chain.push_back(k + 1 < 300000 ? "[" + std::to_string(6 + k) + " 0 R]" : "[]");
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<int> same_objects;  // read alike by qpdf in the input and the output
  } cases[] = {
      {"empty name keys a resource in a resource object",
       page_pdf("[0 0 595 842]", "5 0 R", " /Extra 7 0 R", stream_of(through_gs, std::to_string(through_gs.size())),
                {"<< /ExtGState << / 6 0 R >> >>", "<< /Type /ExtGState /ca 0.5 >>", empty_names}),
       {5, 7}},
      {"empty name keys a resource on the page (the page is written again with the seal)",
       page_pdf("[0 0 595 842]", "<< /ExtGState << / 5 0 R >> /Extra " + empty_names + " >>", "",
                stream_of(through_gs, std::to_string(through_gs.size())), {"<< /Type /ExtGState /ca 0.5 >>"}),
       {}},
      {"a length that is also the page's size",
       page_pdf("[0 0 5 0 R 5 0 R]", "<< >>", "", stream_of(padded, "5 0 R"), {"400"}), {}},
      {"a chain of 300000 arrays",
       page_pdf("[0 0 595 842]", "<< >>", " /Chain 5 0 R", stream_of(square, std::to_string(square.size())), chain),
       {5, 300004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = docs + "/in.pdf", out = docs + "/out.pdf";
    ::unlink(out.c_str());
    write_text(in, c.pdf);
    ASSERT_EQ(draw_messages(in, dir), "");
    ASSERT_EQ(seal_at(in, out, 150, 150), 0);
    expect_sealed(out);
    EXPECT_EQ(draw_messages(out, dir), "");
    EXPECT_EQ(page_boxes(out), page_boxes(in));
    EXPECT_NE(page_boxes(in), "");
    // Inside the square and away from the seal: the colour the input shows (half-transparent
    // blue where the empty-named state is drawn, blue without it).
    const fx::Rgb was = fx::pixel_at(ctx, in, 0, 250, 250, dir), is = fx::pixel_at(ctx, out, 0, 250, 250, dir);
    EXPECT_NEAR(is.r, was.r, 2);
    EXPECT_NEAR(is.g, was.g, 2);
    EXPECT_NEAR(is.b, was.b, 2);
    for (int num : c.same_objects) {
      std::string a, b;
      fx::run("qpdf --show-object=" + std::to_string(num) + " '" + in + "'", &a);
      fx::run("qpdf --show-object=" + std::to_string(num) + " '" + out + "'", &b);
      EXPECT_EQ(a, b) << num;
    }
  }
}

// The first row of every cross-reference section of a sealed file is the head of the free
// list at generation 65535, and the seal widget's /Rect is normalised (lower left corner
// first), as readers that take it literally expect.
TEST_F(FileRoad, CrossReferenceHeadAndWidgetRectAreWellFormed) {
  const std::string in = docs + "/in.pdf", out = docs + "/out.pdf";
  fx::make_pdf(ctx, in, {0});
  ASSERT_EQ(seal_at(in, out, 300, 400), 0);
  const auto bytes = fx::read_file(out);
  const std::string text(bytes.begin(), bytes.end());
  int sections = 0;
  for (size_t at = text.find("xref\n0 "); at != std::string::npos; at = text.find("xref\n0 ", at + 1)) {
    ++sections;
    const size_t row = text.find('\n', at + 5) + 1;
    EXPECT_EQ(text.substr(row, 18), "0000000000 65535 f") << "section " << sections;
  }
  EXPECT_GE(sections, 1);
  int widgets = 0;
  vemo_seal::fz_guard(ctx, [&] {
    pdf_document* doc = pdf_open_document(ctx, out.c_str());
    fz_try(ctx) {
      pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Annots));
      for (int i = 0; i < pdf_array_len(ctx, annots); ++i) {
        pdf_obj* w = pdf_array_get(ctx, annots, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, w, PDF_NAME(FT)), PDF_NAME(Sig))) continue;
        ++widgets;
        pdf_obj* r = pdf_dict_get(ctx, w, PDF_NAME(Rect));
        const float x0 = pdf_array_get_real(ctx, r, 0), y0 = pdf_array_get_real(ctx, r, 1);
        const float x1 = pdf_array_get_real(ctx, r, 2), y1 = pdf_array_get_real(ctx, r, 3);
        EXPECT_LT(x0, x1);
        EXPECT_LT(y0, y1);
        EXPECT_NEAR((x0 + x1) / 2, 300, 0.5);
        EXPECT_NEAR((y0 + y1) / 2, 400, 0.5);
      }
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  EXPECT_EQ(widgets, 1);
}

// Where a seal may go is the page box alone: on a page whose box starts at (-300, -400) the
// points left of and below the origin take a seal; points off the box, or not numbers, are
// refused with -2014 and change nothing.
TEST_F(FileRoad, SealPointsAreCheckedAgainstThePageBoxAlone) {
  const std::string square = "0 0 1 rg -200 -200 100 100 re f\n";
  const std::string pdf = page_pdf("[-300 -400 295 442]", "<< >>", "", stream_of(square, std::to_string(square.size())));
  struct Case {
    float x, y;
    int want;
  } cases[] = {
      {-100, -100, 0}, {0, 0, 0}, {-299, 441, 0}, {294, -399, 0},
      {-301, 0, VEMO_ERR_ARGUMENT}, {0, 443, VEMO_ERR_ARGUMENT}, {296, -100, VEMO_ERR_ARGUMENT},
      {NAN, 0, VEMO_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const std::string in = docs + "/in.pdf", out = docs + "/out.pdf";
    ::unlink(out.c_str());
    write_text(in, pdf);
    EXPECT_EQ(seal_at(in, out, c.x, c.y), c.want);
    if (c.want != 0) {
      EXPECT_FALSE(exists(out));
      continue;
    }
    expect_sealed(out);
  }
}

// A process holding a file (flock, as the file road holds its input and output) keeps a
// second writer waiting: past the wait it answers -2022 with its log line and holds
// nothing; when the holder lets go within the wait, the writer gets the file, and when the
// holder replaced the file on the way, the writer holds the new file, not the old one.
TEST_F(FileRoad, ASecondWriterWaitsForTheFileThenAnswersInUse) {
  const std::string in = docs + "/same.pdf";
  fx::make_pdf(ctx, in, {0});
  // A child holds the file until its pipe closes, then (with replace) renames a new file
  // over it before it lets go.
  auto hold = [&](bool replace, int* release) {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(p[1]);
      const int fd = ::open(in.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char c;
      while (::read(p[0], &c, 1) > 0) {
      }
      if (replace) {
        const std::string next = in + ".next";
        if (std::system(("cp '" + in + "' '" + next + "'").c_str()) != 0 || ::rename(next.c_str(), in.c_str()) != 0)
          ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(p[0]);
    *release = p[1];
    // Until the child holds the lock, a try of our own succeeds.
    for (int i = 0; i < 500; ++i) {
      const int fd = ::open(in.c_str(), O_RDONLY);
      const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      ::close(fd);
      if (busy) break;
      ::usleep(10000);
    }
    return child;
  };
  int owner = 0, release = -1;
  pid_t child = hold(false, &release);
  EXPECT_EQ(vemo_lock_file_road(&owner, in, in, 300), VEMO_ERR_IN_USE);
  EXPECT_NE(log_text().find("file is occupied, file name = " + in), std::string::npos);
  ::close(release);
  ::waitpid(child, nullptr, 0);

  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced by the holder" : "let go by the holder");
    child = hold(replace, &release);
    struct stat before {};
    ASSERT_EQ(::stat(in.c_str(), &before), 0);
    std::thread letgo([&] {
      ::usleep(300000);
      ::close(release);
    });
    EXPECT_EQ(vemo_lock_file_road(&owner, in, in, 20000), 0);
    letgo.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat after {};
    ASSERT_EQ(::stat(in.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, replace);
    // What the path names now is held: another process cannot take it.
    std::string text;
    EXPECT_NE(fx::run("flock -n -x '" + in + "' true", &text), 0) << text;
    vemo_unlock_file_road(&owner);
    EXPECT_EQ(fx::run("flock -n -x '" + in + "' true", &text), 0) << text;
  }
}

// Two processes sealing one file in place at once (pages 1 and 2): both seals are in the
// file, or one is and the other process answered -2022. Never two answers 0 and one seal.
TEST_F(FileRoad, TwoProcessesSealingOneFileInPlaceLoseNoSeal) {
  const std::string path = docs + "/same.pdf", picture = dir + "/seal.gif";
  fx::write_file(picture, gif);
  const std::string tool = VEMO_BINARY_DIR "/bin/seal_file";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ::unlink(path.c_str());
    fx::make_pdf(ctx, path, {0, 0});
    std::string text;
    const std::string one = "VEMO_PIN=" + std::string(kPin) + " '" + tool + "' seal '" + path + "' '" + path +
                            "' --cert rsa-signer --picture '" + picture + "' --page ";
    ASSERT_EQ(fx::run("(" + one + "1 > '" + dir + "/a.txt' 2>&1; echo $? > '" + dir + "/a.rc') & (" + one + "2 > '" +
                          dir + "/b.txt' 2>&1; echo $? > '" + dir + "/b.rc') & wait",
                      &text),
              0)
        << text;
    auto read_text = [&](const std::string& name) {
      const auto b = fx::read_file(dir + "/" + name);
      return std::string(b.begin(), b.end());
    };
    const int a = std::atoi(read_text("a.rc").c_str()), b = std::atoi(read_text("b.rc").c_str());
    const int done = (a == 0) + (b == 0);
    ASSERT_GE(done, 1) << read_text("a.txt") << read_text("b.txt");
    if (done == 1) {
      EXPECT_NE((read_text("a.txt") + read_text("b.txt")).find("(-2022)"), std::string::npos)
          << read_text("a.txt") << read_text("b.txt");
    }
    expect_sealed(path, done);
  }
}

}  // namespace
