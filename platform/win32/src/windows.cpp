// Window handles with their handlers; sent and posted messages.
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "win32/win32.h"

namespace vw {
namespace {

// Held by shared_ptr, so a window taken out of the map lives on until a call already running in
// its handler returns.
struct Window {
  WindowProc proc;
  MessagePoster poster;
  HWND owner;
};

// Guards g_windows, g_next and g_queue. It is not recursive, so a handler, poster or queued call
// that comes back into these functions must run with it released.
std::mutex g_mutex;
std::map<HWND, std::shared_ptr<Window>> g_windows;
HWND g_next = 0x10000;  // never 0, never a small number mistaken for a flag
std::deque<std::function<void()>> g_queue;

std::shared_ptr<Window> Find(HWND h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_windows.find(h);
  return it == g_windows.end() ? nullptr : it->second;
}

}  // namespace

// Handles rise by 4: the first is 0x10000, the next 0x10004. An empty proc gives 0 and uses up no
// handle.
HWND RegisterWindow(WindowProc proc, MessagePoster poster, HWND owner) {
  if (!proc) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  HWND h = g_next;
  g_next += 4;
  g_windows[h] = std::make_shared<Window>(Window{std::move(proc), std::move(poster), owner});
  return h;
}

bool UnregisterWindow(HWND window) {
  std::shared_ptr<Window> gone;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_windows.find(window);
  if (it == g_windows.end()) return false;
  // Moving the pointer out keeps erase from destroying the handlers under g_mutex; gone is
  // declared before lock, so it is destroyed after the unlock.
  gone = std::move(it->second);
  g_windows.erase(it);
  return true;
}

bool IsWindow(HWND window) { return Find(window) != nullptr; }

HWND GetOwner(HWND window) {
  auto w = Find(window);
  return w ? w->owner : 0;
}

// Runs the handler on the caller's thread. An unknown handle gives 0, which looks the same as a
// handler that returned 0.
intptr_t SendMessage(HWND window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  auto w = Find(window);
  return w ? w->proc(window, message, wParam, lParam) : 0;
}

bool PostMessage(HWND window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  auto w = Find(window);
  if (!w) return false;
  // The handle is looked up again at delivery: the window may be gone by then.
  auto deliver = [window, message, wParam, lParam] {
    if (auto target = Find(window)) target->proc(window, message, wParam, lParam);
  };
  if (w->poster) {
    w->poster(std::move(deliver));
  } else {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back(std::move(deliver));
  }
  // True means the message was handed over, not that a handler has seen it.
  return true;
}

int PumpPostedMessages() {
  int n = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_queue.empty()) return n;
      call = std::move(g_queue.front());
      g_queue.pop_front();
    }
    // Called with the lock released, so a handler may post again; a message it queues is run by
    // this same pump. The count includes calls whose window has gone.
    call();
    ++n;
  }
}

// ---------------------------------------------------------------- choosers

namespace {
std::mutex g_hook_mutex;
FileChooserHook g_hook;
}  // namespace

FileChooserHook SetFileChooserHook(FileChooserHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  FileChooserHook previous = std::move(g_hook);
  g_hook = std::move(hook);
  return previous;
}

std::optional<std::string> ChooseFile(const FileChooserRequest& request) {
  FileChooserHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    // The copy is called after the unlock, so a hook may itself call SetFileChooserHook without
    // deadlock.
    hook = g_hook;
  }
  if (!hook) return std::nullopt;
  try {
    return hook(request);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vw
