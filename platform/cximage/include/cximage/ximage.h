// Stand-in for the picture class the certificate viewer decodes and draws evidence pictures
// with: decoding from memory with a format code, validity, size, and drawing scaled into a
// rectangle of a 32-bit surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cximage {

// Format codes.
enum : uint32_t {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
};

// Pixels as Qt's ARGB32 and the gdi layer keep them: B G R A bytes, rows top to bottom.
struct Surface {
  uint8_t* bgra = nullptr;
  int width = 0, height = 0;
  int stride = 0;  // bytes a row
};

class CxImage {
 public:
  CxImage() = default;
  // Decodes bytes of the given format; bytes of another format, or a code outside 1..4,
  // leave the picture invalid. Returns IsValid().
  bool Decode(const uint8_t* data, size_t size, uint32_t format);
  bool IsValid() const { return m_width > 0 && m_height > 0; }
  uint32_t GetWidth() const { return static_cast<uint32_t>(m_width); }
  uint32_t GetHeight() const { return static_cast<uint32_t>(m_height); }
  uint32_t GetType() const { return m_format; }
  void Destroy();

  // Draws the picture stretched to (x, y, w, h) of the surface by nearest neighbour (no
  // smoothing), blended by its alpha; parts outside the surface are clipped. False when
  // invalid or the rectangle is empty.
  bool Draw(Surface& target, int x, int y, int w, int h) const;

  // Straight RGBA, 4 bytes a pixel.
  const std::vector<uint8_t>& Rgba() const { return m_rgba; }

 private:
  int m_width = 0, m_height = 0;
  uint32_t m_format = CXIMAGE_FORMAT_UNKNOWN;
  std::vector<uint8_t> m_rgba;
};

}  // namespace cximage
