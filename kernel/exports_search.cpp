// Search, position, page size and print exports.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "view_exports.h"
#include "view_search.h"
#include "view_trace.h"
#include "view_util.h"

namespace {

// The cast checks nothing and a null handle stays null, so each export here tests the result
// before using it.
pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

// The box is kept as the text search gives it, and the page number counts from 1.
struct Hit {
  fz_rect box;
  int page;
};

// Hits of one page, read from its text without touching the view.
void search_page(fz_context* ctx, fz_document* doc, int index, const std::u32string& needle, std::vector<Hit>& out) {
  // The characters are collected outside the guarded block because they are searched after the
  // page and its text have been dropped. The guard's result is not looked at, so a page that fails
  // to load does not end the search of the others.
  std::vector<vemo_text_char> chars;
  vview::guard(ctx, [&] {
    fz_page* page = fz_load_page(ctx, doc, index);
    fz_stext_page* text = nullptr;
    fz_try(ctx) {
      fz_stext_options opts{};
      text = fz_new_stext_page_from_page(ctx, page, &opts);
      chars = vemo_page_chars(ctx, text);
    }
    fz_always(ctx) {
      fz_drop_stext_page(ctx, text);
      fz_drop_page(ctx, page);
    }
    // The error is passed on to the guard only after the always block has dropped the text and the
    // page.
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  // The buffer is new for each page, so the limit counts hits per page and not for the whole
  // document.
  std::vector<fz_rect> hits(PDFAPP_MAX_HITS);
  const int n = vemo_search_chars(chars, needle, hits.data(), PDFAPP_MAX_HITS);
  for (int i = 0; i < n; ++i) out.push_back({hits[static_cast<size_t>(i)], index + 1});
}

// In C++ the remainder keeps the sign of the left operand, hence the added turn: -90 gives -90,
// then 270, while 450 gives 90, then 450, then 90 again.
int normalised_rotation(int r) { return ((r % 360) + 360) % 360; }

// One call prints one sheet, with its own StartPage and EndPage, so the print job must already be
// started on hdc.
void print_fit(pdfapp_t* app, vg::HDC hdc, fz_pixmap* image) {
  VTRACE_FRAME("printFitSize");
  if (!app || !image) return;
  fz_context* ctx = app->ctx;
  const int w = fz_pixmap_width(ctx, image), h = fz_pixmap_height(ctx, image);
  const int n = fz_pixmap_components(ctx, image);
  if (w < 1 || h < 1 || n < 1) {
    VLOG_TRACE("image_w: %d, image_h:%d, image_n:%d", w, h, n);
    return;
  }
  vg::StartPage(hdc);
  const int W = vg::GetDeviceCaps(hdc, vg::HORZRES), H = vg::GetDeviceCaps(hdc, vg::VERTRES);
  // One scale for both directions, the largest at which the page fits the paper (a page that
  // fits keeps its size), and the page centred: a landscape page on portrait paper is narrowed
  // and made as much shorter, never squeezed in one direction only.
  const double scale = std::min({1.0, static_cast<double>(W) / w, static_cast<double>(H) / h});
  // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
  // bounds cross. The lower bound keeps a very thin image at least one pixel wide.
  const int dw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, std::max(W, 1));
  const int dh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, std::max(H, 1));
  // A 2000 by 1000 image on a 1000 by 1400 sheet gets scale 0.5, so it is drawn 1000 by 500 with
  // left 0 and top 450.
  const int left = (W - dw) / 2, top = (H - dh) / 2;
  vg::HBITMAP bmp = vemo_pixmap_to_dib(hdc, ctx, image);
  if (bmp) {
    vg::HDC screen = vg::GetDC(nullptr);
    vg::HDC mem = vg::CreateCompatibleDC(screen);
    vg::HGDIOBJ old = vg::SelectObject(mem, bmp);
    vg::StretchBlt(hdc, left, top, dw, dh, mem, 0, 0, w, h, vg::SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context, so the old object
    // goes back first.
    vg::SelectObject(mem, old);
    vg::DeleteDC(mem);
    vg::ReleaseDC(nullptr, screen);
    vg::DeleteObject(bmp);
  }
  vg::EndPage(hdc);
}

// Prints without scaling by cutting an image larger than A4 into tiles, one per sheet. An image
// that fits A4 goes to print_fit, which may still shrink it to the printable area.
void print_actual(pdfapp_t* app, vg::HDC hdc, fz_pixmap* image, int orientation, int resolution) {
  VTRACE_FRAME("printActualSize");
  if (!app || !image) return;
  fz_context* ctx = app->ctx;
  const int w = fz_pixmap_width(ctx, image), h = fz_pixmap_height(ctx, image);
  const int n = fz_pixmap_components(ctx, image);
  if (w < 1 || h < 1 || n < 1) {
    VLOG_TRACE("image_w: %d, image_h:%d, image_n:%d", w, h, n);
    return;
  }
  // A4 is 2100 by 2970 tenths of a millimetre and an inch is 254 of them. The added 1 leaves room
  // for a rounded-up page: at 300 dpi the limits are 2481 and 3508 pixels.
  const int a4w = static_cast<int>(resolution * 2100.0 / 254 + 1);
  const int a4h = static_cast<int>(resolution * 2970.0 / 254 + 1);
  int tw = orientation == 1 ? a4w : a4h;
  int th = orientation == 1 ? a4h : a4w;
  if (w <= tw && h <= th) {
    print_fit(app, hdc, image);
    return;
  }
  if (tw <= 0 || th <= 0) return;
  // Adding the divisor less one rounds the division up, so a partly filled last tile still gets a
  // sheet.
  int cols = (w + tw - 1) / tw, rows = (h + th - 1) / th;
  int left = 0, top = 0;
  if (cols > 1) {
    left = 100;
    tw -= 400;
    if (tw <= 0) return;
    // The narrower tile can need more columns, so they are counted again. With tw 2481 a width of
    // 4500 needs 2 columns; after the cut to 2081 it needs 3. The test above keeps the divisor
    // positive.
    cols = (w + tw - 1) / tw;
  }
  if (rows > 1) {
    top = 100;
    th -= 400;
    if (th <= 0) return;
    rows = (h + th - 1) / th;
  }
  vg::HBITMAP bmp = vemo_pixmap_to_dib(hdc, ctx, image);
  if (!bmp) return;
  vg::HDC screen = vg::GetDC(nullptr);
  vg::HDC mem = vg::CreateCompatibleDC(screen);
  vg::HGDIOBJ old = vg::SelectObject(mem, bmp);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int sx = c * tw, sy = r * th;
      // The last column and row take only what is left of the image: in a width of 4500 with tiles
      // of 2081, the third is 338 wide.
      const int cw = std::min(tw, w - sx), ch = std::min(th, h - sy);
      vg::StartPage(hdc);
      vg::StretchBlt(hdc, left, top, cw, ch, mem, sx, sy, cw, ch, vg::SRCCOPY);
      vg::EndPage(hdc);
    }
  }
  vg::SelectObject(mem, old);
  vg::DeleteDC(mem);
  vg::ReleaseDC(nullptr, screen);
  vg::DeleteObject(bmp);
}

}  // namespace

// Renders one page, counted from 1, to an RGB pixmap that the caller must drop. Null means a bad
// argument, no PDF or a failed rendering.
fz_pixmap* vemo_getImageByDpi(void* p, int page, int resolution) {
  VTRACE_FRAME("vemo_getImageByDpi");
  pdfapp_t* app = as_app(p);
  if (!app) return nullptr;
  if (!pdfapp_pdf(app)) {
    VLOG_ERROR("idoc is null");
    return nullptr;
  }
  fz_context* ctx = app->ctx;
  if (page < 1 || page > app->pagecount || resolution <= 0) return nullptr;
  fz_pixmap* pix = nullptr;
  const bool ok = vview::guard(ctx, [&] {
    fz_page* pg = fz_load_page(ctx, app->doc, page - 1);
    fz_device* dev = nullptr;
    fz_try(ctx) {
      // Page units are 1/72 inch, so 144 dpi gives a zoom of 2.
      const float z = static_cast<float>(resolution) / 72.0f;
      const fz_matrix ctm = fz_scale(z, z);
      const fz_irect bbox = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, pg), ctm));
      pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, nullptr, 0);
      // The pixmap has no alpha and drawing touches only marked areas, so the paper white must be
      // filled in first.
      fz_clear_pixmap_with_value(ctx, pix, 255);
      dev = fz_new_draw_device(ctx, fz_identity, pix);
      fz_run_page(ctx, pg, dev, ctm, nullptr);
      fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
      fz_drop_device(ctx, dev);
      fz_drop_page(ctx, pg);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
  });
  if (!ok) {
    // An error can strike after the pixmap was made; it is declared outside the guard so that it
    // can be released here.
    fz_drop_pixmap(ctx, pix);
    return nullptr;
  }
  return pix;
}

// Meant to be called twice: with a null out it stores a size estimate, then with a buffer it
// writes the list. No hits and no document both give -1.
ORBISK_API int WIN_SearchText(void* p, const char* text, char* out, int* size) {
  try {
    VTRACE_FRAME("WIN_SearchText");
    pdfapp_t* app = as_app(p);
    if (!app || !text || !size) {
      VLOG_ERROR("input app is null");
      return VEMO_ERR_ARGUMENT;
    }
    if (std::strlen(text) >= PDFAPP_SEARCH_MAX) {
      VLOG_ERROR("search text too long");
      return VEMO_ERR_ARGUMENT;
    }
    if (!app->doc) return -1;
    app->searchdir = 1;
    std::snprintf(app->search, sizeof app->search, "%s", text);
    // The needle is decoded once; pages are read on their own, so the view stays on its page.
    const std::u32string needle = vemo_decode_needle(app->search);
    std::vector<Hit> hits;
    if (!needle.empty())
      for (int i = 0; i < app->pagecount; ++i) search_page(app->ctx, app->doc, i, needle, hits);
    if (hits.empty()) return -1;
    if (!out) {
      *size = static_cast<int>(32 * hits.size());
      return 0;
    }
    // "page@x@y," with two decimals and a point whatever the locale (a host may set
    // LC_NUMERIC to a comma-decimal one).
    std::string result;
    for (const Hit& h : hits) {
      char entry[128];  // two floats of up to 39 digits and an int fit
      char* p = entry;
      char* const e = entry + sizeof entry;
      p = std::to_chars(p, e, h.page).ptr;
      *p++ = '@';
      p = std::to_chars(p, e, static_cast<double>(h.box.x0), std::chars_format::fixed, 2).ptr;
      *p++ = '@';
      p = std::to_chars(p, e, static_cast<double>(h.box.y0), std::chars_format::fixed, 2).ptr;
      *p++ = ',';
      result.append(entry, p);
    }
    // Removes the comma after the last entry; the list cannot be empty here because a search
    // without hits has already returned.
    result.pop_back();
    // The earlier estimate of 32 bytes per hit is not a bound, so a buffer that is too small gets
    // the exact size, terminator included, for another try.
    if (*size < static_cast<int>(result.size()) + 1) {
      *size = static_cast<int>(result.size()) + 1;
      VLOG_ERROR("output buffer too small");
      return VEMO_ERR_ARGUMENT;
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
    VLOG_TRACE("[WIN_SearchText]: %s", "ok");
    return 0;
  } catch (...) {
    return -1;
  }
}

ORBISK_API int WIN_ExportPosition(void* p, float x, float y, float* outX, float* outY) {
  try {
    VTRACE_FRAME("WIN_ExportPosition");
    pdfapp_t* app = as_app(p);
    // Written as negated comparisons so that NaN is refused too, along with zero and negative
    // positions.
    if (!app || !(x > 0.000001f) || !(y > 0.000001f)) {
      VLOG_ERROR("input app is null");
      return VEMO_ERR_ARGUMENT;
    }
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    fz_context* ctx = app->ctx;
    int rotate = 0;
    fz_rect media{};
    if (!vview::guard(ctx, [&] {
          pdf_obj* pageobj = pdf_lookup_page_obj(ctx, doc, app->pageno - 1);
          rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageobj, PDF_NAME(Rotate)));
          media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, pageobj, PDF_NAME(MediaBox)));
        }))
      return VEMO_ERR_PAGE;
    float edge;
    // On a page turned by a quarter the media box's x extent runs vertically on screen, so its x1
    // serves as the top edge.
    switch (normalised_rotation(rotate)) {
      case 0:
      case 180: edge = media.y1; break;
      case 90:
      case 270: edge = media.x1; break;
      default: return VEMO_ERR_ROTATION;
    }
    if (rotate % 90 != 0) return VEMO_ERR_ROTATION;
    float sx = x - app->panx, sy = y - app->pany;
    PDF_Client_Coodinate_Scale(app, x - app->panx, y - app->pany, &sx, &sy);
    if (outX) *outX = sx;
    // Flips the axis from downward to upward: with an edge of 842, a point 100 below the top
    // becomes 742.
    if (outY) *outY = edge - sy;
    VLOG_TRACE("[WIN_ExportPosition]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_ARGUMENT;
  }
}

ORBISK_API int Win_GetPageSize(void* p, int page, int* width, int* height) {
  try {
    VTRACE_FRAME("Win_GetPageSize");
    pdfapp_t* app = as_app(p);
    if (!app || page < 1) {
      VLOG_ERROR("input app is null");
      return VEMO_ERR_ARGUMENT;
    }
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    if (page > app->pagecount) return VEMO_ERR_PAGE;
    fz_rect media{};
    if (!vview::guard(app->ctx, [&] {
          pdf_obj* pageobj = pdf_lookup_page_obj(app->ctx, doc, page - 1);
          media = pdf_to_rect(app->ctx, pdf_dict_get_inheritable(app->ctx, pageobj, PDF_NAME(MediaBox)));
        }))
      return VEMO_ERR_PAGE;
    // The size is in page units with the fraction cut off, 595.28 giving 595, and the page's
    // rotation is not applied.
    if (width) *width = static_cast<int>(media.x1 - media.x0);
    if (height) *height = static_cast<int>(media.y1 - media.y0);
    return 0;
  } catch (...) {
    return VEMO_ERR_ARGUMENT;
  }
}

ORBISK_API int PDF_Client_Print(void* p, vg::HDC printer, int first, int last, int orientation, int mode,
                                int resolution) {
  try {
    VTRACE_FRAME("PDF_Client_Print");
    pdfapp_t* app = as_app(p);
    if (!app || !printer || !pdfapp_image(app)) return -1;
    for (int page = first; page <= last; ++page) {
      fz_pixmap* image = vemo_getImageByDpi(app, page, resolution);
      // Page numbers outside the document and pages that fail to render yield null and are
      // skipped; the call still returns 0.
      if (!image) continue;
      if (mode == 1)
        print_actual(app, printer, image, orientation, resolution);
      else
        print_fit(app, printer, image);
      // Dropped inside the loop, so only one of the page images rendered here is held at a time.
      fz_drop_pixmap(app->ctx, image);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}
