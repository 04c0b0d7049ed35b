#include "Util/vemo_log.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "temp_env.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// "[Thu Dec 17 01:13:58 2026] " as ctime writes it.
const std::string kTime = R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                          R"([ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\] )";

class TraceLog : public ::testing::Test {
 protected:
  ScratchDir dir;
  ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  std::string log;

  void SetUp() override {
    vemo_log_set_level(0);
    vemo_log_init();
    log = vemo_log_get_path();
  }
  void TearDown() override { vemo_log_set_path(""); }
};

TEST_F(TraceLog, StartUpPlacesTheLogInThePrivateDataFolder) {
  EXPECT_EQ(log, dir / "data/Vemo/VArovAze/Kalvo.log");
  EXPECT_EQ(vemo_log_get_level(), VEMO_LOG_TRACE);  // the start-up names "trace"
  struct stat st {};
  ASSERT_EQ(stat((dir / "data/Vemo/VArovAze").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Without a data folder the log is "Kalvo.log" in the current folder.
  ScopedEnv broken("XDG_DATA_HOME", dir / "file");
  std::ofstream(dir / "file") << "x";
  vemo_log_init();
  EXPECT_EQ(vemo_log_get_path(), "Kalvo.log");
}

TEST_F(TraceLog, RecordLayoutOnRealLines) {
  const std::string tid = std::to_string(syscall(SYS_gettid));
  struct Case {
    const char* file;
    int level;
    unsigned status;
    const char* position;  // as it must appear
  } cases[] = {
      {"C:\\build\\kernel\\pdfapp.cpp", VEMO_LOG_TRACE, 0, "pdfapp.cpp(42): "},
      {"/src/kernel/pdfsign.cpp", VEMO_LOG_ERROR, 255, "pdfsign.cpp(42): "},
      {"plain.cpp", VEMO_LOG_WARN, 0x1A2B, "plain.cpp(42): "},
      {"a/b\\c", VEMO_LOG_INFO, 0, "b\\c(42): "},  // the slash is looked for first
      {"folder/", VEMO_LOG_DEBUG, 0, "folder/(42): "},
      {"src/func(x)", VEMO_LOG_NOTICE, 0, "func(x(42): "},  // a closing parenthesis is dropped
      {nullptr, VEMO_LOG_EMERG, 0, ""},
  };
  const char* names[] = {"emerg ", "alert ", "crit  ", "error ", "warn  ", "notice", "info  ", "debug ", "trace "};
  for (const Case& c : cases) vemo_log_write(c.file, 42, c.level, c.status, "message %d %s", 7, "text");
  auto lines = Lines(log);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i];
    char status[32];
    std::snprintf(status, sizeof status, "status(%x), ", c.status);
    std::string expected_tail = std::string("[") + names[c.level] + "] [tId:" + tid + "] " + c.position + status +
                                "message 7 text";
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(kTime + ".*"))) << lines[i];
    EXPECT_EQ(lines[i].substr(27), expected_tail);
  }
  EXPECT_NE(lines[1].find("status(ff), message"), std::string::npos);
}

TEST_F(TraceLog, LevelFilterDropsRecordsWithoutTouchingTheFile) {
  for (int threshold = 0; threshold <= 8; ++threshold) {
    std::string path = dir / ("level" + std::to_string(threshold) + ".log");
    vemo_log_set_path(path);
    vemo_log_set_level(threshold);
    for (int level = threshold + 1; level <= 8; ++level) vemo_log_write("f.cpp", 1, level, 0, "dropped");
    EXPECT_FALSE(Exists(path)) << threshold;  // no file access at all
    for (int level = 0; level <= 8; ++level) vemo_log_write("f.cpp", 1, level, 0, "kept %d", level);
    EXPECT_EQ(Lines(path).size(), static_cast<size_t>(threshold + 1));
  }
}

TEST_F(TraceLog, LevelNames) {
  vemo_log_set_level(2);
  struct Case {
    const char* name;
    bool matches;
    int level;
  } cases[] = {{"trace", true, 8}, {"error", true, 3}, {"bogus", false, 3}, {"trace ", false, 3},
               {"", false, 3},     {"notice", true, 5}, {"emerg", true, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(vemo_log_level_by_name(c.name), c.matches) << c.name;
    EXPECT_EQ(vemo_log_get_level(), c.level) << c.name;
  }
}

// Records never reach the host's standard streams unless VEMO_LOG_ECHO=1 asks for them on
// standard error; then they go there as well as to the file.
TEST_F(TraceLog, StandardStreamsOnlyWhenEchoIsAsked) {
  const std::string record = kTime + R"(\[error \] \[tId:[0-9]+\] x\.cpp\(3\): status\(0\), to the streams\n)";
  struct Case {
    std::string path;  // empty: no file; the folder: a file that cannot be opened
    const char* echo;
  };
  for (const Case& c : {Case{"", nullptr}, Case{dir.path(), nullptr}, Case{log, nullptr}, Case{"", "0"},
                        Case{"", "1"}, Case{dir.path(), "1"}, Case{log, "1"}}) {
    SCOPED_TRACE(c.path + " echo=" + (c.echo ? c.echo : "unset"));
    if (c.echo) setenv("VEMO_LOG_ECHO", c.echo, 1);
    else unsetenv("VEMO_LOG_ECHO");
    vemo_log_set_path(c.path);
    std::remove(log.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    vemo_log_write("x.cpp", 3, VEMO_LOG_ERROR, 0, "to the streams");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    if (c.echo && std::string(c.echo) == "1")
      EXPECT_TRUE(std::regex_match(err, std::regex(record))) << err;
    else
      EXPECT_EQ(err, "");
    EXPECT_EQ(Lines(log).size(), c.path == log ? 1u : 0u);
  }
  unsetenv("VEMO_LOG_ECHO");
}

TEST_F(TraceLog, LongMessageIsCutAndStillEndsWithANewline) {
  std::string big(20000, 'x');
  vemo_log_write("long.cpp", 1, VEMO_LOG_TRACE, 0, "%s", big.c_str());
  vemo_log_write("long.cpp", 2, VEMO_LOG_TRACE, 0, "next");
  std::ifstream in(log, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t first = all.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(first + 1, static_cast<size_t>(VEMO_LOG_BUFFER_SIZE));
  EXPECT_NE(all.find("long.cpp(2): status(0), next\n", first), std::string::npos);

  char header[VEMO_LOG_BUFFER_SIZE];
  int n = vemo_log_header(header, "h.cpp", 9, VEMO_LOG_WARN, 0);
  EXPECT_EQ(n, static_cast<int>(std::strlen(header)));
  EXPECT_TRUE(std::regex_match(header, std::regex(kTime + R"(\[warn  \] \[tId:[0-9]+\] h\.cpp\(9\): status\(0\), )")))
      << header;
}

TEST_F(TraceLog, OldGenerationAfterTenMebibytes) {
  // Measure one record, then pre-size the file so that the threshold is reached exactly.
  vemo_log_write("rot.cpp", 1, VEMO_LOG_TRACE, 0, "probe");
  const off_t record = SizeOf(log);
  ASSERT_GT(record, 0);
  std::ofstream(log + "1") << "previous generation\n";

  ASSERT_EQ(truncate(log.c_str(), VEMO_LOG_MAX_SIZE - record), 0);
  vemo_log_write("rot.cpp", 1, VEMO_LOG_TRACE, 0, "probe");
  EXPECT_EQ(SizeOf(log), VEMO_LOG_MAX_SIZE);  // exactly 10 MiB: not beyond it, no move
  EXPECT_EQ(Lines(log + "1").at(0), "previous generation");

  vemo_log_write("rot.cpp", 2, VEMO_LOG_TRACE, 0, "crosses the limit");
  EXPECT_FALSE(Exists(log));
  EXPECT_EQ(SizeOf(log + "1"), VEMO_LOG_MAX_SIZE + record + off_t(std::strlen("crosses the limit") - std::strlen("probe")));  // the record stays in the old generation
  std::ifstream old(log + "1", std::ios::binary);
  old.seekg(VEMO_LOG_MAX_SIZE);
  std::string tail;
  std::getline(old, tail);
  EXPECT_NE(tail.find("rot.cpp(2): status(0), crosses the limit"), std::string::npos) << tail;

  vemo_log_write("rot.cpp", 3, VEMO_LOG_TRACE, 0, "fresh");
  auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("fresh"), std::string::npos);
}

TEST_F(TraceLog, RecordsOfManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) vemo_log_write("mt.cpp", t, VEMO_LOG_TRACE, 0, "thread %d record %d", t, i);
    });
  for (auto& th : threads) th.join();
  auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 1200u);
  std::regex whole(kTime + R"(\[trace \] \[tId:[0-9]+\] mt\.cpp\(([0-3])\): status\(0\), thread \3 record [0-9]+)");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(TraceLog, ScopeLinesCarryWallTimeAndTheOpeningLine) {
  int line = 120;
  vemo_trace_scope scope{};
  vemo_trace_begin(&scope, "C:\\src\\kernel\\pdfclient.cpp", "PDF_Client_Init", &line);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // sleeping costs no processor time
  vemo_trace_end(&scope);
  {
    VEMO_TRACE_SCOPE("inner");
  }
  vemo_trace_scope untouched{};
  untouched.line = 5;
  vemo_trace_begin(&untouched, "x.cpp", nullptr, &line);
  vemo_trace_end(&untouched);
  EXPECT_EQ(untouched.line, 5);

  auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(lines[0].find("pdfclient")), "pdfclient.cpp(120): status(0), [PDF_Client_Init start]");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m,
                               std::regex(kTime + R"(\[trace \] \[tId:[0-9]+\] pdfclient\.cpp\(120\): status\(0\), )"
                                                  R"(\[PDF_Client_Init end\]\[Time consume ([0-9]+) ms\])")))
      << lines[1];
  int ms = std::stoi(m[3]);
  EXPECT_GE(ms, 60);
  EXPECT_LT(ms, 10000);
  EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(log_test\.cpp\([0-9]+\): status\(0\), \[inner start\]$)")));
  EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"(\[inner end\]\[Time consume [0-9]+ ms\]$)")));
}

// The log stays open between records: a record is on disk the moment it is written (a process
// that dies right after loses nothing), records of another process appending to the same file
// land between ours whole, and a log removed or moved away (rotated by hand) is opened anew
// at its name by the next record while the moved file keeps what it had.
TEST_F(TraceLog, KeptOpenLogLosesNothingAndFollowsItsName) {
  vemo_log_write("k.cpp", 1, VEMO_LOG_TRACE, 0, "parent first");
  EXPECT_EQ(vemo_log_simple("k.c", 2, 0, 0, "%s", "simple first"), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vemo_log_write("k.cpp", 3, VEMO_LOG_TRACE, 0, "child before dying");
    vemo_log_simple("k.c", 4, 0, 0, "%s", "child simple");
    kill(getpid(), SIGKILL);  // dies at once: no exit handlers, no flushing of anything
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  vemo_log_write("k.cpp", 5, VEMO_LOG_TRACE, 0, "parent after");
  auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 5u);
  const char* expected[] = {"parent first", "simple first", "child before dying", "child simple", "parent after"};
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << i << ": " << lines[i];

  ASSERT_EQ(std::remove(log.c_str()), 0);
  vemo_log_write("k.cpp", 6, VEMO_LOG_TRACE, 0, "after removal");
  EXPECT_EQ(vemo_log_simple("k.c", 7, 0, 0, "%s", "simple after removal"), 0);
  lines = Lines(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("after removal"), std::string::npos);
  EXPECT_NE(lines[1].find("simple after removal"), std::string::npos);

  const std::string moved = dir / "moved.log";
  ASSERT_EQ(std::rename(log.c_str(), moved.c_str()), 0);
  vemo_log_write("k.cpp", 8, VEMO_LOG_TRACE, 0, "after the move");
  EXPECT_EQ(vemo_log_simple("k.c", 9, 0, 0, "%s", "simple after the move"), 0);
  EXPECT_EQ(Lines(moved).size(), 2u);
  lines = Lines(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("after the move"), std::string::npos);
  EXPECT_NE(lines[1].find("simple after the move"), std::string::npos);

  // A new path takes effect at the next record; the old file gets nothing more.
  const std::string other = dir / "other.log";
  vemo_log_set_path(other);
  vemo_log_write("k.cpp", 10, VEMO_LOG_TRACE, 0, "to the other file");
  EXPECT_EQ(Lines(other).size(), 1u);
  EXPECT_EQ(Lines(log).size(), 2u);
}

// A log that cannot grow (the file-size limit below its size, or a record that would cross
// it) drops its records whole: the process goes on, even one that does not ignore SIGXFSZ,
// and errno stays what the work being logged left in it. Run in a child, whose limit is its own.
TEST_F(TraceLog, RecordsPastTheFileSizeLimitAreDroppedAndTheWorkGoesOn) {
  struct Case {
    const char* name;
    off_t log_size;  // bytes in the log before the records
    rlim_t limit;
  } cases[] = {{"log over the limit", 300000, 200000}, {"a record would cross the limit", 199990, 200000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(static_cast<size_t>(c.log_size), 'x'); }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit limit {c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
      errno = EACCES;
      vemo_log_write("k.cpp", 1, VEMO_LOG_ERROR, 0, "a failure being reported");
      if (errno != EACCES) _exit(11);
      errno = ENOSPC;
      vemo_log_simple("k.c", 2, 0, 0, "%s", "simple record");
      if (errno != ENOSPC) _exit(12);
      { VemoTraceScope scope("k.cpp", "traced", 3); }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit set, 11 and 12: errno changed";
    EXPECT_EQ(SizeOf(log), c.log_size);
  }
  // Without a limit the same log takes records again.
  vemo_log_write("k.cpp", 4, VEMO_LOG_TRACE, 0, "no limit");
  EXPECT_GT(SizeOf(log), cases[1].log_size);

  // A log that cannot be opened at all leaves errno as it was too.
  vemo_log_set_path(dir / "missing/folder/Kalvo.log");
  vemo_log_init_simple((dir / "missing/folder/Kalvo.log").c_str());
  errno = EACCES;
  vemo_log_write("k.cpp", 5, VEMO_LOG_ERROR, 0, "a failure being reported");
  EXPECT_EQ(errno, EACCES);
  errno = ENOSPC;
  EXPECT_EQ(vemo_log_simple("k.c", 6, 0, 0, "%s", "simple record"), -1);
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(TraceLog, SimpleLogSharesTheFile) {
  vemo_log_write("t.cpp", 1, VEMO_LOG_TRACE, 0, "trace record");
  EXPECT_EQ(vemo_log_simple("C:\\src\\viewer\\pdfapp.c", 77, 1, 2, "%s", "opened document"), 0);
  EXPECT_EQ(vemo_log_simple("/src/app/load.c", 8, 0, 0, "load %d pages%c\n", 3, '!'), 0);
  EXPECT_EQ(vemo_log_simple(nullptr, 0, 0, 0, "%s", "no position"), 0);
  EXPECT_EQ(vemo_log_simple("plain.c", 1, 0, 0, "100%% sure, %s", static_cast<const char*>(nullptr)), 0);
  auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 5u);
  const std::string stamp = R"(\[[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\] )";
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(\\pdfapp\.c\(77\): opened document)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"(/load\.c\(8\): load 3 pages!)"))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(stamp + "no position"))) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(stamp + R"(plain\.c\(1\): 100 sure, \(null\))"))) << lines[4];

  vemo_log_init_simple((dir / "missing/folder/x.log").c_str());
  EXPECT_EQ(vemo_log_simple("a.c", 1, 0, 0, "%s", "lost"), -1);
}

}  // namespace
