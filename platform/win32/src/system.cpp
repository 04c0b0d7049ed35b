// Modules, ticks, thread and process ids, screen resolution.
#include "win32/win32.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace vw {

std::string ModulePath(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::string name = info.dli_fname;
  // The main program is reported under the name it was started with; ask the kernel instead.
  if (name.empty() || name[0] != '/') {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
  }
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved)) return resolved;
  return name;
}

std::string ModuleDir(const void* address) {
  std::string path = ModulePath(address);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void* LoadLibraryAbsolute(const std::string& path) {
  // Only absolute paths: a bare or relative name would make the loader search folders.
  if (path.empty() || path[0] != '/') return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

void FreeLibrary(void* module) {
  if (module) dlclose(module);
}

uint64_t GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace {

std::atomic<int> g_dpi_x{0}, g_dpi_y{0};  // 0: not set by the program

// VEMO_DPI="x,y" (or one number for both axes); anything unreadable gives 96.
void EnvironmentDpi(int& x_out, int& y_out) {
  x_out = y_out = 96;
  const char* v = std::getenv("VEMO_DPI");
  if (!v || !*v) return;
  char* end = nullptr;
  long x = std::strtol(v, &end, 10);
  if (end == v || x <= 0 || x > 10000) return;
  long y = x;
  if (*end == ',') {
    const char* p = end + 1;
    y = std::strtol(p, &end, 10);
    if (end == p || y <= 0 || y > 10000) return;
  }
  if (*end != '\0') return;
  x_out = static_cast<int>(x);
  y_out = static_cast<int>(y);
}

}  // namespace

int GetScreenDpiX() {
  int x = g_dpi_x.load();
  if (x > 0) return x;
  int y;
  EnvironmentDpi(x, y);
  return x;
}

int GetScreenDpiY() {
  int y = g_dpi_y.load();
  if (y > 0) return y;
  int x;
  EnvironmentDpi(x, y);
  return y;
}

void SetScreenDpi(int x, int y) {
  // Values of 0 or below return to the environment's (or the default) resolution.
  g_dpi_x.store(x > 0 ? x : 0);
  g_dpi_y.store(y > 0 ? y : 0);
}

}  // namespace vw
