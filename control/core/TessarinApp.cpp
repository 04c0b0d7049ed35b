/*
 * Runs the module's start-up: opens the trace log, finds the module's own path and logs a banner
 * with its file version.
 */
#include "core/TessarinApp.h"

#include "Util/vemo_log.h"
#include "core/ControlUtil.h"
#include "core/VersionBlock.h"
#include "win32/win32.h"

VEMO_VERSION_BLOCK(g_tessarinVersionBlock, "4,4,3,9506978", "Tessarin");

// The address of a function in this module identifies the file that holds it.
std::string TessarinModulePath() { return vw::ModulePath(reinterpret_cast<const void*>(&EnsureModuleStarted)); }

std::string CTessarinApp::Banner(const std::string& version) {
  std::string text;
  for (int i = 0; i < 7; ++i) text += "\r\n";
  return text + "Start to logging Kalvo" + "------------------------version info:V" + version + "_x64" + " RELEASE";
}

bool CTessarinApp::InitInstance() {
  vemo_log_init("Kalvo.log");
  const std::string path = TessarinModulePath();
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "%s", Banner(GetFileVersionText(path)).c_str());
  return !path.empty();
}

bool EnsureModuleStarted() {
  // The static local runs the start-up once, even with concurrent first callers; a failure is kept
  // and not retried.
  static const bool started = [] {
    CTessarinApp app;
    return app.InitInstance();
  }();
  return started;
}
