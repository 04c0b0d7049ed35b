// A left-bar panel as the bar's manager and the control see it: the picture of its button,
// show or hide, refresh. The three handlers own their panels, made on the first show.
#pragma once

#include <QPointer>

class IPanelOwner;
class CLeftBarPanel;

class ILeftBar_Handler {
 public:
  virtual ~ILeftBar_Handler() = default;
  virtual int BitmapId() const = 0;
  virtual void Show(IPanelOwner* ctrl, bool show) = 0;
  virtual void Refresh() = 0;

  int m_id = -1;  // the command id the manager gave (-1 until registered)
};

// Show and refresh are the same for the three panels; only the panel class and the picture differ.
class CLeftBarHandlerBase : public ILeftBar_Handler {
 public:
  ~CLeftBarHandlerBase() override;
  void Show(IPanelOwner* ctrl, bool show) override;
  void Refresh() override;
  CLeftBarPanel* Panel() const { return m_panel; }

 protected:
  virtual CLeftBarPanel* MakePanel(IPanelOwner* ctrl) = 0;

 private:
  // The control's window deletes its children when it goes first; the pointer then clears.
  QPointer<CLeftBarPanel> m_panel;
};

class CBookMarkHandler final : public CLeftBarHandlerBase {
 public:
  int BitmapId() const override { return 305; }

 protected:
  CLeftBarPanel* MakePanel(IPanelOwner* ctrl) override;
};

class CSignListHandler final : public CLeftBarHandlerBase {
 public:
  int BitmapId() const override { return 307; }

 protected:
  CLeftBarPanel* MakePanel(IPanelOwner* ctrl) override;
};

class CFileAttachmentHandler final : public CLeftBarHandlerBase {
 public:
  int BitmapId() const override { return 306; }

 protected:
  CLeftBarPanel* MakePanel(IPanelOwner* ctrl) override;
};
