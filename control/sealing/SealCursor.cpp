#include "sealing/SealCursor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <X11/Xlib.h>

std::optional<SealCursor> CreateCursorFromPicture(const Bytes& gif) {
  if (gif.empty()) return std::nullopt;
  SealImage image;
  if (!DecodePicture(gif, PicFormat::Gif, image)) return std::nullopt;
  const vemo::image::Indexed& pic = image.indexed;
  const int k = pic.transparent;
  const std::uint32_t key = (k >= 0 && k < static_cast<int>(pic.palette.size())) ? pic.palette[k] : 0;

  SealCursor result;
  result.picture = MakeMaskedPicture(pic, qRgb(key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF));
  // Integer halves: a 101 by 60 picture gets the hot spot (50, 30).
  result.hotSpot = QPoint(pic.width / 2, pic.height / 2);
  result.cursor = QCursor(QPixmap::fromImage(result.picture), result.hotSpot.x(), result.hotSpot.y());
  result.overlay = !PlatformTakesCursor(result.picture.size());
  return result;
}

QImage MakeMaskedPicture(const vemo::image::Indexed& pic, QRgb transparent) {
  QImage out(pic.width, pic.height, QImage::Format_ARGB32);
  // qRgb sets the alpha byte to 255 while palette entries may carry another value there, so only
  // the low 24 bits are compared.
  const QRgb key = transparent & 0xFFFFFF;
  for (int y = 0; y < pic.height; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < pic.width; ++x) {
      const int k = pic.index[static_cast<std::size_t>(y) * pic.width + x];
      const QRgb c = k < static_cast<int>(pic.palette.size()) ? pic.palette[k] : 0;
      // By colour, not by index: every entry of the transparent colour is see-through.
      row[x] = (c & 0xFFFFFF) == key ? 0u : (0xFF000000u | c);
    }
  }
  return out;
}

bool PlatformTakesCursor(QSize size) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return true;
  unsigned int bestWidth = 0, bestHeight = 0;
  // The server answers the nearest size it can show: asked for 200 by 200 and answering 64 by 64,
  // the test below is false. A failed query counts as accepted.
  if (!XQueryBestCursor(display, DefaultRootWindow(display), static_cast<unsigned>(size.width()),
                        static_cast<unsigned>(size.height()), &bestWidth, &bestHeight))
    return true;
  return bestWidth >= static_cast<unsigned>(size.width()) && bestHeight >= static_cast<unsigned>(size.height());
}

CursorOverlay::CursorOverlay(QWidget* view, const SealCursor& cursor)
    : QLabel(view), m_view(view), m_hotSpot(cursor.hotSpot) {
  setPixmap(QPixmap::fromImage(cursor.picture));
  resize(cursor.picture.size());
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, Qt sends MouseMove only while a button is held, and the picture would stand
  // still.
  view->setMouseTracking(true);
  view->installEventFilter(this);
  // Places the picture under the pointer at once, before any move arrives; a child widget's
  // position is in the view's coordinates.
  move(view->mapFromGlobal(QCursor::pos()) - m_hotSpot);
  show();
}

CursorOverlay::~CursorOverlay() {
  if (m_view) m_view->removeEventFilter(this);
}

bool CursorOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view) {
    if (event->type() == QEvent::MouseMove) {
      move(static_cast<QMouseEvent*>(event)->position().toPoint() - m_hotSpot);
      raise();
    } else if (event->type() == QEvent::Leave) {
      hide();
    } else if (event->type() == QEvent::Enter) {
      show();
    }
  }
  // The base answers false, so the view still handles the event itself.
  return QLabel::eventFilter(watched, event);
}
