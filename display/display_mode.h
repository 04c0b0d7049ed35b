// The display mode library's work: query and switch the display topology, make the process
// DPI-aware. The exported functions of libViscalo.so call these.
#pragma once

#include "vemo_display/display.h"

namespace viscalo {

// Module name of the library's log records.
inline constexpr const char* kLogModule = "Viscalo";

// Topology values: 1 internal, 2 clone, 4 extend, 8 external.
// The current topology, or 0 when it cannot be queried (the failure is logged).
int CheckDisplayMode();

// Switches to the topology (1, 2, 4 or 8). 1 when it already was in force or the switch was
// made, 0 on failure (logged); other values are refused with 0.
int SetDisplayMode(int mode);

// The calls the DPI step uses: the per-screen awareness calls of the shell-core library,
// found by name, and the older process-wide call.
class DpiCalls {
 public:
  using SetAwarenessFn = vdisp::HRESULT (*)(int);
  using GetAwarenessFn = vdisp::HRESULT (*)(const void*, int*);
  virtual ~DpiCalls() = default;
  virtual bool LoadShcore() = 0;
  virtual SetAwarenessFn FindSetProcessDpiAwareness() = 0;
  virtual GetAwarenessFn FindGetProcessDpiAwareness() = 0;
  virtual void FreeShcore() = 0;
  virtual bool SetProcessDPIAware() = 0;
};

// The calls of this system (the display library's DPI awareness).
DpiCalls& SystemDpiCalls();

// Makes the process DPI-aware in the way the OS version code (current revision of the
// version text) allows; logs each step. Always 0.
int SetDpiAware(int osVersionCode, DpiCalls& calls);

}  // namespace viscalo
