/*
 * Adds seal annotations to a PDF's pages and, where asked, to its form, and can take them out
 * again if sealing fails. The undo record ties the steps together: begin notes the form's state
 * and the cross-reference length, each creation step adds what it changed, and then either commit
 * releases the record or rollback replays it backwards. Begin has to run before anything is
 * created, since every object numbered from the noted length on is treated as belonging to the
 * seal. Creation also works without an armed record, but then a failure leaves its changes in
 * place.
 */
#include "seal_widget.h"

#include "page_index.h"
#include "sign_write.h"

#include <Util/vemo_util.h>

#include <cmath>

using vemo_seal::fz_guard;

namespace {

pdf_obj* acroform_of(fz_context* ctx, pdf_document* doc) {
  return pdf_dict_getl(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), PDF_NAME(AcroForm), nullptr);
}

// A real is rounded to the nearest integer, so 2.6 reads as 3; a missing value or one of another
// type counts as no flags.
int sigflags_value(fz_context* ctx, pdf_obj* v) {
  if (pdf_is_int(ctx, v)) return pdf_to_int(ctx, v);
  if (pdf_is_real(ctx, v)) return static_cast<int>(std::lround(pdf_to_real(ctx, v)));
  return 0;
}

// Appends obj to the page's Annots (made when missing); records it for the undo.
void add_to_annots(fz_context* ctx, pdf_document* /*doc*/, pdf_obj* page, pdf_obj* obj, vemo_seal_undo* undo) {
  bool created = false;
  fz_guard(ctx, [&] {
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!pdf_is_array(ctx, annots)) {
      annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
      created = true;
    }
    pdf_array_push(ctx, annots, obj);
  });
  // Recorded only once the push has succeeded. The record holds its own references to page and
  // annotation, which commit drops.
  if (undo && undo->armed)
    undo->annots.push_back({pdf_keep_obj(ctx, page), pdf_keep_obj(ctx, obj), created});
}

// Returns a reference the caller must drop. The title is converted before the guard is entered, so
// the MuPDF calls inside only see a pointer and a length.
pdf_obj* new_annot_dict(fz_context* ctx, pdf_document* doc, pdf_obj* subtype, const char* name, bool field) {
  pdf_obj* annot = nullptr;
  const std::string title = vemo_pdf_text_from_ansi(name);
  const char* t = title.data();
  const size_t t_len = title.size();
  fz_guard(ctx, [&] {
    annot = pdf_add_new_dict(ctx, doc, 8);
    pdf_dict_put_int(ctx, annot, PDF_NAME(F), 132);
    pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, annot, PDF_NAME(Subtype), subtype);
    pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
    if (field) pdf_dict_put(ctx, annot, PDF_NAME(FT), PDF_NAME(Sig));
    pdf_dict_put_string(ctx, annot, PDF_NAME(T), t, t_len);
    pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), fz_make_rect(0, 0, 100, 100));
  });
  return annot;
}

// The value is kept before the key is deleted, because the deletion releases the trailer's own
// reference. Only the first value removed is remembered, so a second call cannot overwrite what
// rollback puts back.
void drop_xrefstm(fz_context* ctx, pdf_document* doc, vemo_seal_undo* undo) {
  fz_guard(ctx, [&] {
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* v = pdf_dict_get(ctx, trailer, PDF_NAME(XRefStm));
    if (v) {
      if (undo && undo->armed && !undo->xrefstm) undo->xrefstm = pdf_keep_obj(ctx, v);
      pdf_dict_del(ctx, trailer, PDF_NAME(XRefStm));
    }
  });
}

// One annotation object is shared by page and by the pages first to end - 1, in addition to page:
// 2 and 5 add it to pages 2, 3 and 4. It joins the form only for seal_mode 2 or a nonzero rsa;
// otherwise it still carries a field type but is listed in page annotations alone.
pdf_obj* create_widget(fz_context* ctx, pdf_document* doc, pdf_obj* page, int first, int end, const char* name,
                       int rsa, int seal_mode, vemo_seal_undo* undo) {
  const bool in_form = seal_mode == 2 || rsa != 0;
  int old_flags = 0;
  fz_guard(ctx, [&] { old_flags = sigflags_value(ctx, pdf_dict_get(ctx, acroform_of(ctx, doc), PDF_NAME(SigFlags))); });
  pdf_obj* subtype = nullptr;
  fz_guard(ctx, [&] { subtype = in_form ? PDF_NAME(Widget) : pdf_new_name(ctx, "VEMO:Annot"); });
  pdf_obj* annot = new_annot_dict(ctx, doc, subtype, name ? name : "", true);
  try {
    add_to_annots(ctx, doc, page, annot, undo);
    if (first < end) {
      const vemo::PageIndex pages(ctx, doc);
      for (int i = first; i < end; ++i) add_to_annots(ctx, doc, pages.page(i), annot, undo);
    }
    if (in_form) {
      fz_guard(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        if (!pdf_is_dict(ctx, form)) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
        // Flags already set survive: an old value of 4 becomes 7.
        pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), old_flags | 3);
        pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
        if (!pdf_is_array(ctx, fields)) fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
        pdf_array_push(ctx, fields, annot);
      });
      if (undo && undo->armed) undo->fields.push_back(pdf_keep_obj(ctx, annot));
    }
    drop_xrefstm(ctx, doc, undo);
  } catch (...) {
    if (undo && undo->armed) vemo_seal_undo_rollback(ctx, doc, *undo);
    pdf_drop_obj(ctx, subtype);
    pdf_drop_obj(ctx, annot);
    throw;
  }
  // PDF_NAME gives a static object for which a drop does nothing, so both origins of subtype can
  // be released alike.
  pdf_drop_obj(ctx, subtype);
  return annot;
}

void empty_object(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* empty = pdf_new_dict(ctx, doc, 0);
  fz_try(ctx) pdf_update_object(ctx, doc, num, empty);
  fz_always(ctx) pdf_drop_obj(ctx, empty);
  fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace

void vemo_seal_undo_begin(fz_context* ctx, pdf_document* doc, vemo_seal_undo& undo) {
  undo = vemo_seal_undo{};
  // Comes before the length is read, so any object this call adds lies below the noted length and
  // is not emptied by a rollback.
  vemo_end_sealed_revision(ctx, doc);
  fz_guard(ctx, [&] {
    undo.xref_len = pdf_xref_len(ctx, doc);
    pdf_obj* form = acroform_of(ctx, doc);
    undo.had_acroform = pdf_is_dict(ctx, form);
    undo.had_fields = pdf_is_array(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields)));
    pdf_obj* f = pdf_dict_get(ctx, form, PDF_NAME(SigFlags));
    undo.had_sigflags = f != nullptr;
    undo.sigflags = sigflags_value(ctx, f);
  });
  undo.armed = true;
}

// Leaves the document as it is and only releases the references; rollback ends with it too.
void vemo_seal_undo_commit(fz_context* ctx, vemo_seal_undo& undo) {
  for (auto& a : undo.annots) {
    pdf_drop_obj(ctx, a.page);
    pdf_drop_obj(ctx, a.annot);
  }
  for (auto* f : undo.fields) pdf_drop_obj(ctx, f);
  pdf_drop_obj(ctx, undo.xrefstm);
  undo = vemo_seal_undo{};
}

// Does nothing on an unarmed record. A MuPDF error is logged rather than passed on, and the steps
// after it are skipped, but the record's references are released either way.
void vemo_seal_undo_rollback(fz_context* ctx, pdf_document* doc, vemo_seal_undo& undo) {
  if (!undo.armed) return;
  auto remove_from = [&](pdf_obj* arr, pdf_obj* obj) {
    // Searches from the end, where the seal's entries were pushed, and removes one entry per
    // record. The object number must match as well, so another annotation with equal content
    // stays.
    for (int i = pdf_array_len(ctx, arr) - 1; i >= 0; --i)
      if (pdf_objcmp_resolve(ctx, pdf_array_get(ctx, arr, i), obj) == 0 &&
          pdf_to_num(ctx, pdf_array_get(ctx, arr, i)) == pdf_to_num(ctx, obj)) {
        pdf_array_delete(ctx, arr, i);
        return;
      }
  };
  fz_try(ctx) {
    // Newest first, because the record that created the array is the oldest for its page. With two
    // entries on one page, the array is empty only when that record is reached; going forwards, it
    // would still hold one entry then and be left behind.
    for (auto it = undo.annots.rbegin(); it != undo.annots.rend(); ++it) {
      pdf_obj* annots = pdf_dict_get(ctx, it->page, PDF_NAME(Annots));
      remove_from(annots, it->annot);
      if (it->created_annots && pdf_array_len(ctx, annots) == 0) pdf_dict_del(ctx, it->page, PDF_NAME(Annots));
    }
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
    // The second condition catches a form that was created before a failure kept its field from
    // being recorded.
    if (!undo.fields.empty() || (pdf_is_dict(ctx, form) && !undo.had_acroform)) {
      if (!undo.had_acroform) {
        pdf_dict_del(ctx, root, PDF_NAME(AcroForm));
      } else {
        pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
        for (auto* f : undo.fields) remove_from(fields, f);
        if (!undo.had_fields) pdf_dict_del(ctx, form, PDF_NAME(Fields));
        if (undo.had_sigflags)
          pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), undo.sigflags);
        else
          pdf_dict_del(ctx, form, PDF_NAME(SigFlags));
      }
    }
    if (undo.xrefstm) pdf_dict_put(ctx, pdf_trailer(ctx, doc), PDF_NAME(XRefStm), undo.xrefstm);
    // Objects made for the seal (widget, forms, pictures, signature value) become empty
    // dictionaries: the cross-reference keeps its length (a later write stays consistent with
    // its Size) and nothing of the seal is left in them.
    int len = pdf_xref_len(ctx, doc);
    // With a noted length of 40 and 44 now, objects 40 to 43 are emptied.
    for (int num = undo.xref_len; num < len; ++num) empty_object(ctx, doc, num);
  }
  fz_catch(ctx) {
    vemo_seal::log(vemo_seal::Level::error, "seal rollback failed: %s", fz_caught_message(ctx));
  }
  vemo_seal_undo_commit(ctx, undo);
}

int vemo_page_rotation(fz_context* ctx, pdf_obj* page_obj) {
  int rotate = 0;
  fz_guard(ctx, [&] { rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Rotate))); });
  // -90 becomes 270, while -360 becomes 360, which the next line brings to 0.
  if (rotate < 0) rotate = 360 - ((-rotate) % 360);
  if (rotate >= 360) rotate = rotate % 360;
  // Rounds to the nearest quarter turn: 44 gives 0, 45 gives 90.
  rotate = 90 * ((rotate + 45) / 90);
  return rotate;
}

// Accepts exact angles only: -90 gives -1, not 3.
int vemo_rotation_code(int degrees) {
  switch (degrees) {
    case 0: return 0;
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return -1;
  }
}

pdf_obj* vemo_pdf_create_widget(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, const char* name, int rsa,
                                int seal_mode, vemo_seal_undo* undo) {
  // The empty range 0 to 0 skips building the page index and leaves page_obj as the only page.
  return create_widget(ctx, doc, page_obj, 0, 0, name, rsa, seal_mode, undo);
}

pdf_obj* vemo_pdf_create_widgetEx(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, int first, int end,
                                  const char* name, int rsa, int seal_mode, vemo_seal_undo* undo) {
  return create_widget(ctx, doc, page_obj, first, end, name, rsa, seal_mode, undo);
}

// Unlike a widget, this annotation gets no field type and never touches the form, so the undo
// record receives no field entry. The caller owns the returned reference.
pdf_obj* vemo_pdf_create_inform(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, const char* name,
                                vemo_seal_undo* undo) {
  pdf_obj* subtype = nullptr;
  fz_guard(ctx, [&] { subtype = pdf_new_name(ctx, "VEMO:Inform"); });
  pdf_obj* annot = nullptr;
  try {
    annot = new_annot_dict(ctx, doc, subtype, name ? name : "", false);
    add_to_annots(ctx, doc, page_obj, annot, undo);
    drop_xrefstm(ctx, doc, undo);
  } catch (...) {
    if (undo && undo->armed) vemo_seal_undo_rollback(ctx, doc, *undo);
    pdf_drop_obj(ctx, subtype);
    pdf_drop_obj(ctx, annot);
    throw;
  }
  pdf_drop_obj(ctx, subtype);
  return annot;
}
