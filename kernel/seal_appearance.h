// Appearance streams of seals: the picture form (the picture multiplied onto the page) wrapped
// in the layered signature appearance (top form -> FRM -> n0..n3) turned for the page rotation.
#pragma once

#include "seal_picture.h"

#include <string>

// Number text as the appearance contents write it (plain decimal, no exponent).
std::string vemo_fmt_num(double v);

// Geometry of the page a seal goes on.
struct vemo_page_geom {
  pdf_obj* page = nullptr;  // the page object (borrowed)
  int rotate = 0;           // page rotation in degrees (0, 90, 180, 270; other values draw nothing)
  fz_matrix ctm = fz_identity;  // PDF user space -> rotated page space (y down)
};
vemo_page_geom vemo_page_geometry(fz_context* ctx, pdf_document* doc, int page_index);

// Appearance of a seal centred at (cx, cy) in PDF user space with the picture's display size.
void vemo_pdf_set_signature_appearance(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page,
                                       pdf_obj* annot, float cx, float cy, vemo_picture& pic, int seal_mode);
// The same, fitted into the field rectangle rect (x0, y0, x1, y1) and turned by r degrees.
void vemo_pdf_set_signature_appearanceEx(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page,
                                         pdf_obj* annot, float cx, float cy, vemo_picture& pic, const float rect[4],
                                         int r);
// Appearance without a signature (information objects); nothing when the Rect is empty.
void vemo_pdf_add_image(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* annot, float cx,
                        float cy, vemo_picture& pic, int seal_mode);

// The icon drawing of the n1 layer joined by the given separator.
std::string vemo_icon_drawing(const std::string& sep);
