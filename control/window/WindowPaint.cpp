// Painting and the mouse handlers of the window: double click, right button, wheel.
#include <QFont>
#include <QFontMetrics>
#include <QToolBar>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "gdi/gdi.h"

namespace {

// The empty view's hint: what to do to see a document. A view too narrow for it in one line
// breaks it after its comma, so no line holds a lone character.
void DrawEmptyHint(QPainter& painter, const QRect& view, const QString& hint) {
  if (view.width() < 40 || view.height() < 40) return;
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(16);
  painter.setFont(font);
  painter.setPen(QColor(0x60, 0x60, 0x60));
  const QRect room = view.adjusted(10, 10, -10, -10);
  QString text = hint;
  if (QFontMetrics(font).horizontalAdvance(hint) > room.width())
    text.replace(QString::fromUtf8("，"), QString::fromUtf8("，\n"));
  painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// The region filled one rectangle at a time, each under a clip of its own (see OnPaint).
void FillRegion(QPainter& painter, const QRegion& region, const QColor& color) {
  for (const QRect& r : region) {
    painter.setClipRect(r);
    painter.fillRect(r, color);
  }
  painter.setClipping(false);
}

}  // namespace

QString CTessarinCtrl::EmptyViewHint() const {
  // A folded file row shows 打开 only in the menu of its button.
  if (m_fileBar && m_fileBar->isHidden() && m_bShowToolBar)
    return QString::fromUtf8("点“文件”中的“打开”选择 PDF 文档，或把文件拖到这里");
  return QString::fromUtf8("点“打开”选择 PDF 文档，或把文件拖到这里");
}

void CTessarinCtrl::OnPaint(QPainter& painter) {
  QWidget* wnd = ControlWindow();
  if (!wnd) return;
  const int W = wnd->width(), H = wnd->height();
  const QRect all(0, 0, W, H);
  // The paint event's region (CTessarinWnd::paintEvent sets it as the clip).
  const QRegion asked = painter.clipRegion().isEmpty() ? QRegion(all) : painter.clipRegion();
  if (!m_bOpen || !m_app || W <= 0 || H <= 0) {
    FillRegion(painter, asked, m_bgColor);
    if (!m_bOpen) DrawEmptyHint(painter, PageViewRect(nullptr), EmptyViewHint());
    return;
  }
  // The kernel draws the view (the page at its pan, the ground and the shadow around it) into a
  // surface of the view's size, shown at the view's place.
  const QRect view = PageViewRect(m_app);
  const int VW = view.width(), VH = view.height();
  if (VW <= 0 || VH <= 0) {
    FillRegion(painter, asked, m_bgColor);
    return;
  }
  int sw = 0, sh = 0, bits = 0, stride = 0;
  std::uint8_t* pixels = nullptr;
  if (!m_paintDC || !vg::SurfaceInfo(m_paintDC, &sw, &sh, &bits, &stride, &pixels) || sw != VW || sh != VH) {
    if (m_paintDC) vg::DeleteDC(m_paintDC);
    m_paintDC = vg::CreateSurfaceDC(VW, VH);
    if (!m_paintDC || !vg::SurfaceInfo(m_paintDC, &sw, &sh, &bits, &stride, &pixels) || bits != 32) return;
  }
  // What the window's erase would leave where the kernel draws nothing: the kernel's blit covers
  // its whole window (the page and the ground around it) when it has a page image, so only what
  // the view holds beyond that window is filled first.
  int iw = 0, ih = 0;
  WIN_GetImageWH(m_app, &iw, &ih);
  const bool watermark = m_waterMark.IsShowWaterMark && m_hWaterMarkDC;
  QRegion erase(QRect(0, 0, VW, VH));
  if (!watermark && iw > 0 && ih > 0) erase -= QRect(QPoint(0, 0), m_kernelWinSize);
  for (const QRect& r : erase) {
    const vg::RECT rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    vg::FillRect(m_paintDC, &rect, m_gdiBgBrush);
  }
  auto* info = reinterpret_cast<vg::BITMAPINFO*>(&m_bmi);
  if (watermark)
    WIN_blitEx_WaterMark(m_app, m_paintDC, static_cast<vg::HDC>(m_hWaterMarkDC), VW, VH, 0, info, m_gdiBgBrush,
                         m_gdiShadowBrush);
  else
    WIN_Blit(m_app, m_paintDC, 0, info, m_gdiBgBrush, m_gdiShadowBrush);
  // Only the view rectangle shows the frame: the rows above it, the left bar, the status bar's
  // band and the scroll bars' strips keep the window's ground, over which those children paint
  // themselves (Qt leaves them out of the region asked for, so little of it is filled here).
  // The region is drawn one rectangle at a time: under a clip of one rectangle Qt copies the
  // frame row by row and fills with memory fills, where under a clip of several rectangles it
  // blends span by span and hands every large blend to its thread pool.
  // The surface's rows are blue, green, red, alpha: Qt's RGB32 on this byte order, which the
  // backing stores of the offscreen and xcb platforms (RGB32 or ARGB32_Premultiplied) take as
  // they are.
  const QImage frame(pixels, VW, VH, stride, QImage::Format_RGB32);
  for (const QRect& r : asked) {
    painter.setClipRect(r);
    if (r.intersects(view)) painter.drawImage(view.topLeft(), frame);
    for (const QRect& g : QRegion(r) - view) painter.fillRect(g, m_bgColor);
  }
  painter.setClipping(false);
}

void CTessarinCtrl::OnLButtonDblClk(unsigned, QPoint) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnLButtonDblClk");
  if (m_bSealPending) {
    m_bSealPending = 0;
    m_bHandwriteSeal = 0;
  }
}

void CTessarinCtrl::OnRButtonDown(unsigned, QPoint) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnRButtonDown");
  if (!m_bOpen) return;
  m_bSealPending = 0;
  m_bHandwriteSeal = 0;
  // A batch armed by the click would otherwise turn the next ordinary seal into a batch.
  m_bBatchByClick = 0;
  m_sealPic.clear();
  m_sealPicGif.clear();
  PDF_Client_ClearCertID_ForJS();
}

bool CTessarinCtrl::OnMouseWheel(unsigned, short delta, QPoint point) {
  if (!m_bOpen || !m_app || !m_vScroll) return false;
  if (delta != 0) {
    const int button = delta > 0 ? 4 : 5;
    WIN_OnMouse(m_app, m_clickPoint.x(), m_clickPoint.y(), button, 0, 1);
    WIN_OnMouse(m_app, m_clickPoint.x(), m_clickPoint.y(), button, 0, -1);
  } else {
    // The form a mirror gets: the direction is the sign of the point's x word.
    const int button = static_cast<short>(point.x()) > 0 ? 4 : 5;
    WIN_OnMouseEx(m_app, m_clickPoint.x(), m_clickPoint.y(), button, 0, 1, 1.0f);
    WIN_OnMouseEx(m_app, m_clickPoint.x(), m_clickPoint.y(), button, 0, -1, 1.0f);
  }
  // The mirror window follows the control's own wheel steps, not the ones it passed on.
  if (delta != 0) mirror_follow_wheel(delta);
  // The kernel's step is its own (a page turned, or a pan by its step length): the thumb is
  // put where the view came to stand rather than moved by a guessed amount.
  SyncScrollToView();
  UpdateView();
  return true;
}
