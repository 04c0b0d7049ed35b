/*
 * Keeps a mutex-guarded list of event sinks, each known by a cookie, and sends events to them.
 * Advise hands out the cookie that Unadvise takes back. Sinks are called and released outside the
 * lock, so a handler may itself advise or unadvise.
 */
#include "com/events.h"

namespace vcom {

uint32_t EventSinks::Advise(ComPtr<IDispatch> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t cookie = next_++;
  // After 0xFFFFFFFF the counter wraps to 0 and moves on to 1, so 0 is not handed out then.
  if (next_ == 0) next_ = 1;
  sinks_.push_back({cookie, std::move(sink)});
  return cookie;
}

bool EventSinks::Unadvise(uint32_t cookie) {
  ComPtr<IDispatch> released;  // released after the lock, in case its Release fires or advises
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->cookie == cookie) {
      released = std::move(it->sink);
      sinks_.erase(it);
      return true;
    }
  }
  return false;
}

size_t EventSinks::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sinks_.size();
}

void EventSinks::Clear() {
  std::vector<Entry> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(sinks_);
  }
}

int EventSinks::Fire(DISPID id, const std::vector<Variant>& args) {
  std::vector<Entry> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot = sinks_;
  }
  int called = 0;
  // A sink removed since the snapshot is skipped; one added since waits for the next event.
  for (Entry& e : snapshot) {
    bool still = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Entry& s : sinks_) still = still || s.cookie == e.cookie;
    }
    if (!still) continue;
    DispParams params;
    // A fresh copy for each sink keeps one sink's changes to the arguments from reaching the next.
    params.args = args;
    e.sink->Invoke(id, DISPATCH_METHOD, params, nullptr, nullptr);
    ++called;
  }
  return called;
}

}  // namespace vcom
