// Base64 and the serial-number hex text.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "Base64.h"

namespace {

// Checks base64_encode, base64_decode and HexUpper against fixed texts, and the Base64 pair also
// against OpenSSL. The decoder cases pin a lenient rule: decoding ends at the first character
// outside the alphabet, padding included, and gives back the whole bytes gathered until then.
TEST(Base64, KnownTextsAndDecoderStops) {
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_decode("Zg"), "f");
  EXPECT_EQ(base64_decode("Zg=="), "f");
  EXPECT_EQ(base64_decode("Zm8"), "fo");
  EXPECT_EQ(base64_decode("Z"), "");
  EXPECT_EQ(base64_decode("=YWJj"), "");
  EXPECT_EQ(base64_decode("YWJj YWJj"), "abc");
  // "YW" carries 12 bits: eight make 'a', and the four left over are dropped when '-' ends the
  // decoding.
  EXPECT_EQ(base64_decode("YW-Jj"), "a");
  // A line break after 76 characters ends the decoding: only those 57 bytes come back.
  std::string data(114, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string text = base64_encode(data);
  std::string wrapped = text.substr(0, 76) + "\r\n" + text.substr(76);
  EXPECT_EQ(base64_decode(wrapped), data.substr(0, 57));
}

TEST(Base64, AgreesWithOpensslOverRandomData) {
  std::mt19937 rng(7);
  for (size_t len = 0; len < 200; ++len) {
    std::string data(len, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    std::string ours = base64_encode(data);
    // Four characters per started group of three plus the NUL that EVP_EncodeBlock appends: len 4
    // gives 4 * 2 + 1 = 9.
    std::string theirs(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(theirs.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(len));
    theirs.resize(static_cast<size_t>(n));
    ASSERT_EQ(ours, theirs) << len;
    ASSERT_EQ(base64_decode(ours), data) << len;
  }
}

TEST(HexUpper, SerialBytes) {
  EXPECT_EQ(HexUpper(std::string("\x00\xa1", 2)), "00A1");
  EXPECT_EQ(HexUpper(std::string("\x12\x34\xfe", 3)), "1234FE");
  EXPECT_EQ(HexUpper(std::string()), "");
}

}  // namespace
