/*
 * Turns the signature fields of an open document into seal records, kept in one list for signed
 * seals and one for empty fields. vemo_get_seals takes the fields from the verification code,
 * passes them to vemo_add_seal_record and then sorts the signed list. vemo_list_new_seal uses the
 * same routine for one freshly saved seal, without verifying or sorting. The checker is
 * process-wide state and must be installed before a listing that verifies.
 */
#include "seal_records.h"

#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "seal_common.h"
#include "verify_core.h"
#include "verify_doc.h"
#include "view_trace.h"
#include "vemo_widgets.h"

#include <Util/vemo_util.h>
#include <win32/win32.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

using vemo_seal::fz_guard;

namespace {
vemo_seal_check_fn g_checker = nullptr;

int clamp_px(double v) { return static_cast<int>(std::clamp(v, -16777216.0, 16777216.0)); }

// A missing array gives no pairs, an odd last element is dropped (5 elements make 2 pairs), and an
// element that is not a number counts as 0.
std::vector<std::pair<int64_t, int64_t>> read_pairs(fz_context* ctx, pdf_obj* arr) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  int n = pdf_array_len(ctx, arr) / 2;
  for (int i = 0; i < n; ++i) {
    pdf_obj* a = pdf_array_get(ctx, arr, 2 * i);
    pdf_obj* b = pdf_array_get(ctx, arr, 2 * i + 1);
    auto num = [&](pdf_obj* o) -> int64_t {
      if (pdf_is_int(ctx, o)) return pdf_to_int64(ctx, o);
      if (pdf_is_real(ctx, o)) {
        const double d = pdf_to_real(ctx, o);
        return d > -9.2e18 && d < 9.2e18 ? std::llround(d) : 0;  // a number past int64_t reads as 0
      }
      return 0;
    };
    pairs.emplace_back(num(a), num(b));
  }
  return pairs;
}

// The texts a field name takes in a file: its raw bytes (as older versions wrote names), and
// for a name that is not ASCII the hexadecimal string of its UTF-16BE text string, in upper
// case (as the kernel writes it) and in lower case.
std::vector<std::string> name_forms(const std::string& name) {
  std::vector<std::string> forms{name};
  const std::string bytes = vemo_pdf_text_from_ansi(name);
  if (bytes == name) return forms;
  static const char kUpper[] = "0123456789ABCDEF", kLower[] = "0123456789abcdef";
  for (const char* digits : {kUpper, kLower}) {
    std::string hex = "<";
    for (unsigned char c : bytes) {
      hex.push_back(digits[c >> 4]);
      hex.push_back(digits[c & 15]);
    }
    forms.push_back(hex + ">");
  }
  return forms;
}
}  // namespace

vemo_seal_list& vemo_seals() {
  static vemo_seal_list list;
  return list;
}
vemo_seal_list& vemo_empty_seals() {
  static vemo_seal_list list;
  return list;
}

void vemo_set_seal_checker(vemo_seal_check_fn fn) { g_checker = fn; }

int pdf_signature_widget_sigrange(fz_context* ctx, pdf_document*, pdf_obj* widget,
                                  std::vector<std::pair<int64_t, int64_t>>* pairs) {
  std::vector<std::pair<int64_t, int64_t>> p;
  fz_guard(ctx, [&] { p = read_pairs(ctx, pdf_dict_gets(ctx, widget, "SigRange")); });
  if (pairs) *pairs = p;
  return static_cast<int>(p.size());
}

// Returns 0 also when the name is not found, so the caller must preset *end to tell the cases
// apart.
int vemo_find_revision_end(const char* path, const char* name, int64_t* end) {
  std::unique_ptr<vemo::verify::DocFile> file = path ? vemo::verify::DocFile::open(path) : nullptr;
  if (!file) {
    vemo_seal::log(vemo_seal::Level::error, "fopen is error");
    return VEMO_ERR_IN_USE;
  }
  // The revision that holds the name is the first one that ends after the name's first
  // appearance. Revision ends come from the file's startxref/Prev chain: a "%%EOF" text
  // inside a stream closes nothing.
  const vemo::verify::Bytes b = file->bytes();
  const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  int64_t name_end = -1;
  for (const std::string& form : name_forms(name ? name : "")) {
    const size_t at = text.find(form);
    if (at != std::string_view::npos && (name_end < 0 || static_cast<int64_t>(at + form.size()) < name_end))
      name_end = static_cast<int64_t>(at + form.size());
  }
  if (name_end < 0) return 0;
  // The first match in list order wins. With name_end 905 and revisions ending at 800, 1500 and
  // 2300, *end becomes 1500.
  for (const vemo::verify::Revision& r : file->revisions().revisions) {
    if (r.end > name_end) {
      *end = r.end;
      break;
    }
  }
  return 0;
}

// Works in steps: kind and view rectangle, name, duplicate test, then either the empty list or
// verification and covered range for the signed one. Widgets whose kind is not 6, 7 or 8 are
// ignored. An exception on the way leaves both lists unchanged, since the push comes last.
void vemo_add_seal_record(pdfapp_t* app, vemo_seal_list& signed_list, vemo_seal_list& empty_list, int verify,
                          pdf_obj* widget, int page) {
  fz_context* ctx = app->ctx;
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc || !widget) return;
  vemo_seal_record rec;
  // Zeroing supplies the terminator that strncpy omits for a long name, and the fields that are
  // set only on some paths.
  std::memset(&rec, 0, sizeof rec);
  int kind = -1, empty = 0;
  fz_rect r{};
  std::u16string wide;
  std::vector<std::pair<int64_t, int64_t>> pairs;
  fz_guard(ctx, [&] {
    kind = vemo_field_type(ctx, doc, widget);
    // Leaves only the lambda, which is why the test is repeated after it.
    if (kind < 6 || kind > 8) return;
    int type = vemo_annot_obj_type(ctx, widget);
    empty = vemo_empty_sig(ctx, widget, type);
    pdf_obj* pageobj = pdf_lookup_page_obj(ctx, doc, page);
    fz_rect mb;
    fz_matrix pctm;
    pdf_page_obj_transform(ctx, pageobj, &mb, &pctm);
    r = fz_transform_rect(pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect)), pctm);
    r = fz_transform_rect(r, pdfapp_view_ctm(app));
  });
  if (kind < 6 || kind > 8) return;
  fz_guard(ctx, [&] {
    // A widget that is a kid of its field is named by the field.
    pdf_obj* t = pdf_dict_get(ctx, widget, PDF_NAME(T));
    if (!t) t = vemo_inherited(ctx, pdf_dict_get(ctx, widget, PDF_NAME(Parent)), "T");
    if (pdf_is_string(ctx, t)) {
      const char* s = pdf_to_str_buf(ctx, t);
      size_t n = pdf_to_str_len(ctx, t);
      wide = vemo_pdf_text_to_wide(reinterpret_cast<const unsigned char*>(s), n);
    }
  });
  // Rounds outward to whole pixels but forgives 0.001 of float noise: 10.4 to 20.4 becomes 10 to
  // 21, while a right edge of 20.0005 stays 20.
  rec.rect[0] = clamp_px(std::floor(r.x0 + 0.001));
  rec.rect[1] = clamp_px(std::floor(r.y0 + 0.001));
  rec.rect[2] = clamp_px(std::ceil(r.x1 - 0.001));
  rec.rect[3] = clamp_px(std::ceil(r.y1 - 0.001));
  std::string name = vw::Utf16ToUtf8(wide);  // the system code page is UTF-8
  std::strncpy(rec.name, name.c_str(), sizeof rec.name - 1);
  // Seals are told apart by their field object, not by their name: two signed fields that
  // share a name are both listed (and both verified); one widget listed on several pages is
  // one seal.
  rec.obj_num = pdf_to_num(ctx, widget);
  rec.obj_gen = pdf_to_gen(ctx, widget);
  // Runs before the checker, so a signed widget already listed is not verified again. Direct
  // objects have number 0 and are never matched.
  for (auto& s : signed_list)
    if (rec.obj_num > 0 && s.obj_num == rec.obj_num && s.obj_gen == rec.obj_gen) return;
  rec.page = page;
  if (empty) {
    empty_list.push_back(rec);
    return;
  }
  if (verify) {
    int cert_failed = 0;
    // A missing checker counts as a failure. cert_failed is separate: a signature can be valid
    // while its certificate check failed.
    int rc = g_checker ? g_checker(app, widget, kind, &cert_failed) : -1;
    if (!g_checker) vemo_seal::log(vemo_seal::Level::error, "no signature checker: listed as not verified");
    if (rc != 0) {
      rec.verify_failed = 1;
    } else {
      rec.cert_failed = cert_failed ? 1 : 0;
      fz_guard(ctx, [&] {
        // Kind 7 keeps value and ranges in the widget itself, the others in the signature
        // dictionary. The pointer is borrowed from the document and must not outlive it.
        rec.value = kind == 7 ? pdf_dict_gets(ctx, widget, "SigValue")
                              : pdf_dict_get(ctx, vemo::verify::signature_dict(ctx, widget), PDF_NAME(Contents));
      });
    }
  }
  fz_guard(ctx, [&] {
    if (kind == 7) {
      pairs = read_pairs(ctx, pdf_dict_gets(ctx, widget, "SigRange"));
    } else {
      pairs = read_pairs(ctx, pdf_dict_get(ctx, vemo::verify::signature_dict(ctx, widget), PDF_NAME(ByteRange)));
    }
  });
  const size_t n = pairs.size();
  if (kind == 8 && n >= 1) {
    rec.kind8 = 1;
    // Three pairs give the end directly; with any other count it is searched in the file by name,
    // and stays 0 when the name is not found.
    if (n == 3) {
      rec.covered_end = vemo::verify::RangePair{pairs[2].first, pairs[2].second}.end();
    } else {
      int64_t end = 0;
      vemo_find_revision_end(app->docpath, rec.name, &end);
      rec.covered_end = end;
    }
  } else if (kind != 8 && n >= 2) {
    // For [0 100 300 200] the second pair, (300, 200), decides. Fewer than two pairs leave 0.
    rec.covered_end = vemo::verify::RangePair{pairs[1].first, pairs[1].second}.end();
  }
  signed_list.push_back(rec);
}

// Only the widget's own T is compared, and the first match ends the search. Failures are logged
// and go no further, as the seal is already saved by then.
void vemo_list_new_seal(pdfapp_t* app, int page_index, const std::string& name) {
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) return;
  try {
    pdf_obj* pageobj = nullptr;
    fz_guard(app->ctx, [&] { pageobj = pdf_lookup_page_obj(app->ctx, doc, page_index); });
    for (auto& w : vemo_page_obj_widgets(app->ctx, doc, pageobj)) {
      std::string t;
      fz_guard(app->ctx, [&] { t = vemo_text_string(app->ctx, pdf_dict_get(app->ctx, w.obj, PDF_NAME(T))); });
      if (name == t) {
        vemo_add_seal_record(app, vemo_seals(), vemo_empty_seals(), 0, w.obj, page_index);
        return;
      }
    }
  } catch (...) {
    vemo_seal::log(vemo_seal::Level::error, "listing the new seal failed");
  }
}

// Appends without clearing, so the result also counts signed records that were in the list before.
int vemo_get_seals(pdfapp_t* app, vemo_seal_list& signed_list, vemo_seal_list& empty_list, int verify) {
  pdf_document* doc = pdfapp_pdf(app);
  fz_context* ctx = app->ctx;
  // The same signatures the verification finds: the signature widgets of the pages and
  // every signed field of the form, also one with no widget on a page (listed on page 1).
  std::vector<vemo::verify::SigField> fields;
  if (doc) fields = vemo::verify::list_signature_fields(ctx, doc, pdfapp_pages(app));
  for (const vemo::verify::SigField& f : fields) {
    // Caught per field, so one damaged field does not hide the rest.
    try {
      vemo_add_seal_record(app, signed_list, empty_list, verify, f.field, f.page < 0 ? 0 : f.page);
    } catch (const vemo_seal::FzError& e) {
      vemo_seal::log(vemo_seal::Level::error, "seal record failed: %s", e.what());
    }
  }
  // Unknown ends are 0 and come first; equal ends keep the order in which they were found.
  std::stable_sort(signed_list.begin(), signed_list.end(),
                   [](const vemo_seal_record& a, const vemo_seal_record& b) { return a.covered_end < b.covered_end; });
  return static_cast<int>(signed_list.size());
}

// A null list pointer selects the process list of that kind; any other must point to a
// vemo_seal_list. No exception may cross the C boundary, so failures become error codes.
extern "C" __attribute__((visibility("default"))) int WIN_GetSeals(void* p, void* signed_list, void* empty_list,
                                                                   int verify) {
  try {
    VTRACE_FRAME("WIN_GetSeals");
    auto* app = static_cast<pdfapp_t*>(p);
    if (!app) {
      VLOG_ERROR("input app is null");
      return VEMO_ERR_ARGUMENT;
    }
    auto* s = signed_list ? static_cast<vemo_seal_list*>(signed_list) : &vemo_seals();
    auto* e = empty_list ? static_cast<vemo_seal_list*>(empty_list) : &vemo_empty_seals();
    return vemo_get_seals(app, *s, *e, verify);
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}
