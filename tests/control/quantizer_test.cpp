// The octree quantizer on packed DIBs: exact palettes up to 16 colours, the merge order
// past them, palette-based depths, refused depths and pictures too large for 32-bit sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "sealing/Quantizer.h"

namespace {

using Rgb = std::tuple<int, int, int>;

void Put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Header(int w, int h, int bits, int colors) {
  std::vector<std::uint8_t> d(40 + 4 * colors, 0);
  Put32(d, 0, 40);
  Put32(d, 4, static_cast<std::uint32_t>(w));
  Put32(d, 8, static_cast<std::uint32_t>(h));
  d[12] = 1;
  d[14] = static_cast<std::uint8_t>(bits);
  Put32(d, 32, static_cast<std::uint32_t>(colors));
  return d;
}

// One row of 24-bit pixels.
std::vector<std::uint8_t> Dib24(const std::vector<Rgb>& pixels) {
  const int w = static_cast<int>(pixels.size());
  auto d = Header(w, 1, 24, 0);
  std::size_t row = ((w * 24 + 31) / 32) * 4;
  d.resize(40 + row, 0xEE);  // padding bytes that must not be read as pixels
  for (int x = 0; x < w; ++x) {
    d[40 + 3 * x] = static_cast<std::uint8_t>(std::get<2>(pixels[x]));
    d[41 + 3 * x] = static_cast<std::uint8_t>(std::get<1>(pixels[x]));
    d[42 + 3 * x] = static_cast<std::uint8_t>(std::get<0>(pixels[x]));
  }
  return d;
}

std::vector<RgbQuad> Palette(const std::vector<std::uint8_t>& dib, bool* scanned = nullptr) {
  CQuantizer q(16, 8);
  bool ok = q.ScanDib(dib.data(), dib.size());
  if (scanned) *scanned = ok;
  std::vector<RgbQuad> table(16, RgbQuad{0, 0, 0, 0});
  table.resize(q.BuildPalette(table.data()));
  return table;
}

std::multiset<Rgb> Colours(const std::vector<RgbQuad>& table) {
  std::multiset<Rgb> out;
  for (const RgbQuad& q : table) out.insert({q.rgbRed, q.rgbGreen, q.rgbBlue});
  return out;
}

}  // namespace

TEST(Quantizer, KeepsSixteenColoursExactly) {
  std::vector<Rgb> pixels;
  for (int i = 0; i < 16; ++i) pixels.push_back({(i * 37) & 255, (i * 91) & 255, (255 - i * 13) & 255});
  std::vector<Rgb> image;
  for (int k = 0; k < 5; ++k) image.insert(image.end(), pixels.begin(), pixels.end());
  EXPECT_EQ(Colours(Palette(Dib24(image))), std::multiset<Rgb>(pixels.begin(), pixels.end()));
}

TEST(Quantizer, TheSeventeenthColourMergesTheDeepestNewestNodesFirst) {
  // Sixteen reds that part in the top four bits, then a seventeenth colour that shares all
  // but the last bit with the first red. Level 7 holds one reducible node per red; the newest
  // ones (one child each) are folded first without gaining room, until the first red's node,
  // with both colours in it, folds into their average.
  std::vector<Rgb> image;
  for (int i = 0; i < 16; ++i) image.push_back({i * 16, 0, 0});
  image.push_back({0, 0, 0});
  image.push_back({0, 0, 0});
  image.push_back({0, 0, 1});
  image.push_back({0, 0, 1});
  image.push_back({0, 0, 1});
  auto palette = Palette(Dib24(image));
  ASSERT_EQ(palette.size(), 16u);
  std::multiset<Rgb> expected;
  expected.insert({0, 0, 0});  // blue sum 3 over 5 pixels
  for (int i = 1; i < 16; ++i) expected.insert({i * 16, 0, 0});
  EXPECT_EQ(Colours(palette), expected);

}

TEST(Quantizer, ReadsPaletteDepthsThroughTheColourTable) {
  struct Case {
    int bits;
    std::vector<std::uint8_t> row;  // one row, already padded
  };
  // Colour table: 0 red (reserved 7), 1 green, 2 blue, 3 white.
  const std::vector<Case> cases = {
      {8, {0, 1, 2, 3}},
      {4, {0x01, 0x23, 0x00, 0x00}},
      {1, {0b01000000, 0, 0, 0}},  // pixels 0 and 1 of 2
  };
  for (const Case& c : cases) {
    const int w = c.bits == 1 ? 2 : 4;
    auto d = Header(w, 1, c.bits, 4);
    const std::uint8_t table[16] = {0, 0, 255, 7, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    std::copy(table, table + 16, d.begin() + 40);
    d.insert(d.end(), c.row.begin(), c.row.end());
    auto palette = Palette(d);
    std::multiset<Rgb> expected = {{255, 0, 0}, {0, 255, 0}};
    if (c.bits != 1) expected.insert({{0, 0, 255}, {255, 255, 255}});
    EXPECT_EQ(Colours(palette), expected) << c.bits << " bits";
    for (const RgbQuad& q : palette)
      if (q.rgbRed == 255 && q.rgbGreen == 0) {
        EXPECT_EQ(q.rgbReserved, 7) << "alpha from the reserved byte";
      }
  }
}

TEST(Quantizer, RefusesOtherDepthsAndShortData) {
  for (int bits : {16, 32}) {
    auto d = Header(2, 1, bits, 0);
    d.resize(d.size() + 8, 0x80);
    bool scanned = true;
    EXPECT_TRUE(Palette(d, &scanned).empty()) << bits;
    EXPECT_FALSE(scanned) << bits;
  }
  auto d = Dib24({{1, 2, 3}, {4, 5, 6}});
  d.resize(d.size() - 1);
  bool scanned = true;
  EXPECT_TRUE(Palette(d, &scanned).empty());
  EXPECT_FALSE(scanned);
  auto indexed = Header(1, 1, 8, 1);  // index 5 with a one-entry table
  indexed.push_back(5);
  indexed.resize(indexed.size() + 3, 0);
  EXPECT_TRUE(Palette(indexed, &scanned).empty());
}

// 4200 x 4100 white pixels: a component sum of 255 per pixel passes 2^32 after 16.8 million.
TEST(Quantizer, LargePicturesKeepTheirAverageColour) {
  const int w = 4200, h = 4100;
  auto d = Header(w, h, 24, 0);
  const std::size_t row = ((w * 24 + 31) / 32) * 4;
  d.resize(40 + row * h, 255);
  auto palette = Palette(d);
  ASSERT_EQ(palette.size(), 1u);
  EXPECT_EQ(palette[0].rgbRed, 255);
  EXPECT_EQ(palette[0].rgbGreen, 255);
  EXPECT_EQ(palette[0].rgbBlue, 255);
}
