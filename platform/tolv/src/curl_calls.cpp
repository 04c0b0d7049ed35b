/*
 * Binds the libcurl functions that the HTTP side uses and hands them out as one table of pointers.
 * The first request for the table runs the loading step, which picks the library path, binds the
 * names and initialises libcurl globally. The outcome, table or error text, is stored once and
 * shared by later callers. An empty error text is the sole sign of success.
 */
#include "curl_calls.h"

#include <cstdlib>
#include <cstring>

#include "Util/lazy_library.h"

namespace vemo::curl {

namespace {

// Where libcurl lies, found at build time. Under the test runner (VEMO_TEST=1, never in normal
// use) VEMO_TEST_CURL_LIBRARY names another file, so that a missing library can be tested.
std::string library_path() {
  const char* t = std::getenv("VEMO_TEST");
  const char* other = std::getenv("VEMO_TEST_CURL_LIBRARY");
  if (t && std::strcmp(t, "1") == 0 && other && *other) return other;
  return VEMO_CURL_LIBRARY;
}

struct Loaded {
  Calls calls;
  std::string why;
};

// A bind error skips global_init, whose own pointer may then be unset.
Loaded load() {
  Loaded l;
  Calls& c = l.calls;
  vemo::LazyLibrary lib(library_path(), "libcurl");
  decltype(&curl_global_init) global_init = nullptr;
  lib.bind(global_init, "curl_global_init")
      .bind(c.easy_init, "curl_easy_init")
      .bind(c.easy_setopt, "curl_easy_setopt")
      .bind(c.easy_perform, "curl_easy_perform")
      .bind(c.easy_getinfo, "curl_easy_getinfo")
      .bind(c.easy_cleanup, "curl_easy_cleanup")
      .bind(c.easy_strerror, "curl_easy_strerror")
      .bind(c.slist_append, "curl_slist_append")
      .bind(c.slist_free_all, "curl_slist_free_all")
      .bind(c.multi_init, "curl_multi_init")
      .bind(c.multi_add_handle, "curl_multi_add_handle")
      .bind(c.multi_remove_handle, "curl_multi_remove_handle")
      .bind(c.multi_perform, "curl_multi_perform")
      .bind(c.multi_poll, "curl_multi_poll")
      .bind(c.multi_info_read, "curl_multi_info_read")
      .bind(c.multi_cleanup, "curl_multi_cleanup");
  l.why = lib.why();
  if (l.why.empty()) {
    const CURLcode rc = global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) l.why = "curl_global_init failed, " + std::to_string(static_cast<int>(rc));
  }
  return l;
}

}  // namespace

const Calls* calls(std::string& why) {
  // Initialising a static local runs load() once even when several threads arrive together. A
  // failure is kept as well, so later calls return null with the same text and do not try again.
  static const Loaded loaded = load();
  why = loaded.why;
  return loaded.why.empty() ? &loaded.calls : nullptr;
}

}  // namespace vemo::curl
