/*
 * Builds the signature dictionary of a seal as a separate object under the widget's V, with an
 * empty ByteRange and zeroed Contents that the incremental writer fills in later. The widget
 * signers first decide from the widget's Rect and the picture size whether an appearance is drawn,
 * then set the value in every case. Both value setters end in one shared helper, where the
 * reserved size also tells whether evidence may be stored. Errors raised by MuPDF inside the
 * guarded blocks leave as C++ exceptions.
 */
#include "sign_dict.h"
#include "sign_settings.h"

#include <Util/vemo_util.h>
#include <win32/win32.h>

#include <cstdio>
#include <vector>

using vemo_seal::fz_guard;

namespace {
void set_value(fz_context* ctx, pdf_document* doc, pdf_obj* field, int rsa, int reserve,
               const unsigned char* evidence, int evidence_len) {
  std::vector<unsigned char> zeros(static_cast<size_t>(reserve), 0);
  const std::string when = vemo_sig_time_text(std::time(nullptr));
  // Texts from the settings may hold any characters: written as PDF text strings.
  const std::string location = vemo_pdf_text_from_ansi(vemo_sig_location());
  const std::string contact = vemo_pdf_text_from_ansi(vemo_sig_contact());
  // Plain pointers and lengths are taken here because a MuPDF error leaves fz_try by longjmp,
  // which runs no C++ destructors; the strings must therefore be built outside it.
  const unsigned char* z = zeros.data();
  const char* m = when.c_str();
  const char* loc = location.c_str();
  const char* con = contact.c_str();
  const size_t loc_len = location.size(), con_len = contact.size();
  fz_guard(ctx, [&] {
    // The dictionary needs an object number of its own: the writer looks for "<num> 0 obj" in the
    // update to find the regions it completes.
    pdf_obj* v = pdf_new_indirect(ctx, doc, pdf_create_object(ctx, doc), 0);
    fz_try(ctx) {
      pdf_dict_put(ctx, field, PDF_NAME(V), v);
      pdf_obj* dict = pdf_new_dict(ctx, doc, 4);
      pdf_update_object(ctx, doc, pdf_to_num(ctx, v), dict);
      pdf_drop_obj(ctx, dict);
      dict = pdf_resolve_indirect(ctx, v);
      // ByteRange, Contents and Filter stand in this order with nothing between Contents and
      // Filter: the completion finds the regions it rewrites by these three names.
      pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Sig));
      // The 4 is only initial capacity. The array must stay empty, since an empty ByteRange is how
      // the writer recognises a signature still waiting to be completed.
      pdf_dict_put_array(ctx, dict, PDF_NAME(ByteRange), 4);
      // Each reserved byte becomes two hex digits in the file: 65536 bytes give 131072 digits, and
      // a signature longer than the reserve makes the write fail.
      pdf_dict_put_string(ctx, dict, PDF_NAME(Contents), reinterpret_cast<const char*>(z), (size_t)reserve);
      pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
      if (rsa)
        pdf_dict_put(ctx, dict, PDF_NAME(SubFilter), PDF_NAME(adbe_pkcs7_detached));
      else
        pdf_dict_put_drop(ctx, dict, PDF_NAME(SubFilter), pdf_new_name(ctx, "VEMO.SM2.pkcs7.detached"));
      pdf_dict_put_string(ctx, dict, PDF_NAME(M), m, strlen(m));
      pdf_dict_put_string(ctx, dict, PDF_NAME(Location), loc, loc_len);
      pdf_dict_put_string(ctx, dict, PDF_NAME(Reason), "ePolicy", 7);
      pdf_dict_put_string(ctx, dict, PDF_NAME(ContactInfo), con, con_len);
      // The plain setter passes null and -1, which skips this block.
      if (evidence || evidence_len == 0) {
        if (reserve == VEMO_SIG_CONTENTS_INKA)
          pdf_dict_puts_drop(ctx, dict, "InkaEvidenceInfo",
                             pdf_new_string(ctx, evidence ? reinterpret_cast<const char*>(evidence) : "",
                                            evidence ? (size_t)evidence_len : 0));
      }
    }
    fz_always(ctx) pdf_drop_obj(ctx, v);
    fz_catch(ctx) fz_rethrow(ctx);
  });
}

// Zero width or zero height alone is enough: a Rect of [100 200 100 250] counts as empty although
// it is 50 high.
bool rect_empty(fz_context* ctx, pdf_obj* widget) {
  fz_rect r{};
  fz_guard(ctx, [&] { r = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect)); });
  return r.x1 - r.x0 == 0 || r.y1 - r.y0 == 0;
}
}  // namespace

std::string vemo_sig_time_text(std::time_t t) {
  // Shifting the instant by 28800 seconds and formatting it as UTC keeps the local zone out of it:
  // t = 0 gives D:19700101080000+08'00'.
  std::time_t local = t + 8 * 3600;
  std::tm tm{};
  gmtime_r(&local, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d+08'00'", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string vemo_sig_location() { return SignLocation(); }

std::string vemo_sig_contact() { return SignContactInfo(); }

void vemo_pdf_signature_set_value(fz_context* ctx, pdf_document* doc, pdf_obj* field, int rsa) {
  set_value(ctx, doc, field, rsa, VEMO_SIG_CONTENTS, nullptr, -1);
}

void vemo_pdf_signature_set_value_ex(fz_context* ctx, pdf_document* doc, pdf_obj* field, int rsa,
                                     const unsigned char* evidence, int evidence_len) {
  // A negative length counts as 0, and null evidence becomes a zero-length string, so
  // InkaEvidenceInfo is written on this path either way.
  if (evidence_len < 0) evidence_len = 0;
  set_value(ctx, doc, field, rsa, VEMO_SIG_CONTENTS_INKA, evidence ? evidence : reinterpret_cast<const unsigned char*>(""),
            evidence ? evidence_len : 0);
}

void vemo_pdf_sign_signature(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* widget,
                             float cx, float cy, vemo_picture& pic, int rsa, int seal_mode) {
  // Three outcomes: Rect and picture both have a size and the appearance is set; the picture has
  // none and the Rect shrinks to the point (cx, cy); or only the Rect is empty and it stays as it
  // is.
  if (!rect_empty(ctx, widget) && pic.disp_w != 0 && pic.disp_h != 0)
    vemo_pdf_set_signature_appearance(ctx, doc, page, widget, cx, cy, pic, seal_mode);
  else if (pic.disp_w == 0 || pic.disp_h == 0)
    fz_guard(ctx, [&] { pdf_dict_put_rect(ctx, widget, PDF_NAME(Rect), fz_make_rect(cx, cy, cx, cy)); });
  vemo_pdf_signature_set_value(ctx, doc, widget, rsa);
}

void vemo_pdf_sign_signatureEx(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* widget,
                               float cx, float cy, vemo_picture& pic, int rsa, const float rect[4], int r) {
  // Unlike vemo_pdf_sign_signature, a picture without size leaves the Rect untouched here.
  if (!rect_empty(ctx, widget) && pic.disp_w != 0 && pic.disp_h != 0) {
    float copy[4] = {rect[0], rect[1], rect[2], rect[3]};
    vemo_pdf_set_signature_appearanceEx(ctx, doc, page, widget, cx, cy, pic, copy, r);
  }
  vemo_pdf_signature_set_value(ctx, doc, widget, rsa);
}

void vemo_pdf_sign_signature_cert_extend(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page,
                                         pdf_obj* widget, float cx, float cy, vemo_picture& pic, int rsa,
                                         int seal_mode, const unsigned char* evidence, int evidence_len) {
  // An empty Rect or picture is only logged; the value is still set below, so the seal gets its
  // signature without an appearance.
  if (!rect_empty(ctx, widget) && pic.disp_w != 0 && pic.disp_h != 0)
    vemo_pdf_set_signature_appearance(ctx, doc, page, widget, cx, cy, pic, seal_mode);
  else
    vemo_seal::log(vemo_seal::Level::error, "[vemo_pdf_sign_signature]: sign image rect in pdf is empty...");
  vemo_pdf_signature_set_value_ex(ctx, doc, widget, rsa, evidence, evidence_len);
}
