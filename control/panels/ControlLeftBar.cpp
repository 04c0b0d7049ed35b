/*
 * Connects the control and its left bar in both directions. Panels ask through IPanelOwner and get
 * answers read from the control's fields at that moment, so nothing is cached here. The control's
 * own members, defined in the second half, drive the manager: MakeLeftBar builds the object,
 * CreateLeftBar makes the bar, and layout, refresh and button commands follow. The open flag and
 * the current panel id together decide which panel is shown.
 */
#include "panels/ControlLeftBar.h"

#include <QScrollBar>
#include <QToolBar>
#include <QWidget>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "dialogs/PreserveDlg.h"
#include "panels/LeftBarHandler.h"

CControlLeftBar::CControlLeftBar(CTessarinCtrl& ctrl) : m_ctrl(ctrl) {
  m_ctrl.m_bookMarkHandler = new CBookMarkHandler;
  m_ctrl.m_signListHandler = new CSignListHandler;
  m_ctrl.m_attachHandler = new CFileAttachmentHandler;
  m_manager.AddHandler(m_ctrl.m_bookMarkHandler);
  m_manager.AddHandler(m_ctrl.m_signListHandler);
  m_manager.AddHandler(m_ctrl.m_attachHandler);
}

CControlLeftBar::~CControlLeftBar() {
  m_manager.Detach();
  // The loop goes over the addresses of the control's pointers, so each one is nulled in the
  // control itself and not in a copy.
  for (ILeftBar_Handler** h : {&m_ctrl.m_bookMarkHandler, &m_ctrl.m_signListHandler, &m_ctrl.m_attachHandler}) {
    m_manager.RemoveHandler(*h);
    *h = nullptr;
  }
}

// Null stands for "no document": the panels test it before they call the kernel, even if m_app
// still holds a value.
void* CControlLeftBar::KernelView() const { return m_ctrl.m_bOpen ? m_ctrl.m_app : nullptr; }
const SignList* CControlLeftBar::Signs() const { return static_cast<const SignList*>(m_ctrl.m_signList); }
const SignList* CControlLeftBar::EmptySigns() const { return static_cast<const SignList*>(m_ctrl.m_emptySignList); }
int CControlLeftBar::SignCount() const { return m_ctrl.m_signCount; }
QWidget* CControlLeftBar::Window() const { return m_ctrl.ControlWindow(); }
vw::HWND CControlLeftBar::Handle() const { return static_cast<vw::HWND>(m_ctrl.m_hWnd); }
bool CControlLeftBar::ToolBarShown() const { return m_ctrl.m_bShowToolBar != 0; }
bool CControlLeftBar::StatusBarShown() const { return m_ctrl.m_bShowStatusBar != 0; }
int CControlLeftBar::CurrentPanelId() const { return m_ctrl.m_bLeftBarOpen ? m_ctrl.m_curLeftBarId : -1; }
void CControlLeftBar::OnLeftBarCommand(int id) { m_ctrl.RouteCommand(id); }

void CControlLeftBar::ScrollViewTo(int position) {
  // The scroll bar may not exist yet; the window is repainted either way.
  if (m_ctrl.m_vScroll) m_ctrl.m_vScroll->setValue(position);
  if (QWidget* w = Window()) w->update();
}

// ---- the control's members of the left bar

void CTessarinCtrl::LeftBarDeleter::operator()(CControlLeftBar* bar) const { delete bar; }

CControlLeftBar* CTessarinCtrl::MakeLeftBar(CTessarinCtrl& ctrl) { return new CControlLeftBar(ctrl); }

IPanelOwner* CTessarinCtrl::PanelOwner() const { return m_leftBar.get(); }

void CTessarinCtrl::CreateLeftBar() {
  // Create comes first, as the tool bar is fetched from the manager right after it.
  m_leftBar->Manager().Create(m_leftBar.get());
  m_leftBarWnd = m_leftBar->Manager().ToolBar();
}

void CTessarinCtrl::LayoutLeftBar() { m_leftBar->Manager().ShowBar(m_bShowLeftBar != 0); }

void CTessarinCtrl::RefreshLeftBar() { m_leftBar->Manager().RefreshAll(); }

void CTessarinCtrl::OnCommad_pdf_LeftBar(int id) {
  if (!m_bOpen) {
    CtrlMessageBox("请先打开文档！", "提示");
    return;
  }
  // Another button opens its panel; the same button again closes or reopens it.
  m_bLeftBarOpen = id != m_curLeftBarId ? 1 : !m_bLeftBarOpen;
  m_curLeftBarId = id;
  // The panel takes its column from the page view: the page moves aside, not under it.
  LayoutChildWindows();
}

