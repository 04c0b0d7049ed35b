// Display configuration and DPI awareness on Linux.
//
// The desktop's display topology (which screens show what) is kept in a small state file, so
// that a query and a switch made by one process are seen by every other process of the user:
//   $VEMO_DISPLAY_STATE when set, else $XDG_CONFIG_HOME/Vemo/display (~/.config/Vemo/display).
// The file holds "key=value" lines ('#' starts a comment):
//   displays=2        attached screens, 1 to 16 (the built-in one and, e.g., a signature pad)
//   topology=extend   internal | clone | extend | external
// Lines with other keys belong to other readers (the signature pad's "padrect=l,t,r,b") and
// are written back unchanged by a switch.
// A missing file means one built-in screen showing the desktop (displays=1, topology=internal).
// A file that cannot be read or does not parse makes every query fail with ERROR_GEN_FAILURE.
// clone and extend need at least two screens; external needs a screen besides the built-in one.
//
// The calls keep the shape and the result codes of the Windows display-configuration calls
// they stand in for, so that callers read the same way on both.
#pragma once

#include <cstdint>
#include <string>

// The calls below are this shared library's interface.
#pragma GCC visibility push(default)
namespace vdisp {

// Result codes (Windows error numbers).
enum : long {
  ERROR_SUCCESS = 0,
  ERROR_ACCESS_DENIED = 5,
  ERROR_GEN_FAILURE = 31,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INSUFFICIENT_BUFFER = 122,
};

// Query flags.
enum : uint32_t {
  QDC_ALL_PATHS = 0x1,
  QDC_ONLY_ACTIVE_PATHS = 0x2,
  QDC_DATABASE_CURRENT = 0x4,
};

// Topology identifiers; the same values are the topology flags of SetDisplayConfig.
enum : uint32_t {
  DISPLAYCONFIG_TOPOLOGY_INTERNAL = 0x1,
  DISPLAYCONFIG_TOPOLOGY_CLONE = 0x2,
  DISPLAYCONFIG_TOPOLOGY_EXTEND = 0x4,
  DISPLAYCONFIG_TOPOLOGY_EXTERNAL = 0x8,
};

// SetDisplayConfig flags understood here.
enum : uint32_t {
  SDC_TOPOLOGY_INTERNAL = 0x1,
  SDC_TOPOLOGY_CLONE = 0x2,
  SDC_TOPOLOGY_EXTEND = 0x4,
  SDC_TOPOLOGY_EXTERNAL = 0x8,
  SDC_VALIDATE = 0x40,
  SDC_APPLY = 0x80,
};

// One active path: a source (a desktop image) shown on a target (a screen).
struct PathInfo {
  uint32_t sourceId = 0;
  uint32_t targetId = 0;
  uint32_t sourceModeIndex = 0;
  uint32_t targetModeIndex = 0;
  uint32_t flags = 0;  // 1: active
};

// One mode record: a source's desktop placement or a target's screen.
struct ModeInfo {
  uint32_t infoType = 0;  // 1 source, 2 target
  uint32_t id = 0;
  int32_t x = 0;  // sources: position on the desktop
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Numbers of path and mode records a query with these flags needs. The counts are written
// only on success.
long GetDisplayConfigBufferSizes(uint32_t flags, uint32_t* numPaths, uint32_t* numModes);

// The current paths and modes; with QDC_DATABASE_CURRENT also the topology identifier
// (required there, and refused with the other flags). Too small arrays:
// ERROR_INSUFFICIENT_BUFFER. On success the counts are set to the records written.
long QueryDisplayConfig(uint32_t flags, uint32_t* numPaths, PathInfo* paths, uint32_t* numModes, ModeInfo* modes,
                        uint32_t* topologyId);

// Switches to a stored topology: no path or mode arrays, exactly one topology flag and
// SDC_APPLY (switch) or SDC_VALIDATE (only check that it could). Anything else is refused
// with ERROR_INVALID_PARAMETER (or ERROR_NOT_SUPPORTED for supplied arrays). A topology the
// attached screens cannot show: ERROR_GEN_FAILURE; the state file cannot be written:
// ERROR_ACCESS_DENIED.
long SetDisplayConfig(uint32_t numPaths, const PathInfo* paths, uint32_t numModes, const ModeInfo* modes,
                      uint32_t flags);

// Where the topology state is kept.
std::string StateFilePath();
// Text name of a topology identifier ("internal", "clone", "extend", "external"), empty
// for any other value.
std::string TopologyName(uint32_t topology);

// ---------------------------------------------------------------- DPI awareness
// The process's DPI awareness is one process-wide value (this library is shared, so every
// module of the process sees the same one). It starts unaware and can be set once.
using HRESULT = int32_t;
enum : HRESULT {
  S_OK = 0,
  E_INVALIDARG = static_cast<HRESULT>(0x80070057),
  E_ACCESSDENIED = static_cast<HRESULT>(0x80070005),
};
enum ProcessDpiAwareness : int {
  PROCESS_DPI_UNAWARE = 0,
  PROCESS_SYSTEM_DPI_AWARE = 1,
  PROCESS_PER_MONITOR_DPI_AWARE = 2,
};
// Sets the awareness (0 to 2). E_INVALIDARG for other values; E_ACCESSDENIED when it was
// already set by either call.
HRESULT SetProcessDpiAwareness(int value);
// The awareness of the process (null: the current one, which is the only one that can be
// asked). E_INVALIDARG for a null value pointer or another process.
HRESULT GetProcessDpiAwareness(const void* process, int* value);
// Makes the process system-aware. False when the awareness was already set.
bool SetProcessDPIAware();

}  // namespace vdisp
#pragma GCC visibility pop
