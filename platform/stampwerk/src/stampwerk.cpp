// The seal-picture library: pictures to the seal format (transparent GIF) and slices of
// seal pictures, over the picture core.
#include "stampwerk.h"

#include <cmath>
#include <cstring>

#include "imagecore.h"

namespace img = vemo::image;

namespace {

// The length protocol's two steps: with out null, a 900-byte picture sets *length to 900; with a
// buffer, *length is its capacity going in and the bytes written coming out. When 500 is offered,
// the call fails and *length stays 500.
int deliver(const img::Bytes& v, unsigned char* out, int* length) {
  if (!length) return STW_ERR_BAD_ARGUMENT;
  if (!out) {
    *length = static_cast<int>(v.size());
    return STW_OK;
  }
  if (*length < static_cast<int>(v.size())) return STW_ERR_BUFFER_TOO_SMALL;
  std::memcpy(out, v.data(), v.size());
  *length = static_cast<int>(v.size());
  return STW_OK;
}

// Any picture as an indexed GIF picture: a GIF keeps its own palette and transparency.
int to_indexed(const unsigned char* pic, int length, img::Indexed& out) {
  if (img::is_gif(pic, length)) return img::decode_gif(pic, length, out) ? STW_OK : STW_ERR_DECODE;
  img::Rgba rgba;
  if (!img::decode(pic, length, rgba)) return STW_ERR_DECODE;
  img::Bytes gif;
  if (!img::encode_gif(rgba, gif)) return STW_ERR_ENCODE;
  // Other formats go through GIF and back to gain a palette, so failing to read our own GIF counts
  // as an encoding error.
  return img::decode_gif(gif.data(), gif.size(), out) ? STW_OK : STW_ERR_ENCODE;
}

}  // namespace

extern "C" {

int SealCrop(float startPercent, float extentPercent, const unsigned char* pic, int length, unsigned char* out,
             int* outLength) {
  // No exception may leave through the C interface; whatever is thrown becomes STW_ERR_DECODE.
  try {
    if (!pic || length <= 0 || !outLength) return STW_ERR_BAD_ARGUMENT;
    // The slack above 100 absorbs float rounding in the sum; x1 is clamped to the width below.
    if (!std::isfinite(startPercent) || !std::isfinite(extentPercent) || startPercent < 0 || extentPercent <= 0 ||
        startPercent + extentPercent > 100.001f)
      return STW_ERR_BAD_ARGUMENT;
    img::Indexed whole, slice;
    int rc = to_indexed(pic, length, whole);
    if (rc) return rc;
    // Both edges are rounded from the picture's left side, so neighbouring slices meet: at width
    // 10, 0 to 25 percent gives columns 0 to 3 and 25 to 50 gives 3 to 5, ends excluded.
    int x0 = static_cast<int>(std::lround(whole.width * startPercent / 100.0));
    int x1 = static_cast<int>(std::lround(whole.width * (startPercent + extentPercent) / 100.0));
    if (x1 > whole.width) x1 = whole.width;
    // A slice rounded to nothing gets one column, unless it starts at the right edge: at width 10,
    // start 99 rounds to column 10 and is refused.
    if (x1 <= x0) x1 = x0 + 1;
    if (x1 > whole.width) return STW_ERR_BAD_ARGUMENT;
    if (!img::crop_columns(whole, x0, x1, slice)) return STW_ERR_BAD_ARGUMENT;
    img::Bytes gif;
    if (!img::encode_gif(slice, gif)) return STW_ERR_ENCODE;
    return deliver(gif, out, outLength);
  } catch (...) {
    return STW_ERR_DECODE;
  }
}

// Unlike SealCrop, this re-encodes a GIF from its decoded pixels too, so its palette is not
// carried over.
int SealFormatConvert(const unsigned char* pic, int length, unsigned char* out, int* outLength) {
  try {
    if (!pic || length <= 0 || !outLength) return STW_ERR_BAD_ARGUMENT;
    img::Rgba rgba;
    if (!img::decode(pic, length, rgba)) return STW_ERR_DECODE;
    img::Bytes gif;
    if (!img::encode_gif(rgba, gif)) return STW_ERR_ENCODE;
    return deliver(gif, out, outLength);
  } catch (...) {
    return STW_ERR_DECODE;
  }
}

}  // extern "C"
