// The control's window: turns Qt's events into the window messages of the control's router.
#pragma once

#include <QPointer>
#include <QWidget>

class CTessarinCtrl;

class CTessarinWnd : public QWidget {
 public:
  CTessarinWnd(QWidget* parent, CTessarinCtrl* ctrl);
  ~CTessarinWnd() override;
  // The control is going away before its window: nothing reaches it from here on.
  void Detach() { m_ctrl = nullptr; }
  CTessarinCtrl* Ctrl() const { return m_ctrl; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CTessarinCtrl* m_ctrl;
};
