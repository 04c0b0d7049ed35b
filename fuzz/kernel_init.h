// The signing kernel set up for a harness: a private home and registry in the harness's own
// folder, errors only in the log, every message box answered, the kernel initialised.
#pragma once

#include <cstdlib>
#include <string>

#include "Util/vemo_log.h"
#include "fuzz_files.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace vfuzz {

// 0 when the kernel is ready (what LLVMFuzzerInitialize returns).
inline int init_kernel() {
  const std::string& d = folder();
  setenv("HOME", d.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
  setenv("VEMO_REGISTRY", (d + "/registry").c_str(), 1);
  vemo_log_set_level(VEMO_LOG_ERROR);
  vw::SetMessageBoxHandler([](const vw::MessageBoxRecord&) { return vw::IDOK; });
  return PDF_Client_Init() == 0 ? 0 : 1;
}

}  // namespace vfuzz
