// Fixtures of the batch, paging, keyword, two-phase and empty-field tests: generated PDFs,
// colour-band seal pictures, a soft certificate device, and readers of what the outside
// tools (mutool draw, pdftotext -bbox, pdfsig, qpdf) report.
#pragma once

#include "seal_fixtures.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>
#include <vector>

namespace bx {

// One page of a generated document.
struct PageSpec {
  float w, h;     // media box from (0, 0)
  int rotate;     // /Rotate
  std::vector<std::pair<fz_point, std::string>> latin;  // Helvetica words at user-space points
  std::vector<fz_point> cjk;                             // "合同专用" at user-space points
};

// The ten pages of the standard fixture: mixed sizes and rotations, "SEALHERE" twice on page
// 2 and once on pages 5 and 8; "合同专用" on pages 3 and 9.
std::vector<PageSpec> ten_pages();
void make_pdf(fz_context* ctx, const std::string& path, const std::vector<PageSpec>& pages);

// A document with form fields on two pages: text field "name", empty signature fields "sig1"
// (page 1) and "group.inner" (page 2, under a parent "group"), the empty signature field
// "sig2" with a zero Rect, a link annotation on page 1, and an AcroForm listing them.
void make_fields_pdf(fz_context* ctx, const std::string& path);

// A GIF of w x h whose columns run through colour bands (bands of equal width, in this order:
// red, green, blue, yellow, magenta), white transparent rows at top and bottom.
std::vector<unsigned char> band_gif(int w, int h, int bands = 5);
// Band colours as rendered over white.
fx::Rgb band_colour(int band);

// A rendered page (mutool draw at 72 dpi, RGB), as displayed (rotation applied).
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  fx::Rgb at(int x, int y) const;
};
Image render(const std::string& pdf, int page, const std::string& work_dir);
// True when the colour is close to c.
bool near(const fx::Rgb& a, const fx::Rgb& c, int tol = 60);

// Word boxes of pdftotext -bbox (displayed page space, points, y down), by page (1-based).
struct Word {
  int page;
  float x0, y0, x1, y1;
  std::string text;
};
std::vector<Word> pdftotext_words(const std::string& pdf, const std::string& work_dir);

// Widgets and information objects of a file as MuPDF reads them.
struct Annot {
  int page;             // 0-based
  std::string subtype;
  std::string name;     // T
  fz_rect rect;         // user space
  fz_point centre_shown;  // centre of Rect in displayed page space (y down)
  bool has_v;
};
std::vector<Annot> annots_of(fz_context* ctx, const std::string& pdf);

// A soft certificate device made by scripts/make-device.sh (made once per test program).
const std::string& device_dir();
extern const char* const kPin;

}  // namespace bx
