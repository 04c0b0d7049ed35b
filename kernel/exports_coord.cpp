// Conversions of a point (or a picture size) between the viewer window, the page space of
// the PDF library and PDF user space.
#include <cmath>

#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "view_exports.h"
#include "view_trace.h"

namespace {

// The cast checks nothing; a null handle stays null, and scale and trans test for that.
pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

// The page image's place, drawn or not: a conversion reads where the image lies, which the
// view settles without drawing it.
bool has_image(pdfapp_t* app) { return app->image || app->draw_pending; }

// Without an image the origin is 0, 0, so trans still works on a document that has no page image,
// while scale returns early.
void image_origin(pdfapp_t* app, float* ox, float* oy) {
  *ox = 0;
  *oy = 0;
  if (has_image(app)) {
    const fz_irect box = pdfapp_image_bbox(app);
    *ox = static_cast<float>(box.x0);
    *oy = static_cast<float>(box.y0);
  }
}

// The inputs are copies, so outX and outY may point at the caller's own x and y. Either output may
// be null.
void scale(void* p, float x, float y, float* outX, float* outY, const char* name) {
  VTRACE_FRAME(name);
  pdfapp_t* app = as_app(p);
  if (!app) {
    VLOG_ERROR("app not created");
    return;
  }
  if (!has_image(app)) return;  // nothing to show: the outputs stay as the caller preset them
  // With the image at 0, 0 and a view matrix that only doubles sizes, window point (200, 100)
  // becomes (100, 50).
  const fz_matrix inv = fz_invert_matrix(pdfapp_view_ctm(app));
  float ox, oy;
  image_origin(app, &ox, &oy);
  const fz_point pt = fz_transform_point(fz_make_point(x + ox, y + oy), inv);
  if (outX) *outX = pt.x;
  if (outY) *outY = pt.y;
}

// The current page's box (media box clipped by the crop box), PDF units.
bool current_box(pdfapp_t* app, fz_rect* box) {
  // pageno counts from 1, the lookup from 0. The result is returned after fz_catch because leaving
  // from inside fz_try would unbalance MuPDF's exception stack.
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) return false;
  fz_context* ctx = app->ctx;
  bool ok = true;
  fz_try(ctx) {
    pdf_obj* pageobj = pdf_lookup_page_obj(ctx, doc, app->pageno - 1);
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, pageobj, box, &ctm);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// Ex adds the box's lower corner where an axis is not mirrored; Win handles only the rotations 0
// and 1.
enum class TransForm { Plain, Ex, Win };

// On a missing record, document or page box the outputs keep the caller's values. The box is
// required even when noFlip means it is not used.
void trans(void* p, float x, float y, float* outX, float* outY, int rotation, int noFlip, TransForm form,
           const char* name) {
  VTRACE_FRAME(name);
  pdfapp_t* app = as_app(p);
  if (!app) {
    VLOG_ERROR("app not created");
    return;
  }
  fz_rect box;
  if (!pdfapp_pdf(app) || !current_box(app, &box)) {
    VLOG_ERROR("idoc is null");
    return;
  }
  float ox, oy;
  image_origin(app, &ox, &oy);
  const float X = x + ox, Y = y + oy;
  float rx = X, ry = Y;
  // Win sends other rotations to the default case, which passes the point through.
  if (form == TransForm::Win && rotation != 0 && rotation != 1) rotation = -1;
  switch (rotation) {
    case 0:
      if (!noFlip) {
        rx = form == TransForm::Ex ? X + box.x0 : X;
        // PDF user space has y pointing up, so y is measured from the box top: with y1 = 792, Y =
        // 92 gives 700.
        ry = box.y1 - Y;
      }
      break;
    case 1:
      if (form == TransForm::Ex) {
        rx = noFlip ? Y : Y + box.x0;
        ry = noFlip ? X : X + box.y0;
      } else {
        rx = Y;
        // Plain and Win drop the fraction of X, so 120.7 becomes 120; Ex keeps it.
        ry = std::trunc(X);
      }
      break;
    case 2:
      if (!noFlip) {
        rx = box.x1 - X;
        ry = form == TransForm::Ex ? Y + box.y0 : Y;
      }
      break;
    case 3:
      if (noFlip) {
        rx = Y;
        ry = X;
      } else {
        // Both axes are mirrored as well as exchanged: in a 612 x 792 box at 0, 0, (100, 200)
        // becomes (412, 692).
        rx = box.x1 - Y;
        ry = box.y1 - X;
      }
      break;
    // Reached by the code -1 of a page not turned by a quarter; only the image origin has been
    // added.
    default:
      break;
  }
  if (outX) *outX = rx;
  if (outY) *outY = ry;
}

}  // namespace

// The catch-all keeps C++ exceptions from crossing the C interface. A caller gets no status, so it
// should preset its outputs.
ORBISK_API void PDF_Client_Coodinate_Scale(void* app, float x, float y, float* outX, float* outY) {
  try {
    scale(app, x, y, outX, outY, "PDF_Client_Coodinate_Scale");
  } catch (...) {
  }
}

void PDF_Client_Coodinate_ScaleEx(void* app, float x, float y, float* outX, float* outY) {
  try {
    scale(app, x, y, outX, outY, "PDF_Client_Coodinate_ScaleEx");
  } catch (...) {
  }
}

ORBISK_API void PDF_Client_Coodinate_Trans(void* app, float x, float y, float* outX, float* outY, int rotation,
                                           int noFlip) {
  try {
    trans(app, x, y, outX, outY, rotation, noFlip, TransForm::Plain, "PDF_Client_Coodinate_Trans");
  } catch (...) {
  }
}

void PDF_Client_Coodinate_TransEx(void* app, float x, float y, float* outX, float* outY, int rotation, int noFlip) {
  try {
    trans(app, x, y, outX, outY, rotation, noFlip, TransForm::Ex, "PDF_Client_Coodinate_TransEx");
  } catch (...) {
  }
}

// Flips against the box's top edge only for rotation 0 with noFlip 0.
ORBISK_API void WIN_Client_Coodinate_Trans(void* app, float x, float y, float* outX, float* outY, int rotation,
                                           int noFlip) {
  try {
    trans(app, x, y, outX, outY, rotation, noFlip, TransForm::Win, "WIN_Client_Coodinate_Trans");
  } catch (...) {
  }
}
