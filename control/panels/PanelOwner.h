// What a left-bar panel reads of, and does to, the control that owns it. The control answers
// through a small adapter; the verification summary dialog hosts the signature panel over the
// same interface, and tests over a kernel record of their own.
#pragma once

#include <QRect>

#include "core/SignListRecord.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

class QWidget;

class IPanelOwner {
 public:
  virtual ~IPanelOwner() = default;
  // The kernel's view record of the shown document (null without one).
  virtual void* KernelView() const = 0;
  // The sign lists and the signature count as the control's last sign-list rebuild left them.
  virtual const SignList* Signs() const = 0;
  virtual const SignList* EmptySigns() const = 0;
  virtual int SignCount() const = 0;
  // The control's window: the panels' parent.
  virtual QWidget* Window() const = 0;
  // The handle that receives the outline position message.
  virtual vw::HWND Handle() const = 0;
  virtual bool ToolBarShown() const = 0;
  virtual bool StatusBarShown() const = 0;
  // The panel id whose button was pressed last (-1 none).
  virtual int CurrentPanelId() const = 0;
  // A left-bar button was pressed.
  virtual void OnLeftBarCommand(int id) = 0;
  // Sets the vertical scroll bar and repaints the view.
  virtual void ScrollViewTo(int position) = 0;
};

// The panel column of the left bar in the owner's client pixels: x 46, 194 wide, below the
// toolbar rows when they are shown, above the status bar when it is shown.
QRect LeftBarPanelRect(const IPanelOwner& owner);
