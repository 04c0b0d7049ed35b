// Qt hosts: real dialogs behind the platform's hooks, and scripted answers for unattended runs.
//
// InstallQtHooks (on the GUI thread, with a QApplication) makes message boxes QMessageBoxes,
// the file and folder choosers QFileDialogs, and the certificate device's PIN prompt and
// certificate/seal choice Qt input dialogs. A box or chooser raised off the GUI thread is not
// shown: a box gets its default button and a chooser is cancelled, both logged to stderr.
#pragma once

#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win32/win32.h"

namespace vqt {

void InstallQtHooks();
void RemoveQtHooks();  // back to the headless defaults
// Only the certificate device's PIN prompt and certificate/seal choice as Qt dialogs, for a
// control whose host installed nothing.
void InstallDeviceDialogs();
// Whether InstallQtHooks, InstallDeviceDialogs or a ScriptedAnswerer has given the device
// its prompt and chooser (hooks set directly on the device library are not seen).
bool DeviceDialogsInstalled();

// What every Qt host of the system calls once its QApplication exists: Qt's own texts (the
// buttons of its dialogs, the print dialog, the line edit's menu) in the program's language,
// Simplified Chinese, and the desktop's icon theme (UseDesktopIconTheme). Answers whether
// Qt's translations were found (Debian's qt6-translations-l10n). Repeated calls do nothing more.
bool PrepareQtHost();
// The icon theme the desktop gives programs; where the platform names none (offscreen, a bare
// X session) the freedesktop theme that is installed, so toolbar pictures come from the same
// set users see. Leaves a theme the platform or the host chose.
void UseDesktopIconTheme();

// Boxes and choosers owned by a window handle are parented to its widget.
void BindWindow(vw::HWND window, QWidget* widget);
QWidget* WidgetOf(vw::HWND window);

// The poster for windows living on the GUI thread: runs each call there, queued.
vw::MessagePoster GuiThreadPoster();

// The Qt form of a Windows filter "Text (*.txt)|*.txt|All|*.*|" ("Text (*.txt);;All (*.*)").
QString QtFilter(const std::string& windowsFilter);

// Answers for unattended runs (scripts without --show, tests): boxes, choosers and PINs are
// taken from queues (an empty queue gives the box's default, a cancelled chooser, no PIN), and
// every request is recorded. Installing replaces the Qt dialogs; destruction removes it.
class ScriptedAnswerer {
 public:
  ScriptedAnswerer();
  ~ScriptedAnswerer();
  ScriptedAnswerer(const ScriptedAnswerer&) = delete;
  ScriptedAnswerer& operator=(const ScriptedAnswerer&) = delete;

  std::deque<int> boxAnswers;
  std::deque<std::optional<std::string>> chooserAnswers;
  std::deque<std::string> pins;
  std::deque<int> choices;  // index of a certificate or seal
  std::vector<vw::MessageBoxRecord> boxes;
  std::vector<vw::FileChooserRequest> choosers;
};

// Accepts (or with reject, rejects) every modal dialog that opens from now on, after delayMs,
// calling seen with each dialog's title first. Stops when the returned object is destroyed.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(int delayMs = 50, bool reject = false,
                         std::function<void(QWidget* dialog)> seen = nullptr);
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;
  int Answered() const { return answered_; }

 private:
  QObject* timer_;
  int answered_ = 0;
};

}  // namespace vqt
