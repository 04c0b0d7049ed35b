// The view routines the window and the methods share: re-render, sign lists, view reset, the
// page indicator and the scroll-bar ranges.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "core/SignListRecord.h"

namespace {

// The page indicator: the page box, the count beside it and the status bar's first pane show
// the kernel's current page and count. Nothing is written while the kernel has no page.
void ShowPageIndicator(CTessarinCtrl& c) {
  if (!c.m_app) return;
  c.m_curPage = WIN_GetPageNum(c.m_app);
  c.m_pageCount = WIN_GetPageCount(c.m_app);
  if (c.m_curPage <= 0 || c.m_pageCount <= 0) return;
  if (c.m_pageEdit) {
    c.m_pageEdit->setEnabled(true);
    c.m_pageEdit->setText(QString::number(c.m_curPage));
  }
  if (c.m_pageLabel) c.m_pageLabel->setText(QStringLiteral("/ %1").arg(c.m_pageCount));
  if (c.m_statusBar)
    if (auto* pane0 = c.m_statusBar->findChild<QLabel*>("pane0"))
      pane0->setText(QStringLiteral("%1/%2").arg(c.m_curPage).arg(c.m_pageCount));
}

}  // namespace

int CTessarinCtrl::rerender_view() {
  const int rc = set_pdf_display_rect(m_app);
  if (rc == 0) {
    WIN_ShowPage(m_app);
    store_page_rect();
    // A view larger than the watermark picture covers gets a new picture.
    if (m_waterMark.IsShowWaterMark && m_hWaterMarkDC && !WaterMarkCovers(m_kernelWinSize))
      DrawWaterMarkWithCertInfo();
  }
  // The indicator is right from the first frame of a view (an open included, also before the
  // host gave the window its area), not only after the timer's next tick; what the user is
  // typing in the page box stays.
  if (!m_pageEdit || !m_pageEdit->hasFocus()) ShowPageIndicator(*this);
  UpdateCommandStates();
  if (rc != 0) return rc;
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

void CTessarinCtrl::store_page_rect() {
  int l = 0, t = 0, r = 0, b = 0;
  WIN_PdfRect(m_app, &l, &t, &r, &b);
  // In the window's coordinates: the view's corner added.
  const QPoint at = PageViewRect(m_app).topLeft();
  m_pageRect[0] = l + at.x();
  m_pageRect[1] = t + at.y();
  m_pageRect[2] = r + at.x();
  m_pageRect[3] = b + at.y();
}

void CTessarinCtrl::refreshSignList(int rebuild) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::refreshSignList");
  if (m_signList) static_cast<SignList*>(m_signList)->clear();
  if (m_emptySignList) static_cast<SignList*>(m_emptySignList)->clear();
  int count = 0;
  if (m_bOpen && m_app) {
    if (rebuild) {
      WIN_ReleaseSignList(m_signList);
      WIN_ReleaseSignList(m_emptySignList);
      m_signList = m_emptySignList = nullptr;
      WIN_InitSignList(m_app, m_tmpPath.c_str(), &count, &m_signList, &m_emptySignList);
    } else if (m_signList && m_emptySignList) {
      WIN_UpdateSignList(m_app, m_tmpPath.c_str(), &count, m_signList, m_emptySignList);
    }
  }
  m_signCount = count;
  // The left-bar panels refresh here (the panels part).
  RefreshLeftBar();
  if (m_sealBar)
    if (QAction* remove = m_sealBar->findChild<QAction*>("1006")) remove->setEnabled(count > 0);
}

void CTessarinCtrl::pdf_reset_view() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_reset_view");
  refreshSignList(1);
  if (m_pageTimer) m_pageTimer->stop();
  if (m_pageLabel) m_pageLabel->setText(QStringLiteral("/ 0"));
  if (m_pageEdit) {
    m_pageEdit->setText(QStringLiteral("0"));
    m_pageEdit->setEnabled(false);
  }
  if (m_statusBar)
    if (auto* pane0 = m_statusBar->findChild<QLabel*>("pane0")) pane0->setText(QString::fromUtf8("页码"));
  // Without a document there is nothing to scroll: both bars go, their thumbs back at the start.
  for (QScrollBar* bar : {m_hScroll, m_vScroll}) {
    if (!bar) continue;
    bar->setRange(0, 0);
    bar->hide();
  }
  m_pageHeights.clear();
  m_pageBoxes.clear();
  m_layoutFirstPage = QSize();
  m_vThumbPageOffset = 0;
  UpdateCommandStates();
  if (QWidget* w = ControlWindow()) w->update();
}

void CTessarinCtrl::OnTimer(int id) {
  if (id != 0) return;
  ShowPageIndicator(*this);
}

namespace {

constexpr int kToolBarArea = 64, kStatusBar = 20, kScrollBar = 17;
// The left-bar strip and the panel column beside it (the panels' own geometry).
constexpr int kLeftStrip = 46, kPanelRight = 240;

// Where the horizontal bar stands: under the view, above the status bar.
void PlaceHorizontalBar(CTessarinCtrl& c, const QRect& view) {
  c.m_hScroll->setGeometry(view.left(), view.bottom() + 1, view.width(), kScrollBar);
}

}  // namespace

QRect CTessarinCtrl::PageViewRect(void* app) {
  QWidget* wnd = ControlWindow();
  if (!wnd) return {};
  const int W = wnd->width(), H = wnd->height();
  int left = 0;
  if (m_bShowLeftBar && m_leftBarWnd) left = m_bLeftBarOpen && m_curLeftBarId >= 0 ? kPanelRight : kLeftStrip;
  const int top = m_bShowToolBar == 1 ? kToolBarArea : 0;
  // The vertical bar's strip is always kept, so the page does not move sideways when the bar
  // comes or goes; the horizontal bar's only while the page is wider than the view.
  const int width = std::max(W - kScrollBar - left, 0);
  int iw = 0, ih = 0;
  if (app) WIN_GetImageWH(app, &iw, &ih);
  const int bottom = H - (m_bShowStatusBar ? kStatusBar : 0) - (iw > width ? kScrollBar : 0);
  return QRect(left, top, width, std::max(bottom - top, 0));
}

void CTessarinCtrl::UpdateView() {
  if (QWidget* w = ControlWindow()) w->update(PageViewRect(m_app));
}

QPoint CTessarinCtrl::ToViewPoint(QPoint windowPoint) {
  return windowPoint - PageViewRect(m_app).topLeft();
}

void CTessarinCtrl::LayOutPages() {
  m_pageHeights.clear();
  m_layoutFirstPage = QSize();
  if (!m_app || !m_bOpen) return;
  const int count = WIN_GetPageCount(m_app);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, 0);
  if (count <= 0 || w <= 0 || h <= 0) return;
  if (static_cast<int>(m_pageBoxes.size()) != count) {
    m_pageBoxes.assign(static_cast<size_t>(count), QSize());
    for (int i = 0; i < count; ++i) {
      int bw = 0, bh = 0;
      if (Win_GetPageSize(m_app, i + 1, &bw, &bh) == 0) m_pageBoxes[static_cast<size_t>(i)] = QSize(bw, bh);
    }
  }
  // The kernel turns every page by the same zoom and rotation: the first page's pixel size
  // against its box gives the scale (its sum of sides does not depend on the turn).
  const QSize first = m_pageBoxes[0];
  const double scale = first.width() + first.height() > 0
                           ? static_cast<double>(w + h) / (first.width() + first.height())
                           : 0.0;
  const bool turned = m_viewRotation % 180 != 0;
  m_pageHeights.assign(static_cast<size_t>(count), h);
  for (int i = 1; i < count && scale > 0; ++i) {
    const QSize box = m_pageBoxes[static_cast<size_t>(i)];
    if (box.isEmpty()) continue;
    m_pageHeights[static_cast<size_t>(i)] = std::max(static_cast<int>(std::lround((turned ? box.width() : box.height()) * scale)), 1);
  }
  m_layoutFirstPage = QSize(w, h);
}

int CTessarinCtrl::PageTop(int page) const {
  long long top = 0;
  const int n = std::min(page - 1, static_cast<int>(m_pageHeights.size()));
  for (int i = 0; i < n; ++i) top += m_pageHeights[static_cast<size_t>(i)];
  return static_cast<int>(std::min<long long>(top, INT_MAX));
}

int CTessarinCtrl::PageAtPosition(int position) const {
  long long top = 0;
  const int count = static_cast<int>(m_pageHeights.size());
  for (int i = 0; i < count; ++i) {
    top += m_pageHeights[static_cast<size_t>(i)];
    if (position < top) return i + 1;
  }
  return std::max(count, 1);
}

namespace {

// The bar's last place: the last page's start, or its last screenful when it is taller than
// the view.
int LayoutMaximum(const CTessarinCtrl& c, int viewHeight) {
  if (c.m_pageHeights.empty()) return 0;
  const int count = static_cast<int>(c.m_pageHeights.size());
  return c.PageTop(count) + std::max(c.m_pageHeights.back() - viewHeight, 0);
}

}  // namespace

int CTessarinCtrl::ViewPosition() {
  if (!m_app || m_pageHeights.empty()) return 0;
  const int viewHeight = PageViewRect(m_app).height();
  const int page = std::clamp(WIN_GetPageNum(m_app), 1, static_cast<int>(m_pageHeights.size()));
  const int h = m_pageHeights[static_cast<size_t>(page - 1)];
  int panX = 0, panY = 0;
  WIN_GetPan(m_app, &panX, &panY);
  const int inPage = h > viewHeight ? std::clamp(-panY, 0, h - viewHeight) : 0;
  return PageTop(page) + inPage;
}

int CTessarinCtrl::pdf_init_scroll() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_init_scroll");
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_hScroll || !m_vScroll || !m_app) return 0;
  const QRect view = PageViewRect(m_app);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, 0);
  // The horizontal bar: the page image's width against the view's.
  m_hScroll->hide();
  if (w > view.width()) {
    m_hScroll->setRange(0, std::max(w - view.width(), 0));
    m_hScroll->setPageStep(std::max(view.width(), 1));
    m_hScroll->setValue(0);
    m_scrollAreaHeight = view.bottom() + 1;
    PlaceHorizontalBar(*this, view);
    m_hScroll->show();
  }
  // The vertical bar: the pages stacked at their own heights against the view's height. The
  // pages' boxes do not change with the view: they are read again for a new document only.
  LayOutPages();
  m_vScroll->hide();
  const int count = static_cast<int>(m_pageHeights.size());
  if (h > 0 && PageTop(count + 1) > view.height()) {
    // A platform bar's range includes the page; Qt's maximum is the last position.
    m_vScroll->setRange(0, LayoutMaximum(*this, view.height()));
    m_vScroll->setPageStep(std::max(std::min(h, view.height()), 1));
    m_vScroll->setSingleStep(20);
    m_vScroll->setValue(0);
    m_vScroll->setGeometry(wnd->width() - kScrollBar, view.top(),
                           kScrollBar, std::max((m_bShowStatusBar ? wnd->height() - kStatusBar : wnd->height()) - view.top(), 0));
    m_vScroll->show();
  }
  // The thumbs stand where the kernel's view is (a fit keeps the page it shows).
  SyncScrollToView();
  return 0;
}

void CTessarinCtrl::SyncScrollToView() {
  if (!m_hScroll || !m_vScroll || !m_app) return;
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, 0);
  int panX = 0, panY = 0;
  WIN_GetPan(m_app, &panX, &panY);
  if (!m_hScroll->isHidden()) m_hScroll->setValue(std::clamp(-panX, 0, m_hScroll->maximum()));
  if (m_vScroll->isHidden() || h <= 0) return;
  // A zoom or a turn made elsewhere changes the first page's size: the layout follows.
  if (m_layoutFirstPage != QSize(w, h)) LayOutPages();
  if (m_pageHeights.empty()) return;
  const int viewHeight = PageViewRect(m_app).height();
  // The shown page's own image is the measure of its height (a page the kernel turns by its
  // own rotation is taller or shorter than its box said).
  const int page = std::clamp(WIN_GetPageNum(m_app), 1, static_cast<int>(m_pageHeights.size()));
  int iw = 0, ih = 0;
  WIN_GetImageWH(m_app, &iw, &ih);
  if (ih > 0 && m_pageHeights[static_cast<size_t>(page - 1)] != ih) {
    m_pageHeights[static_cast<size_t>(page - 1)] = ih;
    m_vScroll->setMaximum(LayoutMaximum(*this, viewHeight));
  }
  const int position = ViewPosition();
  m_vScroll->setValue(std::clamp(position, 0, m_vScroll->maximum()));
  m_vThumbPageOffset = position - PageTop(page);
}

void CTessarinCtrl::pdf_sync_scroll() {
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_hScroll || !m_vScroll || !m_app) return;
  const QRect view = PageViewRect(m_app);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, 0);
  m_hScroll->hide();
  if (w > view.width()) {
    m_hScroll->setRange(0, std::max(w - view.width(), 0));
    m_hScroll->setPageStep(std::max(view.width(), 1));
    m_hScroll->setValue(0);
    PlaceHorizontalBar(*this, view);
    m_hScroll->show();
  }
  SyncScrollToView();
}

void CTessarinCtrl::ScrollViewTo(int position) {
  QScrollBar* bar = m_vScroll;
  if (!bar || !m_app || !m_bOpen) return;
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, 0);
  // Without a page height there is no page under the thumb.
  if (h <= 0) return;
  if (m_layoutFirstPage != QSize(w, h)) LayOutPages();
  if (m_pageHeights.empty()) return;
  // The bar's end is the last page's last screenful, however tall that page proves to be.
  const bool toEnd = position >= bar->maximum();
  position = std::clamp(position, bar->minimum(), bar->maximum());
  const int page = PageAtPosition(position);
  if (page != WIN_GetPageNum(m_app)) {
    if (set_pdf_display_rect(m_app) != 0) return;
    for (char c : std::to_string(page)) WIN_OnKey(m_app, c, 0);
    WIN_OnKey(m_app, 'g', 0);
    m_vThumbPageOffset = 0;
    // The page now shown is measured before the place inside it is reckoned.
    int iw = 0, ih = 0;
    WIN_GetImageWH(m_app, &iw, &ih);
    if (ih > 0) m_pageHeights[static_cast<size_t>(page - 1)] = ih;
  }
  const int viewHeight = PageViewRect(m_app).height();
  const int pageHeight = m_pageHeights[static_cast<size_t>(page - 1)];
  bar->setMaximum(LayoutMaximum(*this, viewHeight));
  if (toEnd) position = bar->maximum();
  if (pageHeight > viewHeight) {
    // The place inside the page, reached by one wheel step of exactly the distance from
    // where the kernel's view stands now.
    const int e = std::clamp(position - PageTop(page), 0, pageHeight - viewHeight);
    int panX = 0, panY = 0;
    WIN_GetPan(m_app, &panX, &panY);
    const int d = e - (-panY);
    if (d != 0) {
      WIN_OnMouse(m_app, 0, std::abs(d), d > 0 ? 5 : 4, 0, 1);
      WIN_OnMouse(m_app, 0, std::abs(d), d > 0 ? 5 : 4, 0, -1);
    }
    m_vThumbPageOffset = e;
  }
  store_page_rect();
  // The thumb shows where the view came to stand: below a page's last screenful the bar's
  // place has no view of its own (the kernel shows one page at a time).
  bar->setValue(position);
  SyncScrollToView();
  UpdateView();
}

void CTessarinCtrl::UpdateCommandStates() {
  const bool open = m_bOpen != 0;
  for (QToolBar* row : {m_fileBar, m_pageBar, m_viewBar, m_sealBar}) {
    if (!row) continue;
    for (QAction* a : row->actions()) {
      bool ok = false;
      const int id = a->objectName().toInt(&ok);
      // Opening needs no document; removing a seal needs one with a seal.
      if (!ok || id == 32778) continue;
      // A button the page switched on or off (Pdf_EnableToolBtn) keeps the page's choice.
      if (const QVariant page = a->property("vemoPageState"); page.isValid()) {
        a->setEnabled(page.toInt() == 1);
        continue;
      }
      a->setEnabled(id == 1006 ? open && m_signCount > 0 : open);
    }
  }
  if (auto* strip = qobject_cast<QToolBar*>(m_leftBarWnd))
    for (QAction* a : strip->actions()) a->setEnabled(open);
  // The page box of the page row's overflow menu, or its go-to-page button.
  if (m_pageBoxAction) m_pageBoxAction->setEnabled(open);
}

void CTessarinCtrl::OnUpdateRemoveSeal(QAction* item) {
  if (item) item->setEnabled(m_bLastSeal != 0);
}
