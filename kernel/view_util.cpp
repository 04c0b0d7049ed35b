/*
 * Converts UTF-16 paths to the byte strings that stat and the PDF library take, answers questions
 * about files, and creates library contexts. The contexts share one process-wide allocator
 * pointer, read at each creation, so a change affects only contexts made afterwards. Their
 * messages are routed to the trace log.
 */
#include "view_util.h"

#include <sys/stat.h>

#include <atomic>

#include "view_trace.h"

namespace vview {

size_t u16len(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

bool path_to_utf8(const char16_t* path, std::string& out) {
  out.clear();
  if (!path) return false;
  for (size_t i = 0; path[i]; ++i) {
    uint32_t c = path[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Reading one unit ahead stays in bounds, since at worst it is the terminator, which fails
      // the range check. Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const uint32_t lo = path[i + 1];
      if (lo < 0xDC00 || lo > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);  // a byte of a name that is not UTF-8
      if (out.size() > kMaxPathBytes) return false;
      continue;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    // Checked after each character, so 511 bytes pass and 512 fail. On failure out may hold part
    // of the path.
    if (out.size() > kMaxPathBytes) return false;
  }
  return true;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // stat follows symbolic links, so a link and its target count as the same file.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
std::atomic<const fz_alloc_context*> g_alloc{nullptr};
}  // namespace

fz_context* new_context(size_t store) {
  fz_context* ctx = fz_new_context(g_alloc.load(), nullptr, store);
  // The library's own words go to the kernel's log, never to the user's standard error: the
  // kernel reports each failure itself, with its code.
  if (ctx) {
    // Lambdas without captures are needed here, as the library takes plain C function pointers.
    fz_set_warning_callback(ctx, [](void*, const char* m) { vtrace::log(nullptr, 0, vtrace::kWarn, "mupdf: %s", m); },
                            nullptr);
    fz_set_error_callback(ctx, [](void*, const char* m) { vtrace::log(nullptr, 0, vtrace::kTrace, "mupdf: %s", m); },
                          nullptr);
  }
  return ctx;
}

// Only the pointer is kept, so the structure must stay alive for as long as new_context may read
// it.
void set_context_allocator(const fz_alloc_context* alloc) { g_alloc.store(alloc); }

}  // namespace vview
