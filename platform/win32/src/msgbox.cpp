// Message boxes that never block: every box goes to a sink that answers at once.
#include "win32/win32.h"

#include <cstdio>
#include <mutex>

namespace vw {
namespace {

std::mutex g_box_mutex;
MessageBoxHandler g_box_handler;

// The buttons of each box type, in the order Windows shows them.
struct Buttons {
  int ids[3];
  int count;
};

Buttons ButtonsOf(unsigned type) {
  switch (type & 0xFu) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, 2};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, 3};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, 3};
    case MB_YESNO: return {{IDYES, IDNO, 0}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL, 0}, 2};
    default: return {{IDOK, 0, 0}, 1};
  }
}

int DefaultSink(const MessageBoxRecord& box) {
  int answer = DefaultButton(box.type);
  std::fprintf(stderr, "[MessageBox] %s: %s (type 0x%x, answered %d)\n", box.caption.c_str(), box.text.c_str(),
               box.type, answer);
  std::fflush(stderr);
  return answer;
}

}  // namespace

int DefaultButton(unsigned type) {
  Buttons b = ButtonsOf(type);
  int index = static_cast<int>((type & 0xF00u) >> 8);
  // A default button beyond the box's buttons falls back to the first, as on Windows.
  if (index >= b.count) index = 0;
  return b.ids[index];
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_box_mutex);
  MessageBoxHandler previous = std::move(g_box_handler);
  g_box_handler = std::move(handler);
  return previous;
}

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  return MessageBox(HWND{0}, text, caption, type);
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxRecord box{text, caption, type, owner};
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_box_mutex);
    handler = g_box_handler;
  }
  try {
    // The handler runs without the lock so that it may itself show a box or swap handlers.
    if (handler) return handler(box);
    return DefaultSink(box);
  } catch (...) {
    return 0;  // as a box that could not be shown
  }
}

int MessageBoxW(const std::u16string& text, const std::u16string& caption, unsigned type) {
  return MessageBox(Utf16ToUtf8(text), Utf16ToUtf8(caption), type);
}

}  // namespace vw
