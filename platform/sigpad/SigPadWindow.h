// The signing window on the pad's screen: a drawing area that records each point with its
// pressure and time (mouse, or tablet events with pressure), and the buttons that end it.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <functional>

#include "SigPadCapture.h"

class QPushButton;
class QInputEvent;

namespace sigpad {

class SignArea final : public QWidget {
 public:
  explicit SignArea(QWidget* parent);
  // The strokes so far, with the area's size and its place on the desktop.
  Capture TakeCapture() const;
  bool HasInk() const { return !capture_.Empty(); }
  void Clear();
  std::function<void()> onInkChanged;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void tabletEvent(QTabletEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  int64_t TimeOf(const QInputEvent* e);
  void Begin(QPointF pos, int pressure, int64_t time);
  void Add(QPointF pos, int pressure, int64_t time);
  void End();

  Capture capture_;
  QImage ink_;  // what the strokes drew, transparent elsewhere
  bool drawing_ = false;
  // Event times when the platform gives them, else a clock started at the first point.
  bool firstSeen_ = false, eventTimes_ = false;
  uint64_t firstTime_ = 0;
  QElapsedTimer clock_;
};

class SignWindow final : public QDialog {
 public:
  // translucent: free signing, where the document shows through on the pad's screen.
  SignWindow(const QRect& padRect, bool translucent);
  SignArea* Area() const { return area_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  SignArea* area_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool translucent_;
};

}  // namespace sigpad
