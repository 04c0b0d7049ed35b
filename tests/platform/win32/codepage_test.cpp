/*
 * Runs tables of encoded text through the vw conversions between UTF-8, UTF-16 and GB18030 and
 * compares the results exactly, in both directions where the text is well formed. Malformed input
 * is where the functions differ: the UTF-16 conversions put in replacement characters, the GB18030
 * ones refuse the whole text, and AnsiToUtf8 gives an empty string. Non-ASCII input is mostly
 * spelled out as bytes, so the expected values do not depend on the functions under test. The
 * tests share no state.
 */
#include <clocale>
#include <cstring>

#include "win32/win32.h"
#include <gtest/gtest.h>

namespace {

// Takes ints because values above 0x7F in a char list would be narrowing errors where char is
// signed.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(CodePage, Utf8AndUtf16BothWays) {
  // A worked pair: U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its
  // lower ten, 0x200, give 0xDE00. The byte order mark row shows that the mark is kept as a
  // character and not stripped.
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"A", u"A"},
      {Bytes({0xC3, 0xA9}), u"\u00E9"},
      {Bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), u"\u4E2D\u6587"},
      {Bytes({0xEF, 0xBB, 0xBF}), u"\uFEFF"},
      // Surrogate pairs: the first and last planes above the BMP.
      {Bytes({0xF0, 0x90, 0x80, 0x80}), std::u16string{0xD800, 0xDC00}},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), std::u16string{0xD83D, 0xDE00}},
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), std::u16string{0xDBFF, 0xDFFF}},
      {Bytes({0xF0, 0xA0, 0x80, 0x80, 'x'}), std::u16string{0xD840, 0xDC00, 'x'}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(vw::IsValidUtf8(c.utf8));
    EXPECT_EQ(vw::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(vw::Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(CodePage, InvalidUtf8BecomesReplacementCharacters) {
  // One U+FFFD for each maximal ill-formed part, as Unicode recommends.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {Bytes({0xC0, 0x80}), u"\uFFFD\uFFFD"},              // overlong NUL
      {Bytes({0xE0, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // overlong
      {Bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {Bytes({0xF5, 'a'}), u"\uFFFDa"},
      {Bytes({0xE4, 0xB8}), u"\uFFFD"},                    // cut short at the end
      {Bytes({0xE4, 0xB8, 'a'}), u"\uFFFDa"},              // cut short in the middle
      {Bytes({0x80, 0xBF}), u"\uFFFD\uFFFD"},              // stray continuation bytes
      {Bytes({0xD6, 0xD0, 0xCE, 0xC4}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // GB18030 bytes of a Chinese word
  };
  // How many replacements come out depends on how far the bytes could still have been valid. 0x80
  // can never follow 0xE0, so E0 80 80 counts as three separate errors, while E4 B8 is a proper
  // start of a longer sequence and counts as one.
  for (const Case& c : cases) {
    EXPECT_FALSE(vw::IsValidUtf8(c.in));
    EXPECT_EQ(vw::Utf8ToUtf16(c.in), c.out);
  }
}

TEST(CodePage, LoneSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = Bytes({0xEF, 0xBF, 0xBD});
  EXPECT_EQ(vw::Utf16ToUtf8(std::u16string{0xD800}), fffd);
  EXPECT_EQ(vw::Utf16ToUtf8(std::u16string{0xDC00, 'a'}), fffd + "a");
  // Only the surrogate is replaced; the letter after it must not be swallowed as its missing half.
  EXPECT_EQ(vw::Utf16ToUtf8(std::u16string{0xD800, 'a'}), fffd + "a");
  // The first 0xDBFF has no low half after it and is replaced. The second pairs with 0xDFFF and
  // gives U+10FFFF.
  EXPECT_EQ(vw::Utf16ToUtf8(std::u16string{0xDBFF, 0xDBFF, 0xDFFF}), fffd + Bytes({0xF4, 0x8F, 0xBF, 0xBF}));
}

TEST(CodePage, Gb18030BothWays) {
  // Byte values from the GB18030 code table: two-byte GBK area, four-byte BMP area,
  // four-byte supplementary area, and ASCII.
  struct Case {
    std::string utf8;
    std::string gb;
  } cases[] = {
      {"abc", "abc"},
      {"\u4E2D\u6587", Bytes({0xD6, 0xD0, 0xCE, 0xC4})},
      {"\u20AC", Bytes({0xA2, 0xE3})},
      {"\u3000", Bytes({0xA1, 0xA1})},
      {"\u0080", Bytes({0x81, 0x30, 0x81, 0x30})},
      {"\u00A5", Bytes({0x81, 0x30, 0x84, 0x36})},
      {"\uFFFF", Bytes({0x84, 0x31, 0xA4, 0x39})},
      {"\U00010000", Bytes({0x90, 0x30, 0x81, 0x30})},
      {"\U00020000", Bytes({0x95, 0x32, 0x82, 0x36})},
      {"\U0010FFFF", Bytes({0xE3, 0x32, 0x9A, 0x35})},
      {"\u7AE0 A", Bytes({0xD5, 0xC2, ' ', 'A'})},
  };
  // In the four-byte rows the last byte runs from 0x30 to 0x39, then the third goes up. So 84 36
  // lies 3 * 10 + 6 = 36 places after 81 30, although U+00A5 is 37 after U+0080: U+00A4 has a
  // two-byte code and is left out of the count.
  for (const Case& c : cases) {
    EXPECT_EQ(vw::Utf8ToGb18030(c.utf8), c.gb) << c.utf8;
    EXPECT_EQ(vw::Gb18030ToUtf8(c.gb), c.utf8) << c.utf8;
    EXPECT_EQ(vw::Gb18030Length(c.utf8), c.gb.size());
    // None of the non-ASCII GB18030 rows is valid UTF-8, so AnsiToUtf8 has to fall back to GB18030
    // for them.
    EXPECT_EQ(vw::AnsiToUtf8(c.gb), c.utf8);
  }
}

TEST(CodePage, InvalidInputIsRefused) {
  // Bytes that cannot start a character, sequences cut short after one, two and three bytes, and a
  // second byte outside the allowed range.
  const std::string bad_gb[] = {Bytes({0x80}), Bytes({0xFF}), Bytes({0x81}), Bytes({0x81, 0x30}),
                                Bytes({0x81, 0x30, 0x81}), Bytes({0xD6, 0x20}), Bytes({'a', 0xD6})};
  for (const std::string& s : bad_gb) {
    EXPECT_FALSE(vw::Gb18030ToUtf8(s)) << s.size();
    // AnsiToUtf8 returns valid UTF-8 unchanged, so the empty result is due only where the bytes
    // fit neither encoding.
    if (!vw::IsValidUtf8(s)) {
      EXPECT_EQ(vw::AnsiToUtf8(s), "");
    }
  }
  // An encoded surrogate and a cut-off sequence, which Utf8ToUtf16 would replace, make this
  // conversion fail instead.
  EXPECT_FALSE(vw::Utf8ToGb18030(Bytes({0xED, 0xA0, 0x80})));
  EXPECT_FALSE(vw::Utf8ToGb18030(Bytes({0xC3})));
  EXPECT_EQ(vw::Gb18030Length(Bytes({0xD6, 0xD0})), 2u);  // legacy bytes count as they are
}

TEST(CodePage, AnsiTextPrefersUtf8) {
  EXPECT_EQ(vw::AnsiToUtf8("plain"), "plain");
  EXPECT_EQ(vw::AnsiToUtf8("\u4E2D"), "\u4E2D");  // valid UTF-8 is taken as it is
  EXPECT_EQ(vw::AnsiToUtf8(Bytes({0xD6, 0xD0})), "\u4E2D");
  EXPECT_EQ(vw::AnsiToUtf8(""), "");
}

TEST(CodePage, LocaleIsNeverTouched) {
  // A null locale only asks for the current setting. The copy is needed because a later setlocale
  // call may overwrite the returned text.
  std::string before = std::setlocale(LC_ALL, nullptr);
  (void)vw::Utf8ToGb18030("\u4E2D");
  (void)vw::Gb18030ToUtf8(Bytes({0xD6, 0xD0}));
  (void)vw::Utf8ToUtf16("\u4E2D");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

}  // namespace
