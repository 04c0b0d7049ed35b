// The control's file writer and its download progress sink: whole files or none, permissions
// kept, the progress bar moved by a real download from a local server.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProgressBar>
#include <QWidget>
#include <csignal>
#include <filesystem>

#include "Util/httpUntil.h"
#include "commands/BindCallback.h"
#include "commands/WriteStringToFile.h"
#include "methods/WorkingFiles.h"
#include "control_env.h"
#include "output_nodes.h"
#include "test_servers.h"

namespace fs = std::filesystem;

namespace {

ctl::PrivateHome g_home;

std::string Read(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

unsigned Mode(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Scratch {
  std::string dir = ctl::TempDir("writer");
  ~Scratch() { fs::remove_all(dir); }
  std::string operator/(const std::string& n) const { return dir + "/" + n; }
};

TEST(WriteStringToFile, WritesEveryByteAndReplacesOrEmptiesWhatWasThere) {
  Scratch s;
  const std::string bytes("a\0b\r\n\xFF\0", 7);
  EXPECT_TRUE(WriteStringToFile(s / "new.bin", bytes));
  EXPECT_EQ(Read(s / "new.bin"), bytes);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Mode(s / "new.bin"), 0666u & ~mask);

  ctl::WriteFile(s / "old.bin", ctl::Bytes(5000, 'x'));
  ::chmod((s / "old.bin").c_str(), 0640);
  EXPECT_TRUE(WriteStringToFile(s / "old.bin", "short"));
  EXPECT_EQ(Read(s / "old.bin"), "short");
  EXPECT_EQ(Mode(s / "old.bin"), 0640u);

  EXPECT_TRUE(WriteStringToFile(s / "old.bin", ""));
  EXPECT_TRUE(fs::exists(s / "old.bin"));
  EXPECT_EQ(fs::file_size(s / "old.bin"), 0u);
  EXPECT_TRUE(WriteStringToFile(s / "empty.bin", ""));
  EXPECT_EQ(fs::file_size(s / "empty.bin"), 0u);

  // Through a link the named file changes and the link stays.
  fs::create_symlink(s / "new.bin", s / "link.bin");
  EXPECT_TRUE(WriteStringToFile(s / "link.bin", "via link"));
  EXPECT_TRUE(fs::is_symlink(s / "link.bin"));
  EXPECT_EQ(Read(s / "new.bin"), "via link");

  EXPECT_EQ(Names(s.dir), (std::vector<std::string>{"empty.bin", "link.bin", "new.bin", "old.bin"}));
}

TEST(WriteStringToFile, FailuresAreReportedAndLeaveTheTargetAsItWas) {
  Scratch s;
  fs::create_directory(s / "folder");
  ctl::WriteFile(s / "plain", ctl::Bytes{'p'});
  struct Case {
    const char* name;
    std::string path;
  };
  for (const Case& c : {Case{"missing folder", s / "no/such/file"}, Case{"a folder", s / "folder"},
                        Case{"below a plain file", s / "plain/file"}, Case{"empty path", ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(WriteStringToFile(c.path, "data"));
  }
  EXPECT_EQ(Names(s.dir), (std::vector<std::string>{"folder", "plain"}));
  EXPECT_TRUE(fs::is_empty(s / "folder"));
  EXPECT_EQ(Read(s / "plain"), "p");
}

// Only a regular file, or nothing yet, is replaced: each node stays what it was, no part file
// is left beside it, and errno says why.
TEST(WriteStringToFile, NeverReplacesWhatIsNotARegularFile) {
  Scratch s;
  std::string why;
  ASSERT_TRUE(vtest::make_output_nodes(s.dir, &why)) << why;
  auto states = [&] { return vtest::folder_states(s.dir); };
  const std::string before = states();
  ASSERT_NE(before.find("fifo: fifo\n"), std::string::npos) << before;
  for (const vtest::OutputNode& node : vtest::output_nodes()) {
    if (node.needs_root && ::geteuid() != 0) continue;
    SCOPED_TRACE(node.name);
    errno = 0;
    EXPECT_FALSE(WriteStringToFile(s / node.name, "data"));
    EXPECT_EQ(errno, node.error);
  }
  EXPECT_EQ(states(), before);
}

// The control's replacing writer looks at the target again right before the rename: a file
// swapped for a FIFO while the new one was written is not replaced, and no part file is left.
TEST(ReplaceFile, ATargetSwappedForANodeMeanwhileIsNotReplaced) {
  Scratch s;
  const std::string target = s / "doc.pdf";
  ctl::WriteFile(target, ctl::Bytes{'o', 'l', 'd'});
  const auto swapped = viewfiles::ReplaceFile(target, [&](int fd) {
    ::unlink(target.c_str());
    ::mkfifo(target.c_str(), 0600);
    return viewfiles::WriteAll(fd, "new", 3);
  });
  EXPECT_EQ(swapped, viewfiles::Replaced::kCannotCreate);
  EXPECT_EQ(vtest::node_state(target), "fifo");
  EXPECT_EQ(Names(s.dir), std::vector<std::string>{"doc.pdf"});
}

// A disk that fills during the write: the file keeps its old content and no part is left.
// The file-size limit of the process stands in for the full disk.
TEST(WriteStringToFile, AWriteThatStopsHalfwayKeepsTheOldFile) {
  Scratch s;
  ctl::WriteFile(s / "doc.pdf", ctl::Bytes{'o', 'l', 'd'});
  rlimit old{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  bool ok = WriteStringToFile(s / "doc.pdf", std::string(1 << 20, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Read(s / "doc.pdf"), "old");
  EXPECT_EQ(Names(s.dir), std::vector<std::string>{"doc.pdf"});
}

// The control's window with its progress bar as child control 4.
struct Window {
  QWidget widget;
  QProgressBar* bar = new QProgressBar(&widget);
  Window() {
    bar->setObjectName("4");
    bar->setRange(0, 100);
    bar->setValue(7);
  }
};

TEST(BindCallback, ProgressSetsTheRangeThenThePosition) {
  ctl::App();
  Window w;
  CBindCallback cb(&w.widget);
  EXPECT_EQ(cb.OnProgress(300, 1200, 5, u"status"), 0);
  EXPECT_EQ(w.bar->minimum(), 0);
  EXPECT_EQ(w.bar->maximum(), 1200);
  EXPECT_EQ(w.bar->value(), 300);

  CBindCallback none(nullptr);
  EXPECT_EQ(none.OnProgress(1, 2, 0, nullptr), 0);
  EXPECT_EQ(w.bar->value(), 300);
}

TEST(BindCallback, ADownloadFromALocalServerFillsTheBar) {
  ctl::App();
  const std::string doc(2 << 20, 'd');
  testsrv::Server server([&](int fd) {
    std::string head, body;
    testsrv::ReadHttp(fd, &head, &body);
    testsrv::WriteAll(fd, testsrv::HttpAnswer(200, doc, "application/pdf"));
  });
  Window w;
  int maxima = 0;
  QObject::connect(w.bar, &QProgressBar::valueChanged, [&](int) {
    if (w.bar->maximum() == static_cast<int>(doc.size())) ++maxima;
  });
  Scratch s;
  CBindCallback cb(&w.widget);
  ASSERT_EQ(DownloadFile("http://127.0.0.1:" + std::to_string(server.port()) + "/doc.pdf", s / "doc.pdf", cb.Sink()),
            0);
  EXPECT_EQ(w.bar->maximum(), static_cast<int>(doc.size()));
  EXPECT_EQ(w.bar->value(), static_cast<int>(doc.size()));
  EXPECT_GE(maxima, 1);
  EXPECT_EQ(fs::file_size(s / "doc.pdf"), doc.size());
}

}  // namespace
