/*
 * Draws the left bar's button pictures and the tree icons with QPainter, reading no image files.
 * PanelBitmap is the way in: it picks a drawing function by id, and each call paints a new pixmap,
 * so nothing is cached or shared. The functions start from Blank's transparent square and paint
 * over it in order, later shapes covering earlier ones. Coordinates are fixed pixels from the top
 * left with y growing downwards, so another size needs new coordinates.
 */
#include "panels/PanelIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap Blank(int side) {
  QPixmap p(side, side);
  // A new QPixmap's pixels are uninitialised, so this fill has to come before any painting.
  p.fill(Qt::transparent);
  return p;
}

QPixmap OutlineButton() {
  QPixmap p = Blank(36);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(60, 60, 60), 1.5));
  g.setBrush(QColor(250, 250, 250));
  g.drawRect(QRectF(7, 4, 22, 28));
  g.setBrush(QColor(200, 40, 40));
  g.setPen(Qt::NoPen);
  QPainterPath ribbon;
  ribbon.moveTo(20, 4);
  ribbon.lineTo(26, 4);
  ribbon.lineTo(26, 16);
  ribbon.lineTo(23, 13);
  ribbon.lineTo(20, 16);
  ribbon.closeSubpath();
  g.drawPath(ribbon);
  g.setPen(QPen(QColor(90, 90, 90), 1.5));
  // The line at y 12 stops at x 18 because the ribbon begins at x 20 and reaches down to y 16; the
  // other two pass below it.
  for (int y : {12, 18, 24}) g.drawLine(QPointF(10, y), QPointF(y == 12 ? 18 : 26, y));
  return p;
}

QPixmap SignaturesButton() {
  QPixmap p = Blank(36);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(200, 30, 30), 2.5));
  g.setBrush(Qt::NoBrush);
  g.drawEllipse(QRectF(5, 5, 26, 26));
  g.setPen(QPen(QColor(200, 30, 30), 1.5));
  g.drawEllipse(QRectF(9, 9, 18, 18));
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    // Ten points 36 degrees apart alternate between radius 6 and 2.5, starting straight up: i = 0
    // gives (18, 12), the top tip.
    const double r = i % 2 ? 2.5 : 6.0, a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(18 + r * std::cos(a), 18 + r * std::sin(a));
    i ? star.lineTo(pt) : star.moveTo(pt);
  }
  star.closeSubpath();
  g.fillPath(star, QColor(200, 30, 30));
  return p;
}

QPixmap AttachmentsButton() {
  QPixmap p = Blank(36);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(70, 70, 70), 2.2, Qt::SolidLine, Qt::RoundCap));
  g.setBrush(Qt::NoBrush);
  QPainterPath clip;
  clip.moveTo(14, 26);
  clip.lineTo(14, 9);
  // A negative sweep turns clockwise: from (14, 9) over the top to (24, 9), where the next line
  // starts.
  clip.arcTo(QRectF(14, 4, 10, 10), 180, -180);
  clip.lineTo(24, 28);
  clip.arcTo(QRectF(10, 23, 14, 10), 0, -180);
  clip.lineTo(10, 12);
  g.drawPath(clip);
  return p;
}

QPixmap EntryIcon() {
  QPixmap p = Blank(24);
  QPainter g(&p);
  g.setPen(QPen(QColor(60, 60, 60), 1));
  g.setBrush(QColor(255, 250, 225));
  g.drawRect(QRectF(5.5, 3.5, 13, 17));
  g.setPen(QPen(QColor(120, 120, 120), 1));
  for (int y : {8, 11, 14, 17}) g.drawLine(8, y, 16, y);
  return p;
}

// A round status mark: a tick, a cross or a question mark on a coloured disc.
QPixmap StatusIcon(QColor disc, char mark) {
  QPixmap p = Blank(24);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(disc);
  g.drawEllipse(QRectF(2, 2, 20, 20));
  g.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (mark == 'v') {
    g.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
  } else if (mark == 'x') {
    g.drawLine(QPointF(8, 8), QPointF(16, 16));
    g.drawLine(QPointF(16, 8), QPointF(8, 16));
  } else {
    // Any mark other than 'v' and 'x' ends up here as a question mark.
    QPainterPath q;
    q.moveTo(9, 9.5);
    q.arcTo(QRectF(9, 6, 6, 6), 180, -220);
    q.lineTo(12, 14.5);
    g.setBrush(Qt::NoBrush);
    g.drawPath(q);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    g.drawEllipse(QRectF(10.6, 16.4, 2.8, 2.8));
  }
  return p;
}

}  // namespace

QPixmap PanelBitmap(int id) {
  switch (id) {
    case 305: return OutlineButton();
    case 306: return AttachmentsButton();
    case 307: return SignaturesButton();
    case 273: return EntryIcon();
    case 285: return StatusIcon(QColor(40, 160, 60), 'v');
    case 282: return StatusIcon(QColor(210, 40, 40), 'x');
    case 283: return StatusIcon(QColor(230, 160, 20), '?');
    default: return {};
  }
}
