/*
 * Ties a message handler's registration with the window layer to the lifetime of one object.
 */
#include "handwriting/HwNotifyWindow.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "win32/win32.h"

HwNotifyWindow::HwNotifyWindow(Handler handler) {
  m_handle = vw::RegisterWindow(
      [h = std::move(handler)](vw::HWND, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        return h(message, wParam, lParam);
      },
      [](std::function<void()> call) {
        // A queued call runs from the application object's event loop, not inside the code that
        // posts the message.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
      });
}

HwNotifyWindow::~HwNotifyWindow() {
  if (m_handle) vw::UnregisterWindow(m_handle);
}
