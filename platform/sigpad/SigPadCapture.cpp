/*
 * Turns the points of a captured signature into the results the pad hands out: a picture cut to
 * the ink, a JSON record of the pen data, and positions as JSON. RenderInk draws the strokes,
 * PictureRect works out which part of the area to keep, and Picture joins the two for PngBase64.
 * ScriptJson takes the PointText lines, deflates them and puts them in Base64 among fixed device
 * fields. The functions keep no state, so the same capture can be read again in any order.
 */
#include "SigPadCapture.h"

#include <json/json.h>
#include <zlib.h>

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sigpad {

// The device name decides how the replay reads the points: a name of the android family
// keeps each point's time in the point text, which a mouse's irregular events need.
static constexpr const char* kDeviceName = "ANDROID_VEMO_SIGPAD";
// ScriptJson writes these as JSON strings, the numeric ones too, and they stay the same whichever
// device drew the strokes.
static constexpr const char* kDeviceId = "VEMO-SIGPAD-1";
static constexpr const char* kDriverVersion = "1.0";
static constexpr const char* kSampleRate = "100";
// The record's one nominal width; the drawn width comes from PenWidth and changes with pressure.
static constexpr const char* kPenWidthText = "3";
static constexpr const char* kPenColourText = "000000";

// Counts points, not strokes, so a capture holding only empty strokes is empty too.
bool Capture::Empty() const { return PointCount() == 0; }

size_t Capture::PointCount() const {
  size_t n = 0;
  for (const Stroke& s : strokes) n += s.size();
  return n;
}

// Rounds to the scale and never answers 0: 0.5 gives 2, while 0.1 rounds to 0 and is raised to 1.
// The negated test also sends NaN to 1.
int PressureFromTablet(double pressure) {
  if (!(pressure > 0)) return 1;
  return std::clamp(static_cast<int>(std::lround(pressure * kPressMax)), 1, kPressMax);
}

double PenWidth(int pressure) { return pressure + 2.5; }

QImage RenderInk(const Capture& capture) {
  // At least one pixel, because a painter cannot draw on a null image.
  QImage image(capture.area.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (const Stroke& s : capture.strokes) {
    if (s.empty()) continue;
    // One point makes no segment, so a dot is drawn as a disc as wide as the pen.
    if (s.size() == 1) {
      const double r = PenWidth(s[0].pressure) / 2;
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawEllipse(QPointF(s[0].x, s[0].y), r, r);
      continue;
    }
    for (size_t i = 1; i < s.size(); ++i) {
      // Each segment takes the width of its end point; round caps hide the steps between widths.
      p.setPen(QPen(Qt::black, PenWidth(s[i].pressure), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(s[i - 1].x, s[i - 1].y), QPointF(s[i].x, s[i].y));
    }
  }
  return image;
}

QRect PictureRect(const Capture& capture) {
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (const Stroke& s : capture.strokes)
    for (const PenPoint& pt : s) {
      // For pressure 1 the pen is 3.5 wide, so pad is 2 + 10 = 12 and a point at x 50 spans 38 to
      // 62.
      const int pad = static_cast<int>(std::ceil(PenWidth(pt.pressure) / 2)) + kPictureMargin;
      left = std::min(left, pt.x - pad);
      top = std::min(top, pt.y - pad);
      right = std::max(right, pt.x + pad);
      bottom = std::max(bottom, pt.y + pad);
    }
  // Still at the starting extremes: there was no point at all.
  if (left > right) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom)).intersected(QRect(QPoint(0, 0), capture.area));
}

QImage Picture(const Capture& capture) {
  const QRect r = PictureRect(capture);
  // Must come before copy, which takes a null rectangle to mean the whole image.
  if (r.isEmpty()) return {};
  return RenderInk(capture).copy(r);
}

std::string PointText(const Capture& capture) {
  std::string out;
  auto line = [&out](int x, int y, int pressure, int64_t time) {
    if (!out.empty()) out += "\r\n";
    out += std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(pressure) + ',' + std::to_string(time);
  };
  for (const Stroke& s : capture.strokes) {
    if (s.empty()) continue;
    for (const PenPoint& pt : s) line(pt.x, pt.y, pt.pressure, pt.time);
    // A stroke of (5,6) and (7,8) at times 0 and 20, pressure 1, gives "5,6,1,0", "7,8,1,20" and
    // "7,8,-1,20".
    line(s.back().x, s.back().y, -1, s.back().time);
  }
  return out;
}

std::string ScriptJson(const Capture& capture) {
  const std::string points = PointText(capture);
  size_t lines = points.empty() ? 0 : 1;
  // Counts separators plus one, so Count includes the stroke breaks: the two-point stroke above
  // counts 3.
  for (size_t i = points.find("\r\n"); i != std::string::npos; i = points.find("\r\n", i + 2)) ++lines;
  Json::Value device(Json::objectValue);
  device["DeviceName"] = kDeviceName;
  device["SampleRate"] = kSampleRate;
  device["PressMax"] = std::to_string(kPressMax);
  device["Width"] = capture.area.width();
  device["Height"] = capture.area.height();
  device["DriverVer"] = kDriverVersion;
  device["DeiviceID"] = kDeviceId;
  Json::Value cert(Json::objectValue);
  cert["CertSN"] = "";
  cert["Cert"] = "";
  device["CertInfo"] = cert;
  Json::Value script(Json::objectValue);
  script["Format"] = "zlib";
  script["Width"] = kPenWidthText;
  script["Color"] = kPenColourText;
  script["Count"] = std::to_string(lines);
  script["RefWidth"] = capture.area.width();
  script["RefHeight"] = capture.area.height();
  script["Data"] = Base64(Deflate(points));
  script["Device"] = device;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, script);
}

std::string Base64(const std::string& bytes) {
  // fromRawData only borrows the bytes; toBase64 makes the copy that outlives this line.
  const QByteArray b = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string PngBase64(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A null image, as Picture gives for no ink, ends as empty text.
  if (image.isNull() || !image.save(&buffer, "PNG")) return {};
  return Base64(std::string(png.constData(), static_cast<size_t>(png.size())));
}

std::string Deflate(const std::string& bytes) {
  // size goes in as the worst-case room and comes back as the bytes written, hence the resize
  // below.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

std::string PositionJson(int left, int top) {
  return "{\"left\":" + std::to_string(left) + ",\"top\":" + std::to_string(top) + "}";
}

std::string RectJson(const QRect& r) {
  // QRect::right() is left + width - 1, so the exclusive edge is added up here: left 100, width
  // 800 gives 900.
  return "{\"left\":" + std::to_string(r.left()) + ",\"top\":" + std::to_string(r.top()) +
         ",\"right\":" + std::to_string(r.left() + r.width()) + ",\"bottom\":" + std::to_string(r.top() + r.height()) +
         "}";
}

}  // namespace sigpad
