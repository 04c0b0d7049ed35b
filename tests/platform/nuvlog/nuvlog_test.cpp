// NuvLogLib: files in the user's log folder, record layout, dropped records, rotation.
#include "nuvlog/nuvlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the log library by writing records through its C-style calls and reading the files back
// line by line. Each test gets a fresh temporary folder as its home and data folder, and the list
// of started modules is cleared before and after it, because that state belongs to the whole
// process. A module must be started with LogInitializeA before LogOutputA accepts its records, and
// it writes to a file of its own. The first line of a new file is the start record, so a test's
// own records begin at index 1.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class NuvLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/nuvlog-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    // Drops modules that an earlier test in this process may have left started; their records
    // would go to a folder that is gone.
    LogTerminateA();
  }
  void TearDown() override {
    // Logging stops before the folder with its files is removed.
    LogTerminateA();
    fs::remove_all(root_);
  }
  std::string Folder() const { return root_ + "/data/Vemo/NuvLog"; }
  std::string root_;
};

TEST_F(NuvLogTest, InitializeMakesPrivateFolderAndFile) {
  ASSERT_EQ(LogInitializeA("Viscalo"), 0);
  EXPECT_EQ(nuvlog::LogFilePath("Viscalo"), Folder() + "/Viscalo.log");
  struct stat st;
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, which stat returns in the same
  // field.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((Folder() + "/Viscalo.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto lines = ReadLines(Folder() + "/Viscalo.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("==== Viscalo log started ===="), std::string::npos);
}

TEST_F(NuvLogTest, FallsBackToHomeWhenDataHomeIsUnsetOrRelative) {
  // The cast gives both entries the type const char*, without which the list would not compile.
  // Null stands for the unset variable.
  for (const char* data : {static_cast<const char*>(nullptr), "relative/data"}) {
    if (data)
      setenv("XDG_DATA_HOME", data, 1);
    else
      unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(LogInitializeA("M"), 0);
    std::string file = root_ + "/home/.local/share/Vemo/NuvLog/M.log";
    EXPECT_EQ(nuvlog::LogFilePath("M"), file);
    EXPECT_TRUE(fs::exists(file)) << (data ? data : "(unset)");
    LogTerminateA();
  }
}

TEST_F(NuvLogTest, RecordLayout) {
  ASSERT_EQ(LogInitializeA("Viscalo"), 0);
  ASSERT_EQ(LogOutputA("Viscalo", "/src/display/display_mode.cpp", 42, 3, "[set_display_mode failed, rv = %d]", 31), 0);
  // The line break inside the text must come out as a space, since the other tests count records
  // by counting lines.
  ASSERT_EQ(LogOutputA("Viscalo", "C:\\src\\x.cpp", 7, 1, "%s and %s", "two\nlines", "more"), 0);
  auto lines = ReadLines(Folder() + "/Viscalo.log");
  ASSERT_EQ(lines.size(), 3u);
  // Groups 1 to 3 hold the date, 4 to 6 the time and 7 the process id. The level 3 appears as L3,
  // and only the last part of the source path is kept.
  std::regex layout(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.\d{3} L3 \[pid (\d+) tid \d+\] display_mode\.cpp\(42\): \[set_display_mode failed, rv = 31\]$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, layout)) << lines[1];
  EXPECT_EQ(std::stoi(m[7].str()), static_cast<int>(getpid()));
  // The local date of the record is today's (or yesterday's right after midnight).
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  EXPECT_EQ(std::stoi(m[1].str()), tm.tm_year + 1900);
  // One record is one line, whatever the text holds; Windows-style folders are cut too.
  EXPECT_NE(lines[2].find("] x.cpp(7): two lines and more"), std::string::npos) << lines[2];
}

TEST_F(NuvLogTest, RecordsOfUnknownOrTerminatedModulesAreDropped) {
  // A refused record must not create the file either, as the next check shows.
  EXPECT_EQ(LogOutputA("Viscalo", "a.cpp", 1, 1, "before init"), -1);
  EXPECT_FALSE(fs::exists(Folder() + "/Viscalo.log"));
  ASSERT_EQ(LogInitializeA("Viscalo"), 0);
  EXPECT_EQ(LogOutputA("Other", "a.cpp", 1, 1, "other module"), -1);
  EXPECT_EQ(LogOutputA("Viscalo", "a.cpp", 1, 1, "kept"), 0);
  EXPECT_EQ(LogTerminateA(), 0);
  EXPECT_EQ(LogOutputA("Viscalo", "a.cpp", 1, 1, "after terminate"), -1);
  EXPECT_EQ(LogOutputA("Viscalo", nullptr, 1, 1, "x"), -1);
  auto lines = ReadLines(Folder() + "/Viscalo.log");
  // Two lines are the start record and "kept"; the refused records before and after left nothing
  // behind.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with(": kept"));
  EXPECT_FALSE(fs::exists(Folder() + "/Other.log"));
}

// The module name becomes part of a file name, so separators, dot names, spaces, empty, overlong
// and null names are refused before a path is made from them.
TEST_F(NuvLogTest, ModuleNamesCannotLeaveTheFolder) {
  for (const char* bad : {"", "..", "../escape", "a/b", "/abs", "name with space",
                          "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
    EXPECT_EQ(LogInitializeA(bad), -1) << bad;
  }
  EXPECT_EQ(LogInitializeA(nullptr), -1);
  EXPECT_FALSE(fs::exists(root_ + "/data/Vemo/escape.log"));
  EXPECT_FALSE(fs::exists(root_ + "/abs.log"));
}

TEST_F(NuvLogTest, UnwritableFolderFailsInitialisation) {
  // A file where the folder should be.
  fs::create_directories(root_ + "/data/Vemo");
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the library tries to make its folder.
  std::ofstream(root_ + "/data/Vemo/NuvLog") << "not a folder";
  EXPECT_EQ(LogInitializeA("Viscalo"), -1);
  EXPECT_EQ(LogOutputA("Viscalo", "a.cpp", 1, 1, "x"), -1);
}

TEST_F(NuvLogTest, FullFileMovesToBackup) {
  ASSERT_EQ(LogInitializeA("Viscalo"), 0);
  std::string file = Folder() + "/Viscalo.log";
  // Growing the file fills it with zero bytes up to the limit, which spares the test from writing
  // that many records.
  fs::resize_file(file, nuvlog::kMaxFileSize);  // as if full
  ASSERT_EQ(LogOutputA("Viscalo", "a.cpp", 1, 2, "after the move"), 0);
  ASSERT_TRUE(fs::exists(file + ".1"));
  // The backup has exactly the limit's size, so the move happened before the new record was
  // written and not after it.
  EXPECT_EQ(fs::file_size(file + ".1"), static_cast<uintmax_t>(nuvlog::kMaxFileSize));
  auto lines = ReadLines(file);
  // The file made by a move begins directly with the record that caused it; no start record is
  // written.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(": after the move"));
  // Below the limit nothing moves.
  fs::remove(file + ".1");
  ASSERT_EQ(LogOutputA("Viscalo", "a.cpp", 1, 2, "second"), 0);
  EXPECT_FALSE(fs::exists(file + ".1"));
  EXPECT_EQ(ReadLines(file).size(), 2u);
}

TEST_F(NuvLogTest, ConcurrentRecordsStayWholeLines) {
  ASSERT_EQ(LogInitializeA("Viscalo"), 0);
  constexpr int kThreads = 8, kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // The thread number is also passed as the source line, so it appears twice in a record and a
      // mixture of two records would show.
      for (int i = 0; i < kRecords; ++i) LogOutputA("Viscalo", "t.cpp", t, 1, "thread %d record %d end", t, i);
    });
  for (auto& th : threads) th.join();
  auto lines = ReadLines(Folder() + "/Viscalo.log");
  // The start record and 8 * 200 records make 1601 lines; a lost or a split record would change
  // the count.
  ASSERT_EQ(lines.size(), 1u + kThreads * kRecords);
  // The thread number is matched as a single digit, so the pattern holds for at most ten threads.
  std::regex record(R"(^.* L1 \[pid \d+ tid \d+\] t\.cpp\((\d)\): thread (\d) record (\d+) end$)");
  std::vector<int> next(kThreads, 0);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, record)) << lines[i];
    int t = std::stoi(m[2].str());
    EXPECT_EQ(std::stoi(m[1].str()), t);
    // Threads may interleave freely, but within one thread the record numbers must rise by one
    // from 0, so a counter is kept for each.
    EXPECT_EQ(std::stoi(m[3].str()), next[t]++);  // each thread's records in order
  }
}

}  // namespace
