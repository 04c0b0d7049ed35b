/*
 * Builds the appearance of a seal as nested PDF forms and stores it in the annotation together
 * with its Rect. The two signature entry points work out a rectangle and hand it to
 * set_appearance, which records the page rotation in the picture, writes the Rect, builds the
 * picture form and lets insert_layers wrap it and put it at AP/N. MuPDF errors leave fz_guard as
 * C++ exceptions, so the catch blocks drop the references gathered so far before passing them on.
 * The form boxes follow the picture's display size, while the Rect may have another size; a viewer
 * scales the one onto the other.
 */
#include "seal_appearance.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using vemo_seal::fz_guard;

std::string vemo_fmt_num(double v) {
  // PDF content has no spelling for NaN or infinity, so both are written as 0.
  if (!std::isfinite(v)) v = 0;
  // Six decimals are kept, so a smaller value would only print as zeros, possibly behind a minus
  // sign.
  if (std::fabs(v) < 5e-7) v = 0;
  char buf[64];
  // to_chars ignores the locale, so the decimal point stays a dot as PDF syntax demands.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string s(buf, res.ptr);
  // Zeros are stripped only behind a point: 0.250000 becomes 0.25, and 100.000000 loses its zeros
  // and then the point, which leaves 100 rather than 1.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

namespace {

// One PDF operator with its operands per entry, run in this order between q and Q. The first
// outline is filled with f; the second has nearly the same points moved about 26 units left and
// up, and B fills and strokes it on top, so the first shows as a shadow.
const char* const kIcon[] = {
    "q", "1 G", "1 g", "0.1 0 0 0.1 9 0 cm", "0 J", "0 j", "4 M", "[] 0 d", "1 i", "0 g", "313 292 m",
    "313 404 325 453 432 529 c", "478 561 504 597 504 645 c", "504 736 440 760 391 760 c",
    "286 760 271 681 265 626 c", "265 625 l", "100 625 l", "100 828 253 898 381 898 c",
    "451 898 679 878 679 650 c", "679 555 628 499 538 435 c", "488 399 467 376 467 292 c", "313 292 l", "h",
    "308 214 170 -164 re", "f", "0.44 G", "1.2 w", "1 1 0.4 rg", "287 318 m", "287 430 299 479 406 555 c",
    "451 587 478 623 478 671 c", "478 762 414 786 365 786 c", "260 786 245 707 239 652 c", "239 651 l",
    "74 651 l", "74 854 227 924 355 924 c", "425 924 653 904 653 676 c", "653 581 602 525 512 461 c",
    "462 425 441 402 441 318 c", "287 318 l", "h", "282 240 170 -164 re", "B", "Q"};

// A small printf over the template strings of the layer contents: every "%f" takes the next
// value, "%%" writes "%".
std::string fill(const char* tmpl, std::initializer_list<double> values) {
  std::string out;
  auto it = values.begin();
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] == '%' && p[1] == 'f') {
      // Values are taken strictly in list order, so a caller must list them as the template uses
      // them. A list that is too short is filled up with 0.
      out += vemo_fmt_num(it != values.end() ? *it++ : 0.0);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// A new form XObject with the given box, identity matrix, resources and content.
pdf_obj* new_form(fz_context* ctx, pdf_document* doc, fz_rect bbox, pdf_obj* res, const std::string& content) {
  pdf_obj* form = nullptr;
  // Pointer and length are taken out before the guard, because a MuPDF error jumps out of the
  // callable without running destructors.
  const char* data = content.data();
  size_t len = content.size();
  fz_guard(ctx, [&] {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data), len);
    // The inner try drops the buffer on success and on failure; the rethrow then carries the error
    // to fz_guard. The caller owns the returned form and must drop it.
    fz_try(ctx) form = pdf_new_xobject(ctx, doc, bbox, fz_identity, res, buf);
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  return form;
}

struct Size {
  float w, h;
};

// The picture form (n2): the picture at its display size from the origin, multiplied onto
// the page (graphics state Alp1), with Alp0 holding the drawing alpha.
pdf_obj* picture_form(fz_context* ctx, pdf_document* doc, vemo_picture& pic, Size size) {
  // display_size has already exchanged width and height for a quarter-turned page. The form holds
  // the picture upright, so the exchange is undone here: a display size of 40 by 100 is drawn with
  // the matrix 100 0 0 40.
  const bool turned = pic.page_rotate == 90 || pic.page_rotate == 270;
  std::string content = "/Alp1 gs\nq " + vemo_fmt_num(turned ? pic.disp_h : pic.disp_w) + " 0 0 " +
                        vemo_fmt_num(turned ? pic.disp_w : pic.disp_h) + " 0 0 cm /Img0 Do Q\n";
  pdf_obj* img = vemo_pdf_add_picture(ctx, doc, pic);
  pdf_obj* res = nullptr;
  pdf_obj* form = nullptr;
  try {
    fz_guard(ctx, [&] {
      res = pdf_new_dict(ctx, doc, 2);
      pdf_obj* gs = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 2);
      pdf_obj* a0 = pdf_dict_puts_dict(ctx, gs, "Alp0", 2);
      pdf_dict_put(ctx, a0, PDF_NAME(Type), PDF_NAME(ExtGState));
      pdf_dict_put_real(ctx, a0, PDF_NAME(ca), 0.99);
      pdf_obj* a1 = pdf_dict_puts_dict(ctx, gs, "Alp1", 2);
      pdf_dict_put(ctx, a1, PDF_NAME(Type), PDF_NAME(ExtGState));
      // Multiply lets the page show through: white picture areas leave it unchanged and darker
      // ones darken it.
      pdf_dict_put(ctx, a1, PDF_NAME(BM), PDF_NAME(Multiply));
      pdf_obj* xo = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
      pdf_dict_puts(ctx, xo, "Img0", img);
    });
    form = new_form(ctx, doc, fz_make_rect(0, 0, size.w, size.h), res, content);
  } catch (...) {
    // The dictionaries hold references of their own, so these two are dropped on the failing path
    // and on the normal one alike. Dropping null does nothing, which covers a failure before res
    // exists.
    pdf_drop_obj(ctx, res);
    pdf_drop_obj(ctx, img);
    throw;
  }
  pdf_drop_obj(ctx, res);
  pdf_drop_obj(ctx, img);
  return form;
}

// The number of %f differs by rotation: four for 0, five for 90 and 270, six for 180. The last
// four always place n3, the ones before shift the turned drawing back into the box. The lists in
// insert_layers must match. The short set names only n2 and n3, and any other rotation gives null,
// which leaves FRM empty.
const char* frm_template(int rotate, bool short_set) {
  if (!short_set) {
    switch (rotate) {
      case 0:
        return "q 1 0 0 1 0 0 cm /n0 Do Q\n\r q 0.0001 0 0 0.0001 24.81 1.17 cm /n1 Do Q\n\r q 1 0 0 1 0 0 cm /n2 Do "
               "Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
      case 90:
        return "0 1 -1 0 %f 0 cm q 1 0 0 1 0 0 cm /n0 Do Q\n\r q 0.0001 0 0 0.0001 24 2 cm /n1 Do Q\n\r q 1 0 0 1 0 "
               "0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
      case 180:
        return "-1 0 0 -1 %f %f cm q 1 0 0 1 0 0 cm /n0 Do Q\n\r q 0.0001 0 0 0.0001 27.5 2.5 cm /n1 Do Q\n\r q 1 0 "
               "0 1 0 0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
      case 270:
        return "0 -1 1 0 0 %f cm q 1 0 0 1 0 0 cm /n0 Do Q\n\r q 0.0001 0 0 0.0001 6.37 6.37 cm /n1 Do Q\n\r q 1 0 0 "
               "1 0 0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
    }
  } else {
    switch (rotate) {
      case 0: return "q 1 0 0 1 0 0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
      case 90: return "0 1 -1 0 %f 0 cm q 1 0 0 1 0 0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
      case 180: return "-1 0 0 -1 %f %f cm q 1 0 0 1 0 0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
      case 270: return "0 -1 1 0 0 %f cm q 1 0 0 1 0 0 cm /n2 Do Q\n\r q %f 0 0 %f %f %f cm /n3 Do Q\n\r";
    }
  }
  return nullptr;
}

// Wraps the picture form in the layered appearance and puts the top form at AP/N.
// ex: the field variant (all layers, its own box and first values, top content by r).
void insert_layers(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* annot,
                   pdf_obj* picture, Size size, int seal_mode, bool ex, int r) {
  const bool short_set = !ex && seal_mode == 2;
  const fz_rect B = fz_make_rect(0, 0, size.w, size.h);
  // The picture form holds the picture upright in its own space; on a quarter-turned page its
  // box is the page-transformed box, moved to the origin (the FRM matrix turns it back).
  fz_rect pb = B;
  if (page.rotate == 90 || page.rotate == 270) {
    // Transforming the box by the page matrix swaps its sides: 100 by 40 gives 40 by 100. The
    // picture form was created with the unturned box, so its BBox is replaced as well, otherwise
    // the upright picture would be clipped.
    pb = fz_transform_rect(B, page.ctm);
    pb = fz_make_rect(0, 0, pb.x1 - pb.x0, pb.y1 - pb.y0);
    fz_guard(ctx, [&] { pdf_dict_put_rect(ctx, picture, PDF_NAME(BBox), pb); });
  }
  // s shrinks the 100 unit square of n3 to the shorter side and d centres it along a wide box. For
  // 100 by 40, s is 0.4 and d is (10000 - 4000) / 200 = 30, so n3 covers 30 to 70.
  const double s = std::min(pb.x1, pb.y1) / 100.0;
  const double d = (pb.x1 * 100.0 - pb.y1 * 100.0) / 200.0;
  const double W = size.w, H = size.h;
  std::string frm;
  if (const char* t = frm_template(page.rotate, short_set)) {
    switch (page.rotate) {
      case 0: frm = fill(t, {s, s, d, 0}); break;
      case 90: frm = fill(t, {ex ? std::min(W, H) : W, s, s, d, 0}); break;
      case 180: frm = fill(t, {W, H, s, s, d, 0}); break;
      case 270: frm = fill(t, {pb.x1, s, s, d, 0}); break;
    }
  }
  std::string top;
  if (!ex || r == 0) {
    top = "q 1 0 0 1 0 0 cm /FRM Do Q";
  } else if (r == 90) {
    // The turn maps (x, y) to (H - y, x), and the outer scale stretches the result back into the W
    // by H box. The fitted Rect of a quarter turn has the opposite proportions, so scaling the box
    // onto it cancels this stretch and the picture keeps its shape.
    top = fill("q %f 0 0 %f 0 0 cm 0 1 -1 0 %f 0 cm 1 0 0 1 0 0 cm /FRM Do Q", {W / H, H / W, H});
  } else if (r == 180) {
    top = fill("q 1 0 0 1 0 0 cm -1 0 0 -1 %f %f cm 1 0 0 1 0 0 cm /FRM Do Q", {W, H});
  } else {
    top = fill("q %f 0 0 %f 0 0 cm 0 -1 1 0 0 %f cm 1 0 0 1 0 0 cm /FRM Do Q", {W / H, H / W, W});
  }
  // A content stream holding just a PDF comment: the n0 and n3 layers exist but paint nothing.
  const std::string blank = "% DSBlank\n";
  const fz_rect box100 = fz_make_rect(0, 0, 100, 100);
  // Everything starts as null so that the cleanup loops can run after a failure at any step.
  pdf_obj *n0 = nullptr, *n1 = nullptr, *n3 = nullptr, *frm_form = nullptr, *top_form = nullptr;
  pdf_obj *frm_res = nullptr, *top_res = nullptr;
  try {
    if (!short_set) {
      n0 = new_form(ctx, doc, box100, nullptr, blank);
      // FRM draws n1 at a scale of 0.0001, so the icon is present in the file but too small to
      // see.
      n1 = new_form(ctx, doc, box100, nullptr, vemo_icon_drawing(std::string(ex ? 9 : 10, '\t') + " "));
    }
    n3 = new_form(ctx, doc, box100, nullptr, blank);
    fz_guard(ctx, [&] {
      frm_res = pdf_new_dict(ctx, doc, 1);
      pdf_obj* xo = pdf_dict_put_dict(ctx, frm_res, PDF_NAME(XObject), 4);
      // Only layers that were created are named, in step with the template choice: the short set
      // refers to neither n0 nor n1.
      if (n0) pdf_dict_puts(ctx, xo, "n0", n0);
      if (n1) pdf_dict_puts(ctx, xo, "n1", n1);
      pdf_dict_puts(ctx, xo, "n2", picture);
      pdf_dict_puts(ctx, xo, "n3", n3);
    });
    frm_form = new_form(ctx, doc, B, frm_res, frm);
    fz_guard(ctx, [&] {
      top_res = pdf_new_dict(ctx, doc, 1);
      pdf_obj* xo = pdf_dict_put_dict(ctx, top_res, PDF_NAME(XObject), 1);
      pdf_dict_put(ctx, xo, PDF_NAME(FRM), frm_form);
    });
    top_form = new_form(ctx, doc, B, top_res, top);
    fz_guard(ctx, [&] {
      // This puts a fresh AP dictionary in place, so appearances the annotation had before, for
      // any state, are gone.
      pdf_obj* ap = pdf_dict_put_dict(ctx, annot, PDF_NAME(AP), 1);
      pdf_dict_put(ctx, ap, PDF_NAME(N), top_form);
    });
  } catch (...) {
    for (pdf_obj* o : {n0, n1, n3, frm_form, top_form, frm_res, top_res}) pdf_drop_obj(ctx, o);
    throw;
  }
  for (pdf_obj* o : {n0, n1, n3, frm_form, top_form, frm_res, top_res}) pdf_drop_obj(ctx, o);
}

void set_appearance(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* annot,
                    vemo_picture& pic, fz_rect rect, int seal_mode, bool ex, int r) {
  // Must come before picture_form, which reads page_rotate to decide whether to swap the sides.
  pic.page_rotate = page.rotate;
  const fz_matrix& m = page.ctm;
  pic.page_ctm[0] = m.a; pic.page_ctm[1] = m.b; pic.page_ctm[2] = m.c;
  pic.page_ctm[3] = m.d; pic.page_ctm[4] = m.e; pic.page_ctm[5] = m.f;
  // The Rect is written normalised (lower left, then upper right), whichever corners the
  // caller's rectangle names first.
  fz_guard(ctx, [&] {
    pdf_obj* arr = pdf_dict_put_array(ctx, annot, PDF_NAME(Rect), 4);
    pdf_array_push_real(ctx, arr, std::min(rect.x0, rect.x1));
    pdf_array_push_real(ctx, arr, std::min(rect.y0, rect.y1));
    pdf_array_push_real(ctx, arr, std::max(rect.x0, rect.x1));
    pdf_array_push_real(ctx, arr, std::max(rect.y0, rect.y1));
  });
  Size size{pic.disp_w, pic.disp_h};
  pdf_obj* picture = picture_form(ctx, doc, pic, size);
  try {
    insert_layers(ctx, doc, page, annot, picture, size, seal_mode, ex, r);
  } catch (...) {
    pdf_drop_obj(ctx, picture);
    throw;
  }
  pdf_drop_obj(ctx, picture);
}

}  // namespace

std::string vemo_icon_drawing(const std::string& sep) {
  std::string out;
  // The separator stands only between entries. It has to contain white space, or neighbouring
  // operators would run together.
  for (size_t i = 0; i < sizeof kIcon / sizeof kIcon[0]; ++i) {
    if (i) out += sep;
    out += kIcon[i];
  }
  return out;
}

vemo_page_geom vemo_page_geometry(fz_context* ctx, pdf_document* doc, int page_index) {
  vemo_page_geom g;
  fz_guard(ctx, [&] {
    g.page = pdf_lookup_page_obj(ctx, doc, page_index);
    fz_rect mediabox;
    pdf_page_obj_transform(ctx, g.page, &mediabox, &g.ctm);
  });
  int rotate = 0;
  // Rotate may be set on a parent node of the page tree; when it is absent everywhere the value is
  // 0.
  fz_guard(ctx, [&] { rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, g.page, PDF_NAME(Rotate))); });
  // Order matters: -90 becomes 270 here, while -360 becomes 360 and needs the next line to reach
  // 0.
  if (rotate < 0) rotate = 360 - ((-rotate) % 360);
  if (rotate >= 360) rotate = rotate % 360;
  // Rounds to the nearest quarter turn, for example 100 to (100 + 45) / 90 = 1, that is 90.
  g.rotate = 90 * ((rotate + 45) / 90);
  return g;
}

void vemo_pdf_set_signature_appearance(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page,
                                       pdf_obj* annot, float cx, float cy, vemo_picture& pic, int seal_mode) {
  const float W = pic.disp_w, H = pic.disp_h;
  fz_rect rect{cx - W / 2, cy + H / 2, cx + W / 2, cy - H / 2};
  set_appearance(ctx, doc, page, annot, pic, rect, seal_mode, false, 0);
}

void vemo_pdf_set_signature_appearanceEx(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page,
                                         pdf_obj* annot, float cx, float cy, vemo_picture& pic, const float rect[4],
                                         int r) {
  const float W = pic.disp_w, H = pic.disp_h;
  const float Rw = rect[2] - rect[0], Rh = rect[3] - rect[1];
  float Ws, Hs;
  if (r == 0 || r == 180) {
    // Keeps the proportions and uses the side that limits. A 40 by 40 picture in a 200 by 100
    // field has 2 > 1, so the height decides and it becomes 100 by 100. The other branch does the
    // same with the picture's sides exchanged for a quarter turn.
    if (Rw / Rh > W / H) { Hs = Rh; Ws = Rh / H * W; } else { Ws = Rw; Hs = Rw / W * H; }
  } else {
    if (Rw / Rh > H / W) { Hs = Rh; Ws = Rh / W * H; } else { Ws = Rw; Hs = Rw / H * W; }
  }
  fz_rect fitted{cx - Ws / 2, cy + Hs / 2, cx + Ws / 2, cy - Hs / 2};
  set_appearance(ctx, doc, page, annot, pic, fitted, 0, true, r);
}

void vemo_pdf_add_image(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* annot, float cx,
                        float cy, vemo_picture& pic, int seal_mode) {
  fz_rect r{};
  fz_guard(ctx, [&] { r = pdf_dict_get_rect(ctx, annot, PDF_NAME(Rect)); });
  // The old Rect only decides whether anything is drawn; the call below replaces it with the
  // picture's display size around (cx, cy).
  if (r.x1 - r.x0 == 0 || r.y1 - r.y0 == 0) return;
  vemo_pdf_set_signature_appearance(ctx, doc, page, annot, cx, cy, pic, seal_mode);
}
