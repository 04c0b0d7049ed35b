// p11-kit, loaded when a token is first opened: only a process that uses a token loads it (and
// libffi behind it). The calls are typed from p11-kit's own header, so a changed signature
// fails to compile instead of failing at run time.
#pragma once

#include <p11-kit/p11-kit.h>

#include <string>

namespace vemo::cryptane {

struct P11Kit {
  decltype(&p11_kit_module_load) module_load = nullptr;
  decltype(&p11_kit_module_initialize) module_initialize = nullptr;
  decltype(&p11_kit_module_finalize) module_finalize = nullptr;
  decltype(&p11_kit_module_release) module_release = nullptr;
};

// The calls, from the library loaded by its absolute path on the first call and kept for the
// life of the process; null when it cannot be loaded, with the reason in words in `why`.
const P11Kit* p11kit(std::string& why);

}  // namespace vemo::cryptane
