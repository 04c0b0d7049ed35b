// One captured signature and the texts the pad hands back for it: the picture (PNG on
// white, cut to the ink), the pen data (the evidence record's Script object) and positions.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

namespace sigpad {

// Pressures run from 1 to kPressMax; a mouse draws with kMousePressure. The replay draws a
// point of pressure p about p + 2.5 pixels wide, so the range stays small.
inline constexpr int kPressMax = 4;
inline constexpr int kMousePressure = 1;
// White kept around the ink when the picture is cut.
inline constexpr int kPictureMargin = 10;

struct PenPoint {
  int x = 0, y = 0;  // pixels of the drawing area
  int pressure = 0;  // 1..kPressMax
  int64_t time = 0;  // milliseconds since the capture's first point
};
using Stroke = std::vector<PenPoint>;

struct Capture {
  std::vector<Stroke> strokes;
  QSize area;        // the drawing area, pixels
  QPoint areaOrigin; // its top-left corner on the desktop
  bool Empty() const;
  size_t PointCount() const;
};

// Pressure of a tablet event (0..1) on the pad's scale.
int PressureFromTablet(double pressure);
double PenWidth(int pressure);

// The strokes drawn black on white over the whole area.
QImage RenderInk(const Capture& capture);
// The part of the area the picture keeps: the ink's bounds with the pen's half width and
// the margin, within the area. Empty for no ink.
QRect PictureRect(const Capture& capture);
// RenderInk cut to PictureRect.
QImage Picture(const Capture& capture);

// One line "x,y,pressure,time" a point; after each stroke a point of pressure -1 (a stroke
// break) at its last point; lines joined by CR LF, none after the last.
std::string PointText(const Capture& capture);
// The pen data JSON (one line): the evidence record's Script keys.
std::string ScriptJson(const Capture& capture);

std::string Base64(const std::string& bytes);
std::string PngBase64(const QImage& image);
// zlib stream (RFC 1950) of the bytes.
std::string Deflate(const std::string& bytes);

std::string PositionJson(int left, int top);
std::string RectJson(const QRect& rect);  // right and bottom exclusive, as Windows rectangles

}  // namespace sigpad
