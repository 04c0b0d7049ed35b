#include "window/TessarinWnd.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include "core/TessarinCtrl.h"
#include "window/WindowMessages.h"

using namespace tmsg;

namespace {
// MK_LBUTTON, MK_RBUTTON, MK_SHIFT, MK_CONTROL as the mouse messages carry them.
std::uintptr_t KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  std::uintptr_t f = 0;
  if (buttons & Qt::LeftButton) f |= 0x1;
  if (buttons & Qt::RightButton) f |= 0x2;
  if (mods & Qt::ShiftModifier) f |= 0x4;
  if (mods & Qt::ControlModifier) f |= 0x8;
  return f;
}
}  // namespace

CTessarinWnd::CTessarinWnd(QWidget* parent, CTessarinCtrl* ctrl) : QWidget(parent), m_ctrl(ctrl) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
}

CTessarinWnd::~CTessarinWnd() {
  // A host may delete its own widget, and with it this window, before the control.
  if (m_ctrl) m_ctrl->RouteMessage(WM_DESTROY, 0, 0);
}

void CTessarinWnd::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The control draws the asked region rectangle by rectangle: it reads it from the clip.
  painter.setClipRegion(event->region());
  if (m_ctrl) m_ctrl->RouteMessage(WM_PAINT, 0, reinterpret_cast<std::intptr_t>(&painter));
}

void CTessarinWnd::resizeEvent(QResizeEvent*) {
  if (m_ctrl) m_ctrl->RouteMessage(WM_SIZE, 0, MakePointParam(QPoint(width(), height())));
}

void CTessarinWnd::mousePressEvent(QMouseEvent* e) {
  if (!m_ctrl) return;
  const std::intptr_t at = MakePointParam(e->position().toPoint());
  const std::uintptr_t flags = KeyFlags(e->buttons(), e->modifiers());
  if (e->button() == Qt::LeftButton) m_ctrl->RouteMessage(WM_LBUTTONDOWN, flags, at);
  if (e->button() == Qt::RightButton) m_ctrl->RouteMessage(WM_RBUTTONDOWN, flags, at);
}

void CTessarinWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  if (m_ctrl && e->button() == Qt::LeftButton)
    m_ctrl->RouteMessage(WM_LBUTTONDBLCLK, KeyFlags(e->buttons(), e->modifiers()),
                         MakePointParam(e->position().toPoint()));
}

// Every move asks for the cursor, as Windows sends WM_SETCURSOR before each mouse message.
void CTessarinWnd::mouseMoveEvent(QMouseEvent* e) {
  if (m_ctrl) m_ctrl->RouteMessage(WM_SETCURSOR, 0, MakePointParam(e->position().toPoint()));
}

void CTessarinWnd::wheelEvent(QWheelEvent* e) {
  if (!m_ctrl) return;
  const int delta = e->angleDelta().y();
  if (delta == 0) return;  // a horizontal-only step: the control's wheel is vertical
  const int step = delta > 0 ? 120 : -120;
  m_ctrl->RouteMessage(WM_MOUSEWHEEL, MakeWParam(static_cast<unsigned>(KeyFlags(e->buttons(), e->modifiers())),
                                                 static_cast<unsigned>(static_cast<std::uint16_t>(step))),
                       MakePointParam(e->globalPosition().toPoint()));
  e->accept();
}

void CTessarinWnd::contextMenuEvent(QContextMenuEvent* e) {
  if (m_ctrl) m_ctrl->RouteMessage(WM_CONTEXTMENU, reinterpret_cast<std::uintptr_t>(this), MakePointParam(e->globalPos()));
}

// The view's keys are the vertical bar's actions, as a person expects of a document view: Home
// and End the bar's ends, Page Up and Page Down its page steps, the arrows its line steps.
void CTessarinWnd::keyPressEvent(QKeyEvent* e) {
  QScrollBar* bar = m_ctrl ? m_ctrl->m_vScroll : nullptr;
  if (!bar || bar->isHidden() || !m_ctrl->m_bOpen) {
    QWidget::keyPressEvent(e);
    return;
  }
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (e->key()) {
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    default: QWidget::keyPressEvent(e); return;
  }
  bar->triggerAction(action);
  e->accept();
}

bool CTessarinWnd::eventFilter(QObject* watched, QEvent* event) {
  if (m_ctrl && m_ctrl->PreTranslateMessage(watched, event)) return true;
  return QWidget::eventFilter(watched, event);
}
