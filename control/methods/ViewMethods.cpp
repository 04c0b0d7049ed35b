#include <algorithm>
#include <charconv>

#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>

#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "panels/ControlLeftBar.h"

namespace {

// Layout of the control's parts, in pixels.
constexpr int kToolBarArea = 64;
constexpr int kStatusBar = 20;
constexpr int kScrollBar = 17;
constexpr int kLeftBar = 45;

// A wrapper's failing step: one record, and its code is the method's result.
int Checked(const char* step, int rc) {
  if (rc != 0) TESSARIN_STEP_ERROR(step, rc);
  return rc;
}

}  // namespace

QSize CTessarinCtrl::ClientSize() {
  if (QWidget* w = ControlWindow()) return w->size();
  int width = 0, height = 0;
  GetExtent(&width, &height);
  return QSize(width, height);
}

int CTessarinCtrl::SetToolBarShown(int show) {
  m_bShowToolBar = show;
  for (QToolBar* bar : {m_fileBar, m_pageBar, m_viewBar, m_sealBar})
    if (bar) bar->setVisible(show != 0);
  const QSize client = ClientSize();
  const int T = show ? kToolBarArea : 0, S = m_bShowStatusBar ? kStatusBar : 0;
  const int height = std::max(client.height() - T - S, 0);
  if (m_vScroll) {
    m_vScroll->setGeometry(client.width() - kScrollBar, T, kScrollBar, height);
    m_vScroll->repaint();
  }
  if (m_leftBarWnd) {
    m_leftBarWnd->setGeometry(0, T, kLeftBar, height);
    m_leftBarWnd->repaint();
  }
  // The rows' folded stand-ins follow the rows; the view gains or loses the rows' band.
  LayoutChildWindows();
  return m_bOpen ? rerender_view() : 0;
}

int32_t CTessarinCtrl::Hide_ToolBar() { return SetToolBarShown(0); }

int32_t CTessarinCtrl::Show_ToolBar() { return SetToolBarShown(1); }

int32_t CTessarinCtrl::Pdf_Open() { return Checked("pdf_open", pdf_open()); }

int32_t CTessarinCtrl::Pdf_Save() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_save", pdf_save());
}

int32_t CTessarinCtrl::Pdf_ZoomIn() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_zoom_in", pdf_zoom_in());
}

int32_t CTessarinCtrl::Pdf_ZoomOut() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_zoom_out", pdf_zoom_out());
}

int32_t CTessarinCtrl::Pdf_PageUp() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_page_up", pdf_page_up());
}

int32_t CTessarinCtrl::Pdf_PageDown() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_page_down", pdf_page_down());
}

int32_t CTessarinCtrl::Pdf_PageOn(int32_t pagenum) {
  if (!m_bOpen) return kNoDocument;
  // A number below 1 would reach the kernel as '-' and digits: '-' is its zoom-out key.
  if (pagenum < 1) pagenum = 1;
  m_gotoPage = pagenum;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, pagenum).ptr;
  for (const char* c = digits; c != end; ++c) WIN_OnKey(m_app, *c, 0);
  WIN_OnKey(m_app, 'g', 0);
  SyncScrollToView();
  UpdateView();
  return 0;
}

int32_t CTessarinCtrl::Pdf_OnSize() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_onsize", pdf_onsize());
}

int32_t CTessarinCtrl::Pdf_Reload_page(int32_t, int32_t) {
  if (!m_bOpen) return kNoDocument;
  return rerender_view();
}

int32_t CTessarinCtrl::Pdf_GetPageCount() {
  if (!m_bOpen) return kNoDocument;
  return WIN_GetPageCount(m_app);
}

int32_t CTessarinCtrl::Pdf_GetPageNum() {
  if (!m_bOpen) return kNoDocument;
  return WIN_GetPageNum(m_app);
}

std::string CTessarinCtrl::Pdf_GetFileName() { return m_fileName; }

std::string CTessarinCtrl::Pdf_GetFilePath() { return m_filePath; }

int32_t CTessarinCtrl::Pdf_ShowStateBar(int32_t bShow) {
  m_bShowStatusBar = bShow ? 1 : 0;
  if (m_statusBar) m_statusBar->setVisible(bShow != 0);
  const QSize client = ClientSize();
  const int W = client.width(), H = client.height();
  m_scrollAreaHeight = bShow ? H - kStatusBar : H;
  if (m_hScroll) {
    m_hScroll->setGeometry(0, bShow ? H - kStatusBar - kScrollBar : H - kScrollBar, std::max(W - kScrollBar, 0),
                           kScrollBar);
    m_hScroll->repaint();
  }
  const int T = m_bShowToolBar ? kToolBarArea : 0;
  const int height = std::max(m_scrollAreaHeight - T, 0);
  if (m_vScroll) {
    m_vScroll->setGeometry(W - kScrollBar, T, kScrollBar, height);
    m_vScroll->repaint();
  }
  if (m_leftBarWnd) {
    m_leftBarWnd->setGeometry(0, T, kLeftBar, height);
    m_leftBarWnd->repaint();
  }
  return m_bOpen ? rerender_view() : 0;
}

int32_t CTessarinCtrl::Pdf_IsOpen() { return m_bOpen ? 1 : 0; }

int32_t CTessarinCtrl::Pdf_Close() {
  if (!m_bOpen) return 0;
  m_bOpen = 0;
  m_bPackPending = 0;
  WIN_CloseFile(m_app);
  // The sign lists come back empty, the page indicator stops and shows no document.
  pdf_reset_view();
  return 0;
}

int32_t CTessarinCtrl::Pdf_SaveAs() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_save_as", pdf_save_as());
}

int32_t CTessarinCtrl::Pdf_Print() {
  if (!m_bOpen) return kNoDocument;
  return Checked("pdf_print", pdf_print());
}

void CTessarinCtrl::Pdf_About() { OnCommad_pdf_about(); }

void CTessarinCtrl::Pdf_RotateMinus() {
  if (!m_bOpen) return;
  Checked("pdf_rotate_minus", pdf_rotate_minus());
}

void CTessarinCtrl::Pdf_RotateAdd() {
  if (!m_bOpen) return;
  Checked("pdf_rotate_add", pdf_rotate_add());
}

void CTessarinCtrl::Pdf_ShowLeftBar(int32_t lShow) {
  m_bShowLeftBar = lShow;
  if (m_leftBar) {
    m_leftBar->Manager().ShowBar(lShow != 0);
  } else if (m_leftBarWnd) {
    m_leftBarWnd->setVisible(lShow != 0);
  }
  // The page view gains or loses the bar's width.
  LayoutChildWindows();
}
