/*
 * Decodes seal pictures, reduces them to 16 colours with one transparent entry, encodes them as
 * GIF and resizes them. A SealImage carries the state: isIndexed says which of its two pictures is
 * current, and a step that changes the form must switch it. Reduction goes from RGBA over white to
 * a 24-bit DIB, which CQuantizer reads to choose the palette, and then maps each pixel to its
 * nearest entry. PNG resolution is read separately by walking the file's chunks.
 */
#include "sealing/SealPicture.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "sealing/Quantizer.h"

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsPng(const std::uint8_t* p, std::size_t n) { return p && n >= 8 && std::memcmp(p, kPngSignature, 8) == 0; }

// PNG stores its numbers high byte first. The first byte is widened before the shift, because 0x80
// or more shifted by 24 does not fit a signed int.
std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void IndexedToRgba(SealImage& image) {
  const vemo::image::Indexed& in = image.indexed;
  vemo::image::Rgba& out = image.rgba;
  out.width = in.width;
  out.height = in.height;
  out.pixels.assign(static_cast<std::size_t>(in.width) * in.height * 4, 0);
  for (std::size_t i = 0; i < in.index.size(); ++i) {
    const int k = in.index[i];
    // Skipped pixels keep alpha 0 from the assign above, so RemoveAlpha later turns them white.
    if (k == in.transparent) continue;  // transparent black, as decoders hand it out
    // An index beyond the palette becomes opaque black instead of reading past its end.
    const std::uint32_t c = k < static_cast<int>(in.palette.size()) ? in.palette[k] : 0;
    out.pixels[4 * i] = static_cast<std::uint8_t>(c >> 16);
    out.pixels[4 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    out.pixels[4 * i + 2] = static_cast<std::uint8_t>(c);
    out.pixels[4 * i + 3] = 255;
  }
  image.isIndexed = false;
}

// The alpha channel blended onto white; every pixel opaque afterwards.
void RemoveAlpha(vemo::image::Rgba& img) {
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
    const unsigned a = img.pixels[i + 3];
    // Adding 127 rounds the division to nearest: black at alpha 128 gives (0 + 255 * 127 + 127) /
    // 255 = 127, and alpha 0 gives 255.
    for (int c = 0; c < 3; ++c)
      img.pixels[i + c] = static_cast<std::uint8_t>((img.pixels[i + c] * a + 255 * (255 - a) + 127) / 255);
    img.pixels[i + 3] = 255;
  }
}

// A bottom-up 24-bit packed DIB of an opaque picture, as the quantizer reads it.
Bytes ToDib24(const vemo::image::Rgba& img) {
  // Rows are rounded up to whole 32-bit words: 5 pixels are 120 bits, so 4 words or 16 bytes, of
  // which the last is padding.
  const std::size_t rowBytes = ((static_cast<std::size_t>(img.width) * 24 + 31) / 32) * 4;
  // Zero filling also leaves the header's compression and colour-used fields at 0, so the rows
  // start right after its 40 bytes.
  Bytes dib(40 + rowBytes * img.height, 0);
  PutLe32(&dib[0], 40);
  PutLe32(&dib[4], static_cast<std::uint32_t>(img.width));
  PutLe32(&dib[8], static_cast<std::uint32_t>(img.height));
  dib[12] = 1;
  dib[14] = 24;
  for (int y = 0; y < img.height; ++y) {
    // A positive height means bottom-up, so the picture's top row goes last.
    std::uint8_t* row = &dib[40 + rowBytes * (img.height - 1 - y)];
    const std::uint8_t* src = &img.pixels[static_cast<std::size_t>(y) * img.width * 4];
    for (int x = 0; x < img.width; ++x) {
      // DIB pixels are stored blue, green, red.
      row[3 * x] = src[4 * x + 2];
      row[3 * x + 1] = src[4 * x + 1];
      row[3 * x + 2] = src[4 * x];
    }
  }
  return dib;
}

// Smallest squared RGB distance. On a tie the lowest index wins, since only a strictly smaller
// distance replaces the best; an empty palette answers 0.
int Nearest(const RgbQuad* palette, int count, int r, int g, int b) {
  int best = 0;
  long bestDistance = LONG_MAX;
  for (int i = 0; i < count; ++i) {
    const long dr = r - palette[i].rgbRed, dg = g - palette[i].rgbGreen, db = b - palette[i].rgbBlue;
    const long d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

int PngResolution(const std::uint8_t* p, std::size_t n) {
  if (!IsPng(p, n)) return 0;
  std::size_t pos = 8;
  while (pos + 8 <= n) {
    const std::uint32_t length = Be32(p + pos);
    // The loop condition keeps this subtraction from wrapping below zero. The check also
    // guarantees that the chunk's data lies inside the buffer.
    if (length > n - pos - 8) return 0;
    const std::uint8_t* type = p + pos + 4;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      // The data starts at pos + 8 with two 4-byte densities, which puts the unit byte at pos +
      // 16; 9 bytes of data are needed to reach it.
      if (length < 9 || p[pos + 16] != 1) return 0;  // unit 1: metres; else only an aspect ratio
      const double perMetre = Be32(p + pos + 8);
      // An inch is 0.0254 metres: 11811 pixels per metre give 299.9994, rounded to 300.
      return static_cast<int>(std::lround(perMetre * 0.0254));
    }
    // pHYs has to come before the image data, so there is no point in searching further.
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return 0;
    // The 12 bytes are the length, type and checksum fields, 4 each; the checksum is not verified.
    pos += 12 + static_cast<std::size_t>(length);
  }
  return 0;
}

bool DecodePicture(const std::uint8_t* bytes, std::size_t length, PicFormat format, SealImage& out) {
  out = SealImage{};
  if (format == PicFormat::Gif) {
    if (!vemo::image::is_gif(bytes, length) || !vemo::image::decode_gif(bytes, length, out.indexed)) {
      out = SealImage{};
      return false;
    }
    out.isIndexed = true;
    return true;
  }
  // Auto skips this test, and even a GIF then goes through the general decoder and arrives as
  // RGBA.
  if (format == PicFormat::Png && !IsPng(bytes, length)) return false;
  if (!vemo::image::decode(bytes, length, out.rgba)) {
    out = SealImage{};
    return false;
  }
  // PngResolution answers 0 for other formats too, which leaves the default in place.
  if (const int dpi = PngResolution(bytes, length); dpi > 0) out.xdpi = dpi;
  return true;
}

void ConvertTo16ColorTransparent(SealImage& image) {
  if (image.isIndexed) IndexedToRgba(image);
  vemo::image::Rgba& img = image.rgba;
  // An empty picture stays unreduced, with isIndexed false; reading the corner pixel below needs
  // at least one pixel.
  if (img.width <= 0 || img.height <= 0) return;
  RemoveAlpha(img);

  int keyR = img.pixels[0], keyG = img.pixels[1], keyB = img.pixels[2];
  const bool primary = (keyR == 255 && keyG == 0 && keyB == 0) || (keyR == 0 && keyG == 255 && keyB == 0) ||
                       (keyR == 0 && keyG == 0 && keyB == 255);
  if (primary) keyR = keyG = keyB = 255;

  // Entries the quantizer does not fill stay black, and the searches below still run over all 16.
  RgbQuad palette[16] = {};
  {
    CQuantizer quantizer(16, 8);
    Bytes dib = ToDib24(img);
    quantizer.ScanDib(dib.data(), dib.size());
    quantizer.BuildPalette(palette);
  }

  vemo::image::Indexed& out = image.indexed;
  out.width = img.width;
  out.height = img.height;
  out.index.resize(static_cast<std::size_t>(img.width) * img.height);
  out.palette.resize(16);
  for (int i = 0; i < 16; ++i)
    out.palette[i] = (static_cast<std::uint32_t>(palette[i].rgbRed) << 16) | (palette[i].rgbGreen << 8) | palette[i].rgbBlue;
  // Pictures are mostly runs of one colour: remember the last answer.
  std::uint32_t lastColor = 0xFFFFFFFFu;
  // The starting lastColor has its top byte set, which no 24-bit colour has, so the first pixel
  // always runs a search.
  std::uint8_t lastIndex = 0;
  for (std::size_t i = 0; i < out.index.size(); ++i) {
    const std::uint8_t* p = &img.pixels[4 * i];
    const std::uint32_t color = (static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2];
    if (color != lastColor) {
      lastColor = color;
      lastIndex = static_cast<std::uint8_t>(Nearest(palette, 16, p[0], p[1], p[2]));
    }
    out.index[i] = lastIndex;
  }
  // The key takes the same search as the pixels, so background pixels of that colour carry this
  // very index. If the palette lacks the key, the entry closest to it becomes the transparent one.
  out.transparent = Nearest(palette, 16, keyR, keyG, keyB);
  image.isIndexed = true;
  image.rgba = vemo::image::Rgba{};
}

bool EncodeGif(SealImage& image, Bytes& out) {
  if (!image.isIndexed) ConvertTo16ColorTransparent(image);
  return vemo::image::encode_gif(image.indexed, out);
}

int EncodeTransparentGif(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out, int* outLength) {
  if (!outLength) return -1;
  SealImage image;
  if (!DecodePicture(bytes, length, PicFormat::Auto, image)) return -1;
  // Asking for the length alone still does the whole conversion, and the call that fetches the
  // bytes repeats it.
  ConvertTo16ColorTransparent(image);
  Bytes gif;
  if (!vemo::image::encode_gif(image.indexed, gif) || gif.empty() || gif.size() > INT_MAX) return -1;
  if (out) {
    if (*outLength < static_cast<int>(gif.size())) return -1;
    std::memcpy(out, gif.data(), gif.size());
  }
  *outLength = static_cast<int>(gif.size());
  return 0;
}

bool ResampleNearest(SealImage& image, int width, int height) {
  if (width < 1 || height < 1 || image.Width() < 1 || image.Height() < 1) return false;
  const int sw = image.Width(), sh = image.Height();
  // Whole indices or RGBA quadruples are copied, never blended, so the palette and transparent
  // index stay valid.
  const int channels = image.isIndexed ? 1 : 4;
  const std::vector<std::uint8_t>& src = image.isIndexed ? image.indexed.index : image.rgba.pixels;
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    // Rounds down, so sy stays below sh: 2 rows stretched to 4 read rows 0, 0, 1, 1. The product
    // is 64-bit because it can exceed an int.
    const int sy = static_cast<int>(static_cast<long long>(y) * sh / height);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * sw / width);
      std::memcpy(&dst[(static_cast<std::size_t>(y) * width + x) * channels],
                  &src[(static_cast<std::size_t>(sy) * sw + sx) * channels], channels);
    }
  }
  if (image.isIndexed) {
    // src refers to this same vector, so it may be replaced only after the copying is done.
    image.indexed.index = std::move(dst);
    image.indexed.width = width;
    image.indexed.height = height;
  } else {
    image.rgba.pixels = std::move(dst);
    image.rgba.width = width;
    image.rgba.height = height;
  }
  return true;
}
