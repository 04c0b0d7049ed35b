// The window handle that the pad's sign button posts message 0x46E to: registered with the
// window layer for the control, its posted messages delivered on the GUI thread, gone with
// the control (a message still queued then is dropped).
#pragma once

#include <cstdint>
#include <functional>

class HwNotifyWindow {
 public:
  using Handler = std::function<std::intptr_t(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;
  explicit HwNotifyWindow(Handler handler);
  ~HwNotifyWindow();
  HwNotifyWindow(const HwNotifyWindow&) = delete;
  HwNotifyWindow& operator=(const HwNotifyWindow&) = delete;
  std::uintptr_t Handle() const { return m_handle; }

 private:
  std::uintptr_t m_handle = 0;
};
