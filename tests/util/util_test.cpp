/*
 * Checks the kernel's helper routines from outside: folder lookup, text conversion between UTF-16,
 * UTF-8 and GB18030, base64 and hex, field names, the DPI figure and file copying. Tables of
 * inputs and expected results do most of the work, and openssl, perl and cmp, run through a shell,
 * act as independent judges for larger data. Routines that write trace lines are tested under a
 * fixture that sends the log to a scratch folder, and several tests read that log back as part of
 * the result. The log path, log level, screen DPI and environment are state of the whole process,
 * so a test sets what it depends on.
 */
#include "Util/vemo_util.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_set>

#include "Util/vemo_log.h"
#include "temp_env.h"
#include "win32/win32.h"

namespace {

// Adds the values one at a time, so a zero byte stays in the string, where a plain literal would
// end at it. Values above 0x7F are cast down to one char each.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Binary mode and a whole-buffer copy keep the content byte for byte. A file that cannot be opened
// reads as an empty string, so callers look for text they expect.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The exit status is dropped and standard error is not captured. A missing or failing tool
  // therefore shows only as missing output, which is why callers check the output's size or text.
  pclose(p);
  return out;
}

// Keeps the trace lines of the routines out of the test output.
class KernelUtil : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override {
    vemo_log_set_path(dir / "Kalvo.log");
    vemo_log_set_level(VEMO_LOG_TRACE);
  }
  // Runs before the members are destroyed, so the log no longer points into `dir` when the scratch
  // folder object goes.
  void TearDown() override { vemo_log_set_path(""); }
};

TEST(UtilFolders, AppDataAndLogFolders) {
  ScratchDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  EXPECT_EQ(vemo_get_appdata_dir(), dir / "data/Vemo/");
  EXPECT_EQ(vemo_get_log_dir(), dir / "data/Vemo/VArovAze/");
  // The second argument takes the place of the last folder name, VArovAze. The two calls after
  // this one show that a base folder works with or without its closing slash.
  EXPECT_EQ(vemo_get_log_dir("", "log"), dir / "data/Vemo/log/");
  EXPECT_EQ(vemo_get_log_dir(dir / "cache/"), dir / "cache/VArovAze/");
  EXPECT_EQ(vemo_get_log_dir(dir / "cache2"), dir / "cache2/VArovAze/");
  struct stat st {};
  // The returned text is not enough: the call must also have made the folder.
  ASSERT_EQ(stat((dir / "cache2/VArovAze").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // A regular file stands where a folder is needed. Creating a folder below it fails for root too,
  // which a test based on permissions would not.
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(vemo_get_log_dir(dir / "file"), "");  // cannot be made
  ScopedEnv broken("XDG_DATA_HOME", dir / "file");
  EXPECT_EQ(vemo_get_appdata_dir(), "");
  EXPECT_EQ(vemo_get_log_dir(), "");
}

TEST(KernelText, WideAndNarrowWithoutTouchingTheLocale) {
  // Under the "C" locale a conversion that leaned on the C library's locale could not handle the
  // Chinese rows. The last line of the test queries the locale again, to catch a routine that
  // switched it and did not switch back.
  std::setlocale(LC_ALL, "C");
  struct Case {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"", ""},
      {u"C:/docs/contract.pdf", "C:/docs/contract.pdf"},
      {u"\u5408\u540C\u7B7E\u7AE0.pdf", "\u5408\u540C\u7B7E\u7AE0.pdf"},
      {std::u16string{0xD83D, 0xDE00}, "\U0001F600"},
  };
  // Each row is checked in both directions, so only text that survives the round trip belongs in
  // the table. Lossy input goes in the single checks below.
  for (const Case& c : cases) {
    EXPECT_EQ(vemo_ws2s(c.wide), c.narrow);
    EXPECT_EQ(vemo_s2ws(c.narrow), c.wide);
  }
  // Legacy narrow text is read as GB18030; bytes that are neither become U+FFFD.
  EXPECT_EQ(vemo_s2ws(Bytes({0xD6, 0xD0, 0xCE, 0xC4, 'a'})), u"\u4E2D\u6587a");
  EXPECT_EQ(vemo_s2ws(Bytes({0xD6, 0xD0, 0xFF})), u"\u4E2D\uFFFD");
  EXPECT_EQ(vemo_ws2s(std::u16string{'a', 0xDC00}), "a\uFFFD");
  EXPECT_EQ(vemo_ws2s(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(vemo_s2ws(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(vemo_s2ws("\u7AE0"), u"\u7AE0");
  EXPECT_EQ(vemo_ws2s(u"\u7AE0"), "\u7AE0");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

TEST(KernelText, Utf8ToAnsi) {
  EXPECT_EQ(vemo_utf8_to_ansi(""), "");
  EXPECT_EQ(vemo_utf8_to_ansi("abc \u4E2D"), "abc \u4E2D");
  EXPECT_EQ(vemo_utf8_to_ansi(Bytes({'a', 0xC0, 0x80})), "a\uFFFD\uFFFD");
}

TEST(KernelText, Utf16WithByteOrderMark) {
  // A first unit of 0xFFFE means that the units have their bytes swapped: 0x4100 is read as
  // 0x0041, "A", and 0x3DD8 0x00DE as the pair 0xD83D 0xDE00. That pair gives 0x10000 + (0x3D <<
  // 10) + 0x200 = 0x1F600. The mark itself never appears in the output.
  struct Case {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"\uFEFF", ""},
      {u"AB", ""},  // no mark: nothing
      {u"\uFEFFA\u00E9\u4E2D", "A\u00E9\u4E2D"},
      {std::u16string{0xFFFE, 0x4100, 0xE900, 0x2D4E}, "A\u00E9\u4E2D"},
      {std::u16string{0xFEFF, 0xD83D, 0xDE00, 'x'}, "\U0001F600x"},
      {std::u16string{0xFFFE, 0x3DD8, 0x00DE}, "\U0001F600"},
      {std::u16string{0xFEFF, 0xDBFF, 0xDFFF}, "\U0010FFFF"},
      // Unpaired surrogates become U+FFFD and take no neighbour with them.
      {std::u16string{0xFEFF, 'a', 0xD800}, "a\uFFFD"},
      {std::u16string{0xFEFF, 0xD800, 'b'}, "\uFFFDb"},
      {std::u16string{0xFEFF, 0xDC00, 'c'}, "\uFFFDc"},
  };
  for (const Case& c : cases) {
    std::string out = vemo_utf16_to_utf8(c.units);
    EXPECT_EQ(out, c.utf8);
    EXPECT_TRUE(vw::IsValidUtf8(out));
  }
}

TEST(KernelText, PdfTextStrings) {
  struct Case {
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {Bytes({0xFE, 0xFF, 0x00, 0x41}), u"A"},
      {Bytes({0xFF, 0xFE, 0x41, 0x00}), u"A"},
      {"ABC", u"ABC"},
      {Bytes({0xFE}), u"\uFFFD"},  // one byte: the legacy reading of it
      {Bytes({0xFE, 0xFF, 0x4E, 0x2D, 0x65, 0x87}), u"\u4E2D\u6587"},
      {Bytes({0xFF, 0xFE, 0x2D, 0x4E, 0x87, 0x65}), u"\u4E2D\u6587"},
      {Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), std::u16string{0xD83D, 0xDE00}},
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), u"A"},  // an odd last byte is no unit
      {Bytes({0xFE, 0xFF}), u""},
      {Bytes({0xD5, 0xC5, 0xC8, 0xFD}), u"\u5F20\u4E09"},  // legacy GB bytes of a signer name
      {"\u5F20\u4E09", u"\u5F20\u4E09"},                   // UTF-8 bytes of the same
      {Bytes({'A', 0x00, 'B'}), u"A"},                     // unmarked text stops at a zero byte
      {"", u""},
  };
  // The length is passed along with the pointer, so zero bytes inside marked text count as data:
  // 00 41 after FE FF is one unit, "A".
  for (const Case& c : cases)
    EXPECT_EQ(vemo_pdf_text_to_wide(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.wide)
        << c.bytes.size();
  EXPECT_EQ(vemo_pdf_text_to_wide(nullptr, 4), u"");
}

TEST_F(KernelUtil, WideIntoCallerBuffer) {
  char buf[64];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(w2c(buf, u"seal-\u7AE0", sizeof buf), buf);
  EXPECT_STREQ(buf, "seal-\u7AE0");
  // Too small: cut before the character that does not fit whole, always terminated.
  struct Case {
    size_t size;
    const char* expected;
  } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a"}, {5, "a\u4E2D"}, {7, "a\u4E2D"}, {8, "a\u4E2D\u6587"}};
  // The text takes 1 + 3 + 3 bytes and a terminator. Size 4 has room for "a" and the terminator
  // but not for three more bytes, so the result is "a"; size 5 fits the first Chinese character,
  // and size 8 fits everything. The "z" filling makes a missing terminator or a write at buf[size]
  // visible.
  for (const Case& c : cases) {
    std::memset(buf, 'z', sizeof buf);
    w2c(buf, u"a\u4E2D\u6587", c.size);
    EXPECT_STREQ(buf, c.expected) << c.size;
    EXPECT_EQ(buf[c.size], 'z') << "wrote past the buffer at size " << c.size;
  }
  w2c(buf, nullptr, sizeof buf);
  EXPECT_STREQ(buf, "");
  EXPECT_NE(ReadFile(dir / "Kalvo.log").find("[w2c start]"), std::string::npos);
}

TEST(KernelBase64, VectorsAndOpenssl) {
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& v : vectors) EXPECT_EQ(vemo_base64_encode(v[0]), v[1]);

  ScratchDir dir;
  std::mt19937 rng(7);
  // The lengths leave remainders 1, 2, 0, 1 and 2 when divided by 3, so both kinds of padding and
  // none are covered. The fixed seed gives the same bytes on every run.
  for (size_t len : {1u, 2u, 3u, 1000u, 4097u}) {
    std::string data(len, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::ofstream(dir / "in", std::ios::binary) << data;
    // With -A openssl writes a single line without a newline at its end, so the output can be
    // compared as it is.
    std::string expected = Shell("openssl base64 -A -in '" + (dir / "in") + "'");
    ASSERT_FALSE(expected.empty()) << "openssl is needed";
    EXPECT_EQ(vemo_base64_encode(data), expected) << len;
    // Every started group of three bytes takes four characters: 4097 bytes give 4099 / 3 = 1366
    // groups, or 5464 characters.
    EXPECT_EQ(vemo_base64_encode(data).size(), (len + 2) / 3 * 4);
  }
}

TEST_F(KernelUtil, HexStringToByte) {
  // The odd rows fit a byte made as (high << 4) | low and cut to eight bits. For "zz" that is
  // 0x230 | 0x23 = 0x233, which leaves 0x33; for "G0" it is 0x100, which leaves 0x00. The "\xE4"
  // literal is split from "1" because a hex escape would otherwise take the digit in as well.
  struct Case {
    const char* hex;
    std::string bytes;
  } cases[] = {
      {"0aFf1", Bytes({0x0A, 0xFF})},  // an odd last digit is ignored
      {"", ""},
      {"7", ""},
      {"00112233445566778899AABBCCDDEEFF", Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                                  0xBB, 0xCC, 0xDD, 0xEE, 0xFF})},
      {"aBcD", Bytes({0xAB, 0xCD})},
      // Nothing is validated; other characters still give a value.
      {" 1", Bytes({0x01})},   // below "0": its low four bits
      {"G0", Bytes({0x00})},   // "G" counts as 16
      {"zz", Bytes({0x33})},   // "z" counts as 35
      {"\xE4" "1", Bytes({0x41})},  // a byte above 0x7F: its low four bits
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a call that leaves the length unset is noticed, also
    // where the result is empty.
    size_t len = 99;
    unsigned char* out = HexStringToByte(c.hex, &len);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), c.bytes) << c.hex;
    // The caller owns the buffer and releases it with free. Even an empty result is a real
    // pointer; only null input gives null.
    std::free(out);
  }
  size_t len = 99;
  EXPECT_EQ(HexStringToByte(nullptr, &len), nullptr);
  EXPECT_EQ(len, 0u);

  // A long signature text, checked against perl's reading of the same digits.
  std::mt19937 rng(11);
  std::string hex;
  // The 22 characters are the ten digits and both cases of a to f. The 8192 digits make 4096
  // bytes, and the file gets no newline that perl would take for another digit.
  for (int i = 0; i < 8192; ++i) hex += "0123456789abcdefABCDEF"[rng() % 22];
  std::ofstream(dir / "hex") << hex;
  std::string expected = Shell("perl -ne 'print pack(\"H*\", $_)' '" + (dir / "hex") + "'");
  ASSERT_EQ(expected.size(), 4096u) << "perl is needed";
  unsigned char* out = HexStringToByte(hex.c_str(), &len);
  ASSERT_EQ(len, 4096u);
  EXPECT_EQ(std::memcmp(out, expected.data(), len), 0);
  std::free(out);
}

TEST_F(KernelUtil, FieldNamesNeverRepeat) {
  vemo_log_set_level(VEMO_LOG_ERROR);  // 200,000 trace lines are not the point here
  std::unordered_set<std::string> names;
  names.reserve(100000);
  bool high_digits_used = false;
  for (int i = 0; i < 100000; ++i) {
    char name[40];
    // With the buffer filled with "z", a length of exactly 32 proves that the routine wrote the
    // terminator itself.
    std::memset(name, 'z', sizeof name);
    vemo_cal_fieldname(name);
    ASSERT_EQ(std::strlen(name), 32u);
    ASSERT_EQ(std::strspn(name, "0123456789abcdef"), 32u) << name;
    // Looks at the first 24 digits: at least one name must have something other than zeros there,
    // so a bare count in the last eight digits would not pass.
    high_digits_used = high_digits_used || std::string(name, 24) != std::string(24, '0');
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 100000u);
  EXPECT_TRUE(high_digits_used);

  // Two processes started in the same millisecond do not share names either.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child starts with a copy of the state the calls above left in this process, so a counter
  // held only in memory would give both sides the same name.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char name[33];
    vemo_cal_fieldname(name);
    ssize_t w = write(fds[1], name, 32);
    // Leaves without running the test framework's or the C library's exit work a second time in
    // the child.
    _exit(w == 32 ? 0 : 1);
  }
  char mine[33];
  vemo_cal_fieldname(mine);
  // Only the 32 digits come through the pipe; the zero filling supplies the terminator for the
  // comparison.
  char theirs[33] = {};
  ASSERT_EQ(read(fds[0], theirs, 32), 32);
  waitpid(child, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_STRNE(mine, theirs);
}

TEST_F(KernelUtil, FieldNameIsTraced) {
  char name[33];
  vemo_cal_fieldname(name);
  std::string log = ReadFile(dir / "Kalvo.log");
  EXPECT_NE(log.find("[vemo_cal_fieldname start]"), std::string::npos);
  EXPECT_NE(log.find("[vemo_cal_fieldname end][Time consume "), std::string::npos);
}

TEST_F(KernelUtil, SystemDpiKeepsTheKernelFormula) {
  struct Case {
    int x, y, expected;
  } cases[] = {{96, 96, 92}, {120, 120, 115}, {144, 144, 138}, {192, 192, 184}, {96, 120, 103}, {1, 1, 0}};
  // The table fits the mean of x and y times 0.96, cut to a whole number: 96 gives 92.16 and so
  // 92, 96 by 120 gives 103.68 and so 103, and 1 by 1 gives 0.
  for (const Case& c : cases) {
    vw::SetScreenDpi(c.x, c.y);
    EXPECT_EQ(get_system_dpi(), c.expected) << c.x << "," << c.y;
  }
  // Replaces the 1 by 1 left by the last row; the result is then the same 92 that 96 by 96 gives.
  vw::SetScreenDpi(0, 0);
  ScopedEnv none("VEMO_DPI", "");
  EXPECT_EQ(get_system_dpi(), 92);
}

TEST_F(KernelUtil, CopyFileReplacesReadOnlyDestinations) {
  // The odd 17 bytes keep the size from being a multiple of a usual block size, so a copy made in
  // blocks has a short last piece.
  std::string data(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 rng(3);
  for (char& c : data) c = static_cast<char>(rng());
  const std::string src = dir / "in.pdf", dst = dir / "out.pdf";
  std::ofstream(src, std::ios::binary) << data;
  std::ofstream(dst) << "old";
  // The modes are set only after both files are written, since a read-only file could not be
  // opened for writing by an ordinary user.
  ASSERT_EQ(chmod(dst.c_str(), 0444), 0);
  ASSERT_EQ(chmod(src.c_str(), 0444), 0);

  EXPECT_EQ(vemo_copyfile(src.c_str(), dst.c_str()), 0);
  EXPECT_EQ(Shell("cmp '" + src + "' '" + dst + "' && echo same"), "same\n");
  struct stat st {};
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // a replaced file keeps its mode
  ASSERT_EQ(stat(src.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // the caller's file is left as it was

  std::string log = ReadFile(dir / "Kalvo.log");
  EXPECT_NE(log.find("[vemo_copyfile start]"), std::string::npos);
  // These lines are matched as they stand: the source path follows wsFileOut and the destination
  // path follows sFileInName.
  EXPECT_NE(log.find("[PDF_Client_RewritePDF]: wsFileOut is " + src + "\n"), std::string::npos);
  EXPECT_NE(log.find("[PDF_Client_RewritePDF]: sFileInName is " + dst + "\n"), std::string::npos);
  EXPECT_NE(log.find("[vemo_copyfile end][Time consume "), std::string::npos);
}

TEST_F(KernelUtil, CopyFileFailuresLeaveNothingBehind) {
  const std::string dst = dir / "keep.pdf";
  std::ofstream(dst) << "keep";
  // The rows fail at different points: no source, a folder as source, and no folder to hold the
  // destination. Each must return 1 and log the errno value of its cause.
  struct Case {
    std::string source, destination;
    int error;
  } cases[] = {
      {dir / "missing.pdf", dst, ENOENT},
      {dir.path(), dst, EISDIR},
      {dst, dir / "no/such/folder/x.pdf", ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vemo_copyfile(c.source.c_str(), c.destination.c_str()), 1);
    char expected[128];
    std::snprintf(expected, sizeof expected, "[vemo_copyfile]:CopyFile  failed,error:%d\n", c.error);
    std::string log = ReadFile(dir / "Kalvo.log");
    EXPECT_NE(log.find(std::string("[error ]")), std::string::npos);
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(vemo_copyfile(nullptr, dst.c_str()), 1);
  EXPECT_EQ(ReadFile(dst), "keep");
  // ls -A lists hidden names too, so a temporary file left by a failed copy would show up here, as
  // would a folder made for the third row.
  EXPECT_EQ(Shell("ls -A '" + dir.path() + "'"), "Kalvo.log\nkeep.pdf\n");
}

}  // namespace
