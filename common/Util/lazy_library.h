// A library that a feature needs only when it is used: loaded by its absolute path when the
// feature first runs instead of being linked, so that a process that never uses the feature never
// loads it (nor what it pulls in), with its functions bound to pointers typed from the library's
// own header. The library stays loaded for the life of the process.
#pragma once

#include <dlfcn.h>

#include <string>

namespace vemo {

class LazyLibrary {
 public:
  // `what` names the library in the reasons ("p11-kit"). Only an absolute path is loaded: a bare
  // or relative name would make the loader search folders.
  LazyLibrary(const std::string& path, const std::string& what) {
    if (path.empty() || path[0] != '/') {
      why_ = what + " (" + path + ") is not named by an absolute path";
      return;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* e = dlerror();
      why_ = what + " (" + path + ") cannot be loaded" + (e ? std::string(": ") + e : std::string());
    }
    prefix_ = what + " (" + path + ") cannot be used: it has no ";
  }

  // Binds fn to the function called name; a missing one makes the library unusable.
  template <class Fn>
  LazyLibrary& bind(Fn& fn, const char* name) {
    fn = nullptr;
    if (!ok()) return *this;
    fn = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (!fn) why_ = prefix_ + name;
    return *this;
  }

  bool ok() const { return handle_ && why_.empty(); }
  // Why the library cannot be used, in words; empty when it can.
  const std::string& why() const { return why_; }

 private:
  void* handle_ = nullptr;
  std::string why_;
  std::string prefix_;
};

}  // namespace vemo
