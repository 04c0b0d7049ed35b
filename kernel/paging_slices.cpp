/*
 * Splits one seal picture into percent ranges of its width and places the pieces along the page
 * edges of a PDF. The two batch entries run their layout through with_undo, which settles which
 * undo record collects the new objects. The sequence layout plans its ranges first and cuts one
 * slice per page, while the middle layout cuts two halves once and reuses them on each page. For
 * each piece the page rotation is read, the display size set, the centre computed from it, and the
 * object placed.
 */
#include "paging_slices.h"

#include "exports_batch_common.h"
#include "kernel_codes.h"
#include "seal_appearance.h"
#include "view_trace.h"
#include "win32/win32.h"

#include <stampwerk.h>

#include <cmath>

using vemo_seal::fz_guard;

std::vector<vemo_slice_plan> vemo_paging_sequence_plan(int s, int E, int A) {
  std::vector<vemo_slice_plan> plan;
  const int n = E - s;
  if (n <= 0) return plan;
  const int F = 100 - A;
  // Share of the picture left for the pages after the first slice.
  int D = 0;
  float M = 0;
  // Pages share F evenly while each gets at least 10 percent: s = 1, E = 4, A = 40 gives M = 20
  // and slices starting at 40, 60 and 80.
  if (F / n >= 10) {
    D = 0;
    M = static_cast<float>(F) / static_cast<float>(n);
  } else {
    // Otherwise the seal repeats in rounds of K + 1 pages, one slice of A percent and K of about
    // 10. D is the number of pages in the last, shorter round, with the signed first page counted
    // in. For s = 1, E = 12, A = 40: K = 6, D = 12 % 7 = 5.
    const int K = F / 10 + (F % 10 != 0 ? 1 : 0);
    D = (n + 1) % (K + 1);
    M = 10;
  }
  float h = static_cast<float>(A), w = M;
  for (int p = s; p <= E - 1; ++p) {
    const int q = p + 1;
    const int R = E - q;
    // R pages follow this one, so R == D marks the end of the last full round. The new width
    // serves the short round: with D = 5 and F = 60, four slices of 15 follow the one of 40. D ==
    // 1 is left out because it would divide by zero.
    if (R == D && D != 1) M = static_cast<float>(F) / static_cast<float>(D - 1);
    // Must follow the change of M: at h = 90 with M now 15, the slice closing the round is trimmed
    // to 10.
    if (h + M > 100) w = 100 - h;
    // Widths such as 70 / 3 are not exact in float, so the end of the picture is tested with a
    // tolerance.
    const bool full = std::fabs(h + w - 100) < 1e-3f;
    plan.push_back({p, h, w});
    if (full) {
      h = 0;
      // A round starts again at the left of the picture with A percent. When a single page
      // remains, it shows the whole picture.
      w = (R == D && D == 1) ? 100.0f : static_cast<float>(A);
    } else {
      w = M;
      // The slice at 0 is A wide, not M, so the one after it starts at A.
      h = h == 0 ? static_cast<float>(A) : h + M;
    }
  }
  return plan;
}

int vemo_paging_centre(int rotation, float W, float H, float PW, float PH, int V, int O, int flag, float* x,
                       float* y) {
  // V and O are measured on the page as shown, while x and y are in unrotated page space with y
  // upwards. Each case therefore maps the shown top and side to a different box edge. At rotation
  // 0 on a 600 x 800 page, W = 40, V = 25, O = 0 and flag 0 give x = 580, y = 600.
  const float b = static_cast<float>(V), c = static_cast<float>(O);
  switch (rotation) {
    case 0:
      *x = flag ? W / 2 + c : PW - W / 2 - c;
      *y = PH - b * PH / 100;
      return 0;
    case 90:
      *x = b * PW / 100;
      *y = flag ? H / 2 + c : PH - H / 2 - c;
      return 0;
    case 180:
      *x = flag ? PW - W / 2 - c : W / 2 + c;
      *y = b * PH / 100;
      return 0;
    case 270:
      *x = PW - b * PW / 100;
      *y = flag ? PH - H / 2 - c : H / 2 + c;
      return 0;
    default:
      // *x and *y are left unwritten here.
      return VEMO_ERR_ROTATION;
  }
}

int vemo_paging_cut_slice(pdfapp_t* app, const unsigned char* pic, int len, float start, float width,
                          vemo_picture_ptr* out) {
  out->reset();
  if (!pic || len <= 0) return VEMO_ERR_NO_PICTURE;
  int n = 0;
  // The first call passes no buffer and only asks for the size; the second fills the buffer.
  int rc = SealCrop(start, width, pic, len, nullptr, &n);
  if (rc != 0 || n <= 0) {
    VLOG_ERROR("SealCrop failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  std::vector<unsigned char> gif(static_cast<size_t>(n) + 1, 0);
  int cap = n;
  rc = SealCrop(start, width, pic, len, gif.data(), &cap);
  // cap comes back as the length written; one larger than the buffer is refused before decoding.
  if (rc != 0 || cap <= 0 || cap > n) {
    VLOG_ERROR("SealCrop failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  *out = vbatch::decode_picture(app, gif.data(), cap);
  return *out ? 0 : VEMO_ERR_NO_PICTURE;
}

namespace {

// The page box: media box clipped by the crop box, PDF user space.
fz_rect page_box(fz_context* ctx, pdf_document* doc, int page_index) {
  fz_rect box{};
  fz_guard(ctx, [&] {
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, page_index);
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, page, &box, &ctm);
  });
  return box;
}

// Places one slice as an information object of the page.
void place_inform(pdfapp_t* app, pdf_document* doc, int page_index, vemo_picture& slice, float x, float y,
                  vemo_seal_undo* undo) {
  fz_context* ctx = app->ctx;
  vemo_page_geom geom = vemo_page_geometry(ctx, doc, page_index);
  const std::string name = vbatch::field_name();
  // The reference returned here is dropped on both paths below, and the exception goes on to the
  // caller after the drop.
  pdf_obj* annot = vemo_pdf_create_inform(ctx, doc, geom.page, name.c_str(), undo);
  try {
    fz_guard(ctx, [&] { pdf_dict_put(ctx, annot, PDF_NAME(P), geom.page); });
    vemo_pdf_add_image(ctx, doc, geom, annot, x, y, slice, 0);
  } catch (...) {
    pdf_drop_obj(ctx, annot);
    throw;
  }
  pdf_drop_obj(ctx, annot);
}

}  // namespace

int vemo_rotate_translate_pos(pdfapp_t* app, int page_index, vemo_picture& slice, int rotation, int V, int O,
                              int flag, float* x, float* y, int* code) {
  const int c = vemo_rotation_code(rotation);
  if (c < 0) {
    VLOG_ERROR("[vemo_rotate_translate_pos] failed, error = %d", VEMO_ERR_ROTATION);
    return VEMO_ERR_ROTATION;
  }
  if (code) *code = c;
  // Has to come before the centre is computed, which reads disp_w and disp_h. It is set anew for
  // each page, since a picture reused across pages may meet different rotations.
  vbatch::display_size(app, slice, c);
  pdf_document* doc = pdfapp_pdf(app);
  const fz_rect box = page_box(app->ctx, doc, page_index);
  // Measured from the box's own corner, so a box that does not start at (0, 0) keeps the
  // slice on the page.
  float px = 0, py = 0;
  vemo_paging_centre(rotation, slice.disp_w, slice.disp_h, box.x1 - box.x0, box.y1 - box.y0, V, O, flag, &px,
                     &py);
  *x = px + box.x0;
  *y = py + box.y0;
  return 0;
}

namespace {
int add_inform(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int A, int V, int O,
               vemo_seal_undo* undo);
int add_inform_mid(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int V, int O,
                   vemo_seal_undo* undo);

// Runs a layout under the caller's undo record, or under one of its own.
template <class F>
int with_undo(pdfapp_t* app, vemo_seal_undo* undo, F&& f) {
  if (undo) return f(undo);
  pdf_document* doc = pdfapp_pdf(app);
  // Without a PDF there is nothing to roll back; the layout still runs so that it picks the result
  // itself.
  if (!doc) return f(nullptr);
  vbatch::Rollback rb(app->ctx, doc);
  const int rc = f(&rb.undo);
  // Only a result of 0 commits; on an error code the record takes the placed slices back out.
  if (rc == 0) rb.commit();
  return rc;
}
}  // namespace

int vemo_batch_add_inform(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int A, int V, int O,
                          vemo_seal_undo* undo) {
  return with_undo(app, undo, [&](vemo_seal_undo* u) { return add_inform(app, pic, len, s, E, A, V, O, u); });
}

int vemo_batch_add_inform_mid(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int V, int O,
                              vemo_seal_undo* undo) {
  return with_undo(app, undo, [&](vemo_seal_undo* u) { return add_inform_mid(app, pic, len, s, E, V, O, u); });
}

namespace {
int add_inform(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int A, int V, int O,
               vemo_seal_undo* undo) {
  const std::vector<vemo_slice_plan> plan = vemo_paging_sequence_plan(s, E, A);
  // Comes before the document check, so a run with no following pages answers 0 even when no PDF
  // is open.
  if (plan.empty()) return 0;
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  fz_context* ctx = app->ctx;
  for (const vemo_slice_plan& sl : plan) {
    vemo_picture_ptr slice;
    // Cut inside the loop, so a failure can come after earlier pages already have their slices;
    // undoing those is left to the undo record.
    const int rc = vemo_paging_cut_slice(app, pic, len, sl.start, sl.width, &slice);
    if (rc != 0) {
      VLOG_ERROR("vemo_pdf_get_Pic_pagingseal failed, error = %d", rc);
      vbatch::box("签章图片为空！", vbatch::kErrorCaption, vw::MB_OK);
      VLOG_ERROR("sign image is empty");
      return VEMO_ERR_NO_PICTURE;
    }
    const int rotation = vbatch::page_rotation(ctx, doc, sl.page_index, nullptr);
    float x = 0, y = 0;
    const int pos = vemo_rotate_translate_pos(app, sl.page_index, *slice, rotation, V, O, 0, &x, &y, nullptr);
    if (pos != 0) {
      VLOG_ERROR("vemo_rotate_translate_pos error, err = %d", pos);
      return VEMO_ERR_ROTATION;
    }
    place_inform(app, doc, sl.page_index, *slice, x, y, undo);
  }
  return 0;
}

int add_inform_mid(pdfapp_t* app, const unsigned char* pic, int len, int s, int E, int V, int O,
                   vemo_seal_undo* undo) {
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  fz_context* ctx = app->ctx;
  vemo_picture_ptr left, right;
  // Both halves are cut before any page is touched, so a bad picture fails with nothing placed,
  // and also when the page range is empty.
  const int l = vemo_paging_cut_slice(app, pic, len, 0, 50, &left);
  const int r = vemo_paging_cut_slice(app, pic, len, 50, 50, &right);
  if (l != 0 || r != 0) {
    VLOG_ERROR("[vemo_batch_add_inform_mid] failed, error = %d", r != 0 ? r : l);
    return VEMO_ERR_NO_PICTURE;
  }
  int flag = 1;
  // Each pass places one half. With s = 1, E = 4, pages 1 and 2 take two passes each, right half
  // then left, and page 3 takes one.
  for (int p = s; p + 1 <= E;) {
    vemo_picture& half = flag ? *right : *left;
    const int rotation = vbatch::page_rotation(ctx, doc, p, nullptr);
    float x = 0, y = 0;
    const int pos = vemo_rotate_translate_pos(app, p, half, rotation, V, O, flag, &x, &y, nullptr);
    if (pos != 0) {
      VLOG_ERROR("vemo_rotate_translate_pos error, err = %d", pos);
      return VEMO_ERR_ROTATION;
    }
    place_inform(app, doc, p, half, x, y, undo);
    // The page advances after its left half, or after the right half on the last page, which ends
    // the loop before a left half is placed there.
    if (flag == 0 || p + 1 == E) ++p;
    flag = !flag;
  }
  return 0;
}

}  // namespace
