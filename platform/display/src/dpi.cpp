// Process DPI awareness: one value for the whole process, set at most once.
#include <mutex>

#include "vemo_display/display.h"

namespace vdisp {
namespace {
// Guards both values below, so testing g_set and storing the value happen as one step and two
// racing callers cannot both succeed.
std::mutex g_mutex;
int g_awareness = PROCESS_DPI_UNAWARE;
bool g_set = false;
}  // namespace

HRESULT SetProcessDpiAwareness(int value) {
  if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_mutex);
  // An earlier call with PROCESS_DPI_UNAWARE also counts as set, although it left the value as it
  // was.
  if (g_set) return E_ACCESSDENIED;
  g_awareness = value;
  g_set = true;
  return S_OK;
}

HRESULT GetProcessDpiAwareness(const void* process, int* value) {
  if (process != nullptr || value == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_mutex);
  *value = g_awareness;
  return S_OK;
}

bool SetProcessDPIAware() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Shares g_set with SetProcessDpiAwareness: whichever setter comes first wins.
  if (g_set) return false;
  g_awareness = PROCESS_SYSTEM_DPI_AWARE;
  g_set = true;
  return true;
}

}  // namespace vdisp
