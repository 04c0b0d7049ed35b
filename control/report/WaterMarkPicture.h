// The steps of the watermark picture, for the control and its tests.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace report {

// The text drawn: the unit (text, two spaces, date line, two spaces) and then as many
// repetitions with padding as fill the picture, all of it twice.
std::string WaterMarkText(const std::string& text, const std::string& dateLine, int width, int height, int fontSize);
// The text drawn on white and turned by `rotate` degrees.
QImage DrawWaterMarkImage(const std::string& text, int width, int height, int fontSize, int rotate);
// Reduced to 16 colours; the background (the top-left corner's colour) becomes black.
bool ToKeyedSurface(const QImage& image, std::vector<std::uint8_t>& bgra);

}  // namespace report
