// The main window: the viewer control under a menu bar, the title, the save question, drops.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "CDTessarin.h"
#include "vemo_version.h"

class QMenuBar;
class QTimer;

namespace vantor {

// Settings of the build (see docs/client.md).
inline constexpr const char* kCaption = "Vantor 电子签章";
inline constexpr const char* kVersion = VEMO_VERSION;  // the project's version, set once in CMake
inline constexpr int kAboutCommand = 16;
inline constexpr int kPrintCommand = 32830;

// One menu item: where it sits, its command id and what it does, in order.
struct MenuEntry {
  // PadSign: the pad's signing may set the window to the pad's screen; when the pad does not
  // answer, the window goes back to its place and state.
  enum Pre { None, AskSave, WaterMarkDialog, LeftBar, About, PadSign };
  const char* popup;
  const char* sub;  // a submenu of popup, or null
  const char* text;
  int id;
  Pre pre;
  int32_t calls[2][2];  // {dispid, argument}; dispid 0 ends, argument -1 is none
  bool needsDocument = false;  // greyed while no document is open, as the control's toolbar
};
extern const MenuEntry kMenu[];
extern const size_t kMenuSize;

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

class CVantorDlg : public QDialog, private vcom::ControlSite {
 public:
  explicit CVantorDlg(std::optional<std::string> path, QWidget* parent = nullptr);
  ~CVantorDlg() override;

  // Creates the control; false when it cannot be made.
  bool Init();
  // The start-up calls: the argument's document, the watermark and the title's timer. Run once
  // the window is shown, so that a box about the file stands on the window.
  void Begin();
  void OnCommand(int id);
  void OnTimer();
  void OpenDropped(const std::string& path);
  CDTessarin& Control() { return m_ctrl; }
  QMenuBar* MenuBar() const { return m_menuBar; }
  bool LeftBarFlag() const { return m_leftBar; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void OnExtentChanged(vcom::IUnknown*, int, int) override {}
  // The save question; false when the user cancelled (the document and the window stay).
  bool AskSave();
  void UpdateCommandStates(bool documentOpen);
  void LayoutControl();
  bool Inside(QObject* o) const;
  bool InsideControl(QObject* o) const;
  void SendWaterMark(const std::string& json);

  CDTessarin m_ctrl;
  QMenuBar* m_menuBar;
  QTimer* m_timer;
  std::optional<std::string> m_path;
  int m_pageCount = 0;
  int m_pageNum = 0;
  std::string m_fileName;
  bool m_leftBar = false;
  const QEvent* m_lastWheel = nullptr;
  qint64 m_lastWheelTime = -1;
  // Set by VANTOR_QUIT_AFTER_FIRST_PAINT: the window closes once the control has painted the
  // opened document's first page (start-up is measured to that point).
  bool m_quitAfterFirstPaint = false;
};

}  // namespace vantor
