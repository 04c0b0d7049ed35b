// The class log: record heads, thresholds, the banner, scope lines and truncation at 10 MiB.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <regex>

#include "VxLog.h"
#include "win32/win32.h"

namespace {

// Binary mode keeps the line ends as written, which the tests compare as \r\n.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test its own folder, named after the process and the test, so that parallel runs do
// not write to the same log.
class VxLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "vxlog-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/Quorvel.log";
  }
  void TearDown() override {
    // The logger is deleted before its folder is removed, and the global is set to null so that
    // the next test does not find a dangling pointer.
    delete g_pLog;
    g_pLog = nullptr;
    std::filesystem::remove_all(dir_);
  }
  std::string dir_, path_;
};

TEST_F(VxLogTest, RecordHeadLayoutAndLevels) {
  g_pLog = new VxLog(5);
  ASSERT_TRUE(g_pLog->Open(path_, nullptr, ""));
  // A log made with 5 reports threshold 4 and drops DEBUG records; made with 6, as in a later
  // test, it writes them.
  EXPECT_EQ(g_pLog->Threshold(), 4);
  VxLog::Printf(g_pLog, VXLOG_ERROR, "[NuvInitialize]: %s,error:%d", "failed", 7);
  VxLog::Printf(g_pLog, VXLOG_DEBUG, "debug is above the threshold");
  VxLog::Printf(g_pLog, -1, "no tag");
  // The head keeps only what follows the last backslash, so a Windows path shrinks to its file
  // name, while a path with forward slashes stays whole.
  g_pLog->WriteHead(VXLOG_WARN, "C:\\src\\seal\\AppOpt.cpp", 77) << "stream record\r\n";
  g_pLog->WriteHead(VXLOG_INFO, "src/seal/AppOpt.cpp", 78) << "forward slashes\r\n";
  // Streamed records may still sit in the stream's buffer, so they are flushed before the file is
  // read.
  g_pLog->flush();
  std::string text = ReadAll(path_);
  EXPECT_EQ(text.find("debug is above"), std::string::npos);
  std::string pid = std::to_string(::getpid());
  std::string tid = std::to_string(vw::GetCurrentThreadId());
  const std::string date = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
  EXPECT_TRUE(std::regex_search(text, std::regex(date + R"( \[VxLog\.h:41\]\[ERROR\]\[PID:)" + pid + R"(\]\[TID:)" +
                                                 tid + R"(\]\t\[NuvInitialize\]: failed,error:7\r\n)")))
      << text;
  // Without a valid level the whole piece with the level and "[PID:" is missing from the head, so
  // the process number directly follows the source position.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\[VxLog\.h:41\])" + pid + R"(\]\[TID:\d+\]\tno tag\r\n)")));
  EXPECT_TRUE(std::regex_search(text, std::regex(R"( \[AppOpt\.cpp:77\]\[WARN\]\[PID:\d+\]\[TID:\d+\]\tstream)")));
  EXPECT_NE(text.find(" [src/seal/AppOpt.cpp:78][INFO][PID:"), std::string::npos);
  // The banner of the opening names this test program.
  EXPECT_EQ(text.find("\r\n\r\n\r\n\r\n\r\n\r\n\r\n------------------------版本信息：V/"), 0u) << text;
  EXPECT_NE(text.find(" RELEASE---------------------------\r\n"), std::string::npos);
}

// A record's head names its source file relative to the source tree, as the macros of the
// code write it (never the absolute folder of the build).
TEST_F(VxLogTest, HeadNamesTheSourceRelativeToTheTree) {
  g_pLog = new VxLog(5);
  ASSERT_TRUE(g_pLog->Open(path_, nullptr, ""));
  // The number is kept in a constant because the record and the expected text must name the same
  // line.
  const int line = __LINE__;
  g_pLog->WriteHead(VXLOG_ERROR, __FILE__, line) << "from the test\r\n";
  g_pLog->flush();
  const std::string text = ReadAll(path_);
  const std::string tail = "tests/sealformat/vxlog_test.cpp:" + std::to_string(line) + "][ERROR]";
  const size_t at = text.find(tail);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t open = text.rfind(" [", at);
  ASSERT_NE(open, std::string::npos) << text;
  // Relative: the source tree's own path, or (when a compiler cache hands the compiler a path
  // relative to the build folder) one that climbs out of it; never an absolute folder.
  const std::string head = text.substr(open + 2, at - open - 2);
  // What stands before the expected tail may be empty or a climb such as ../../, made of dots and
  // slashes alone. An absolute folder would contain other characters and fail.
  EXPECT_TRUE(head.empty() || head.find_first_not_of("./") == std::string::npos) << text;
}

TEST_F(VxLogTest, ThresholdSixWritesDebug) {
  g_pLog = new VxLog(6);
  ASSERT_TRUE(g_pLog->Open(path_, nullptr, "1.2"));
  VxLog::Printf(g_pLog, VXLOG_DEBUG, "debug %s", "shown");
  // No flush by the caller is needed here: Printf brings its record to the file itself.
  EXPECT_NE(ReadAll(path_).find("[DEBUG][PID:"), std::string::npos);
  EXPECT_NE(ReadAll(path_).find(" 1.2 RELEASE"), std::string::npos);
  EXPECT_FALSE(VxLog(5).Open("", nullptr, ""));
}

TEST_F(VxLogTest, LongMessagesAreCutNotOverrun) {
  g_pLog = new VxLog(4);
  ASSERT_TRUE(g_pLog->Open(path_, nullptr, ""));
  std::string big(70000, 'x');
  VxLog::Printf(g_pLog, VXLOG_ERROR, "%s", big.c_str());
  std::string text = ReadAll(path_);
  // The message is cut at 49999 characters and the line end still follows, so the next record
  // starts on a line of its own.
  EXPECT_NE(text.find(std::string(49999, 'x') + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(50000, 'x')), std::string::npos);
}

TEST_F(VxLogTest, FileOfTenMebibytesIsEmptiedOnOpen) {
  // 10485760 is 10 * 1024 * 1024. The limit itself already counts as too large; one byte less is
  // kept and appended to.
  for (size_t size : {size_t{10485759}, size_t{10485760}}) {
    {
      // The inner block closes the file, so its full size is on disk before it is checked.
      std::ofstream f(path_, std::ios::binary | std::ios::trunc);
      std::string chunk(size, 'o');
      f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    EXPECT_EQ(VxLog::IsOverSize(path_), size == 10485760);
    VxLog log(4);
    ASSERT_TRUE(log.Open(path_, nullptr, ""));
    log.flush();
    auto after = std::filesystem::file_size(path_);
    if (size == 10485760)
      EXPECT_LT(after, 1000u) << "emptied";
    else
      EXPECT_GT(after, size) << "appended to";
  }
}

TEST_F(VxLogTest, ScopeLines) {
  {
    VxLogScope none("a.cpp", "CAppOpt::HashData", 1);  // no logger: nothing happens
  }
  g_pLog = new VxLog(4);
  ASSERT_TRUE(g_pLog->Open(path_, nullptr, ""));
  {
    // The constructor writes the Enter line and the destructor the Leave line, so the block's end
    // has to come before the file is read.
    VxLogScope scope("D:\\build\\AppOpt.cpp", "CAppOpt::HashData", 120);
    usleep(20000);
  }
  // A name of 400 characters is cut to 255 in the scope lines.
  std::string longName(400, 'n');
  { VxLogScope scope("x.cpp", longName.c_str(), 5); }
  std::string text = ReadAll(path_);
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(\d{2}:\d{2}:\d{2} \[AppOpt\.cpp:CAppOpt::HashData:120\](\[MemUsage:\d+MBytes\])? \[Enter\]\r\n)")))
      << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex(R"(\[AppOpt\.cpp:CAppOpt::HashData:120\](\[MemUsage:\d+MBytes\])? \[Leave\] Time consumed =\{(\d+) ms\}\r\n)")));
  // The sleep lasts 20 ms; 15 leaves room for a coarse clock.
  EXPECT_GE(std::stoi(m[2]), 15);
  EXPECT_NE(text.find("[x.cpp:" + std::string(255, 'n') + ":5]"), std::string::npos);
}

// Under a file-size limit (ulimit -f) in a process that does not ignore SIGXFSZ, records that
// would take the file past the limit are dropped whole, whichever way they are written: the
// process goes on and the file holds whole records only.
TEST_F(VxLogTest, RecordsPastTheFileSizeLimitAreDroppedAndNeverEndTheProcess) {
  constexpr rlim_t kLimit = 4096;
  // The limit and the signal setting apply to a whole process, so a child takes them and the test
  // program itself stays unaffected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. It is set explicitly because an ignored
    // signal would be inherited and hide the problem.
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered; the hard limit is kept as read. The exit codes 3 and 4 tell
    // the parent which step of the preparation failed.
    limit.rlim_cur = kLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    g_pLog = new VxLog(4);
    if (!g_pLog->Open(path_, nullptr, "")) ::_exit(4);
    const std::string line(100, 'p');
    // Each round writes two messages of 100 characters plus the scope lines, so 50 rounds produce
    // well over 10000 bytes against a limit of 4096.
    for (int i = 0; i < 50; ++i) {
      VxLog::Printf(g_pLog, VXLOG_ERROR, "%s", line.c_str());
      g_pLog->WriteHead(VXLOG_WARN, "stream.cpp", i) << std::string(100, 's') << "\r\n";
      g_pLog->flush();
      VxLogScope scope("scope.cpp", "Work", i);
    }
    // The logger is destroyed by hand because _exit runs no destructors or exit handlers. That
    // also keeps the child from running the parent's TearDown and removing the folder.
    delete g_pLog;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by the signal has not exited normally, and the message then gives the signal
  // number.
  ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = ReadAll(path_);
  EXPECT_LE(text.size(), kLimit);
  EXPECT_GT(text.size(), kLimit / 2) << "records that fit are written";
  // The line end at the very end of the file shows that the last record was not cut in the middle.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(text.find(std::string(100, 'p') + "\r\n"), std::string::npos);
}

}  // namespace
