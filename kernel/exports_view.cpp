// View exports: drawing the page image into a device context (plain or under a watermark),
// window size, zoom, rotation, pan, scroll state, outline and input.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "vemo_widgets.h"
#include "view_exports.h"
#include "view_trace.h"
#include "view_util.h"

namespace {

// Draws the current page image into a device context and passes window size, zoom, rotation, pan,
// outline and input calls on to the viewer record. An opaque handle is cast to that record by each
// export, which leaves early when the handle is null. Size and rotation calls change fields of the
// record, and most of them then have the page shown again if a document is open; the drawing calls
// read the resulting image and pan offsets. The paint functions expect an image to exist already,
// put it on the target first and fill the surrounding background last.
pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

}  // namespace

// The page image as a 32-bit top-down bitmap (blue, green, red, alpha) for the context.
vg::HBITMAP vemo_pixmap_to_dib(vg::HDC hdc, fz_context* ctx, fz_pixmap* image) {
  const int w = fz_pixmap_width(ctx, image), h = fz_pixmap_height(ctx, image);
  const int n = fz_pixmap_components(ctx, image);
  std::vector<unsigned char> bgra(static_cast<size_t>(w) * h * 4);
  const unsigned char* s = fz_pixmap_samples(ctx, image);
  const size_t stride = fz_pixmap_stride(ctx, image);
  fz_colorspace* cs = fz_pixmap_colorspace(ctx, image);
  // Only the device RGB colour space needs its first and third bytes swapped; other images with
  // three or more components are taken to be in blue, green, red order already.
  const bool rgb = cs == fz_device_rgb(ctx);
  for (int y = 0; y < h; ++y) {
    const unsigned char* p = s + y * stride;
    unsigned char* q = bgra.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, p += n, q += 4) {
      // Three or more components are read as colour, fewer as grey. A fourth component, or the
      // second one of a grey image, is copied as alpha; without one the pixel is opaque. Grey 90
      // with alpha 128 becomes 90, 90, 90, 128.
      if (n >= 3) {
        q[0] = rgb ? p[2] : p[0];
        q[1] = p[1];
        q[2] = rgb ? p[0] : p[2];
        q[3] = n == 4 ? p[3] : 255;
      } else {
        q[0] = q[1] = q[2] = p[0];
        q[3] = n == 2 ? p[1] : 255;
      }
    }
  }
  vg::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(vg::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height marks the rows as running from top to bottom, which is how the loop above
  // wrote them. A positive one would show the page upside down.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = vg::BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(w * h * 4);
  return vg::CreateDIBitmap(hdc, &info.bmiHeader, vg::CBM_INIT, bgra.data(), &info, vg::DIB_RGB_COLORS);
}

namespace {

// Refuses an image without width, height or components. It reads the image directly, so callers
// test that one exists before they come here.
bool image_ok(pdfapp_t* app) {
  const int w = fz_pixmap_width(app->ctx, pdfapp_image(app)), h = fz_pixmap_height(app->ctx, pdfapp_image(app));
  const int n = fz_pixmap_components(app->ctx, pdfapp_image(app));
  if (w < 1 || h < 1 || n < 1) {
    VLOG_TRACE("image_w: %d, image_h:%d, image_n:%d", w, h, n);
    return false;
  }
  return true;
}

// Fills the window around the image with four bands and adds a shadow two pixels wide at the right
// and bottom edges. With pan 100, 20, yoffset 50, an image of 600 by 800 and a window of 800 by
// 900, the image spans 100 to 700 across and 70 to 870 down, so the bottom band runs from 870 to
// 950. A null brush skips its part.
void paint_background(pdfapp_t* app, vg::HDC hdc, int yoffset, vg::HBRUSH bg, vg::HBRUSH shadow) {
  const int x0 = app->panx;
  const int x1 = x0 + fz_pixmap_width(app->ctx, pdfapp_image(app));
  const int t = yoffset;
  const int y0 = t + app->pany;
  const int y1 = y0 + fz_pixmap_height(app->ctx, pdfapp_image(app));
  const int W = app->winw, H = app->winh;
  const vg::RECT bgs[4] = {{0, 0, x0, t + H}, {x1, 0, W, t + H}, {0, t, W, y0}, {0, y1, W, t + H}};
  if (bg)
    for (const auto& r : bgs) vg::FillRect(hdc, &r, bg);
  // Both strips start two pixels in, at the left and at the top, which gives the offset look of a
  // shadow. They lie on the background bands and so must be filled after them.
  const vg::RECT sh[2] = {{x0 + 2, y1, x1 + 2, y1 + 2}, {x1, y0 + 2, x1 + 2, y1}};
  if (shadow)
    for (const auto& r : sh) vg::FillRect(hdc, &r, shadow);
}

// Inverts the selection rectangle (image pixels) on the page image.
void invert_selection(pdfapp_t* app) {
  fz_context* ctx = app->ctx;
  const fz_irect r = fz_intersect_irect(fz_round_rect(app->selr), fz_pixmap_bbox(ctx, pdfapp_image(app)));
  if (!fz_is_empty_irect(r)) fz_invert_pixmap_rect(ctx, pdfapp_image(app), r);
  app->selection_shown = 1;
}

// Draws the source rectangle over the target; pure black in the source is transparent.
int blit_watermark(vg::HDC target, int dw, int dh, vg::HDC source, int sx, int sy, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;
  vg::HDC screen = vg::GetDC(nullptr);
  vg::HDC imgDC = vg::CreateCompatibleDC(screen);
  vg::HDC maskDC = vg::CreateCompatibleDC(screen);
  vg::HDC smaskDC = vg::CreateCompatibleDC(screen);
  vg::HDC simgDC = vg::CreateCompatibleDC(screen);
  vg::HBITMAP img = vg::CreateCompatibleBitmap(screen, sw, sh);
  vg::HBITMAP mask = vg::CreateBitmap(sw, sh, 1, 1, nullptr);
  vg::HBITMAP smask = vg::CreateCompatibleBitmap(screen, dw, dh);
  vg::HBITMAP simg = vg::CreateCompatibleBitmap(screen, dw, dh);
  int ok = 0;
  if (imgDC && maskDC && smaskDC && simgDC && img && mask && smask && simg) {
    vg::HGDIOBJ o1 = vg::SelectObject(imgDC, img);
    vg::HGDIOBJ o2 = vg::SelectObject(maskDC, mask);
    vg::HGDIOBJ o3 = vg::SelectObject(smaskDC, smask);
    vg::HGDIOBJ o4 = vg::SelectObject(simgDC, simg);
    vg::BitBlt(imgDC, 0, 0, sw, sh, source, sx, sy, vg::SRCCOPY);
    vg::BitBlt(maskDC, 0, 0, sw, sh, nullptr, 0, 0, vg::BLACKNESS);
    // By GDI rules, copying colour to a one-bit bitmap turns pixels of the source's background
    // colour into 1 and the others into 0. With black as background colour, the mask becomes 1
    // exactly where the watermark is transparent.
    vg::SetBkColor(imgDC, vg::RGB(0, 0, 0));
    vg::BitBlt(maskDC, 0, 0, sw, sh, imgDC, 0, 0, vg::SRCINVERT);
    vg::SetBkColor(imgDC, vg::RGB(0, 0, 0));
    // Going from one bit back to colour, 0 takes the text colour and 1 the background colour.
    // White and black here make the AND keep the picture's visible pixels and force the
    // transparent ones to black, so that the later OR adds nothing there.
    vg::SetTextColor(imgDC, vg::RGB(255, 255, 255));
    vg::BitBlt(imgDC, 0, 0, sw, sh, maskDC, 0, 0, vg::SRCAND);
    // This mode drops or repeats pixels instead of averaging them. Blended mask edges would be
    // neither black nor white and would leave fringes around the watermark.
    vg::SetStretchBltMode(smaskDC, vg::COLORONCOLOR);
    vg::StretchBlt(smaskDC, 0, 0, dw, dh, maskDC, 0, 0, sw, sh, vg::SRCCOPY);
    vg::SetStretchBltMode(simgDC, vg::COLORONCOLOR);
    vg::StretchBlt(simgDC, 0, 0, dw, dh, imgDC, 0, 0, sw, sh, vg::SRCCOPY);
    // The scaled mask is white where the watermark is transparent, so the target survives there
    // and turns black elsewhere. This has to precede the OR, which would otherwise mix the old
    // target colours into the picture.
    vg::BitBlt(target, 0, 0, dw, dh, smaskDC, 0, 0, vg::SRCAND);
    vg::BitBlt(target, 0, 0, dw, dh, simgDC, 0, 0, vg::SRCPAINT);
    // The former bitmaps go back into their contexts before the clean-up, because GDI does not
    // delete a bitmap that is still selected.
    vg::SelectObject(imgDC, o1);
    vg::SelectObject(maskDC, o2);
    vg::SelectObject(smaskDC, o3);
    vg::SelectObject(simgDC, o4);
    ok = 1;
  }
  vg::DeleteDC(imgDC);
  vg::DeleteDC(maskDC);
  vg::DeleteDC(smaskDC);
  vg::DeleteDC(simgDC);
  vg::DeleteObject(img);
  vg::DeleteObject(mask);
  vg::DeleteObject(smask);
  vg::DeleteObject(simg);
  vg::ReleaseDC(nullptr, screen);
  return ok;
}

// ---- outline

void free_outline(vemo_outline* o) {
  while (o) {
    vemo_outline* next = o->next;
    free_outline(o->down);
    delete[] o->title;
    delete[] o->uri;
    delete o;
    o = next;
  }
}

// Allocates with new[], which is what free_outline releases with delete[]. The result is owned by
// the outline node it is stored in.
char* dup(const std::string& s) {
  char* d = new char[s.size() + 1];
  std::copy(s.begin(), s.end(), d);
  d[s.size()] = 0;
  return d;
}

// Builds one level of siblings in document order and recurses for the children. The set of object
// numbers is shared by all levels, so an item that points back to an ancestor ends the walk too,
// and levels from depth 32 on are left empty.
vemo_outline* load_outline_level(fz_context* ctx, pdf_document* doc, pdf_obj* first, int depth, int pagecount,
                                 std::set<int>& seen) {
  vemo_outline* head = nullptr;
  vemo_outline** tail = &head;
  for (pdf_obj* item = first; item && depth < 32; item = pdf_dict_get(ctx, item, PDF_NAME(Next))) {
    const int num = pdf_to_num(ctx, item);
    if (num > 0 && !seen.insert(num).second) break;  // a loop in the outline
    auto* o = new vemo_outline{};
    *tail = o;
    // The node is linked before it is filled, so an item whose data cannot be read keeps its place
    // in the list and its siblings still follow.
    tail = &o->next;
    vview::guard(ctx, [&] {
      o->title = dup(pdf_dict_get_text_string(ctx, item, PDF_NAME(Title)));
      pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest));
      pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
      float x = 0, y = 0;
      int page = -1;
      if (dest) {
        page = vemo_resolve_dest(ctx, doc, dest, &x, &y);
        // Resolved pages count from 0, while the link text and the page field count from 1: page 4
        // gives "#5" and 5. A page field of 0 means the item has no page in this document.
        if (page >= 0) o->uri = dup("#" + std::to_string(page + 1));
      } else if (action) {
        auto target = vemo_parse_link_action(ctx, doc, action);
        if (target) o->uri = dup(*target);
        pdf_obj* s = pdf_dict_get(ctx, action, PDF_NAME(S));
        if (pdf_name_eq(ctx, s, PDF_NAME(GoTo))) {
          page = vemo_resolve_dest(ctx, doc, pdf_dict_get(ctx, action, PDF_NAME(D)), &x, &y);
        } else if (target && (*target)[0] == '#') {
          // A link such as "#12" gives index 11, stored again as page 12. Text without a number
          // after the sign gives -1, and an index past the last page is reset to -1, so both end
          // up as page 0.
          page = std::atoi(target->c_str() + 1) - 1;
          if (page >= pagecount) page = -1;
        }
      }
      o->page = page >= 0 ? page + 1 : 0;
      o->x = x;
      o->y = y;
      // In PDF a positive Count marks an item shown expanded; a negative or absent one leaves it
      // closed.
      o->is_open = pdf_dict_get_int(ctx, item, PDF_NAME(Count)) > 0;
      o->down = load_outline_level(ctx, doc, pdf_dict_get(ctx, item, PDF_NAME(First)), depth + 1, pagecount, seen);
    });
    // Gives every node a title string, even when reading the item stopped before one was set, so
    // readers of the tree need no null test for it.
    if (!o->title) o->title = dup("");
  }
  return head;
}

}  // namespace

// Outline of the open document, built once and kept with the record.
void vemo_drop_outline(pdfapp_t* app) {
  free_outline(app->outline);
  app->outline = nullptr;
}

ORBISK_API void WIN_Blit(void* p, vg::HDC hdc, int yoffset, vg::BITMAPINFO*, vg::HBRUSH bg, vg::HBRUSH shadow) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app || !hdc) {
      VLOG_ERROR("input app is null");
      return;
    }
    if (!pdfapp_image(app)) {
      VLOG_ERROR("input app image is null");
      return;
    }
    if (!image_ok(app)) return;
    fz_context* ctx = app->ctx;
    const int w = fz_pixmap_width(ctx, pdfapp_image(app)), h = fz_pixmap_height(ctx, pdfapp_image(app));
    // A page image in the device's own layout (blue, green, red, alpha rows without padding)
    // goes onto a colour device in one pass; anything else is converted first.
    int dw = 0, dh = 0, dbits = 0, dstride = 0;
    uint8_t* dpx = nullptr;
    if (fz_pixmap_components(ctx, pdfapp_image(app)) == 4 && fz_pixmap_colorspace(ctx, pdfapp_image(app)) == fz_device_bgr(ctx) &&
        vg::SurfaceInfo(hdc, &dw, &dh, &dbits, &dstride, &dpx) && dbits == 32 && dpx) {
      // Rows are copied as they are, made opaque as a copy onto the device makes them.
      const int x = app->panx, y = yoffset + app->pany;
      // Clips the image to the device. With panx -30, a width of 600 and a device 500 wide,
      // columns 0 to 499 are written and reading starts at source column 30. An image wholly
      // outside gives an empty range and copies nothing.
      const int x0 = std::max(x, 0), x1 = std::min(x + w, dw);
      const int y0 = std::max(y, 0), y1 = std::min(y + h, dh);
      const unsigned char* src = fz_pixmap_samples(ctx, pdfapp_image(app));
      const size_t sstride = static_cast<size_t>(fz_pixmap_stride(ctx, pdfapp_image(app)));
      for (int dy = y0; dy < y1 && x0 < x1; ++dy) {
        const unsigned char* p = src + static_cast<size_t>(dy - y) * sstride + static_cast<size_t>(x0 - x) * 4;
        uint8_t* q = dpx + static_cast<size_t>(dy) * static_cast<size_t>(dstride) + static_cast<size_t>(x0) * 4;
        for (int i = 0; i < x1 - x0; ++i) {
          uint32_t v;
          std::memcpy(&v, p + 4 * i, 4);
          // The mask depends on byte order because the pixel is handled as one 32-bit number: the
          // fourth byte in memory is the highest on a little-endian machine and the lowest on a
          // big-endian one.
          v |= std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;  // the fourth byte: alpha
          std::memcpy(q + 4 * i, &v, 4);
        }
      }
      paint_background(app, hdc, yoffset, bg, shadow);
      return;
    }
    // The general path: the image becomes a bitmap, is selected into a memory context and copied
    // at its own size, so no scaling takes place. If no bitmap can be made, the background is
    // still painted.
    vg::HBITMAP bmp = vemo_pixmap_to_dib(hdc, ctx, pdfapp_image(app));
    if (bmp) {
      vg::HDC screen = vg::GetDC(nullptr);
      vg::HDC mem = vg::CreateCompatibleDC(screen);
      vg::HGDIOBJ old = vg::SelectObject(mem, bmp);
      vg::StretchBlt(hdc, app->panx, yoffset + app->pany, w, h, mem, 0, 0, w, h, vg::SRCCOPY);
      // The bitmap must leave the memory context before it can be deleted.
      vg::SelectObject(mem, old);
      vg::DeleteObject(bmp);
      vg::DeleteDC(mem);
      vg::ReleaseDC(nullptr, screen);
    }
    paint_background(app, hdc, yoffset, bg, shadow);
  } catch (...) {
  }
}

ORBISK_API void WIN_blitEx_WaterMark(void* p, vg::HDC hdc, vg::HDC watermark, int width, int height, int yoffset,
                                     vg::BITMAPINFO* info, vg::HBRUSH bg, vg::HBRUSH shadow) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app || !hdc || !watermark || !pdfapp_image(app)) return;
    if (!image_ok(app)) return;
    fz_context* ctx = app->ctx;
    vg::HDC mem = vg::CreateCompatibleDC(hdc);
    // At least one pixel each way, so a zero or negative size still asks for a valid bitmap.
    vg::HBITMAP memBmp = vg::CreateCompatibleBitmap(hdc, std::max(width, 1), std::max(height, 1));
    vg::HGDIOBJ oldBmp = memBmp ? vg::SelectObject(mem, memBmp) : nullptr;

    // Decided once and kept, because invert_selection sets selection_shown. Testing the fields
    // again after drawing could run the second inversion without the first and leave the page
    // image altered.
    const bool selection = app->iscopying || app->selection_shown;
    if (selection) invert_selection(app);
    pdfapp_invert_hits(app);

    const int w = fz_pixmap_width(ctx, pdfapp_image(app)), h = fz_pixmap_height(ctx, pdfapp_image(app));
    const int n = fz_pixmap_components(ctx, pdfapp_image(app));
    vg::BITMAPINFO local{};
    // When the caller passes a header, it is filled in and therefore changed; otherwise a local
    // one serves.
    vg::BITMAPINFO* hdr = info ? info : &local;
    hdr->bmiHeader.biSize = sizeof(vg::BITMAPINFOHEADER);
    hdr->bmiHeader.biPlanes = 1;
    hdr->bmiHeader.biBitCount = 32;
    hdr->bmiHeader.biCompression = vg::BI_RGB;
    hdr->bmiHeader.biWidth = w;
    hdr->bmiHeader.biHeight = -h;
    std::vector<unsigned char> expanded;
    const unsigned char* bits = nullptr;
    // Grey with alpha is widened to four bytes a pixel to match the 32-bit header. Images with
    // four components are passed on as they lie in memory.
    if (n == 2) {
      expanded.resize(static_cast<size_t>(w) * h * 4);
      const unsigned char* s = fz_pixmap_samples(ctx, pdfapp_image(app));
      const size_t stride = fz_pixmap_stride(ctx, pdfapp_image(app));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const unsigned char* px = s + y * stride + x * 2;
          unsigned char* q = &expanded[(static_cast<size_t>(y) * w + x) * 4];
          q[0] = q[1] = q[2] = px[0];
          q[3] = px[1];
        }
      bits = expanded.data();
    } else if (n == 4) {
      bits = fz_pixmap_samples(ctx, pdfapp_image(app));
    }
    if (bits) {
      vg::SetDIBitsToDevice(hdc, app->panx, yoffset + app->pany, w, h, 0, 0, 0, h, bits, hdr, vg::DIB_RGB_COLORS);
      // The page is drawn a second time into the memory context, so that a copy without the
      // watermark is at hand for the AND below.
      vg::SetDIBitsToDevice(mem, app->panx, yoffset + app->pany, w, h, 0, 0, 0, h, bits, hdr, vg::DIB_RGB_COLORS);
    }

    // The highlights were needed only while the pixels were being copied. They are undone here in
    // reverse order so that the stored page image does not keep them.
    pdfapp_invert_hits(app);
    if (selection) invert_selection(app);

    blit_watermark(hdc, width, height, watermark, width, height, width, height);
    // AND with the clean page brings its dark content back over the watermark: black text stays 0
    // whatever lies there, while white paper, 255, leaves a watermark value of 200 at 200.
    if (memBmp) vg::StretchBlt(hdc, 0, 0, width, height, mem, 0, 0, width, height, vg::SRCAND);

    if (memBmp) vg::SelectObject(mem, oldBmp);
    vg::DeleteObject(memBmp);
    vg::DeleteDC(mem);
    // Comes after the AND, which covers the whole width and height and would otherwise darken the
    // bands and the shadow as well.
    paint_background(app, hdc, yoffset, bg, shadow);
  } catch (...) {
  }
}

// Only stores the size and resets the rotation to 0. The page is not shown again here, so a call
// such as WIN_ShowPage has to follow for the new values to take effect.
ORBISK_API void WIN_SetWinSize(void* p, int width, int height) {
  try {
    VTRACE_FRAME("WIN_SetWinSize");
    pdfapp_t* app = as_app(p);
    if (!app) return;
    app->winw = width;
    app->winh = height;
    app->rotate = 0;
  } catch (...) {
  }
}

ORBISK_API void WIN_ShowPage(void* p) {
  try {
    VTRACE_FRAME("WIN_ShowPage");
    pdfapp_t* app = as_app(p);
    if (!app || !app->doc) return;
    pdfapp_showpage(app, 0, 1, 1, 0, 0);
  } catch (...) {
  }
}

ORBISK_API void WIN_InitSize(void* p) {
  try {
    VTRACE_FRAME("WIN_InitSize");
    pdfapp_t* app = as_app(p);
    if (!app) return;
    app->resolution = 96;
    if (app->doc) pdfapp_showpage(app, 0, 1, 1, 0, 0);
  } catch (...) {
  }
}

// A resolution of 0 keeps the current one. A fit of -1 fits the height and 1 the width, while
// other values leave the zoom as set; fitting comes before the page is shown so that it appears at
// the final size. Without a document only the resolution is stored.
ORBISK_API void WIN_InitResolution(void* p, int resolution, int fit) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app) return;
    if (resolution != 0) app->resolution = resolution;
    if (app->doc) {
      if (fit == -1) pdfapp_fit_height(app);
      else if (fit == 1) pdfapp_fit_width(app);
      pdfapp_showpage(app, 0, 1, 1, 0, 0);
    }
  } catch (...) {
  }
}

// Stores the value as given, 0 included, and does not show the page again, unlike
// WIN_InitResolution.
ORBISK_API int WIN_SetResolution(void* p, int resolution) {
  pdfapp_t* app = as_app(p);
  if (!app) return VEMO_ERR_NO_APP_RES;
  app->resolution = resolution;
  return 0;
}

ORBISK_API void WIN_GetResolution(void* p, int* out) {
  pdfapp_t* app = as_app(p);
  if (app && out) *out = app->resolution;
}

// The angle is not reduced here: four calls starting from 0 reach 360. Without a document the new
// angle is kept for the next time a page is shown. The result is 0 on every path.
ORBISK_API int WIN_RotateAdd(void* p) {
  try {
    VTRACE_FRAME("WIN_RotateAdd");
    pdfapp_t* app = as_app(p);
    if (!app) return 0;
    app->rotate += 90;
    if (app->doc) pdfapp_showpage(app, 0, 1, 1, 0, 0);
  } catch (...) {
  }
  return 0;
}

ORBISK_API int WIN_RotateMinus(void* p) {
  try {
    VTRACE_FRAME("WIN_RotateMinus");
    pdfapp_t* app = as_app(p);
    if (!app) return 0;
    app->rotate -= 90;
    if (app->doc) pdfapp_showpage(app, 0, 1, 1, 0, 0);
  } catch (...) {
  }
  return 0;
}

ORBISK_API int WIN_GetPageCount(void* p) {
  pdfapp_t* app = as_app(p);
  return app ? app->pagecount : 0;
}

ORBISK_API int WIN_GetPageNum(void* p) {
  pdfapp_t* app = as_app(p);
  return app ? app->pageno : 0;
}

// Gives the image's place in the window from the pan offsets, with right and bottom one past the
// last pixel. Without a document or image the outputs are left untouched, so callers should set
// them beforehand. Null outputs are skipped.
ORBISK_API void WIN_PdfRect(void* p, int* left, int* top, int* right, int* bottom) {
  try {
    VTRACE_FRAME("WIN_PdfRect");
    pdfapp_t* app = as_app(p);
    if (!app || !app->doc || !pdfapp_image(app)) return;
    const int l = app->panx, t = app->pany;
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = l + fz_pixmap_width(app->ctx, pdfapp_image(app));
    if (bottom) *bottom = t + fz_pixmap_height(app->ctx, pdfapp_image(app));
  } catch (...) {
  }
}

ORBISK_API void WIN_GetImageWH(void* p, int* width, int* height) {
  pdfapp_t* app = as_app(p);
  if (!app || !pdfapp_image(app)) return;
  if (width) *width = fz_pixmap_width(app->ctx, pdfapp_image(app));
  if (height) *height = fz_pixmap_height(app->ctx, pdfapp_image(app));
}

// Measures the first page under the current view transform rather than reading the current image,
// and estimates how far down the requested page begins when pages are stacked. If the measurement
// fails, none of the outputs is written.
ORBISK_API void WIN_GetImageWHEx(void* p, int* width, int* height, int* offset, int page) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app || !pdfapp_image(app)) return;
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) {
      VLOG_ERROR("idoc is null");
      return;
    }
    fz_context* ctx = app->ctx;
    int w = 0, h = 0;
    const bool ok = vview::guard(ctx, [&] {
      pdf_obj* first = pdf_lookup_page_obj(ctx, doc, 0);
      fz_rect box;
      fz_matrix page_ctm;
      pdf_page_obj_transform(ctx, first, &box, &page_ctm);
      const fz_rect bounds = fz_transform_rect(box, page_ctm);
      const fz_irect r = fz_round_rect(fz_transform_rect(bounds, pdfapp_view_ctm(app)));
      w = r.x1 - r.x0;
      h = r.y1 - r.y0;
    });
    if (!ok) return;
    if (width) *width = w;
    if (height) *height = h;
    int off = 0;
    const auto& heights = app->page_heights;
    // A page number of 0 wraps round to a huge index here, which the test against the list size
    // then rejects.
    const size_t cur = static_cast<size_t>(app->pageno - 1);
    // The heights must cover the current page and every page before the asked one.
    if (page <= app->pagecount && page > 1 && !heights.empty() && cur < heights.size() &&
        static_cast<size_t>(page - 1) <= heights.size() && heights[cur] > 0) {
      const float r = static_cast<float>(h) / heights[cur];
      float sum = 0;
      // Adds the scaled heights of the pages before the requested one. With heights 800, 1000 and
      // 800, page 1 current and h 1200, r is 1.5 and page 3 starts at 1200 + 1500 = 2700. Page 1,
      // or a list that is too short, gives 0.
      for (int i = 0; i <= page - 2; ++i) sum += r * heights[static_cast<size_t>(i)];
      off = static_cast<int>(sum);
    }
    if (offset) *offset = off;
  } catch (...) {
  }
}

ORBISK_API void WIN_GetPan(void* p, int* x, int* y) {
  try {
    VTRACE_FRAME("WIN_GetPan");
    pdfapp_t* app = as_app(p);
    if (!app) return;
    if (x) *x = app->panx;
    if (y) *y = app->pany;
  } catch (...) {
  }
}

ORBISK_API int WIN_GetScrollState(void* p) {
  pdfapp_t* app = as_app(p);
  if (!app) return VEMO_ERR_ARGUMENT;
  return app->scroll_state;
}

// Moves to a page by feeding its number to the key handler as typed digits followed by g, so page
// 12 arrives as 1, 2, g. The vertical pan is set afterwards, once the jump has been handled.
ORBISK_API void WIN_GoPosition(void* p, int page, int y, float scale, int base) {
  try {
    VTRACE_FRAME("WIN_GoPosition");
    pdfapp_t* app = as_app(p);
    if (!app || !app->doc) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", page);
    for (const char* c = digits; *c; ++c) pdfapp_onkey(app, *c, 0);
    pdfapp_onkey(app, 'g', 0);
    // A scale of 0 cannot be divided by, so the call ends with the page changed and the pan left
    // alone.
    if (scale == 0) return;
    // Turns a distance in scaled units into a pan offset, cut towards zero: base 100, y 400 and
    // scale 1.5 give -200.
    const int v = static_cast<int>(static_cast<float>(base - y) / scale);
    if (app->panx != 0 || app->pany != v) {
      app->panx = 0;
      app->pany = v;
      pdfapp_panview(app, 0, v);
    }
  } catch (...) {
  }
}

// The tree belongs to the record and stays valid until vemo_drop_outline, so callers must not free
// it. A document without an outline gives null, and as null also means not built yet, each later
// call looks again.
ORBISK_API vemo_outline* WIN_GetOutline(void* p) {
  try {
    VTRACE_FRAME("WIN_GetOutline");
    pdfapp_t* app = as_app(p);
    if (!app) return nullptr;
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) return nullptr;
    if (!app->outline) {
      fz_context* ctx = app->ctx;
      vemo_outline* tree = nullptr;
      vview::guard(ctx, [&] {
        pdf_obj* first = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines/First");
        std::set<int> seen;
        tree = load_outline_level(ctx, doc, first, 0, app->pagecount, seen);
      });
      app->outline = tree;
    }
    return app->outline;
  } catch (...) {
    return nullptr;
  }
}

// Keys are dropped while no document is open. As in the other exports with a catch-all, no C++
// exception leaves the function, so the caller gets no sign of a failure.
ORBISK_API void WIN_OnKey(void* p, int c, int modifiers) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app) {
      VLOG_ERROR("input app is null");
      return;
    }
    if (app->doc) pdfapp_onkey(app, c, modifiers);
  } catch (...) {
  }
}

ORBISK_API void WIN_OnMouse(void* p, int x, int y, int button, int modifiers, int state) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app) {
      VLOG_ERROR("input app is null");
      return;
    }
    if (app->doc) pdfapp_onmouse(app, x, y, button, modifiers, state);
  } catch (...) {
  }
}

// Like WIN_OnMouse but hands the scale on as well, and ignores a null handle without logging it.
ORBISK_API void WIN_OnMouseEx(void* p, int x, int y, int button, int modifiers, int state, float scale) {
  try {
    pdfapp_t* app = as_app(p);
    if (app && app->doc) pdfapp_onmouse_ex(app, x, y, button, modifiers, state, scale);
  } catch (...) {
  }
}

ORBISK_API void WIN_OnMouseNew(void* p, int x, int y, int button, int modifiers, int state, float scale) {
  try {
    pdfapp_t* app = as_app(p);
    if (app && app->doc) pdfapp_onmouse_new(app, x, y, button, modifiers, state, scale);
  } catch (...) {
  }
}
