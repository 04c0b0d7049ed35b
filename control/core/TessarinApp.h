// The control module: its start-up runs once, before the first control or factory is used.
#pragma once

#include <string>

class CTessarinApp {
 public:
  // Sets up the trace log "Kalvo.log" and writes the banner with the module's version.
  // False when the module's own path cannot be read (the module must not be used then).
  bool InitInstance();
  // The banner text written at start-up.
  static std::string Banner(const std::string& version);
};

// Runs the start-up once per process; answers its result.
bool EnsureModuleStarted();
// The path of libTessarin.so (or of whatever holds this code).
std::string TessarinModulePath();
