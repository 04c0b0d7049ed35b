/*
 * Turns a click or a stored record (page, object number, name) into the signature widget it means,
 * and copies text into fixed buffers. A widget's name is built in one place, so lookups by name
 * compare text decoded and cut the same way. The objects returned are borrowed from the document
 * or the app, so callers must not drop them.
 */
#include "verify_exports_common.h"

#include <cstring>

#include "Util/vemo_util.h"
#include "vemo_widgets.h"
#include "win32/win32.h"

namespace vemo::verify {

std::string record_name(fz_context* ctx, pdf_obj* widget) {
  // A widget that is a kid of its field has no name of its own: the field's is the name.
  pdf_obj* t = pdf_dict_get(ctx, widget, PDF_NAME(T));
  if (!t) t = vemo_inherited(ctx, pdf_dict_get(ctx, widget, PDF_NAME(Parent)), "T");
  if (!pdf_is_string(ctx, t)) return {};
  const char* s = pdf_to_str_buf(ctx, t);
  size_t n = pdf_to_str_len(ctx, t);
  // The system code page is UTF-8: the wide text converts to it directly.
  std::string name = vw::Utf16ToUtf8(vemo_pdf_text_to_wide(reinterpret_cast<const unsigned char*>(s), n));
  // The limit counts UTF-8 bytes: a 600-byte name becomes 511, and a lookup with the uncut name
  // finds nothing.
  if (name.size() > 511) name.resize(511);
  return name;
}

// Returns 1 without a page image or when the event is not taken, 2 when nothing has focus, else 0.
// Even with 0, kind is -1 for a widget that is no signature.
int pick_widget(pdfapp_t* app, int x, int y, pdf_obj** widget, int* kind) {
  *widget = nullptr;
  *kind = -1;
  fz_context* ctx = app->ctx;
  if (!pdfapp_image(app) || !app->page) return 1;
  // The click goes from window to pixmap coordinates, then back through the view matrix to page
  // space.
  const fz_matrix inv = fz_invert_matrix(pdfapp_view_ctm(app));
  const fz_point p = fz_transform_point(
      fz_make_point(static_cast<float>(x - app->panx + fz_pixmap_x(ctx, pdfapp_image(app))),
                    static_cast<float>(y - app->pany + fz_pixmap_y(ctx, pdfapp_image(app)))),
      inv);
  if (!vemo_pass_event(app, 0, p)) return 1;
  if (!app->focus_obj) return 2;
  *widget = app->focus_obj;
  *kind = signature_kind(ctx, pdfapp_pdf(app), app->focus_obj);
  return 0;
}

pdf_obj* find_signed_by_name(fz_context* ctx, pdf_document* doc, int page, const char* name) {
  pdf_obj* pageobj = mu::lookup_page_obj(ctx, doc, page);
  pdf_obj* annots = pdf_dict_get(ctx, pageobj, PDF_NAME(Annots));
  for (int k = 0, n = pdf_array_len(ctx, annots); k < n; ++k) {
    pdf_obj* a = pdf_array_get(ctx, annots, k);
    int kind = signature_kind(ctx, doc, a);
    if (kind < 0) continue;
    if (record_name(ctx, a) == name) return a;
  }
  return nullptr;
}

pdf_obj* find_record_field(fz_context* ctx, pdf_document* doc, int page, int num, int gen, const char* name) {
  // A widget written directly in the annotation list has no object number, so only its name can
  // find it.
  if (num <= 0) return find_signed_by_name(ctx, doc, page, name);
  pdf_obj* pageobj = mu::lookup_page_obj(ctx, doc, page);
  pdf_obj* annots = pdf_dict_get(ctx, pageobj, PDF_NAME(Annots));
  for (int k = 0, n = pdf_array_len(ctx, annots); k < n; ++k) {
    pdf_obj* a = pdf_array_get(ctx, annots, k);
    if (pdf_to_num(ctx, a) == num && pdf_to_gen(ctx, a) == gen) return a;
  }
  // A signed field that no page shows (an invisible signature, a document time stamp).
  for (const SigField& f : list_signature_fields(ctx, doc))
    if (pdf_to_num(ctx, f.field) == num && pdf_to_gen(ctx, f.field) == gen) return f.field;
  return nullptr;
}

// Cuts to fit and ends with a zero: size 8 takes 7 bytes of a longer text.
void copy_bounded(char* dst, size_t size, const std::string& text) {
  if (!dst || size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  memcpy(dst, text.data(), n);
  dst[n] = 0;
}

}  // namespace vemo::verify
