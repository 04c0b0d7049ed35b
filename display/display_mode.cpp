// Display topology query and switch, DPI awareness.
#include "display_mode.h"

#include <algorithm>
#include <vector>

#include "nuvlog/nuvlog.h"

#define VLOG(level, ...) LogOutputA(viscalo::kLogModule, __FILE__, __LINE__, level, __VA_ARGS__)

namespace viscalo {
namespace {

struct CurrentConfig {
  long rv = vdisp::ERROR_GEN_FAILURE;
  uint32_t topology = 0;
};

// Reads the current configuration from the display database and returns its topology.
CurrentConfig QueryCurrent() {
  uint32_t numPaths = 0;
  uint32_t numModes = 0;
  // Its result is not looked at: on failure both counts stay 0 and the query below fails
  // with the reason.
  vdisp::GetDisplayConfigBufferSizes(vdisp::QDC_DATABASE_CURRENT, &numPaths, &numModes);
  // At least one record each, so that a failed size query reaches the real query and its
  // reason instead of a complaint about missing arrays.
  std::vector<vdisp::PathInfo> paths(std::max<uint32_t>(numPaths, 1));
  std::vector<vdisp::ModeInfo> modes(std::max<uint32_t>(numModes, 1));
  CurrentConfig config;
  config.rv = vdisp::QueryDisplayConfig(vdisp::QDC_DATABASE_CURRENT, &numPaths, paths.data(), &numModes,
                                        modes.data(), &config.topology);
  return config;
}

bool IsTopology(int mode) {
  return mode == vdisp::DISPLAYCONFIG_TOPOLOGY_INTERNAL || mode == vdisp::DISPLAYCONFIG_TOPOLOGY_CLONE ||
         mode == vdisp::DISPLAYCONFIG_TOPOLOGY_EXTEND || mode == vdisp::DISPLAYCONFIG_TOPOLOGY_EXTERNAL;
}

class SystemCalls final : public DpiCalls {
 public:
  // On Linux the per-screen awareness calls are part of the display library, always there.
  bool LoadShcore() override { return true; }
  SetAwarenessFn FindSetProcessDpiAwareness() override { return &vdisp::SetProcessDpiAwareness; }
  GetAwarenessFn FindGetProcessDpiAwareness() override { return &vdisp::GetProcessDpiAwareness; }
  void FreeShcore() override {}
  bool SetProcessDPIAware() override { return vdisp::SetProcessDPIAware(); }
};

}  // namespace

int CheckDisplayMode() {
  CurrentConfig config = QueryCurrent();
  if (config.rv != vdisp::ERROR_SUCCESS) {
    VLOG(3, "[check_dislay_mode failed, rv = %d]", static_cast<int>(config.rv));
    // Nothing is known: 0 is none of the topologies, so callers see neither clone nor extend.
    return 0;
  }
  return static_cast<int>(config.topology);
}

int SetDisplayMode(int mode) {
  // Only the four topologies are switched to; anything else would reach the display
  // configuration as a meaningless flag word.
  if (!IsTopology(mode)) {
    VLOG(3, "[set_display_mode failed, invalid mode = %d]", mode);
    return 0;
  }
  CurrentConfig config = QueryCurrent();
  if (config.rv != vdisp::ERROR_SUCCESS) {
    VLOG(3, "[set_display_mode failed, rv = %d]", static_cast<int>(config.rv));
    return 0;
  }
  if (static_cast<uint32_t>(mode) == config.topology) return 1;
  long rv = vdisp::SetDisplayConfig(0, nullptr, 0, nullptr, static_cast<uint32_t>(mode) | vdisp::SDC_APPLY);
  if (rv != vdisp::ERROR_SUCCESS) {
    VLOG(3, "[set_display_mode failed, rv = %d]", static_cast<int>(rv));
    return 0;
  }
  return 1;
}

DpiCalls& SystemDpiCalls() {
  static SystemCalls calls;
  return calls;
}

namespace {

void ReportAwarenessCall(vdisp::HRESULT hr) {
  if (hr >= 0)
    VLOG(1, "call SetProcessDpiAwareness successed");
  else
    VLOG(2, "SetProcessDpiAwareness return value = 0x%x", static_cast<unsigned>(hr));
}

int SetSystemAware(DpiCalls& calls) {
  if (!calls.SetProcessDPIAware())
    VLOG(3, "call SetProcessDPIAware failed");
  else
    VLOG(1, "call SetProcessDPIAware successed");
  return 0;
}

}  // namespace

int SetDpiAware(int code, DpiCalls& calls) {
  if (code >= 12 && code <= 17) {  // Windows 8, 8.1 and 10: per-screen awareness
    if (!calls.LoadShcore()) {
      VLOG(2, "load SHCore.dll failed");
      return SetSystemAware(calls);
    }
    DpiCalls::SetAwarenessFn set = calls.FindSetProcessDpiAwareness();
    DpiCalls::GetAwarenessFn get = calls.FindGetProcessDpiAwareness();
    if (!set) {
      VLOG(2, "SetProcessDpiAwareness not find");
      calls.FreeShcore();
      return SetSystemAware(calls);
    }
    int awareness = 0;
    if (get) ReportAwarenessCall(get(nullptr, &awareness));
    ReportAwarenessCall(set(vdisp::PROCESS_PER_MONITOR_DPI_AWARE));
    if (get) ReportAwarenessCall(get(nullptr, &awareness));
    calls.FreeShcore();
    return 0;
  }
  if (code >= 6 && code <= 11) return SetSystemAware(calls);  // Vista and 7
  VLOG(3, "os not support dpi aware, os = %d", code);
  return 0;
}

}  // namespace viscalo
