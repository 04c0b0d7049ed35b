// The control in a host widget, shown offscreen, with the user's folders, the registry and
// every box and chooser answered by the test.
#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "com/control.h"
#include "control_env.h"
#include "core/TessarinCtrl.h"
#include "qthost/qthost.h"

namespace wfx {

// The event sink of a page: records each event's DISPID and first argument.
struct Events;

struct Shown {
  ctl::PrivateHome home;
  std::string dir = ctl::TempDir("win");
  std::unique_ptr<vqt::ScriptedAnswerer> answers;
  std::unique_ptr<QWidget> host;
  vcom::ComPtr<CTessarinCtrl> ctrl;
  std::shared_ptr<Events> events;

  explicit Shown(int width = 1000, int height = 800);
  ~Shown();
  QWidget* Window() const { return ctrl->ControlWindow(); }
  // Opens path through the open command's chooser; the control's answer.
  int Open(const std::string& path);
  // The window as a person sees it (children included).
  QImage Grab() const;
  // Texts of the message boxes shown so far.
  std::vector<std::string> BoxTexts() const;
  // DISPIDs and first arguments of the events fired so far.
  std::vector<std::pair<int, int>> EventLog() const;
};

// Pages as the kernel's view fixtures make them.
std::string WritePages(const std::string& dir, const std::string& name, int count, float w = 600, float h = 450);
// One page with a push button at (x0, y0)-(x1, y1) in PDF space whose script names address,
// and, when emptyField, an unsigned signature field beside it.
std::string WriteSubmitForm(const std::string& dir, const std::string& name, const std::string& address,
                            bool emptyField);
// Bytes of a file; equality of two files.
ctl::Bytes Read(const std::string& path);
// Runs a command, answers its exit status and output.
int Run(const std::string& cmd, std::string* out = nullptr);

}  // namespace wfx
