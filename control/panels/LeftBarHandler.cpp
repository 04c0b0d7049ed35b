/*
 * Makes each panel on its first show and afterwards only places, shows or hides that same object.
 */
#include "panels/LeftBarHandler.h"

#include "panels/BookMarkPage.h"
#include "panels/FileAttachment.h"
#include "panels/PanelOwner.h"
#include "panels/SignListPage.h"

// If the window already deleted the panel, the pointer is null and this does nothing.
CLeftBarHandlerBase::~CLeftBarHandlerBase() { delete m_panel.data(); }

void CLeftBarHandlerBase::Show(IPanelOwner* ctrl, bool show) {
  // Hiding a panel that was never made must not create it.
  if (!show && !m_panel) return;
  if (m_panel) {
    if (show) m_panel->PlaceInColumn();
    m_panel->setVisible(show);
    if (show) m_panel->raise();
    return;
  }
  // Without a window nothing is made, and a later show tries again.
  if (!ctrl || !ctrl->Window()) return;
  m_panel = MakePanel(ctrl);
  if (!m_panel) return;
  m_panel->PlaceInColumn();
  m_panel->show();
  // Above the view and the control's other children, as a topmost child window.
  m_panel->raise();
}

void CLeftBarHandlerBase::Refresh() {
  // A panel not yet made needs no refresh.
  if (m_panel) m_panel->StartRefreshTimer();
}

CLeftBarPanel* CBookMarkHandler::MakePanel(IPanelOwner* ctrl) { return new CBookMarkPage(ctrl, ctrl->Window()); }
CLeftBarPanel* CSignListHandler::MakePanel(IPanelOwner* ctrl) { return new CSignListPage(ctrl, ctrl->Window()); }
CLeftBarPanel* CFileAttachmentHandler::MakePanel(IPanelOwner* ctrl) {
  return new CFileAttachment(ctrl, ctrl->Window());
}
