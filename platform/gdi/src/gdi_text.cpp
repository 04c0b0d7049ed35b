// Fonts and text through MuPDF's built-in fonts; characters the face lacks come from its
// fallback fonts (Chinese among them).
#include <mupdf/fitz.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gdi_internal.h"

namespace vg {

namespace {

// One MuPDF context for all text of the process; drawing layer calls may come from more
// than one thread, so its use is serialised.
std::mutex g_text_mutex;
// Built on the first call and kept for the life of the process; if creation fails, the null is
// kept too, so callers test for it. Call it with g_text_mutex held.
fz_context* text_context() {
  static fz_context* ctx = [] {
    fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (c) fz_set_warning_callback(c, [](void*, const char*) {}, nullptr);
    return c;
  }();
  return ctx;
}

// Weights from 600 up count as bold, and a face other than the Times and Courier names falls back
// to Helvetica.
const char* base14_name(const GdiObject& f) {
  const bool bold = f.weight >= 600;
  const std::string& face = f.face;
  if (face == "Times" || face == "Times-Roman") {
    if (bold) return f.italic ? "Times-BoldItalic" : "Times-Bold";
    return f.italic ? "Times-Italic" : "Times-Roman";
  }
  if (face == "Courier") {
    if (bold) return f.italic ? "Courier-BoldOblique" : "Courier-Bold";
    return f.italic ? "Courier-Oblique" : "Courier";
  }
  if (bold) return f.italic ? "Helvetica-BoldOblique" : "Helvetica-Bold";
  return f.italic ? "Helvetica-Oblique" : "Helvetica";
}

// Lays the text out on a baseline at (0, ascent); returns the advance width in pixels.
// text may be null (measure only). Must run inside the context's error handling.
float layout(fz_context* ctx, fz_font* font, float size, const char* utf8, int length, fz_text* text) {
  float x = 0;
  const float ascent = fz_font_ascender(ctx, font) * size;
  const char* p = utf8;
  const char* end = utf8 + length;
  // Stops at length bytes or at a zero byte, whichever comes first.
  while (p < end && *p) {
    int c;
    p += fz_chartorune(&c, p);
    fz_font* used = font;
    // The lookup may switch used to a fallback font. A glyph number has meaning only in its own
    // font, so drawing and advance both take used, not font.
    const int gid = fz_encode_character_with_fallback(ctx, font, c, 0, FZ_LANG_zh_Hans, &used);
    // The vertical scale is negative because font outlines grow upwards while image rows run
    // downwards.
    if (text)
      fz_show_glyph(ctx, text, used, fz_make_matrix(size, 0, 0, -size, x, ascent), gid, c, 0, 0, FZ_BIDI_LTR,
                    FZ_LANG_UNSET);
    x += fz_advance_glyph(ctx, used, gid, 0) * size;
  }
  return x;
}

}  // namespace

HFONT CreateFont(int height, int weight, bool italic, const char* face) {
  auto* f = new GdiObject(GdiObject::Font);
  // The sign of the height is dropped, so -16 and 16 give the same font, and 0 becomes 1.
  f->height = std::max(std::abs(height), 1);
  f->weight = weight;
  f->italic = italic;
  f->face = face ? face : "Helvetica";
  return f;
}

bool GetTextExtentPoint32(HDC dc, const char* utf8, int length, SIZE* size) {
  if (!dc || !utf8 || length < 0 || !size) return false;
  std::lock_guard<std::mutex> lock(g_text_mutex);
  fz_context* ctx = text_context();
  if (!ctx) return false;
  const GdiObject& f = *dc->font;
  fz_font* font = nullptr;
  // MuPDF leaves fz_try by a long jump, so locals changed inside it are volatile or passed to
  // fz_var; otherwise their values could be lost by the time they are read afterwards.
  volatile float width = 0;
  volatile bool ok = true;
  fz_var(font);
  fz_try(ctx) {
    font = fz_new_base14_font(ctx, base14_name(f));
    width = layout(ctx, font, static_cast<float>(f.height), utf8, length, nullptr);
  }
  fz_always(ctx) { fz_drop_font(ctx, font); }
  fz_catch(ctx) { ok = false; }
  if (!ok) return false;
  // The width is rounded up so a partly covered last pixel counts. The size is written on success
  // alone.
  size->cx = static_cast<int>(std::ceil(width));
  size->cy = f.height;
  return true;
}

bool TextOut(HDC dc, int x, int y, const char* utf8, int length) {
  if (!dc || !dc->target() || !utf8 || length < 0) return false;
  SIZE extent{};
  // This call takes and releases g_text_mutex itself. The mutex is not recursive, so measuring has
  // to finish before the lock is taken below.
  if (!GetTextExtentPoint32(dc, utf8, length, &extent)) return false;
  // The background goes down first because the glyphs are then blended over whatever the surface
  // holds.
  if (dc->bkMode == OPAQUE) {
    GdiObject bk(GdiObject::Brush);
    bk.colour = dc->bk;
    RECT r{x, y, x + extent.cx, y + extent.cy};
    FillRect(dc, &r, &bk);
  }
  std::lock_guard<std::mutex> lock(g_text_mutex);
  fz_context* ctx = text_context();
  const GdiObject& f = *dc->font;
  fz_font* font = nullptr;
  fz_text* text = nullptr;
  fz_pixmap* mask = nullptr;
  fz_device* dev = nullptr;
  volatile bool ok = true;
  fz_var(font);
  fz_var(text);
  fz_var(mask);
  fz_var(dev);
  fz_try(ctx) {
    font = fz_new_base14_font(ctx, base14_name(f));
    text = fz_new_text(ctx);
    const float size = static_cast<float>(f.height);
    layout(ctx, font, size, utf8, length, text);
    // Coverage: white text on black in a grey image the size of the text's cell (with room
    // below the baseline for descenders).
    const fz_irect box = fz_make_irect(0, 0, std::max(extent.cx, 1), std::max(extent.cy + f.height / 2, 1));
    mask = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 0);
    // A new pixmap's samples are not initialised, and leftover values would show up as coverage.
    fz_clear_pixmap_with_value(ctx, mask, 0);
    dev = fz_new_draw_device(ctx, fz_identity, mask);
    const float white = 1.0f;
    fz_fill_text(ctx, dev, text, fz_identity, fz_device_gray(ctx), &white, 1.0f, fz_default_color_params);
    // Closing finishes the drawing, so it comes before the mask is read.
    fz_close_device(ctx, dev);
    Surface& s = *dc->target();
    const int mw = fz_pixmap_width(ctx, mask), mh = fz_pixmap_height(ctx, mask);
    const COLORREF c = dc->text;
    for (int j = 0; j < mh; ++j) {
      const unsigned char* m = fz_pixmap_samples(ctx, mask) + j * fz_pixmap_stride(ctx, mask);
      const int ty = y + j;
      if (ty < 0 || ty >= s.h) continue;
      for (int i = 0; i < mw; ++i) {
        const int tx = x + i, a = m[i];
        if (tx < 0 || tx >= s.w || a == 0) continue;
        if (s.bpp == 32) {
          uint8_t* q = s.row(ty) + tx * 4;
          // Weighted mean of old and new by coverage: black text at a = 128 over a 255 channel
          // gives 255 * 127 / 255 = 127.
          q[0] = static_cast<uint8_t>((q[0] * (255 - a) + GetBValue(c) * a) / 255);
          q[1] = static_cast<uint8_t>((q[1] * (255 - a) + GetGValue(c) * a) / 255);
          q[2] = static_cast<uint8_t>((q[2] * (255 - a) + GetRValue(c) * a) / 255);
          q[3] = 0xFF;
        } else if (a >= 128) {
          // A two-value surface cannot blend, so coverage of 128 or more sets the pixel outright
          // and less leaves it as it was.
          s.row(ty)[tx] = (GetRValue(c) + GetGValue(c) + GetBValue(c)) > 3 * 127 ? 1 : 0;
        }
      }
    }
  }
  // Runs after success and failure alike; the drop calls accept null, so a step that was not
  // reached needs no test.
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, mask);
    fz_drop_text(ctx, text);
    fz_drop_font(ctx, font);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

}  // namespace vg
