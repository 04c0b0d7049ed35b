// Seal pictures as the kernel takes them: transparent 16-colour GIFs. Decoding and GIF
// encoding are the image core's; the palette is our quantizer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagecore.h"

using Bytes = std::vector<std::uint8_t>;

enum class PicFormat { Auto, Gif, Png };

// A decoded picture: RGBA, or palette indices once reduced (or when decoded from a GIF).
struct SealImage {
  vemo::image::Rgba rgba;
  vemo::image::Indexed indexed;
  bool isIndexed = false;
  int xdpi = 96;  // pictures that store no resolution count as 96

  int Width() const { return isIndexed ? indexed.width : rgba.width; }
  int Height() const { return isIndexed ? indexed.height : rgba.height; }
};

// Gif and Png take only their own format (by signature); Auto takes anything the image core
// reads. False, with an empty picture of 96 dpi, for anything else.
bool DecodePicture(const std::uint8_t* bytes, std::size_t length, PicFormat format, SealImage& out);
inline bool DecodePicture(const Bytes& bytes, PicFormat format, SealImage& out) {
  return DecodePicture(bytes.data(), bytes.size(), format, out);
}
// Horizontal resolution a PNG stores (pHYs in pixels per metre), 0 when it stores none.
int PngResolution(const std::uint8_t* bytes, std::size_t length);

// Makes the picture a 16-colour indexed picture whose background is transparent: the
// top-left colour, or white when that corner is pure red, green or blue (ink drawn up to the
// corner). Transparency is blended onto white first, so a fully transparent corner keys white.
void ConvertTo16ColorTransparent(SealImage& image);

// Any picture to a transparent 16-colour GIF. Without out only *outLength is set; with out,
// *outLength holds its capacity on entry and the GIF's length on return. 0, or -1 when the
// picture cannot be decoded or encoded or the buffer is too small (nothing written then).
int EncodeTransparentGif(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out, int* outLength);

// Indexed pictures to GIF (an RGBA picture is reduced first).
bool EncodeGif(SealImage& image, Bytes& out);
// Nearest-pixel resampling; sizes below 1 leave the picture as it is (false).
bool ResampleNearest(SealImage& image, int width, int height);
