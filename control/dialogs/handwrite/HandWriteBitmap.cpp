/*
 * Fits a picture into a white box, encodes a picture as BMP bytes and reads a colour from text,
 * keeping no state between calls. The first two form a chain: the scaled picture is the natural
 * input of the encoder. On unusable input the scaler leaves its result alone, whereas the encoder
 * empties it.
 */
#include "HandWriteBitmap.h"

#include <QPainter>
#include <algorithm>

namespace {

// Writes low byte first whatever the host's byte order, and bytewise because header fields such as
// the one at offset 2 are not aligned.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// atoi: leading blanks, a sign, the digits up to the first other character.
int64_t ReadNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < (int64_t{1} << 40)) v = v * 10 + (s[i++] - '0');
  return neg ? -v : v;
}

}  // namespace

int ScaleBitmapToBox(const QImage* source, int width, int height, QImage* result) {
  if (!source || !result || source->isNull() || width < 1 || height < 1) return 0;
  const int sw = source->width(), sh = source->height();
  // The smaller ratio makes both sides fit: 200 x 100 in a 100 x 100 box gives 0.5, so 100 x 50
  // drawn at y 25.
  const double s = std::min(static_cast<double>(width) / sw, static_cast<double>(height) / sh);
  const int dw = static_cast<int>(sw * s), dh = static_cast<int>(sh * s);
  QImage box(width, height, QImage::Format_RGB32);
  box.fill(Qt::white);
  {
    // The scope ends the painter before box is copied out.
    QPainter p(&box);
    // Smooth sampling stands in for the halftone stretch.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect((width - dw) / 2, (height - dh) / 2, dw, dh), *source);
  }
  *result = box;
  return 1;
}

void BitmapToBmpBytes(const QImage& bitmap, std::vector<uint8_t>* result) {
  if (!result) return;
  result->clear();
  if (bitmap.isNull()) return;
  constexpr uint32_t kBits = 24, kHeaders = 54;
  const uint32_t w = static_cast<uint32_t>(bitmap.width()), h = static_cast<uint32_t>(bitmap.height());
  // Rounds the row up to whole 32-bit words: 5 pixels are 120 bits, so 16 bytes, the last one
  // padding.
  const uint32_t stride = (w * kBits + 31) / 32 * 4;
  // The file's size field has 32 bits.
  if (uint64_t{h} * stride > UINT32_MAX - kHeaders) return;
  const uint32_t imageSize = h * stride;
  // Zero filling supplies the row padding and the header fields not set below.
  std::vector<uint8_t> bmp(kHeaders + imageSize, 0);
  uint8_t* b = bmp.data();
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, kHeaders + imageSize);
  Put32(b + 10, kHeaders);
  Put32(b + 14, 40);
  Put32(b + 18, w);
  Put32(b + 22, h);  // positive: rows bottom-up
  Put16(b + 26, 1);
  Put16(b + 28, kBits);
  // Compression, image size, resolutions and colour counts stay 0.
  const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
  for (uint32_t y = 0; y < h; ++y) {
    // The first row in the file is the picture's last. The RGB32 conversion above is what makes
    // reading the row as QRgb valid.
    const QRgb* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(h - 1 - y)));
    uint8_t* row = b + kHeaders + y * stride;
    for (uint32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
      row[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
      row[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
    }
  }
  *result = std::move(bmp);
}

vg::COLORREF ParseRgbText(std::string_view text) {
  int64_t part[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    // Without a comma the rest of the text is the last number: "12,34" gives 12, 34, 0. Only the
    // low byte counts, so 300 becomes 44 and -1 becomes 255.
    const size_t comma = text.find(',');
    part[i] = ReadNumber(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  auto byte = [](int64_t v) { return static_cast<int>(static_cast<uint8_t>(v)); };
  return vg::RGB(byte(part[0]), byte(part[1]), byte(part[2]));
}
