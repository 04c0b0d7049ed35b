// The picture helpers of the handwriting capture dialog: fitting the pad's picture into the
// seal picture's box, the BMP file of a picture, and the pen colour text.
#pragma once

#include <QImage>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

// Scales source into a new width x height picture on white, keeping its proportions and
// centring it; the new picture replaces *result. 1, or 0 for a missing source or result, a
// null source or an empty box.
int ScaleBitmapToBox(const QImage* source, int width, int height, QImage* result);

// The BMP file of the picture: 24 bits a pixel, rows bottom-up, each padded to 4 bytes.
// Empty for a null picture.
void BitmapToBmpBytes(const QImage& bitmap, std::vector<uint8_t>* result);

// "r,g,b," to a colour: the numbers before the first comma, between the first and the second
// and after the second, each taken as a byte; a missing number reads 0.
vg::COLORREF ParseRgbText(std::string_view text);
