// The method table against the rows of the interface's description (fixtures/method_rows.md,
// the table as the interface gives it); the frame's reading of text parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "Base64.h"
#include "methods/DispatchTable.h"
#include "methods/MethodFrame.h"

using namespace tessarin;

namespace {

// Types stay as the words written in the description; TypeText turns the table's enum into the
// same words for comparison.
struct DescribedRow {
  int dispid;
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;  // type, name
  std::string result;
  std::string help;
};

// Strips spaces only, not tabs or carriage returns. "  a b " gives a=2 and b=4, hence three
// characters, "a b". A blank cell has no first character and becomes an empty string before the
// positions are used.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The numbered rows of the method table; the head and its rule are skipped.
std::vector<DescribedRow> ReadDescribedRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<DescribedRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    // A row's leading bar yields an empty cells[0], so the DISPID is in cells[1]. A closing bar at
    // the very end of the line adds no cell.
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(Trim(cell));
    // The order matters: the size test guards cells[1], and the empty test guards its first
    // character. The cast is needed because isdigit is undefined for negative char values.
    if (cells.size() < 7 || cells[1].empty() || !std::isdigit(static_cast<unsigned char>(cells[1][0]))) continue;
    DescribedRow r;
    r.dispid = std::stoi(cells[1]);
    // Drops one character at each end, the quoting around the name: a quoted Pdf_PageOn has 12
    // characters and keeps the 10 from index 1.
    r.name = cells[2].substr(1, cells[2].size() - 2);
    if (cells[3] != "—") {
      // Collects the type and name pairs from left to right and skips the text between them. A
      // parameter of another type would not be collected and would show up as a wrong count.
      std::regex param(R"((long|float|string) `(\w+)`)");
      for (auto it = std::sregex_iterator(cells[3].begin(), cells[3].end(), param); it != std::sregex_iterator(); ++it)
        r.params.emplace_back((*it)[1], (*it)[2]);
    }
    r.result = cells[4];
    r.help = cells[5].substr(1, cells[5].size() - 2);
    rows.push_back(r);
  }
  return rows;
}

const char* TypeText(ArgType t) {
  switch (t) {
    case ArgType::Long: return "long";
    case ArgType::Float: return "float";
    case ArgType::String: return "string";
    case ArgType::None: return "none";
  }
  // Reached only by a value outside the enum; it equals none of the type words, so the comparison
  // fails instead of passing unnoticed.
  return "?";
}

}  // namespace

TEST(MethodTable, MatchesTheInterfaceDescriptionRowForRow) {
  const std::string described = std::string(VEMO_SOURCE_DIR) + "/tests/control/fixtures/method_rows.md";
  // An unreadable file would give zero rows, just like a changed table format, so opening it is
  // checked separately.
  ASSERT_TRUE(std::ifstream(described)) << described;
  const std::vector<DescribedRow> rows = ReadDescribedRows(described);
  ASSERT_EQ(rows.size(), 98u);
  // Both sizes are asserted because the loop uses one index for rows and kMethods.
  ASSERT_EQ(kMethodCount, 98u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DescribedRow& s = rows[i];
    const MethodDesc& m = kMethods[i];
    EXPECT_EQ(m.dispid, s.dispid) << s.name;
    EXPECT_EQ(m.dispid, static_cast<int>(i) + 1) << "one row a DISPID, in order";
    EXPECT_EQ(m.name, s.name);
    EXPECT_EQ(TypeText(m.result), s.result) << s.name;
    EXPECT_EQ(m.help, s.help) << s.name;
    // Stops the test on a mismatch, since the loop below indexes s.params up to m.paramCount.
    ASSERT_EQ(m.paramCount, s.params.size()) << s.name;
    for (std::size_t k = 0; k < m.paramCount; ++k) {
      EXPECT_EQ(TypeText(m.params[k].type), s.params[k].first) << s.name << " " << k;
      EXPECT_EQ(m.params[k].name, s.params[k].second) << s.name << " " << k;
    }
  }
}

TEST(MethodTable, NamesResolveWithoutCase) {
  std::set<std::string> folded;
  for (const MethodDesc& m : kMethods) {
    std::string lower = m.name, upper = m.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Lookup ignores case, so two names with the same folded form could not both be reached.
    EXPECT_TRUE(folded.insert(lower).second) << "two methods differ only in case: " << m.name;
    ASSERT_NE(FindMethod(lower.c_str()), nullptr) << lower;
    EXPECT_EQ(FindMethod(lower.c_str())->dispid, m.dispid);
    EXPECT_EQ(FindMethod(upper.c_str())->dispid, m.dispid);
  }
  EXPECT_EQ(FindMethod("Pdf_NoSuchMethod"), nullptr);
  EXPECT_EQ(FindMethod("pdf_setstamppicandcert")->dispid, 78);
  EXPECT_EQ(FindMethod("PDF_GENERATEORIGINALSIGNPDF")->dispid, 79);
}

TEST(MethodFrame, Base64TextParametersReachTheBodyInTheSystemCodePage) {
  struct Case {
    const char* what;
    std::string base64;
    std::string expected;
  };
  // Line breaks and missing padding are accepted; the other irregular inputs here must give an
  // empty string, not a decoded prefix. The unpadded case has 14 characters: three groups of four
  // give nine bytes and the last two give one, the ten of "/tmp/a.pdf". With 13 characters the
  // last one carries only six bits, too few for a byte.
  const std::vector<Case> cases = {
      {"UTF-8 Chinese path", base64_encode(std::string("/tmp/中文.pdf")), "/tmp/中文.pdf"},
      {"GB18030 Chinese path", base64_encode(std::string("/tmp/\xD6\xD0\xCE\xC4.pdf")), "/tmp/中文.pdf"},
      {"plain ASCII", base64_encode(std::string("keyword")), "keyword"},
      {"line breaks inside", "L3Rt\r\ncC9h\r\nLnBkZg==", "/tmp/a.pdf"},
      {"no Base64 at all", "***", ""},
      // A stray character would end the decoding early and name a shorter, other path.
      {"stray character inside", "L3RtcC9h*LnBkZg==", ""},
      {"blank inside", "L3RtcC9h LnBkZg==", ""},
      {"letters after the padding", "L3RtcC9hLnBkZg==L3Rt", ""},
      {"three padding characters", "L3RtcC9hLnBk===", ""},
      {"a lone last character", "L3RtcC9hLnBkZ", ""},
      {"unpadded last group", "L3RtcC9hLnBkZg", "/tmp/a.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64Text(c.base64), c.expected) << c.what;
}

TEST(MethodFrame, FileDataIsDecodedOnly) {
  // The explicit length carries the data past the zero byte; 16 covers the 15 written bytes and
  // the literal's terminator. The high bytes are not valid UTF-8, so a code page conversion would
  // change them and break the equality.
  const std::string bytes("%PDF-1.7\n\xD6\xD0\x00\xFF\xE4\xB8", 16);
  const Bytes decoded = DecodeBase64Data(base64_encode(bytes));
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
}

TEST(MethodFrame, BstrsCrossAsNarrowSystemText) {
  EXPECT_EQ(BstrToAnsi(u"签章 ok"), "签章 ok");
  EXPECT_EQ(AnsiToBstr("签章 ok"), u"签章 ok");
  EXPECT_EQ(AnsiToBstr("\xD6\xD0"), u"中") << "legacy bytes are read as GB18030";
}
