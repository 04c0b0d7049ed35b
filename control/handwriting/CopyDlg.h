// The mirror window (resource 315, "同步显示"): the open document shown a second time, full
// screen on the signature pad's screen, in its own kernel record, scrolling in step with the
// control's view; and its page-flip bar (resource 316).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <string>

#include "gdi/gdi.h"

class CTessarinCtrl;
class QPushButton;

class CFlipPage final : public QDialog {
 public:
  explicit CFlipPage(QWidget* mirror);
  // w wide and 3h high at the right edge of the pad screen (left, top, right, bottom),
  // centred vertically within it; the buttons at (0, 0) and (0, 2h).
  void PlaceOnScreen(const int rect[4]);
  int ButtonWidth() const { return m_w; }
  int ButtonHeight() const { return m_h; }
  QPushButton* Button(int id) const;

 private:
  QPushButton* m_up;
  QPushButton* m_down;
  int m_w = 0, m_h = 0;
};

class CCopyDlg final : public QDialog {
 public:
  CCopyDlg(CTessarinCtrl* owner, const int padRect[4]);
  ~CCopyDlg() override;

  // The window's initialisation: onto the pad screen, the title timer, the kernel record and
  // the mouse hook. False, with none of them, for an empty pad screen rectangle.
  bool InitWindow();
  int OpenPdf(const std::string& path);
  void GotoPage(int page);
  void FlipUp();
  void FlipDown();
  // A step passed on from the control's view: key flags as given, direction +1 up, -1 down.
  void PassedStep(int keyFlags, int direction);

  void* App() const { return m_app; }
  bool Shown() const { return m_shown; }
  int LastPage() const { return m_lastPage; }
  float Scale() const { return m_scale; }
  void SetScale(float scale) { m_scale = scale; }
  float FlipStep() const { return m_flipStep; }
  void SetWheelPoint(QPoint p) { m_wheelPoint = p; }
  CFlipPage* FlipBar() const { return m_flipBar; }
  bool HookInstalled() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Flip(int button);
  void InstallHook();
  void RemoveHook();
  friend class CopyDlgMouseHook;

  CTessarinCtrl* m_owner;
  bool m_shown = false;
  void* m_app = nullptr;
  QPoint m_wheelPoint{0, 0};
  std::string m_path;
  int m_lastPage = 0;
  float m_scale = 1.0f;
  QPointer<CFlipPage> m_flipBar;
  int m_padRect[4];
  float m_flipStep = 45.0f;
  vg::HBRUSH m_bgBrush, m_shadowBrush;
  QTimer m_timer;
};
