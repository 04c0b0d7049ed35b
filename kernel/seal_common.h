// Small helpers shared by the sealing code of the kernel: MuPDF error bridging and the
// logging and message-box hooks used by the seal pictures, widgets and writers.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdarg>
#include <stdexcept>
#include <string>

namespace vemo_seal {

// A MuPDF error carried as a C++ exception. MuPDF unwinds with longjmp, so every MuPDF call
// that may raise runs inside fz_guard, whose callable must hold no C++ object with a
// destructor (only raw pointers and numbers), and the error continues as this exception.
struct FzError : std::runtime_error {
  explicit FzError(const std::string& m) : std::runtime_error(m) {}
};

template <class F>
void fz_guard(fz_context* ctx, F&& f) {
  const char* volatile msg = nullptr;
  fz_try(ctx) { f(); }
  fz_catch(ctx) { msg = fz_caught_message(ctx); }
  if (msg) throw FzError(msg);
}

// Log levels of the kernel's trace log.
enum class Level { error = 1, warning = 2, info = 3, trace = 4 };
void log(Level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Shows one of the kernel's own message boxes (caption and text UTF-8); answers the button.
int message_box(const char* text, const char* caption, unsigned type);

}  // namespace vemo_seal
