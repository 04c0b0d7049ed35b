// Decoding by format code and drawing without smoothing, on pictures made here.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <map>

#include "../../cert/evidence_fixture.h"
#include "cximage/ximage.h"
#include "imagecore.h"

using namespace cximage;

namespace {

// Left half red, right half blue.
uint32_t Halves(int x, int w) { return x < w / 2 ? 0xFF0000u : 0x0000FFu; }

// Builds a 24-bit uncompressed BMP by hand: 54 bytes of headers, then pixel rows padded to a
// multiple of four bytes. For 16x8 a row is 48 bytes and the file 54 + 48 * 8 = 438; a width of 5
// would need 15 bytes and take 16.
std::string Bmp(int w, int h) {
  int rowBytes = (w * 3 + 3) & ~3;
  int size = 54 + rowBytes * h;
  std::string b(static_cast<size_t>(size), '\0');
  // Writes the low byte first whatever the host's byte order, as BMP header fields require.
  auto le32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, static_cast<uint32_t>(size));
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<uint32_t>(w));
  le32(22, static_cast<uint32_t>(h));
  // Plane count and bit depth are 16-bit fields; the string starts zero-filled, so setting the low
  // byte is enough.
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = Halves(x, w);
      // A positive height means the bottom row is stored first, so the top row goes last: at 16x8,
      // y = 0 starts at 54 + 7 * 48 = 390.
      size_t at = static_cast<size_t>(54 + (h - 1 - y) * rowBytes + x * 3);
      b[at] = static_cast<char>(c);
      b[at + 1] = static_cast<char>(c >> 8);
      b[at + 2] = static_cast<char>(c >> 16);
    }
  return b;
}

std::string Gif(int w, int h) {
  vemo::image::Rgba img;
  img.width = w;
  img.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = Halves(x, w);
      img.pixels.insert(img.pixels.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
    }
  vemo::image::Bytes out;
  EXPECT_TRUE(vemo::image::encode_gif(img, out));
  return std::string(out.begin(), out.end());
}

// Compresses into memory with libjpeg, one row at a time. Quality 100 keeps the loss small, but
// the colours may still shift, which is why the decoding test compares against thresholds.
std::string Jpg(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler has to be in place before the compressor is created, because creation can
  // already report errors.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Defaults depend on the input colour space set above and reset the quantisation tables, so the
  // quality must be set after them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      uint32_t v = Halves(x, w);
      row[size_t(x) * 3] = uint8_t(v >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(v >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(v);
    }
    JSAMPROW r = row.data();
    // This call advances next_scanline, which is what ends the loop.
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer and its size are final only after jpeg_finish_compress. The bytes are copied out
  // because the buffer came from malloc and is freed here.
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

// Tries four pictures with six codes each, 24 decodes in all. A picture must decode under its own
// code and be refused under the others, so the decoder may not fall back on sniffing the content.
TEST(CxImage, DecodesOnlyTheFormatItIsTold) {
  std::map<uint32_t, std::string> pictures = {
      {CXIMAGE_FORMAT_BMP, Bmp(16, 8)},
      {CXIMAGE_FORMAT_GIF, Gif(16, 8)},
      {CXIMAGE_FORMAT_JPG, Jpg(16, 8)},
      {CXIMAGE_FORMAT_PNG, evidence::Png(16, 8, [](int x, int) { return Halves(x, 16); })},
  };
  for (const auto& [format, bytes] : pictures) {
    for (uint32_t told : {0u, 1u, 2u, 3u, 4u, 5u}) {
      SCOPED_TRACE("picture " + std::to_string(format) + " told " + std::to_string(told));
      // A new object per attempt, so that IsValid cannot reflect an earlier success.
      CxImage img;
      bool ok = img.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), told);
      EXPECT_EQ(ok, told == format);
      EXPECT_EQ(img.IsValid(), told == format);
      if (ok) {
        EXPECT_EQ(img.GetWidth(), 16u);
        EXPECT_EQ(img.GetHeight(), 8u);
        EXPECT_GT(img.Rgba()[0], 240);       // red at the left (JPEG is lossy)
        EXPECT_LT(img.Rgba()[15 * 4], 40);   // blue at the right
      }
    }
  }
  CxImage broken;
  // A correct signature alone is not enough: the PNG code is right here, yet decoding must fail
  // without a header chunk.
  std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "no header chunk follows";
  EXPECT_FALSE(broken.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), CXIMAGE_FORMAT_PNG));
}

// A 100x50 picture drawn at 124x62 in a 200x62 surface: hard edges, the rest untouched.
TEST(CxImage, DrawsStretchedWithoutSmoothing) {
  std::string png = evidence::Png(100, 50, [](int x, int) { return Halves(x, 100); });
  CxImage img;
  ASSERT_TRUE(img.Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), CXIMAGE_FORMAT_PNG));
  std::vector<uint8_t> px(200 * 62 * 4);
  // Pixels are four bytes in the order blue, green, red, alpha, so offsets 1 and 3 give opaque
  // green.
  for (size_t i = 0; i < px.size(); i += 4) px[i + 1] = px[i + 3] = 255;  // opaque green
  Surface s{px.data(), 200, 62, 200 * 4};
  ASSERT_TRUE(img.Draw(s, 0, 0, 124, 62));
  // Drops alpha and returns 0xRRGGBB, the same form Halves uses.
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(size_t(y) * 200 + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  // Column x takes source column x * 100 / 124: 61 gives 49, the last red one, and 62 gives 50,
  // the first blue one. Columns from 124 on lie outside the drawn area and keep their green.
  for (int y : {0, 30, 61}) {
    EXPECT_EQ(at(0, y), 0xFF0000u);
    EXPECT_EQ(at(61, y), 0xFF0000u);
    EXPECT_EQ(at(62, y), 0x0000FFu);
    EXPECT_EQ(at(123, y), 0x0000FFu);
    EXPECT_EQ(at(124, y), 0x00FF00u);
    EXPECT_EQ(at(199, y), 0x00FF00u);
  }
  // Only the two colours of the picture appear inside it: nothing was blended.
  for (int y = 0; y < 62; ++y)
    for (int x = 0; x < 124; ++x) ASSERT_TRUE(at(x, y) == 0xFF0000u || at(x, y) == 0x0000FFu) << x << "," << y;
  // An empty target width is refused, not treated as a drawing of nothing.
  EXPECT_FALSE(img.Draw(s, 0, 0, 0, 10));
}

}  // namespace
