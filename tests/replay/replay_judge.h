// Judging a replay's picture against the points it was given: a reference drawn by QPainter
// from the same points, split at pen-up points.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace replaytest {

// The pen-down pieces of a point text (x, y, pressure, ...), split at pen-up points.
inline std::vector<QPolygonF> Pieces(const std::string& text) {
  std::vector<QPolygonF> pieces(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    int x = 0, y = 0, p = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d", &x, &y, &p) != 3) continue;
    if (p <= 0) {
      if (!pieces.back().isEmpty()) pieces.emplace_back();
      continue;
    }
    pieces.back() << QPointF(x, y);
  }
  return pieces;
}

// The same points drawn by QPainter with a round pen of the given width.
inline QImage Reference(const std::vector<QPolygonF>& pieces, QSize size, double width) {
  QImage ref(size, QImage::Format_RGB32);
  ref.fill(Qt::white);
  QPainter p(&ref);
  p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPolygonF& piece : pieces) {
    if (piece.size() == 1) p.drawPoint(piece.front());
    else p.drawPolyline(piece);
  }
  return ref;
}

inline bool Dark(QRgb c) { return qGray(c) < 128; }

// Empty when the picture is a replay of the pieces: mostly background, every ink pixel within
// reach of the path, and ink along nine tenths of the path. Otherwise what is wrong.
inline std::string Judge(const QImage& shot, const std::vector<QPolygonF>& pieces, double reach) {
  const QImage near = Reference(pieces, shot.size(), 2 * reach);
  const QImage path = Reference(pieces, shot.size(), 1);
  const QImage covered = [&] {  // the shot's ink grown by two pixels
    QImage grown(shot.size(), QImage::Format_RGB32);
    grown.fill(Qt::white);
    QPainter p(&grown);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (Dark(shot.pixel(x, y))) p.drawRect(x - 2, y - 2, 5, 5);
    return grown;
  }();
  long ink = 0, stray = 0, pathPixels = 0, pathInked = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      if (Dark(shot.pixel(x, y))) {
        ++ink;
        stray += !Dark(near.pixel(x, y));
      }
      if (Dark(path.pixel(x, y))) {
        ++pathPixels;
        pathInked += Dark(covered.pixel(x, y));
      }
    }
  const long all = static_cast<long>(shot.width()) * shot.height();
  std::ostringstream why;
  if (ink * 2 > all) why << "ink covers " << ink << " of " << all << " pixels; ";
  if (stray > 0) why << stray << " ink pixels lie farther than " << reach << " from the path; ";
  if (pathPixels == 0 || pathInked * 10 < pathPixels * 9)
    why << "only " << pathInked << " of " << pathPixels << " path pixels are inked; ";
  return why.str();
}

}  // namespace replaytest
