#include "window/ToolbarPictures.h"

#include <QColor>
#include <QFont>
#include <cmath>
#include <utility>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "qthost/qthost.h"

namespace {

constexpr int kSize = 36;
const QColor kSealRed(0xC0, 0x20, 0x20);

// A seal: a red ring with a five-pointed star, centred at c with radius r.
void DrawSeal(QPainter& p, QPointF c, double r) {
  p.setPen(QPen(kSealRed, r > 8 ? 2.2 : 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r, r);
  QPainterPath star;
  const double outer = r * 0.45, inner = outer * 0.42;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double k = i % 2 ? inner : outer;
    const QPointF q(c.x() + k * std::cos(a), c.y() + k * std::sin(a));
    if (i == 0)
      star.moveTo(q);
    else
      star.lineTo(q);
  }
  star.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kSealRed);
  p.drawPath(star);
}

void DrawPen(QPainter& p, QPointF tip, QColor colour) {
  QPainterPath pen;
  pen.moveTo(tip);
  pen.lineTo(tip + QPointF(3, -8));
  pen.lineTo(tip + QPointF(15, -20));
  pen.lineTo(tip + QPointF(20, -15));
  pen.lineTo(tip + QPointF(8, -3));
  pen.closeSubpath();
  p.setPen(QPen(colour.darker(160), 1.2));
  p.setBrush(colour);
  p.drawPath(pen);
}

// The control's picture of a sealing command.
void DrawSealCommand(QPainter& p, int command) {
  const QPointF centre(18, 18);
  switch (command) {
    case 32787:  // seal
      DrawSeal(p, centre, 15);
      break;
    case 32788:  // verify: the seal with a green check over it
      DrawSeal(p, QPointF(15, 15), 12);
      p.setPen(QPen(QColor(0x20, 0x90, 0x30), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF{QPointF(15, 25), QPointF(22, 32), QPointF(34, 16)});
      break;
    case 1002:  // batch: a stack of seals
      DrawSeal(p, QPointF(11, 11), 9);
      DrawSeal(p, QPointF(18, 18), 9);
      DrawSeal(p, QPointF(25, 25), 9);
      break;
    case 1003: {  // riding seal: one seal over the seam of two sheets, its halves shifted
      p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.2));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2, 4, 15, 28));
      p.drawRect(QRectF(19, 4, 15, 28));
      p.save();
      p.setClipRect(QRectF(0, 0, 18, 36));
      DrawSeal(p, QPointF(18, 16), 11);
      p.restore();
      p.setClipRect(QRectF(18, 0, 18, 36));
      DrawSeal(p, QPointF(18, 20), 11);
      p.setClipping(false);
      break;
    }
    case 1007: {  // text seal: a seal with lines of writing
      DrawSeal(p, QPointF(12, 12), 10);
      p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2, Qt::SolidLine, Qt::RoundCap));
      for (int y : {24, 29, 34}) p.drawLine(QPointF(4, y), QPointF(y == 34 ? 22 : 32, y));
      break;
    }
    case 1009: {  // handwriting: a signature stroke and a pen
      QPainterPath stroke;
      stroke.moveTo(2, 28);
      stroke.cubicTo(8, 10, 12, 34, 17, 22);
      stroke.cubicTo(20, 14, 22, 30, 27, 26);
      p.setPen(QPen(QColor(0x20, 0x30, 0x90), 2.2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      p.drawPath(stroke);
      DrawPen(p, QPointF(14, 24), QColor(0xE0, 0xA0, 0x30));
      break;
    }
    case 1006:  // remove: the seal struck through
      DrawSeal(p, centre, 13);
      p.setPen(QPen(QColor(0x30, 0x30, 0x30), 3.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(6, 6), QPointF(30, 30));
      p.drawLine(QPointF(30, 6), QPointF(6, 30));
      break;
    default:
      break;
  }
}

}  // namespace

bool HasOwnSymbol(int command) {
  switch (command) {
    case 32787:
    case 32788:
    case 1002:
    case 1003:
    case 1007:
    case 1009:
    case 1006:
      return true;
    default:
      return false;
  }
}

QPixmap OwnButtonPicture(int command, const QString& text, QColor tile) {
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (HasOwnSymbol(command)) {
    DrawSealCommand(p, command);
  } else {
    // A tile in the row's colour with the button's whole text, so no two buttons look alike.
    p.setBrush(tile);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 34, 34), 6, 6);
    QFont f("WenQuanYi Micro Hei");
    f.setPixelSize(text.size() > 1 ? 14 : 20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(1, 1, 34, 34), Qt::AlignCenter, text);
  }
  p.end();
  return QPixmap::fromImage(img);
}

namespace {

// Whether a picture is pale grey: its visible pixels light on average and nearly without colour.
// Some themes draw their arrows and magnifiers white with a thin grey outline (Adwaita's
// full-colour set): on the rows' light ground they looked greyed while their commands were
// enabled. A light picture in colour (a folder) reads as enabled and is left as it is.
bool Pale(const QImage& picture) {
  long grey = 0, saturation = 0, n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = picture.pixel(x, y);
      if (qAlpha(c) < 128) continue;
      grey += qGray(c);
      saturation += QColor::fromRgb(c).hsvSaturation();
      ++n;
    }
  return n > 0 && grey / n > 170 && saturation / n < 40;
}

// The picture's shades a third as light, its alpha kept: white becomes a mid grey and the
// outline dark.
QPixmap Darkened(const QPixmap& picture) {
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = qRgba(qRed(line[x]) * 2 / 5, qGreen(line[x]) * 2 / 5, qBlue(line[x]) * 2 / 5, qAlpha(line[x]));
  }
  QPixmap dark = QPixmap::fromImage(image);
  dark.setDevicePixelRatio(picture.devicePixelRatio());
  return dark;
}

// A theme's picture in a frame of the size asked for: a theme without that size gives a smaller
// picture, and a button lays its text out under the picture it gets, so the text of a themed
// button would stand higher than that of a button with a full-size picture of the control's own.
// A pale picture is drawn darker where its command is enabled, so that it looks enabled; greyed,
// it is the theme's own greyed picture, paler still.
class FramedThemeIcon : public QIconEngine {
 public:
  explicit FramedThemeIcon(QIcon icon) : icon_(std::move(icon)) {}
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap framed(size);
    framed.fill(Qt::transparent);
    QPixmap picture = icon_.pixmap(size, mode, state);
    if (mode != QIcon::Disabled && Pale(icon_.pixmap(size, QIcon::Normal, state).toImage())) picture = Darkened(picture);
    const QSize at = picture.deviceIndependentSize().toSize();
    QPainter p(&framed);
    p.drawPixmap((size.width() - at.width()) / 2, (size.height() - at.height()) / 2, picture);
    return framed;
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect.topLeft(), pixmap(rect.size(), mode, state));
  }
  QIconEngine* clone() const override { return new FramedThemeIcon(icon_); }
  QString iconName() override { return icon_.name(); }

 private:
  QIcon icon_;
};

}  // namespace

QIcon ToolbarButtonIcon(int command, const char* themeName, const QString& text, QColor tile) {
  if (themeName) {
    vqt::UseDesktopIconTheme();
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name)) return QIcon(new FramedThemeIcon(QIcon::fromTheme(name)));
  }
  return QIcon(OwnButtonPicture(command, text, tile));
}
