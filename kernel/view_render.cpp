// Page loading, rendering into the page image with the view transform, signature field
// marks, page history and the fit-to-window resolutions.
#include <algorithm>
#include <cstring>

#include "kernel_codes.h"
#include "pdfapp.h"
#include "vemo_widgets.h"
#include "Util/vemo_log.h"
#include "view_trace.h"

namespace {

// Turns the current page into the image shown in the window. pdfapp_showpage leads: it has the
// page loaded into display lists and its text extracted, then draws the lists through the view
// matrix into app->image or leaves the drawing pending, and finally pans. pdfapp_image carries out
// a pending drawing when someone needs the pixels. All state lives in pdfapp_t: app->drawn records
// what the image shows, and list_generation rises when the lists change, so an unchanged view is
// not drawn twice.
const int kMinRes = 18;
// As a zoom, the two limits are 0.25 and 16, since pdfapp_view_ctm divides by 72.
const int kMaxRes = 1152;

// The viewer core's open, page-load and page-show steps go to the simple log.
void simple_log(const char* msg) { vemo_log_simple(__FILE__, __LINE__, 0, 0, "%s", msg); }

// Sets one pixel's colour bytes (image order) and makes it opaque; outside the image nothing.
void put_pixel(fz_context* ctx, fz_pixmap* pix, int x, int y, const unsigned char* bgr) {
  // The image's origin need not be 0,0: a rotated page can start at negative coordinates, so
  // positions are taken relative to it.
  const int px = fz_pixmap_x(ctx, pix), py = fz_pixmap_y(ctx, pix);
  const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
  if (x < px || y < py || x >= px + w || y >= py + h) return;
  const int n = fz_pixmap_components(ctx, pix);
  unsigned char* p = fz_pixmap_samples(ctx, pix) + static_cast<size_t>(y - py) * fz_pixmap_stride(ctx, pix) +
                     static_cast<size_t>(x - px) * n;
  // Three colour bytes come first and alpha last. A two-byte pixel is grey with alpha and gets the
  // mean of the three colours; other layouts are left as they are.
  if (n >= 4) {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
    p[n - 1] = 255;
  } else if (n == 2) {
    p[0] = static_cast<unsigned char>((bgr[0] + bgr[1] + bgr[2]) / 3);
    p[1] = 255;
  }
}

void fill_rect(fz_context* ctx, fz_pixmap* pix, pdfapp_irect r, const unsigned char* bgr) {
  const int px = fz_pixmap_x(ctx, pix), py = fz_pixmap_y(ctx, pix);
  // Clipped before the loops, so a rectangle far larger than the image costs no extra passes.
  const int x0 = std::max(r.x0, px), y0 = std::max(r.y0, py);
  const int x1 = std::min(r.x1, px + fz_pixmap_width(ctx, pix));
  const int y1 = std::min(r.y1, py + fz_pixmap_height(ctx, pix));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) put_pixel(ctx, pix, x, y, bgr);
}

pdfapp_irect to_irect(fz_irect r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The tint view option: each colour byte is scaled by the tint colour (paper turns the tint
// colour, black stays black), so the page stays readable. The setting form of the tint is
// kept for the field marks.
void tint_view(fz_context* ctx, fz_pixmap* pix, int r, int g, int b) {
  const int n = fz_pixmap_components(ctx, pix);
  const bool bgr = fz_pixmap_colorspace(ctx, pix) == fz_device_bgr(ctx);
  // The first and third factors follow the byte order of the image.
  const int c0 = bgr ? b : r, c2 = bgr ? r : b;
  const int grey = (r + g + b) / 3;
  const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
  for (int y = 0; y < h; ++y) {
    unsigned char* p = fz_pixmap_samples(ctx, pix) + static_cast<size_t>(y) * fz_pixmap_stride(ctx, pix);
    for (int x = 0; x < w; ++x, p += n) {
      if (n >= 4) {
        // With a tint value of 240, a byte of 255 becomes 240, 128 becomes 120 and 0 stays 0.
        // Alpha is not touched.
        p[0] = static_cast<unsigned char>(p[0] * c0 / 255);
        p[1] = static_cast<unsigned char>(p[1] * g / 255);
        p[2] = static_cast<unsigned char>(p[2] * c2 / 255);
      } else if (n == 2) {
        p[0] = static_cast<unsigned char>(p[0] * grey / 255);
      }
    }
  }
}

// The marks over the signature widgets of the current page, six numbers each: the widget's
// rectangle in the image, whether it is an empty field (filled) and whether it has the focus
// (framed).
std::vector<int> field_marks(pdfapp_t* app, fz_matrix ctm, const pdfapp_irect* focus) {
  std::vector<int> marks;
  fz_context* ctx = app->ctx;
  if (!pdfapp_pdf(app) || !app->page) return marks;
  pdf_page* page = pdf_page_from_fz_page(ctx, app->page);
  if (!page) return marks;
  fz_try(ctx) {
    for (const vemo_widget& w : vemo_page_widgets(ctx, page)) {
      // PDF_WIDGET_TYPE_PARALLEL_SIG gets no mark, although vemo_pass_event accepts it.
      if (w.kind != PDF_WIDGET_TYPE_SIGNATURE_KIND && w.kind != PDF_WIDGET_TYPE_SEAL) continue;
      // Uses the same matrix as the drawing. The focus is matched by exact equality below, so the
      // caller's rectangle must come from the same transform and rounding.
      const pdfapp_irect r = to_irect(fz_round_rect(fz_transform_rect(w.rect, ctm)));
      const bool focused =
          focus && focus->x0 == r.x0 && focus->y0 == r.y0 && focus->x1 == r.x1 && focus->y1 == r.y1;
      // The mark follows what the field shows: unsigned, or without an appearance of its own.
      const bool fill = w.empty_sig || w.blank_appearance;
      // Plain numbers let draw_image compare the marks with those of the last drawing.
      marks.insert(marks.end(), {r.x0, r.y0, r.x1, r.y1, fill ? 1 : 0, focused ? 1 : 0});
    }
  }
  fz_catch(ctx) { pdfapp_warn(app, "Cannot mark signature fields"); }
  return marks;
}

// Empty-field fill and focus frame over the signature widgets of the current page.
void draw_field_marks(pdfapp_t* app, const std::vector<int>& marks) {
  if (!app->image) return;
  // The fill shows red 210, green 210, blue 255.
  static const unsigned char kFill[3] = {255, 210, 210};
  for (size_t i = 0; i + 6 <= marks.size(); i += 6) {
    const pdfapp_irect r{marks[i], marks[i + 1], marks[i + 2], marks[i + 3]};
    // The frame lies just outside the rectangle and the fill inside it, so neither covers the
    // other.
    if (marks[i + 5]) pdfapp_draw_focus_frame(app, r);
    if (marks[i + 4]) fill_rect(app->ctx, app->image, r, kFill);
  }
}

// The annotations run after the page contents and so lie on top; a list that was not built is
// skipped.
void run_lists(pdfapp_t* app, fz_device* dev, fz_matrix ctm, fz_rect area, fz_cookie* cookie) {
  fz_context* ctx = app->ctx;
  if (app->page_list) fz_run_display_list(ctx, app->page_list, dev, ctm, area, cookie);
  if (app->annotations_list) fz_run_display_list(ctx, app->annotations_list, dev, ctm, area, cookie);
}

// Annotations and widgets have a list of their own, so pdfapp_runpage can renew them without
// interpreting the page contents again. Errors are thrown on, so callers need an fz_try around it.
void build_annot_list(pdfapp_t* app, fz_cookie* cookie) {
  fz_context* ctx = app->ctx;
  fz_device* dev = nullptr;
  fz_var(dev);
  fz_try(ctx) {
    // Stored in app at once: if a later step throws, app still owns the partial list and the next
    // load or rebuild drops it.
    app->annotations_list = fz_new_display_list(ctx, fz_infinite_rect);
    dev = fz_new_list_device(ctx, app->annotations_list);
    fz_run_page_annots(ctx, app->page, dev, fz_identity, cookie);
    fz_run_page_widgets(ctx, app->page, dev, fz_identity, cookie);
    fz_close_device(ctx, dev);
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

fz_matrix pdfapp_view_ctm(const pdfapp_t* app) {
  // PDF units are 1/72 inch, so resolution 144 gives zoom 2.
  const float zoom = static_cast<float>(app->resolution) / 72.0f;
  return fz_pre_rotate(fz_scale(zoom, zoom), static_cast<float>(app->rotate));
}

fz_matrix vemo_page_ctm(fz_context* ctx, pdf_page* page, float s) {
  fz_rect box = pdf_dict_get_rect(ctx, page->obj, PDF_NAME(MediaBox));
  int rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
  // Moves the top edge of the MediaBox to 0 without flipping y, so points lower on the page get
  // negative values: with a top of 842 and s = 2, y 742 becomes -200.
  fz_matrix m = fz_translate(0, -box.y1);
  m = fz_concat(m, fz_scale(s, s));
  m = fz_concat(m, fz_rotate(static_cast<float>(rotate)));
  return m;
}

// Replaces the colours of four-byte pixels outright and scales only grey ones, unlike tint_view.
// It throws for other colour spaces, so it has to be called under an fz_try.
void vemo_tint_pixmap(fz_context* ctx, fz_pixmap* pix, int r, int g, int b) {
  fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
  const bool bgr = cs == fz_device_bgr(ctx);
  const bool rgb = cs == fz_device_rgb(ctx);
  const bool grey = cs == fz_device_gray(ctx);
  if (!bgr && !rgb && !grey) fz_throw(ctx, FZ_ERROR_GENERIC, "can only tint RGB, BGR and Gray pixmaps");
  // From here on, r stands for the first byte of a pixel and b for the third.
  if (bgr) std::swap(r, b);
  if (grey) g = (r + g + b) / 3;
  const int n = fz_pixmap_components(ctx, pix);
  const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
  for (int y = 0; y < h; ++y) {
    unsigned char* p = fz_pixmap_samples(ctx, pix) + static_cast<size_t>(y) * fz_pixmap_stride(ctx, pix);
    for (int x = 0; x < w; ++x, p += n) {
      if (n == 4) {
        p[0] = static_cast<unsigned char>(r);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(b);
      } else if (n == 2) {
        // Divides by 255 with rounding, using shifts: 255 * 200 + 128 = 51128, then (199 + 51128)
        // >> 8 = 200.
        const int v = p[0] * g + 128;
        p[0] = static_cast<unsigned char>(((v >> 8) + v) >> 8);
      }
    }
  }
}

// Leaves app with either the new page or null pointers, never with parts of the old one. Failures
// are reported through app->errored and app->incomplete.
void pdfapp_loadpage(pdfapp_t* app, int no_cache) {
  fz_context* ctx = app->ctx;
  simple_log("pdfapp_loadpage start");
  // The old page's parts are released before the page itself, and the pointers are cleared before
  // anything can throw, so a failed load leaves nothing dangling. The drop calls accept null.
  fz_drop_display_list(ctx, app->page_list);
  fz_drop_display_list(ctx, app->annotations_list);
  fz_drop_stext_page(ctx, app->page_text);
  fz_drop_link(ctx, app->page_links);
  fz_drop_page(ctx, app->page);
  app->page_list = nullptr;
  app->annotations_list = nullptr;
  app->page_text = nullptr;
  app->page_links = nullptr;
  app->page = nullptr;
  // Makes the next view differ from app->drawn, so draw_image cannot mistake the old page's image
  // for the new one.
  ++app->list_generation;
  // A stand-by size that keeps the view box valid when the page cannot be loaded.
  app->page_bbox = fz_make_rect(0, 0, 100, 100);
  app->incomplete = 0;
  int errored = 0;

  bool loaded = true;
  fz_try(ctx) {
    // app->pageno counts from 1, the library from 0.
    app->page = fz_load_page(ctx, app->doc, app->pageno - 1);
    app->page_bbox = fz_bound_page(ctx, app->page);
  }
  fz_catch(ctx) {
    loaded = false;
    // The data has not arrived yet, which is no fault of the page, so it is marked incomplete
    // without a warning.
    if (fz_caught(ctx) == FZ_ERROR_TRYLATER)
      app->incomplete = 1;
    else
      pdfapp_warn(app, "Cannot load page");
  }
  if (!loaded) {
    app->errored = 1;
    return;
  }

  // Collects problems that the interpreter steps over without throwing.
  fz_cookie cookie{};
  fz_device* mdev = nullptr;
  fz_var(mdev);
  fz_try(ctx) {
    app->page_list = fz_new_display_list(ctx, fz_infinite_rect);
    mdev = fz_new_list_device(ctx, app->page_list);
    // pdfapp_showpage passes its searching flag here, so pages a search merely passes through do
    // not fill the cache with their resources.
    if (no_cache) fz_enable_device_hints(ctx, mdev, FZ_NO_CACHE);
    fz_run_page_contents(ctx, app->page, mdev, fz_identity, &cookie);
    fz_close_device(ctx, mdev);
    fz_drop_device(ctx, mdev);
    // Cleared after the drop, so the fz_always below does not drop the device a second time.
    mdev = nullptr;
    simple_log("pdfapp_loadpage fz_run_annot begin");
    build_annot_list(app, &cookie);
    simple_log("pdfapp_loadpage fz_run_annot end");
    // Tested before errors, because a page with data still to come can report errors for that
    // reason alone.
    if (cookie.incomplete) {
      app->incomplete = 1;
    } else if (cookie.errors) {
      pdfapp_warn(app, "Errors found on page");
      errored = 1;
    }
  }
  fz_always(ctx) { fz_drop_device(ctx, mdev); }
  fz_catch(ctx) {
    if (fz_caught(ctx) == FZ_ERROR_TRYLATER) {
      app->incomplete = 1;
    } else {
      pdfapp_warn(app, "Cannot load page");
      errored = 1;
    }
  }

  // Has its own fz_try, so links still work on a page whose contents failed. The errored test
  // avoids a second warning for the same page.
  fz_try(ctx) { app->page_links = fz_load_links(ctx, app->page); }
  fz_catch(ctx) {
    if (fz_caught(ctx) == FZ_ERROR_TRYLATER)
      app->incomplete = 1;
    else if (!errored)
      pdfapp_warn(app, "Cannot load page");
  }
  app->errored = errored;
  simple_log("pdfapp_loadpage end");
}

void pdfapp_runpage(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  // Only the annotation list is renewed; page_list stays valid because the page contents have not
  // changed.
  fz_drop_display_list(ctx, app->annotations_list);
  app->annotations_list = nullptr;
  ++app->list_generation;
  if (!app->page) return;
  fz_cookie cookie{};
  int errored = 0;
  fz_try(ctx) {
    build_annot_list(app, &cookie);
    if (cookie.incomplete) {
      app->incomplete = 1;
    } else if (cookie.errors) {
      pdfapp_warn(app, "Errors found on page");
      errored = 1;
    }
  }
  fz_catch(ctx) {
    pdfapp_warn(app, "Cannot load page");
    errored = 1;
  }
  app->errored = errored;
}

void pdfapp_draw_focus_frame(pdfapp_t* app, pdfapp_irect r) {
  if (!app->image) return;
  static const unsigned char kBlack[3] = {0, 0, 0};
  fz_context* ctx = app->ctx;
  // Every second pixel gives a dotted line. x1 and y1 are already outside the rectangle, while x0
  // and y0 need the -1. Parts beyond the image are dropped by put_pixel.
  for (int y = r.y0; y < r.y1; y += 2) put_pixel(ctx, app->image, r.x0 - 1, y, kBlack);
  for (int y = r.y0; y < r.y1; y += 2) put_pixel(ctx, app->image, r.x1, y, kBlack);
  for (int x = r.x0; x < r.x1; x += 2) put_pixel(ctx, app->image, x, r.y0 - 1, kBlack);
  for (int x = r.x0; x < r.x1; x += 2) put_pixel(ctx, app->image, x, r.y1, kBlack);
}

namespace {

void extract_text(pdfapp_t* app, fz_cookie* cookie) {
  fz_context* ctx = app->ctx;
  fz_device* tdev = nullptr;
  fz_var(tdev);
  fz_try(ctx) {
    app->page_text = fz_new_stext_page(ctx, app->page_bbox);
    if (app->page_list || app->annotations_list) {
      fz_stext_options opts{};
      tdev = fz_new_stext_device(ctx, app->page_text, &opts);
      // The identity matrix keeps text positions in page units, so they hold at any zoom;
      // pdfapp_invert_hits applies the view matrix later.
      run_lists(app, tdev, fz_identity, fz_infinite_rect, cookie);
      fz_close_device(ctx, tdev);
    }
  }
  fz_always(ctx) { fz_drop_device(ctx, tdev); }
  fz_catch(ctx) { pdfapp_warn(app, "Cannot extract the page text"); }
}

// The pixel box of the page image at the current view.
fz_irect view_box(pdfapp_t* app) { return fz_round_rect(fz_transform_rect(app->page_bbox, pdfapp_view_ctm(app))); }

bool image_too_large(fz_irect box) {
  // Widened before subtracting, so extreme coordinates do not overflow an int where long is wider.
  return static_cast<long>(box.x1) - box.x0 > PDFAPP_MAX_IMAGE_SIDE ||
         static_cast<long>(box.y1) - box.y0 > PDFAPP_MAX_IMAGE_SIDE;
}

// Draws the current view into app->image, or does nothing when the image already shows it. Returns
// 0 or VEMO_ERR_PAGE_SIZE; errors while running the lists only cause a warning.
int draw_image(pdfapp_t* app, const pdfapp_irect* focus, fz_cookie* cookie) {
  fz_context* ctx = app->ctx;
  const fz_matrix ctm = pdfapp_view_ctm(app);
  const fz_irect bbox = view_box(app);
  if (image_too_large(bbox)) return VEMO_ERR_PAGE_SIZE;
  // Holds what decides the pixels. A new view option has to be added here too, or changing it
  // would leave the old image on screen.
  pdfapp_t::drawn_view view;
  view.list_generation = app->list_generation;
  view.resolution = app->resolution;
  view.rotate = app->rotate;
  view.grayscale = app->grayscale;
  view.invert = app->invert;
  view.tint = app->tint;
  view.tint_r = app->tint_r;
  view.tint_g = app->tint_g;
  view.tint_b = app->tint_b;
  view.colorspace = app->colorspace;
  view.page_bbox[0] = app->page_bbox.x0;
  view.page_bbox[1] = app->page_bbox.y0;
  view.page_bbox[2] = app->page_bbox.x1;
  view.page_bbox[3] = app->page_bbox.y1;
  view.marks = field_marks(app, ctm, focus);
  // If a transition has swapped the image since the last drawing, the pointers differ and the view
  // is drawn again.
  view.image = app->image;
  app->draw_pending = false;
  if (app->image && view == app->drawn) return 0;  // the image already shows exactly this
  // Forgotten before the drawing starts, so an image left half done matches no later view.
  app->drawn = pdfapp_t::drawn_view{};
  simple_log("pdfapp_showpage draw");
  fz_colorspace* cs = app->grayscale ? fz_device_gray(ctx) : app->colorspace;
  // The image of the last drawing is drawn over when it has the size and colours needed and
  // nothing else holds it: clearing memory already there is cheaper than getting fresh memory.
  fz_pixmap* reuse = nullptr;
  if (app->image && app->image != app->old_image && app->image != app->new_image &&
      fz_pixmap_colorspace(ctx, app->image) == cs && fz_pixmap_alpha(ctx, app->image) == 1) {
    const fz_irect have = fz_pixmap_bbox(ctx, app->image);
    if (have.x0 == bbox.x0 && have.y0 == bbox.y0 && have.x1 == bbox.x1 && have.y1 == bbox.y1) reuse = app->image;
  }
  if (!reuse) {
    // The old image is released before the new one is allocated, so the two need not fit in memory
    // together.
    fz_drop_pixmap(ctx, app->image);
    app->image = nullptr;
  }
  fz_device* idev = nullptr;
  bool drew = false;
  fz_var(idev);
  fz_var(drew);
  fz_var(reuse);
  fz_var(cs);
  fz_try(ctx) {
    if (!reuse) app->image = fz_new_pixmap_with_bbox(ctx, cs, bbox, nullptr, 1);
    // Starts from opaque white paper, which also wipes the last drawing when the image is reused.
    fz_clear_pixmap_with_value(ctx, app->image, 255);
    if (app->page_list || app->annotations_list) {
      idev = fz_new_draw_device(ctx, fz_identity, app->image);
      run_lists(app, idev, ctm, fz_rect_from_irect(bbox), cookie);
      fz_close_device(ctx, idev);
    }
    // Inversion comes before the tint: white paper turns black and stays black, while black text
    // turns white and takes the tint colour.
    if (app->invert) fz_invert_pixmap(ctx, app->image);
    if (app->tint) tint_view(ctx, app->image, app->tint_r, app->tint_g, app->tint_b);
    drew = true;
  }
  fz_always(ctx) { fz_drop_device(ctx, idev); }
  fz_catch(ctx) { pdfapp_warn(app, "Cannot draw page"); }
  if (!app->image) return VEMO_ERR_PAGE_SIZE;
  // Comes after inversion and tint, so the marks keep their own colours.
  draw_field_marks(app, view.marks);
  if (drew) {  // an image that failed half-way is drawn again next time
    // Set again because the image may have been allocated after the view was recorded.
    view.image = app->image;
    app->drawn = std::move(view);
  }
  return 0;
}

// Moves the finished page to new_image and gives app->image a fresh pixmap of the same size to
// hold the blended frames. When no transition can be made, the finished page goes back into
// app->image.
void start_transition(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  fz_drop_pixmap(ctx, app->new_image);
  app->new_image = app->image;
  app->image = nullptr;
  fz_try(ctx) {
    app->image = fz_new_pixmap_with_bbox(ctx, fz_pixmap_colorspace(ctx, app->new_image),
                                         fz_pixmap_bbox(ctx, app->new_image), nullptr, 1);
    float duration = 0;
    fz_transition* t = fz_page_presentation(ctx, app->page, &app->transition, &duration);
    if (t) app->transition = *t;
    // A page that names no duration gets 5.
    app->duration = duration == 0 ? 5 : duration;
    app->in_transit = fz_generate_transition(ctx, app->image, app->old_image, app->new_image, 0, &app->transition);
    if (!app->in_transit) {
      fz_drop_pixmap(ctx, app->image);
      app->image = app->new_image;
      app->new_image = nullptr;
    }
    app->start = clock();
  }
  fz_catch(ctx) {
    // The same return to the finished page as above; app->image may be null here, which the drop
    // accepts.
    fz_drop_pixmap(ctx, app->image);
    app->image = app->new_image;
    app->new_image = nullptr;
    app->in_transit = 0;
  }
}

}  // namespace

// The flags choose the steps, in this order: load, draw now or later, repaint. Returns 0, also
// without a document, or the error code for a page too large to draw.
int pdfapp_showpage(pdfapp_t* app, int loadpage, int drawpage, int repaint, int transition, int searching,
                    const pdfapp_irect* focus) {
  fz_context* ctx = app->ctx;
  simple_log("pdfapp_showpage start");
  if (!app->doc) return 0;
  // Transitions run only in a presentation that has them enabled.
  if (transition && !(app->presentation_mode && app->transitions_enabled)) transition = 0;
  if (transition) {
    fz_drop_pixmap(ctx, app->old_image);
    // The extra reference keeps the outgoing image alive, and draw_image does not draw over an
    // image that is also old_image.
    app->old_image = app->image ? fz_keep_pixmap(ctx, app->image) : nullptr;
  }

  // A transition blends the old image into the new one, so the new one is drawn at once.
  if (drawpage == PDFAPP_DRAW_LATER && (transition || focus)) drawpage = 1;
  fz_cookie cookie{};
  if (loadpage) {
    pdfapp_loadpage(app, searching);
    // The hit boxes belong to the page just replaced.
    app->hit_count = 0;
    extract_text(app, &cookie);
  }
  if (drawpage == PDFAPP_DRAW_LATER) {
    // The size is tested now, so the caller still gets the error code although the drawing waits.
    // The focus rectangle is not stored, which is why a call with one is drawn at once.
    if (image_too_large(view_box(app))) return VEMO_ERR_PAGE_SIZE;
    app->draw_pending = true;
  } else if (drawpage) {
    const int code = draw_image(app, focus, &cookie);
    if (code != 0) return code;
  }
  if (transition && app->image && app->old_image) start_transition(app);

  if (repaint) {
    // Passes on pan values set beforehand, such as the INT_MIN that to_previous_page uses.
    pdfapp_panview(app, app->panx, app->pany);
    const fz_irect box = pdfapp_image_bbox(app);
    // An image exactly as wide or high as the window has nothing to scroll in that direction.
    if (app->shrinkwrap && !fz_is_empty_irect(box)) {
      if (box.x1 - box.x0 == app->winw) app->panx = 0;
      if (box.y1 - box.y0 == app->winh) app->pany = 0;
    }
  }

  // Reports errors from text extraction or drawing, unless loading has already marked the page.
  if (cookie.errors && !app->errored) {
    app->errored = 1;
    pdfapp_warn(app, "Errors found on page. Page rendering may be incomplete.");
  }
  fz_flush_warnings(ctx);
  simple_log("pdfapp_showpage end");
  return 0;
}

fz_pixmap* pdfapp_image(pdfapp_t* app) {
  // While a drawing is pending, app->image can still show the previous view, so code that needs
  // current pixels has to fetch them here.
  if (app->draw_pending) pdfapp_showpage(app, 0, 1, 1, 0, 0);
  app->draw_pending = false;  // a page too large to draw is not tried again by every reader
  return app->image;
}

fz_irect pdfapp_image_bbox(pdfapp_t* app) {
  // Works out the size without drawing, which lets keys scroll and fit a pending page.
  if (app->draw_pending) return view_box(app);
  return app->image ? fz_pixmap_bbox(app->ctx, app->image) : fz_empty_irect;
}

void pdfapp_updatepage(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  pdf_page* page = app->page ? pdf_page_from_fz_page(ctx, app->page) : nullptr;
  // Without a PDF page there are no annotations to update, so the image is only repainted.
  if (!page) {
    pdfapp_showpage(app, 0, 0, 1, 0, 0);
    return;
  }
  const fz_matrix ctm = pdfapp_view_ctm(app);
  std::vector<fz_irect> changed;
  fz_try(ctx) {
    // Gathers the pixel areas of annotations whose appearance changed. Widgets are walked
    // separately because the library keeps them in a list of their own.
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
      if (pdf_update_annot(ctx, a)) changed.push_back(fz_round_rect(fz_transform_rect(pdf_bound_annot(ctx, a), ctm)));
    for (pdf_annot* a = pdf_first_widget(ctx, page); a; a = pdf_next_widget(ctx, a))
      if (pdf_update_annot(ctx, a)) changed.push_back(fz_round_rect(fz_transform_rect(pdf_bound_annot(ctx, a), ctm)));
  }
  fz_catch(ctx) { pdfapp_warn(app, "Cannot update page"); }
  // Must come before the redraw below, which would otherwise paint the old appearances. It also
  // raises list_generation, so the next draw_image makes a full drawing.
  pdfapp_runpage(app);
  if (app->image) {
    for (const fz_irect& r0 : changed) {
      const fz_irect r = fz_intersect_irect(r0, fz_pixmap_bbox(ctx, app->image));
      if (fz_is_empty_irect(r)) continue;
      fz_device* dev = nullptr;
      fz_var(dev);
      fz_try(ctx) {
        // Drawing adds to what is there, so the area goes back to white first, and the page
        // contents are run again along with the annotations.
        fz_clear_pixmap_rect_with_value(ctx, app->image, 255, r);
        dev = fz_new_draw_device_with_bbox(ctx, fz_identity, app->image, &r);
        run_lists(app, dev, ctm, fz_rect_from_irect(r), nullptr);
        fz_close_device(ctx, dev);
      }
      fz_always(ctx) { fz_drop_device(ctx, dev); }
      // One area that fails does not stop the others.
      fz_catch(ctx) { pdfapp_warn(app, "Cannot update page"); }
    }
  }
  pdfapp_showpage(app, 0, 0, 1, 0, 0);
}

// Takes a page number from 1 and clamps it: 999 in a document of 20 pages goes to 20. A jump also
// ends the typing of a search.
int pdfapp_gotopage(pdfapp_t* app, int number) {
  app->issearching = 0;
  number = std::max(number, 1);
  number = std::min(number, app->pagecount);
  // Returns before the history is touched, so a jump to the current page adds no entry.
  if (number == app->pageno) return 0;
  // Keeps the same limit as push_history: the oldest entry makes room.
  if (app->histlen + 1 == PDFAPP_HISTORY_MAX) {
    std::memmove(app->hist, app->hist + 1, sizeof(int) * (PDFAPP_HISTORY_MAX - 2));
    app->histlen--;
  }
  app->hist[app->histlen++] = app->pageno;
  app->pageno = number;
  return pdfapp_showpage(app, 1, PDFAPP_DRAW_LATER, 1, 0, 0);
}

// Inverts the pixels in place, so a second call on the same image restores it.
void pdfapp_invert_hits(pdfapp_t* app) {
  if (!app->image) return;
  fz_context* ctx = app->ctx;
  const fz_matrix ctm = pdfapp_view_ctm(app);
  for (int i = 0; i < app->hit_count; ++i) {
    // Hit boxes are in page units; the part outside the image is cut off.
    const fz_irect r = fz_intersect_irect(fz_round_rect(fz_transform_rect(app->hit_bbox[i], ctm)),
                                          fz_pixmap_bbox(ctx, app->image));
    if (!fz_is_empty_irect(r)) fz_invert_pixmap_rect(ctx, app->image, r);
  }
}

namespace {
int fit(pdfapp_t* app, int window, int image) {
  if (image <= 0) return 0;
  // The image size belongs to the current resolution, so the ratio scales it: an 800 pixel window
  // and a 1200 pixel image at 150 give 100. An image without size was turned away above, before
  // the division.
  int res = static_cast<int>(static_cast<double>(window) / image * app->resolution);
  if (res > kMaxRes) res = kMaxRes;
  else if (res < kMinRes) res = kMinRes;
  app->resolution = res;
  return pdfapp_showpage(app, 0, 1, 1, 0, 0);
}
}  // namespace

int pdfapp_fit_height(pdfapp_t* app) {
  // The box already includes the rotation, so on a page turned by 90 degrees this fits the height
  // as seen on screen.
  const fz_irect box = pdfapp_image_bbox(app);
  return fit(app, app->winh, box.y1 - box.y0);
}

int pdfapp_fit_width(pdfapp_t* app) {
  const fz_irect box = pdfapp_image_bbox(app);
  return fit(app, app->winw, box.x1 - box.x0);
}
