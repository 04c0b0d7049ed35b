#include "handwriting/DisplayModeBinding.h"

#include "Common/CommonFunc.h"
#include "osversion.h"
#include "viscalo/viscalo.h"
#include "win32/win32.h"

namespace hwdisplay {

namespace {

constexpr int kWindows7 = 8;

// The loaded library, released when the call is done, whatever its answer.
struct Library {
  explicit Library(const std::string& path) : handle(vw::LoadLibraryAbsolute(path)) {}
  ~Library() {
    if (handle) vw::FreeLibrary(handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  void* handle;
};

}  // namespace

int ViewerVersionCode() {
  // The version text leaves the code as it was for versions it does not know (10.0 among
  // them): it starts as "unknown", which counts as new enough.
  int code = 11;
  vemo::osversion::viewer::GetOSVersionText(code);
  return code;
}

std::string ControlFolder() { return GetModuleFolder(reinterpret_cast<const void*>(&LoadCheckDisplayMode)); }

int CheckDisplayMode(int versionCode, const std::string& folder) {
  if (versionCode < kWindows7 || folder.empty()) return 0;
  Library lib(folder + kLibraryName);
  if (!lib.handle) return 0;
  auto check = reinterpret_cast<viscalo_check_display_mode_fn>(vw::GetProcAddress(lib.handle, "check_display_mode"));
  return check ? check() : 0;
}

int SetDisplayMode(int versionCode, const std::string& folder, int mode) {
  if (versionCode < kWindows7) return 0;
  if (folder.empty()) return -1;
  Library lib(folder + kLibraryName);
  if (!lib.handle) return -1;
  auto set = reinterpret_cast<viscalo_set_display_mode_fn>(vw::GetProcAddress(lib.handle, "set_display_mode"));
  if (!set) return -1;
  return set(mode) == 0 ? -1 : 0;
}

}  // namespace hwdisplay

int LoadCheckDisplayMode() { return hwdisplay::CheckDisplayMode(hwdisplay::ViewerVersionCode(), hwdisplay::ControlFolder()); }

int LoadSetDisplayMode(int mode) {
  return hwdisplay::SetDisplayMode(hwdisplay::ViewerVersionCode(), hwdisplay::ControlFolder(), mode);
}
