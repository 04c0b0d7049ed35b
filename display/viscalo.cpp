// libViscalo.so: the display mode library's module and its three exported functions.
#include "display_mode.h"
#include "nuvlog/nuvlog.h"
#include "osversion.h"
#include "viscalo/viscalo.h"

namespace {

// The library's module object: built when the library is loaded, destroyed when it is
// unloaded (or the process ends).
class CViscaloApp {
 public:
  CViscaloApp() { InitInstance(); }
  ~CViscaloApp() { ExitInstance(); }
  CViscaloApp(const CViscaloApp&) = delete;
  CViscaloApp& operator=(const CViscaloApp&) = delete;

  bool InitInstance() {
    // Without a log folder the library still works; it only writes no records.
    LogInitializeA(viscalo::kLogModule);
    return true;
  }
  int ExitInstance() {
    LogOutputA(viscalo::kLogModule, __FILE__, __LINE__, 1, "[ExitInstance:%s]", "Finish to logging......");
    LogTerminateA();
    return 0;
  }
};

CViscaloApp theApp;

}  // namespace

VISCALO_API int check_display_mode() {
  try {
    return viscalo::CheckDisplayMode();
  } catch (...) {
    return 0;
  }
}

VISCALO_API int set_display_mode(int mode) {
  try {
    return viscalo::SetDisplayMode(mode);
  } catch (...) {
    return 0;
  }
}

VISCALO_API int set_dpi_aware() {
  try {
    int code = 19;  // unknown, for versions the text leaves without a code
    vemo::osversion::GetOSVersionText(code);
    return viscalo::SetDpiAware(code, viscalo::SystemDpiCalls());
  } catch (...) {
    return 0;
  }
}
