/*
 * Paints the text first, then queues a repaint of a visible companion that draws.
 */
#include "MyEditWnd.h"

#include "MyStatic.h"

CMyEditWnd::CMyEditWnd(QWidget* parent) : QPlainTextEdit(parent) {}

void CMyEditWnd::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (m_companion && m_companion->Draw() && m_companion->isVisible()) m_companion->update();
}
