// Working copies, file patterns, the UTF-8 test, hex text and version texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "control_env.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "core/VersionBlock.h"

namespace fs = std::filesystem;

// Runs the helper functions against small fixed inputs and compares their answers and what they
// leave on disk. The text tests need no set-up. Every test that touches files first makes a
// ctl::PrivateHome and builds its files under that root or in the working folder, so the tests
// share nothing. The working-copy tests go through the control as well: they place files by name,
// let a CTessarinCtrl come and go, and look at what is left.
TEST(CheckUtf8, AnswersFiveOnlyForWellFormedTextBeyondAscii) {
  struct Case {
    std::string bytes;
    // 5 needs well-formed text with at least one multi-byte sequence. Plain ASCII, empty text and
    // broken sequences all share the answer 1.
    int expected;
  };
  const std::vector<Case> cases = {
      {"", 1},
      {"abc", 1},
      {"\xE4\xB8\xAD", 5},                  // 中
      {"a\xE4\xB8\xAD" "b", 5},
      {"\xE4\xB8", 1},                      // cut off
      {"\xD6\xD0", 1},                      // 中 in code page 936: D0 is no continuation byte
      {"\xB8\xAD", 1},                      // continuation without a lead
      {"\xC3\xA9\xC3", 1},                  // the last sequence cut off
      {"\xF0\x9F\x98\x80", 5},              // four bytes
      {"\xF8\x80\x80\x80\x80", 5},          // the old five-byte form is still accepted
      {"\xFC\x80\x80\x80\x80\x80", 5},      // and the six-byte one
      {"\xE4\x41\xAD", 1},                  // ASCII where a continuation belongs
  };
  // The failing case is printed as hex because its bytes may not be printable text.
  for (const Case& c : cases) EXPECT_EQ(CheckUtf8(c.bytes), c.expected) << BytesToHex(c.bytes);
}

TEST(BytesToHex, WritesTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(BytesToHex(std::string("\x0A\xFF", 2)), "0AFF");
  // The explicit length keeps the leading zero byte. Built from the literal alone, the string
  // would end at that zero and be empty.
  EXPECT_EQ(BytesToHex(std::string("\x00\x10\xab", 3)), "0010AB");
  EXPECT_EQ(BytesToHex(""), "");
}

TEST(AnsiToUtf8, KeepsUtf8AndReadsLegacyBytesAsGb18030) {
  EXPECT_EQ(AnsiToUtf8("\xE4\xB8\xAD"), "中");
  // D6 announces a two-byte sequence, but D0 lies outside 80 to BF, so the bytes are no UTF-8 and
  // are read as the legacy encoding. Both inputs must give the same character.
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0"), "中");
}

TEST(WorkingCopies, EachCallMakesANewEmptyPrivateFile) {
  ctl::PrivateHome home;
  std::string a, b;
  GetUserTempFileName("vmo", a);
  GetUserTempFileName("vmo", b);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), fs::path(b).parent_path());
  EXPECT_EQ(fs::path(a).parent_path().filename(), "vmouserpath");
  for (const std::string& p : {a, b}) {
    // file_size throws for a path that does not exist, so this also shows that the call creates
    // the file and does not just invent a name.
    EXPECT_EQ(fs::file_size(p), 0u);
    const std::string name = fs::path(p).filename();
    EXPECT_EQ(name.rfind("vmo", 0), 0u);
    EXPECT_TRUE(name.ends_with(".tmp"));
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  struct stat dir {};
  ASSERT_EQ(stat(fs::path(a).parent_path().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

// Only the working copies of controls whose process is gone are removed; those of live
// controls (in this or another process) and every other file stay.
TEST(WorkingCopies, ANewControlRemovesOnlyCopiesOfDeadProcesses) {
  ctl::PrivateHome home;
  const std::string folder = UserTempFolder();
  ASSERT_FALSE(folder.empty());
  // The child ends at once and is then waited for. Without the wait it would stay a zombie, whose
  // number still counts as an existing process.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  // This child sleeps until it is killed, so its number belongs to a live process other than this
  // one. _exit keeps a forked copy from running the test program's own exit work.
  pid_t alive = fork();
  if (alive == 0) {
    pause();
    _exit(0);
  }
  // The process number after the prefix is what tells the three copies apart; the rest of their
  // names is the same.
  const std::string dead = folder + "/vmo" + std::to_string(child) + "-abc.tmp";
  const std::string other = folder + "/vmo" + std::to_string(alive) + "-abc.tmp";
  const std::string mine = folder + "/vmo" + std::to_string(getpid()) + "-abc.tmp";
  const std::string unrelated = folder + "/notes.txt";
  for (const std::string& p : {dead, other, mine, unrelated}) std::ofstream(p) << "x";
  { CTessarinCtrl ctrl; }
  // Killed only now, because the child has to be alive while the control above is created and
  // destroyed.
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(unrelated));
}

TEST(WorkingCopies, TheControlDeletesItsOwnCopyWhenDestroyed) {
  ctl::PrivateHome home;
  std::string copy;
  {
    CTessarinCtrl ctrl;
    // Filling the member directly gives the control a working copy without opening a document.
    GetUserTempFileName("vmo", ctrl.m_tmpPath);
    // The path is copied out because the member is gone once the control is destroyed.
    copy = ctrl.m_tmpPath;
    ASSERT_TRUE(fs::exists(copy));
  }
  EXPECT_FALSE(fs::exists(copy));
}

TEST(DeleteFilesByPattern, MatchesWithoutCaseAndLeavesFoldersAndOtherFiles) {
  ctl::PrivateHome home;
  const std::string dir = home.root + "/work";
  fs::create_directories(dir);
  EXPECT_FALSE(DeleteFilesByPattern(dir + "/", "vmo*.tmp")) << "an empty folder matches nothing";
  // The folder's name fits the pattern, so only its being a folder can save it. It is made after
  // the first call, which needs an empty directory.
  fs::create_directories(dir + "/vmo-dir.tmp");
  // vmo3.tmpx shows that the pattern has to cover the whole name, keep.tmp that the prefix counts
  // too.
  for (const char* n : {"vmo1.tmp", "VMO2.TMP", "vmo3.tmpx", "keep.tmp"}) std::ofstream(dir + "/" + n) << "x";
  EXPECT_TRUE(DeleteFilesByPattern(dir + "/", "vmo*.tmp"));
  EXPECT_FALSE(fs::exists(dir + "/vmo1.tmp"));
  EXPECT_FALSE(fs::exists(dir + "/VMO2.TMP"));
  EXPECT_TRUE(fs::exists(dir + "/vmo3.tmpx"));
  EXPECT_TRUE(fs::exists(dir + "/keep.tmp"));
  EXPECT_TRUE(fs::is_directory(dir + "/vmo-dir.tmp"));
}

TEST(FindFilesRecursive, EntersOnlyFoldersWhoseNamesCarryTheSuffix) {
  ctl::PrivateHome home;
  const std::string x = home.root + "/x";
  fs::create_directories(x + "/sub");
  fs::create_directories(x + "/more.pdf");
  for (const char* n : {"a.pdf", "B.PDF", "c.txt", "sub/b.pdf", "more.pdf/d.pdf"}) std::ofstream(x + "/" + n) << "x";
  // An entry already in the list has to survive: results are appended.
  std::vector<std::string> list{"earlier"};
  FindFilesRecursive(x, list, ".pdf");
  // The order is part of the check: B.PDF precedes a.pdf because upper-case letters sort before
  // lower-case ones by byte value. The folder more.pdf is entered but not listed itself, and
  // sub/b.pdf is missed because "sub" lacks the suffix.
  EXPECT_EQ(list, (std::vector<std::string>{"earlier", x + "/B.PDF", x + "/a.pdf", x + "/more.pdf/d.pdf"}));
}

TEST(GetFileVersionText, ReadsTheBlockAndRewritesSeparators) {
  ctl::PrivateHome home;
  struct Case {
    std::string block;
    std::string expected;
  };
  // Builds the magic, a zero byte, each entry with its own closing zero, and one more zero that
  // ends the list.
  const auto block = [](std::initializer_list<std::string> entries) {
    std::string b = VEMO_VERSION_MAGIC;
    b += '\0';
    for (const std::string& e : entries) b += e + '\0';
    return b + '\0';
  };
  const std::vector<Case> cases = {
      {block({"\\StringFileInfo\\080404b0\\FileVersion=4, 4, 3, 1"}), "4.04.03.01"},
      {block({"\\StringFileInfo\\080404b0\\ProductName=x", "\\StringFileInfo\\080403a8\\FileVersion=1,2,3,4"}),
       "1.2.3.4"},
      {block({"\\StringFileInfo\\080404b0\\ProductName=x"}), ""},
      {std::string("no block here"), ""},
  };
  const std::string later = block({"\\StringFileInfo\\080404b0\\FileVersion=9,9,9,9"});
  // The file is read in blocks up to the version block: a block near the start, one whose magic
  // or entries straddle the reads, one far into the file; a second magic later is not looked at.
  for (const size_t before : {size_t{1000}, size_t{65536 - 7}, size_t{65536 - 30}, size_t{3 * 65536 + 11}}) {
    for (const Case& c : cases) {
      const std::string path = home.root + "/module.so";
      std::ofstream(path, std::ios::binary) << std::string(before, '\x7f') << c.block << std::string(100, '\0')
                                            << (c.block.starts_with(VEMO_VERSION_MAGIC) ? later : "");
      EXPECT_EQ(GetFileVersionText(path), c.expected) << before << " " << c.block;
    }
  }
  EXPECT_EQ(GetFileVersionText(home.root + "/missing.so"), "");
}
