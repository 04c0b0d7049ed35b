// The cross-reference pre-check the kernel runs before MuPDF reads a document (open_xref.h):
// the sections the file's startxref leads to, judged; a file judged hostile opened through the
// view whose startxref keywords are spoiled; then the document opened as the kernel opens it and
// its pages counted and loaded (the first few), so that what the check let through is read.
// Input: the bytes of a file.
#include <cstddef>
#include <cstdint>

#include "open_xref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return 0;
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_stream* file = nullptr;
  fz_stream* view = nullptr;
  pdf_document* doc = nullptr;
  // Outside the try: MuPDF's errors unwind by longjmp, which runs no destructor.
  vemo::open::XrefCheck check;
  fz_var(file);
  fz_var(view);
  fz_var(doc);
  fz_try(ctx) {
    file = fz_open_memory(ctx, data, size);
    check = vemo::open::check_xref(ctx, file);
    if (check.hostile) {
      // The view alone must read as a file without those keywords.
      view = vemo::open::open_repair_view(ctx, file, check.hide);
      unsigned char buf[4096];
      while (fz_read(ctx, view, buf, sizeof buf) > 0) {
      }
    }
    fz_seek(ctx, file, 0, SEEK_SET);
    doc = vemo::open::open_pdf(ctx, file);
    const int pages = pdf_count_pages(ctx, doc);
    for (int i = 0; i < pages && i < 3; ++i) {
      pdf_page* page = pdf_load_page(ctx, doc, i);
      fz_drop_page(ctx, &page->super);
    }
  }
  fz_always(ctx) {
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, view);
    fz_drop_stream(ctx, file);
  }
  fz_catch(ctx) {}
  fz_drop_context(ctx);
  return 0;
}
