// Small helpers of the view exports: app handles, paths, files.
#pragma once

#include <string>

#include "pdfapp.h"

namespace vview {

// Longest path handed to the PDF library, in UTF-8 bytes.
constexpr size_t kMaxPathBytes = 511;

// UTF-16 path to the bytes of the file name; false for a null path, unpaired surrogates or more
// than 511 bytes. A name that is not UTF-8 comes as its UTF-8 parts with each other byte B
// (0x80 to 0xFF) as the unpaired surrogate U+DC00 + B, which gives that byte back.
bool path_to_utf8(const char16_t* path, std::string& out);
// Length of a zero-terminated UTF-16 text.
size_t u16len(const char16_t* s);
bool file_exists(const std::string& path);
// True when both paths name one existing file (same device and inode).
bool same_file(const std::string& a, const std::string& b);
// Runs f inside the PDF library's error handling; false when the library (or C++) threw.
// f's own locals live in its frame, so nothing is clobbered by the library's longjmp.
template <class F>
bool guard(fz_context* ctx, F&& f) {
  volatile bool ok = true;
  fz_try(ctx) {
    try {
      f();
    } catch (...) {
      ok = false;
    }
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// A new PDF library context (for one app record: a 256 MiB store); null on failure. Every
// context the kernel makes comes from here.
fz_context* new_context(size_t store = 256u << 20);

// The allocator new contexts are made with; null (the default) for the C library's. A test
// seam: a counting allocator shows what the kernel's documents hold after they are closed.
void set_context_allocator(const fz_alloc_context* alloc);

}  // namespace vview
