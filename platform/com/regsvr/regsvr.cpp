// regsvr LIB        registers a server library (DllRegisterServer)
// regsvr -u LIB     unregisters it (DllUnregisterServer)
// regsvr -i user LIB  per-user registration through DllInstall(1, "user"); with -u DllInstall(0, ...)
// The library is loaded by its absolute path (a relative one is made absolute first).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "com/classreg.h"
#include "win32/win32.h"
#include "vemo_version.h"

namespace {
// Loads one library and calls one of its registration exports, chosen by the options. Arguments
// are parsed completely before anything is loaded, so a usage error has no side effects. The
// library's own code then does the registry work, and its HRESULT is turned into the exit status.
// The statuses in this text must stay in step with the returns in main.
constexpr const char* kUsage =
    "usage: regsvr [-u] [-i CMDLINE] LIB\n"
    "Registers the control library LIB (DllRegisterServer) in the registry store by its absolute path.\n"
    "  -u          unregisters it (DllUnregisterServer)\n"
    "  -i CMDLINE  registers through DllInstall(1, CMDLINE) (with -u: DllInstall(0, CMDLINE)), e.g. -i user\n"
    "  --help, --version\n"
    "The store is $VEMO_REGISTRY, else $XDG_CONFIG_HOME/Vemo/registry, else ~/.config/Vemo/registry.\n"
    "Exit status: 0 done, 2 bad usage, 3 LIB cannot be loaded, 4 LIB lacks the entry point,\n"
    "5 the entry point failed.\n";
}

int main(int argc, char** argv) {
  int help_exit = 0;
  // True means the request was answered here and help_exit holds the status to return.
  if (vemo::HelpOrVersion(argc, argv, "regsvr", kUsage, &help_exit)) return help_exit;
  bool unregister = false;
  const char* install = nullptr;
  const char* lib = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (std::strcmp(argv[i], "-i") == 0) {
      if (i + 1 >= argc) return vemo::BadUsage("regsvr", "option -i needs its value:", "CMDLINE is missing", kUsage);
      // Takes the next argument whatever it looks like: in "-i -u LIB", "-u" is the command line
      // and not the option.
      install = argv[++i];
    } else if (argv[i][0] == '-') {
      // An option we do not know is never a library to load ("./-x" names one).
      return vemo::BadUsage("regsvr", "unknown option", argv[i], kUsage);
    } else if (!lib) {
      lib = argv[i];
    } else {
      return vemo::BadUsage("regsvr", "one library at a time; unexpected argument", argv[i], kUsage);
    }
  }
  if (!lib) return vemo::BadUsage("regsvr", "no library was named:", "LIB is missing", kUsage);
  std::error_code ec;
  // The normalisation works on the text alone: from /home/u, "./a/../libx.so" becomes
  // "/home/u/libx.so", without resolving symbolic links.
  const std::string path = std::filesystem::absolute(lib, ec).lexically_normal().string();
  void* module = vw::LoadLibraryAbsolute(path);
  if (!module) {
    std::fprintf(stderr, "regsvr: cannot load %s\n", path.c_str());
    return 3;
  }
  vcom::HRESULT hr;
  // Tests the pointer, not the text, so an empty CMDLINE still goes through DllInstall.
  if (install) {
    auto fn = reinterpret_cast<vcom::DllInstallFn>(vw::GetProcAddress(module, "DllInstall"));
    if (!fn) {
      std::fprintf(stderr, "regsvr: %s has no DllInstall\n", path.c_str());
      return 4;
    }
    // Must stay alive until fn returns, because the library gets a pointer into it.
    std::u16string cmd = vw::Utf8ToUtf16(install);
    hr = fn(unregister ? 0 : 1, cmd.c_str());
  } else {
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // One function type serves both names; server_exports.h asserts that the two exports share it.
    auto fn = reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(module, name));
    if (!fn) {
      std::fprintf(stderr, "regsvr: %s has no %s\n", path.c_str(), name);
      return 4;
    }
    hr = fn();
  }
  // S_FALSE and other non-negative results count as done.
  if (vcom::FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s failed: 0x%08X\n", path.c_str(), static_cast<unsigned>(hr));
    return 5;
  }
  std::printf("regsvr: %s %s\n", path.c_str(), unregister ? "unregistered" : "registered");
  return 0;
}
