/*
 * Places a seal as a single change: the widget first, then its page link, then one of three
 * signing routines. The undo record is committed only after all of them succeed.
 */
#include "seal_place.h"

#include "seal_widget.h"

int vemo_seal_place(fz_context* ctx, pdf_document* doc, const vemo_seal_request& req, pdf_obj** widget) {
  if (widget) *widget = nullptr;
  vemo_page_geom page = vemo_page_geometry(ctx, doc, req.page_index);
  // Checked before the undo record begins, so this return has nothing to roll back.
  if (vemo_rotation_code(page.rotate) < 0) return -2009;
  vemo_seal_undo undo;
  vemo_seal_undo_begin(ctx, doc, undo);
  pdf_obj* w = nullptr;
  try {
    w = vemo_pdf_create_widget(ctx, doc, page.page, req.name.c_str(), req.rsa, req.seal_mode, &undo);
    vemo_seal::fz_guard(ctx, [&] { pdf_dict_put(ctx, w, PDF_NAME(P), page.page); });
    if (req.inka)
      vemo_pdf_sign_signature_cert_extend(ctx, doc, page, w, req.cx, req.cy, *req.pic, req.rsa, req.seal_mode,
                                          req.evidence, req.evidence_len);
    else if (req.fitted)
      vemo_pdf_sign_signatureEx(ctx, doc, page, w, req.cx, req.cy, *req.pic, req.rsa, req.rect, req.r);
    else
      vemo_pdf_sign_signature(ctx, doc, page, w, req.cx, req.cy, *req.pic, req.rsa, req.seal_mode);
  } catch (...) {
    // w is still null when creating the widget itself threw.
    pdf_drop_obj(ctx, w);
    vemo_seal_undo_rollback(ctx, doc, undo);
    throw;
  }
  vemo_seal_undo_commit(ctx, undo);
  if (widget)
    *widget = w;
  else
    pdf_drop_obj(ctx, w);
  return 0;
}
