/*
 * Decodes picture bytes held in memory to RGBA pixels and paints them, scaled, onto a BGRA
 * surface. Decoding clears the former picture, checks the leading bytes against the stated format,
 * then passes the data to vemo::image::decode; size and pixels are stored only on success. Drawing
 * therefore needs a successful Decode first and returns false without one.
 */
#include "cximage/ximage.h"

#include <algorithm>
#include <cstring>

#include "imagecore.h"

namespace cximage {

namespace {

// The signature each format code requires; MuPDF would otherwise read any format it knows.
bool HasSignature(const uint8_t* p, size_t n, uint32_t format) {
  auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(p, sig, len) == 0; };
  switch (format) {
    case CXIMAGE_FORMAT_BMP: return starts("BM", 2);
    case CXIMAGE_FORMAT_GIF: return starts("GIF87a", 6) || starts("GIF89a", 6);
    case CXIMAGE_FORMAT_JPG: return starts("\xFF\xD8\xFF", 3);
    case CXIMAGE_FORMAT_PNG: return starts("\x89PNG\r\n\x1A\n", 8);
    default: return false;
  }
}

}  // namespace

void CxImage::Destroy() {
  m_width = m_height = 0;
  m_format = CXIMAGE_FORMAT_UNKNOWN;
  m_rgba.clear();
}

bool CxImage::Decode(const uint8_t* data, size_t size, uint32_t format) {
  Destroy();
  if (!data || !HasSignature(data, size, format)) return false;
  vemo::image::Rgba img;
  if (!vemo::image::decode(data, size, img) || img.width <= 0 || img.height <= 0) return false;
  m_width = img.width;
  m_height = img.height;
  m_format = format;
  m_rgba = std::move(img.pixels);
  return true;
}

bool CxImage::Draw(Surface& t, int x, int y, int w, int h) const {
  if (!IsValid() || w <= 0 || h <= 0 || !t.bgra) return false;
  const int x0 = std::max(x, 0), x1 = std::min(x + w, t.width);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, t.height);
  for (int ty = y0; ty < y1; ++ty) {
    // Rounds down, and ty - y is below h, so sy stays below m_height. A picture of 10 rows drawn 4
    // high takes rows 0, 2, 5 and 7. The 64-bit product keeps large sizes from overflowing.
    const int sy = static_cast<int>(static_cast<int64_t>(ty - y) * m_height / h);
    uint8_t* row = t.bgra + static_cast<ptrdiff_t>(ty) * t.stride;
    for (int tx = x0; tx < x1; ++tx) {
      const int sx = static_cast<int>(static_cast<int64_t>(tx - x) * m_width / w);
      const uint8_t* s = &m_rgba[(static_cast<size_t>(sy) * m_width + sx) * 4];
      uint8_t* d = row + tx * 4;
      const unsigned a = s[3];
      if (a == 255) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      } else if (a) {
        // Weighted by alpha: 200 over 100 at alpha 128 gives (25600 + 12700) / 255 = 150.
        d[0] = static_cast<uint8_t>((s[2] * a + d[0] * (255 - a)) / 255);
        d[1] = static_cast<uint8_t>((s[1] * a + d[1] * (255 - a)) / 255);
        d[2] = static_cast<uint8_t>((s[0] * a + d[2] * (255 - a)) / 255);
        d[3] = static_cast<uint8_t>(a + d[3] * (255 - a) / 255);
      }
    }
  }
  return true;
}

}  // namespace cximage
