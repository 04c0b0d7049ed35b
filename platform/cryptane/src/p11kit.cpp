#include "p11kit.h"

#include <cstdlib>
#include <cstring>

#include "Util/lazy_library.h"

namespace vemo::cryptane {

namespace {

// Where p11-kit lies, found at build time. Under the test runner (VEMO_TEST=1, never in normal
// use) VEMO_TEST_P11KIT_LIBRARY names another file, so that a missing library can be tested.
std::string library_path() {
  const char* t = std::getenv("VEMO_TEST");
  const char* other = std::getenv("VEMO_TEST_P11KIT_LIBRARY");
  if (t && std::strcmp(t, "1") == 0 && other && *other) return other;
  return VEMO_P11KIT_LIBRARY;
}

struct Loaded {
  P11Kit calls;
  std::string why;
};

Loaded load() {
  Loaded l;
  vemo::LazyLibrary lib(library_path(), "p11-kit");
  lib.bind(l.calls.module_load, "p11_kit_module_load")
      .bind(l.calls.module_initialize, "p11_kit_module_initialize")
      .bind(l.calls.module_finalize, "p11_kit_module_finalize")
      .bind(l.calls.module_release, "p11_kit_module_release");
  l.why = lib.why();
  return l;
}

}  // namespace

const P11Kit* p11kit(std::string& why) {
  static const Loaded loaded = load();
  why = loaded.why;
  return loaded.why.empty() ? &loaded.calls : nullptr;
}

}  // namespace vemo::cryptane
