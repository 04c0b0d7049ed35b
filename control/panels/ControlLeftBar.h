// The control's side of the left bar: it registers the three panel handlers when the control
// is made and removes them before the manager goes, and answers the panels' questions from
// the control's own state.
#pragma once

#include "panels/PanelOwner.h"
#include "panels/Vemo_PDF_MOUDLE.h"

class CTessarinCtrl;

class CControlLeftBar final : public IPanelOwner {
 public:
  explicit CControlLeftBar(CTessarinCtrl& ctrl);
  ~CControlLeftBar() override;
  CControlLeftBar(const CControlLeftBar&) = delete;
  CControlLeftBar& operator=(const CControlLeftBar&) = delete;

  CVemo_PDF_MOUDLE& Manager() { return m_manager; }

  void* KernelView() const override;
  const SignList* Signs() const override;
  const SignList* EmptySigns() const override;
  int SignCount() const override;
  QWidget* Window() const override;
  vw::HWND Handle() const override;
  bool ToolBarShown() const override;
  bool StatusBarShown() const override;
  // The pressed panel while it is open, else none: a layout pass never reopens a panel the
  // user closed with its button.
  int CurrentPanelId() const override;
  void OnLeftBarCommand(int id) override;
  void ScrollViewTo(int position) override;

 private:
  CTessarinCtrl& m_ctrl;
  CVemo_PDF_MOUDLE m_manager;
};
