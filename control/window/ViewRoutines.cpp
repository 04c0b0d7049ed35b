// The view routines the window and the methods share: re-render, sign lists, view reset, the
// page indicator and the scroll-bar ranges.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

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
  }
  // The indicator is right from the first frame of a view (an open included, also before the
  // host gave the window its area), not only after the timer's next tick; what the user is
  // typing in the page box stays.
  if (!m_pageEdit || !m_pageEdit->hasFocus()) ShowPageIndicator(*this);
  if (rc != 0) return rc;
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

void CTessarinCtrl::store_page_rect() {
  int l = 0, t = 0, r = 0, b = 0;
  WIN_PdfRect(m_app, &l, &t, &r, &b);
  const int off = m_bShowToolBar ? 64 : 0;
  m_pageRect[0] = l;
  m_pageRect[1] = t + off;
  m_pageRect[2] = r;
  m_pageRect[3] = b + off;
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
  if (QWidget* w = ControlWindow()) w->update();
}

void CTessarinCtrl::OnTimer(int id) {
  if (id != 0) return;
  ShowPageIndicator(*this);
}

int CTessarinCtrl::pdf_init_scroll() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_init_scroll");
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_hScroll || !m_vScroll || !m_app) return 0;
  const int W = wnd->width(), H = wnd->height();
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, 0);
  m_hScroll->hide();
  if (w > W) {
    m_hScroll->show();
    m_hScroll->setRange(0, std::max(w - W, 0));
    m_hScroll->setPageStep(W);
    m_hScroll->setValue(0);
    m_scrollAreaHeight = m_bShowStatusBar ? H - 20 : H;
    m_hScroll->setGeometry(0, m_bShowStatusBar ? H - 37 : H - 17, std::max(W - 17, 0), 17);
  }
  const int count = WIN_GetPageCount(m_app);
  const int available = m_bShowToolBar ? H - 64 : H;
  m_vScroll->hide();
  if (static_cast<long long>(count) * h > H) {
    m_vScroll->show();
    const int page = std::min(h, available);
    // A platform bar's range includes the page; Qt's maximum is the last position.
    m_vScroll->setRange(0, std::max(count * h - page, 0));
    m_vScroll->setPageStep(page);
    m_vScroll->setValue(0);
    const int top = m_bShowToolBar ? 64 : 0;
    m_vScroll->setGeometry(W - 17, top, 17, std::max((m_bShowStatusBar ? H - 20 : H) - top, 0));
  }
  return 0;
}

void CTessarinCtrl::pdf_sync_scroll() {
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_hScroll || !m_vScroll || !m_app) return;
  const int W = wnd->width(), H = wnd->height();
  const int page = WIN_GetPageNum(m_app);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(m_app, &w, &h, &offset, page);
  m_hScroll->hide();
  if (w > W) {
    m_hScroll->show();
    m_hScroll->setRange(0, std::max(w - W, 0));
    m_hScroll->setPageStep(W);
    m_hScroll->setValue(0);
    m_hScroll->setGeometry(0, m_bShowStatusBar ? H - 37 : H - 17, std::max(W - 17, 0), 17);
  }
  m_vScroll->setValue(offset);
}

void CTessarinCtrl::OnUpdateRemoveSeal(QAction* item) {
  if (item) item->setEnabled(m_bLastSeal != 0);
}
