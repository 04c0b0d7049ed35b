/*
 * Exercises the vw profile functions on small ini files in a scratch folder, mostly by writing a
 * value, reading it back and then comparing the whole file text. The text comparison shows what
 * reading a value cannot: where a new line lands, and that foreign lines, comments and line ends
 * survive. The rule behind the refusals is that a write which would not read back as the same key
 * must fail and leave the file alone.
 */
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "temp_env.h"
#include "win32/win32.h"

namespace {

// Binary mode keeps carriage returns, which the line end checks depend on. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next call reads it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Ini, WriteThenReadCreatesFileAndSections) {
  ScratchDir dir;
  std::string ini = dir / "settings.ini";
  // The file does not exist yet; reading gives the default and is not an error.
  EXPECT_EQ(vw::GetPrivateProfileString("Main", "Server", "none", ini), "none");
  ASSERT_TRUE(vw::WritePrivateProfileString("Main", "Server", std::string("127.0.0.1"), ini));
  ASSERT_TRUE(vw::WritePrivateProfileString("Main", "Port", std::string("8080"), ini));
  ASSERT_TRUE(vw::WritePrivateProfileString("Other", "Name", std::string("中文"), ini));
  // Section and key are matched without regard to case. The existing line is replaced in its place
  // and takes the new spelling of the key, while the section header keeps the old one.
  ASSERT_TRUE(vw::WritePrivateProfileString("main", "SERVER", std::string("10.0.0.1"), ini));
  EXPECT_EQ(ReadFile(ini), "[Main]\nSERVER=10.0.0.1\nPort=8080\n[Other]\nName=中文\n");
  EXPECT_EQ(vw::GetPrivateProfileString("MAIN", "server", "", ini), "10.0.0.1");
  EXPECT_EQ(vw::GetPrivateProfileInt("Main", "port", -1, ini), 8080);
  EXPECT_EQ(vw::GetPrivateProfileString("Other", "Name", "", ini), "中文");

  // No value means delete the key, and deleting a key that is not there also counts as success.
  ASSERT_TRUE(vw::WritePrivateProfileString("Main", "Port", std::nullopt, ini));
  EXPECT_TRUE(vw::WritePrivateProfileString("Main", "Missing", std::nullopt, ini));
  EXPECT_EQ(vw::GetPrivateProfileInt("Main", "Port", -1, ini), -1);
  EXPECT_EQ(ReadFile(ini), "[Main]\nSERVER=10.0.0.1\n[Other]\nName=中文\n");
  // Line breaks in a value would forge new keys.
  EXPECT_FALSE(vw::WritePrivateProfileString("Main", "Evil", std::string("x\n[Admin]\nk=v"), ini));
}

// A key that could not read back is refused and the file stays as it was: ";" and "#"
// start comments, "[" a section header (a forged one would capture the keys after it),
// "=" would end the key early.
TEST(Ini, KeysThatCannotReadBackAreRefused) {
  ScratchDir dir;
  std::string ini = dir / "settings.ini";
  ASSERT_TRUE(vw::WritePrivateProfileString("Main", "Server", std::string("127.0.0.1"), ini));
  const std::string before = ReadFile(ini);
  // Two of these have blanks in front. Blanks before a key are skipped on reading, so the
  // character after them decides.
  for (const char* key : {";Server", "#Server", "[Admin]", "  [Admin", "\t;x", "a=b", "="}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(vw::WritePrivateProfileString("Main", key, std::string("v"), ini));
  }
  // The explicit length keeps the zero byte in the string; without it the key would be a plain
  // "a".
  EXPECT_FALSE(vw::WritePrivateProfileString("Main", std::string("a\0b", 3), std::string("v"), ini));
  EXPECT_FALSE(vw::WritePrivateProfileString(std::string("M\0x", 3), "k", std::string("v"), ini));
  EXPECT_EQ(ReadFile(ini), before);
  // The same characters elsewhere in a key, or in a value, read back as written.
  ASSERT_TRUE(vw::WritePrivateProfileString("Main", "a;b#c[d]", std::string("=;#[x]"), ini));
  // The line is split at its first "=", so the one that begins the value belongs to the value.
  EXPECT_EQ(vw::GetPrivateProfileString("Main", "a;b#c[d]", "", ini), "=;#[x]");
  EXPECT_EQ(vw::GetPrivateProfileString("Main", "Server", "", ini), "127.0.0.1");
}

TEST(Ini, KeepsForeignLinesCommentsAndLineEnds) {
  ScratchDir dir;
  std::string ini = dir / "app.ini";
  WriteFile(ini,
            "; settings\r\n[Seal]\r\n  Mode = 2 \r\nName=\"  quoted  \"\r\nq='x'\r\n\r\n[Log]\r\nLevel=8\r\n");
  // Blanks around key and value are dropped on reading.
  EXPECT_EQ(vw::GetPrivateProfileString("seal", "mode", "", ini), "2");
  // One pair of quotes is taken off, and the blanks inside it are kept; this is how a value can
  // hold outer blanks.
  EXPECT_EQ(vw::GetPrivateProfileString("Seal", "Name", "", ini), "  quoted  ");
  EXPECT_EQ(vw::GetPrivateProfileString("Seal", "q", "", ini), "x");
  EXPECT_EQ(vw::GetPrivateProfileString("Log", "Mode", "d", ini), "d");  // keys belong to their section

  // The new key goes after the last key of its section, before the blank line that sets off [Log],
  // and takes the file's CR LF line end.
  ASSERT_TRUE(vw::WritePrivateProfileString("Seal", "Added", std::string("yes"), ini));
  ASSERT_TRUE(vw::WritePrivateProfileString("Log", "Level", std::string("3"), ini));
  // Lines that were not written to come back byte for byte, with the odd spacing of Mode and the
  // quotes still there.
  EXPECT_EQ(ReadFile(ini),
            "; settings\r\n[Seal]\r\n  Mode = 2 \r\nName=\"  quoted  \"\r\nq='x'\r\nAdded=yes\r\n\r\n[Log]\r\n"
            "Level=3\r\n");
}

TEST(Ini, WritingThroughALinkKeepsTheLink) {
  ScratchDir dir;
  WriteFile(dir / "real.ini", "[A]\nk=1\n");
  ASSERT_EQ(symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
  ASSERT_TRUE(vw::WritePrivateProfileString("A", "k", std::string("2"), dir / "link.ini"));
  EXPECT_EQ(ReadFile(dir / "real.ini"), "[A]\nk=2\n");
  char target[4096] = {};
  // readlink fails on a regular file, so this would catch a write that replaced the link with a
  // new file.
  EXPECT_GT(readlink((dir / "link.ini").c_str(), target, sizeof target - 1), 0);
}

TEST(Ini, IntegerValues) {
  ScratchDir dir;
  std::string ini = dir / "n.ini";
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"12", 12}, {"-7", -7}, {"  42abc", 42}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX}};
  // The default of 5 is none of the expected values, so the zeros for "abc" and "" come from the
  // text: a key that is present never yields the default. Reading stops at the first character
  // that is not a digit, and a number too large is held at INT_MAX.
  for (const Case& c : cases) {
    ASSERT_TRUE(vw::WritePrivateProfileString("S", "k", std::string(c.text), ini));
    EXPECT_EQ(vw::GetPrivateProfileInt("S", "k", 5, ini), c.expected) << c.text;
  }
  // The default is left for a missing key and a missing file.
  EXPECT_EQ(vw::GetPrivateProfileInt("S", "absent", 5, ini), 5);
  EXPECT_EQ(vw::GetPrivateProfileInt("S", "k", 5, dir / "no-such.ini"), 5);
}

}  // namespace
