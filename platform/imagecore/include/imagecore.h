// Picture core shared by the seal-picture library and the picture stand-ins: decoding
// through MuPDF (PNG, JPEG, BMP, GIF, TIFF, ...), GIF encoding through giflib with one
// transparent palette entry, palette-keeping cuts of GIF pictures, and text drawn with
// MuPDF's built-in fonts (CJK included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vemo::image {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, R G B A, rows top to bottom
};

struct Indexed {
  int width = 0, height = 0;
  std::vector<std::uint8_t> index;      // one palette index a pixel
  std::vector<std::uint32_t> palette;   // 0xRRGGBB, at most 256
  int transparent = -1;                 // palette index shown transparent, or -1
};

bool is_gif(const std::uint8_t* p, std::size_t n);

// Any picture MuPDF reads, as straight (not premultiplied) RGBA.
bool decode(const std::uint8_t* p, std::size_t n, Rgba& out, std::string* error = nullptr);

// RGBA to a GIF: pixels with alpha below 128 become the transparent entry; up to 255
// colours are kept exactly, more are reduced to the 255 most used (5 bits a channel) and
// every pixel takes its nearest palette colour.
bool encode_gif(const Rgba& img, Bytes& out);

// GIF with its own palette and transparency (first frame).
bool decode_gif(const std::uint8_t* p, std::size_t n, Indexed& out);
bool encode_gif(const Indexed& img, Bytes& out);

// Columns [x0, x1) of a picture, palette and transparency unchanged.
bool crop_columns(const Indexed& in, int x0, int x1, Indexed& out);

struct TextStyle {
  std::uint32_t rgb = 0xFF0000;
  float pixelSize = 32;      // glyph size in pixels
  int charSpace = 0;         // pixels between characters
  int lineSpace = 0;         // pixels between rows or columns
  int arrangement = 1;       // 1 row, 2 column, 3 rows of 4, 4 columns of 4 (right to left), 5 square block
  bool bold = false;
  bool frame = false;
  int frameThick = 1;
  std::string fontName;      // family; names with "hei", "黑" or "sans" pick the sans face
};

// Draws UTF-8 text on a transparent background.
bool render_text(const std::string& utf8, const TextStyle& style, Rgba& out);

}  // namespace vemo::image
