#include "seal_rewrite.h"

#include "seal_common.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

using vemo_seal::fz_guard;

namespace {

// Bytes handed from the file to the output in one go.
constexpr size_t kPiece = size_t{1} << 16;

// A stream's indirect /Length is taken into the stream's dictionary and its object is no
// longer counted as used (the writer gives every stream its real length anyway). A length
// that cannot be read stays as it is.
void bake_length(fz_context* ctx, pdf_document* doc, char* used, int len, int num, pdf_obj* ref) {
  fz_try(ctx) {
    if (pdf_obj_num_is_stream(ctx, doc, num)) {
      pdf_obj* length = pdf_dict_get(ctx, ref, PDF_NAME(Length));
      if (pdf_is_indirect(ctx, length)) {
        const int lnum = pdf_to_num(ctx, length);
        if (lnum > 0 && lnum < len) used[lnum] = 0;
        pdf_dict_put(ctx, ref, PDF_NAME(Length), pdf_resolve_indirect(ctx, length));
      }
    }
  }
  fz_catch(ctx) {}
}

// The sweep of MuPDF's writer: what the trailer reaches is used. A reference to nothing (out
// of range, free, null) answers 1 and its holder takes null.
int mark(fz_context* ctx, pdf_document* doc, char* used, int len, pdf_obj* obj) {
  while (pdf_is_indirect(ctx, obj)) {
    const int num = pdf_to_num(ctx, obj);
    if (num <= 0 || num >= len) return 1;
    if (used[num]) return 0;
    used[num] = 1;
    bake_length(ctx, doc, used, len, num, obj);
    obj = pdf_resolve_indirect(ctx, obj);
    if (!obj || pdf_is_null(ctx, obj)) {
      used[num] = 0;
      return 1;
    }
  }
  if (pdf_is_dict(ctx, obj)) {
    for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i)
      if (mark(ctx, doc, used, len, pdf_dict_get_val(ctx, obj, i))) pdf_dict_put_val_null(ctx, obj, i);
  } else if (pdf_is_array(ctx, obj)) {
    for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
      if (mark(ctx, doc, used, len, pdf_array_get(ctx, obj, i))) pdf_array_put(ctx, obj, i, PDF_NULL);
  }
  return 0;
}

// Length of a stream's raw (still encoded) bytes, read through once in pieces.
int64_t raw_length(fz_context* ctx, pdf_document* doc, int num) {
  fz_stream* stm = pdf_open_raw_stream_number(ctx, doc, num);
  int64_t total = 0;
  fz_try(ctx) {
    for (size_t n; (n = fz_skip(ctx, stm, kPiece)) > 0;) total += static_cast<int64_t>(n);
  }
  fz_always(ctx) fz_drop_stream(ctx, stm);
  fz_catch(ctx) fz_rethrow(ctx);
  return total;
}

// Copies a stream's raw bytes to out in pieces; throws when they are not `expected` bytes (the
// file changed between the two readings).
void copy_raw(fz_context* ctx, pdf_document* doc, int num, fz_output* out, int64_t expected) {
  fz_stream* stm = pdf_open_raw_stream_number(ctx, doc, num);
  int64_t total = 0;
  fz_try(ctx) {
    for (size_t n; (n = fz_available(ctx, stm, kPiece)) > 0;) {
      fz_write_data(ctx, out, stm->rp, n);
      stm->rp += n;
      total += static_cast<int64_t>(n);
    }
  }
  fz_always(ctx) fz_drop_stream(ctx, stm);
  fz_catch(ctx) fz_rethrow(ctx);
  if (total != expected) fz_throw(ctx, FZ_ERROR_GENERIC, "stream %d changed while it was copied", num);
}

void write_object(fz_context* ctx, pdf_document* doc, fz_output* out, int num, int gen) {
  pdf_obj* obj = pdf_load_object(ctx, doc, num);
  pdf_obj* copy = nullptr;
  fz_var(copy);
  fz_try(ctx) {
    fz_write_printf(ctx, out, "%d %d obj\n", num, gen);
    if (!pdf_obj_num_is_stream(ctx, doc, num)) {
      pdf_print_obj(ctx, out, obj, 1, 0);
      fz_write_string(ctx, out, "\nendobj\n\n");
    } else {
      const int64_t len = raw_length(ctx, doc, num);
      copy = pdf_copy_dict(ctx, obj);
      pdf_dict_put_int(ctx, copy, PDF_NAME(Length), len);
      pdf_print_obj(ctx, out, copy, 1, 0);
      fz_write_string(ctx, out, "\nstream\n");
      copy_raw(ctx, doc, num, out, len);
      fz_write_string(ctx, out, "\nendstream\nendobj\n\n");
    }
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, copy);
    pdf_drop_obj(ctx, obj);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

// Whether MuPDF's writer would treat a used object other than by printing it (or copying its
// stream): object and cross-reference streams are dropped by it, a stream without a place
// in the file is written empty, an object that cannot be read becomes null.
bool needs_general_save(fz_context* ctx, pdf_document* doc, int num) {
  bool general = false;
  pdf_obj* obj = nullptr;
  fz_var(obj);
  fz_var(general);
  fz_try(ctx) {
    obj = pdf_load_object(ctx, doc, num);
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(ObjStm)) || pdf_name_eq(ctx, type, PDF_NAME(XRef))) general = true;
    if (pdf_obj_num_is_stream(ctx, doc, num)) {
      const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
      if (entry->stm_ofs < 0 || entry->stm_buf) general = true;
    }
  }
  fz_always(ctx) pdf_drop_obj(ctx, obj);
  fz_catch(ctx) general = true;
  return general;
}

}  // namespace

vemo_rewrite_road vemo_rewrite_streamed(fz_context* ctx, pdf_document* doc, fz_output* out) {
  bool general = false;
  int len = 0;
  int repaired_before = 0;
  fz_guard(ctx, [&] {
    general = doc->crypt != nullptr || pdf_has_unsaved_changes(ctx, doc);
    repaired_before = pdf_was_repaired(ctx, doc);
    len = pdf_xref_len(ctx, doc);
  });
  if (general || len <= 0) return vemo_rewrite_road::general_save;

  std::vector<char> used(static_cast<size_t>(len), 0);
  std::vector<int64_t> ofs(static_cast<size_t>(len), 0);
  std::vector<int> gen(static_cast<size_t>(len), 0);
  char* u = used.data();
  int* g = gen.data();
  fz_guard(ctx, [&] {
    // Objects inside object streams are loaded first, as the writer does, so that they are
    // written as objects of their own.
    pdf_ensure_solid_xref(ctx, doc, len);
    for (int num = 0; num < len; ++num) {
      if (pdf_get_xref_entry_no_null(ctx, doc, num)->type == 'o') pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
    }
    // An object from an object stream is written with generation 0 (its entry's number is
    // its place in the object stream).
    for (int num = 0; num < len; ++num) {
      const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
      g[num] = entry->type == 'o' ? 0 : entry->gen;
    }
    mark(ctx, doc, u, len, pdf_trailer(ctx, doc));
    // A repair on the way renumbers what was read before it.
    if (pdf_was_repaired(ctx, doc) != repaired_before || pdf_xref_len(ctx, doc) != len) general = true;
  });
  if (general) return vemo_rewrite_road::general_save;
  for (int num = 1; num < len && !general; ++num)
    if (used[num]) general = needs_general_save(ctx, doc, num);
  if (general) return vemo_rewrite_road::general_save;

  int64_t* o = ofs.data();
  fz_guard(ctx, [&] {
    const int version = doc->version;
    fz_write_printf(ctx, out, "%%PDF-%d.%d\n", version / 10, version % 10);
    fz_write_string(ctx, out, "%\xC2\xB5\xC2\xB6\n\n");
    for (int num = 1; num < len; ++num) {
      if (!u[num]) continue;
      o[num] = fz_tell_output(ctx, out);
      write_object(ctx, doc, out, num, g[num]);
    }
    // Free entries form a chain from entry 0, each one's generation one higher.
    int last_free = 0;
    for (int num = 0; num < len; ++num) {
      if (u[num]) continue;
      ++g[num];
      o[last_free] = num;
      last_free = num;
    }
    const int64_t xref_at = fz_tell_output(ctx, out);
    fz_write_printf(ctx, out, "xref\n0 %d\n", len);
    char line[64];
    for (int num = 0; num < len; ++num) {
      std::snprintf(line, sizeof line, "%010" PRId64 " %05d %c \n", o[num], g[num], u[num] ? 'n' : 'f');
      fz_write_string(ctx, out, line);
    }
    fz_write_string(ctx, out, "\n");
    pdf_obj* old = pdf_trailer(ctx, doc);
    // A written file is a new version of the document: the second half of its identifier
    // changes, the first stays.
    pdf_obj* id = pdf_dict_get(ctx, old, PDF_NAME(ID));
    if (pdf_array_len(ctx, id) >= 2) {
      unsigned char fresh[16];
      fz_memrnd(ctx, fresh, sizeof fresh);
      pdf_array_put_drop(ctx, id, 1, pdf_new_string(ctx, reinterpret_cast<const char*>(fresh), sizeof fresh));
    }
    pdf_obj* trailer = pdf_new_dict(ctx, doc, 5);
    fz_try(ctx) {
      pdf_dict_put_int(ctx, trailer, PDF_NAME(Size), len);
      for (pdf_obj* key : {PDF_NAME(Info), PDF_NAME(Root), PDF_NAME(ID)}) {
        if (pdf_obj* val = pdf_dict_get(ctx, old, key)) pdf_dict_put(ctx, trailer, key, val);
      }
      fz_write_string(ctx, out, "trailer\n");
      pdf_print_obj(ctx, out, trailer, 1, 0);
      fz_write_string(ctx, out, "\n");
    }
    fz_always(ctx) pdf_drop_obj(ctx, trailer);
    fz_catch(ctx) fz_rethrow(ctx);
    std::snprintf(line, sizeof line, "startxref\n%" PRId64 "\n%%%%EOF\n", xref_at);
    fz_write_string(ctx, out, line);
  });
  return vemo_rewrite_road::streamed;
}
