/*
 * Collects mouse strokes as pixels in m_ink, which painting merely shows. Finishing, by a right
 * click or by the export, stops new strokes and copies the visible part to m_kept; the export then
 * scales and encodes that copy. m_accepting decides whether a press may start a stroke, m_drawing
 * whether moves extend one. After a finish, Reset or Clear must run before the pad takes ink
 * again.
 */
#include "HandWriterStatic.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

#include "HandWriteBitmap.h"

namespace {

constexpr const char* kPenCursorName = "Caligraphy_Pen.cur";

// A 32 x 32 pen whose tip, the hotspot, is the top-left corner.
QCursor PenCursor() {
  QPixmap pix(32, 32);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(250, 250, 250));
  const QPointF body[] = {{0, 0}, {6, 2}, {28, 24}, {24, 28}, {2, 6}};
  p.drawPolygon(body, 5);
  p.drawLine(QPointF(0, 0), QPointF(4, 4));
  return QCursor(pix, 0, 0);
}

// Style 2 is dotted at width 1 but solid at the default width of 10. Style 6 has no case of its
// own and draws solid.
Qt::PenStyle QtPenStyle(int style, int width) {
  // Windows draws the dashed styles solid for pens wider than one pixel.
  if (width > 1 && style >= 1 && style <= 4) return Qt::SolidLine;
  switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

}  // namespace

// The picture starts at 1 x 1 so that it is never null; resizeEvent grows it to the real size.
CHandWriterStatic::CHandWriterStatic(QWidget* parent) : QWidget(parent), m_ink(1, 1, QImage::Format_RGB32) {
  m_ink.fill(Qt::white);
  setFocusPolicy(Qt::ClickFocus);
  Reset();
}

// Leaves the ink and m_kept in place, so drawing can go on over the old strokes; Clear wipes them
// first. A cursor name set earlier is replaced.
void CHandWriterStatic::Reset() {
  m_cursorName = kPenCursorName;
  m_accepting = true;
  UpdateCursor();
}

void CHandWriterStatic::Clear() {
  m_ink.fill(Qt::white);
  m_kept = QImage();
  m_hasInk = false;
  m_drawing = false;
  Reset();
  update();
}

void CHandWriterStatic::SetPenStyle(int style) { m_penStyle = (style == 0 || (style >= 2 && style <= 6)) ? style : 1; }

void CHandWriterStatic::SetCursorName(const std::string& name) {
  m_cursorName = name;
  UpdateCursor();
}

// Only whether the name is empty matters: any other name gives the same drawn pen, and no cursor
// file is loaded.
void CHandWriterStatic::UpdateCursor() {
  if (m_cursorName.empty()) setCursor(Qt::ArrowCursor);
  else setCursor(PenCursor());
}

void CHandWriterStatic::Finish() {
  m_accepting = false;
  m_current = m_previous = QPoint(0, 0);
  m_cursorName.clear();
  UpdateCursor();
  // m_ink may be larger than the widget, since it never shrinks, so the copy is cut to the current
  // size.
  m_kept = m_ink.copy(QRect(QPoint(0, 0), size()));
}

void CHandWriterStatic::ExportPicture(std::vector<uint8_t>* result) {
  // A repeated export skips this and reuses the kept picture.
  if (m_accepting) Finish();
  if (!m_hasInk || m_kept.isNull()) return;
  QImage scaled;
  if (!ScaleBitmapToBox(&m_kept, m_pictureWidth, m_pictureHeight, &scaled)) return;
  BitmapToBmpBytes(scaled, result);
}

void CHandWriterStatic::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_accepting) {
    m_drawing = true;
    m_current = m_previous = e->position().toPoint();
    // The press itself counts as ink, before any line is drawn.
    m_hasInk = true;
  } else if (e->button() == Qt::RightButton && m_accepting) {
    Finish();
  }
}

void CHandWriterStatic::mouseMoveEvent(QMouseEvent* e) {
  if (!m_drawing) return;
  m_current = e->position().toPoint();
  {
    QPainter p(&m_ink);
    QPen pen(QColor(vg::GetRValue(m_lineColor), vg::GetGValue(m_lineColor), vg::GetBValue(m_lineColor)),
             m_lineWidth, QtPenStyle(m_penStyle, m_lineWidth), Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Moves arrive as separate points, so each is joined to the one before; the round caps close
    // the joints.
    p.drawLine(m_previous, m_current);
  }
  m_previous = m_current;
  update();
}

// The press grabs the mouse, so the release arrives wherever it happens: any release ends
// the stroke.
void CHandWriterStatic::mouseReleaseEvent(QMouseEvent*) { m_drawing = false; }

// Ends the stroke here too, because the release may go elsewhere once the focus is lost.
void CHandWriterStatic::focusOutEvent(QFocusEvent* e) {
  m_drawing = false;
  QWidget::focusOutEvent(e);
}

void CHandWriterStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, m_ink);
  // The frame is drawn on the widget, not into m_ink, so it stays out of the exported picture.
  p.setPen(QColor(128, 128, 128));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CHandWriterStatic::resizeEvent(QResizeEvent*) {
  if (width() <= m_ink.width() && height() <= m_ink.height()) return;
  // Each side takes the larger value: ink of 400 x 200 in a 300 x 250 widget becomes 400 x 250,
  // and no stroke is cut off.
  QImage grown(size().expandedTo(m_ink.size()), QImage::Format_RGB32);
  grown.fill(Qt::white);
  QPainter(&grown).drawImage(0, 0, m_ink);
  m_ink = grown;
}
