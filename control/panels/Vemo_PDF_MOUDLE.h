// The left bar's manager: the panel handlers in registration order, their command ids from
// 100, and the vertical toolbar with one 43x43 button per handler.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

class QToolBar;
class IPanelOwner;
class ILeftBar_Handler;

class CVemo_PDF_MOUDLE {
 public:
  static constexpr int kFirstId = 100;

  CVemo_PDF_MOUDLE();
  ~CVemo_PDF_MOUDLE();
  CVemo_PDF_MOUDLE(const CVemo_PDF_MOUDLE&) = delete;
  CVemo_PDF_MOUDLE& operator=(const CVemo_PDF_MOUDLE&) = delete;

  // Takes ownership and gives the handler the next command id.
  void AddHandler(ILeftBar_Handler* handler);
  // Takes the handler out of the list and destroys it with its panel; false when not listed.
  bool RemoveHandler(ILeftBar_Handler* handler);
  // Builds the toolbar inside the owner's window; nothing without an owner.
  void Create(IPanelOwner* owner);
  // Shows or hides the toolbar; the current panel follows, every other panel hides.
  void ShowBar(bool show);
  // Asks every panel to rebuild, in registration order.
  void RefreshAll();
  // The owner is going away: panels stop reading it and the toolbar is dropped.
  void Detach();

  QToolBar* ToolBar() const { return m_toolBar; }
  IPanelOwner* Owner() const { return m_owner; }
  const std::vector<std::unique_ptr<ILeftBar_Handler>>& Handlers() const { return m_handlers; }

 private:
  std::vector<std::unique_ptr<ILeftBar_Handler>> m_handlers;
  int m_nextId = kFirstId;
  QPointer<QToolBar> m_toolBar;
  IPanelOwner* m_owner = nullptr;
};
