/*
 * Carries libcurl's signed byte counts to a progress bar: the closure from Sink clamps them and
 * calls OnProgress. It captures this object's address, so the object must outlive it.
 */
#include "commands/BindCallback.h"

#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <climits>

long CBindCallback::OnProgress(unsigned long progress, unsigned long progressMax, unsigned long, const char16_t*) {
  if (!m_window) return 0;
  if (auto* bar = m_window->findChild<QProgressBar*>("4")) {
    // A bar counts in int; larger sizes are pinned rather than wrapped to negative values.
    bar->setRange(0, static_cast<int>(std::min<unsigned long>(progressMax, INT_MAX)));
    // The range comes first because QProgressBar ignores a value outside its current range.
    bar->setValue(static_cast<int>(std::min<unsigned long>(progress, INT_MAX)));
  }
  return 0;
}

std::function<void(long long, long long)> CBindCallback::Sink() {
  return [this](long long received, long long total) {
    auto clamp = [](long long v) { return static_cast<unsigned long>(std::clamp<long long>(v, 0, UINT_MAX)); };
    OnProgress(clamp(received), clamp(total), 0, nullptr);
  };
}
