/*
 * Turns picture bytes into straight RGBA or palette indexes, writes GIFs from either form, cuts
 * column ranges and draws text on a transparent canvas. decode and render_text each make their own
 * MuPDF context and both finish in pixmap_to_rgba, which undoes premultiplied alpha. giflib reads
 * and writes memory through two small callbacks. The RGBA encoder builds a palette and indexes,
 * then hands them to the indexed encoder for writing. MuPDF reports errors by jumping out of
 * fz_try, so helpers catch them and return false or null, and the caller releases what it holds.
 */
#include "imagecore.h"

#include <gif_lib.h>
#include <mupdf/fitz.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace vemo::image {

namespace {

// Owns one MuPDF context for the length of a call. ctx is null when creation failed, so users test
// it first.
struct Ctx {
  // The library's own error and warning lines stay off the user's standard error: a picture
  // that cannot be read is a failed result here, and the caller reports it in its own words.
  Ctx() {
    // The initialiser of ctx has already run when this body starts, although the member is
    // declared further down.
    if (!ctx) return;
    fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  }
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  ~Ctx() {
    if (ctx) fz_drop_context(ctx);
  }
};

// An RGB copy of a pixmap (a new reference), or null when MuPDF fails.
fz_pixmap* rgb_pixmap(fz_context* ctx, fz_pixmap* pix) {
  fz_pixmap* rgb = nullptr;
  fz_var(rgb);
  fz_try(ctx) {
    fz_colorspace* cs = fz_pixmap_colorspace(ctx, pix);
    // A pixmap that is already plain RGB needs no conversion; taking another reference lets the
    // caller drop the result the same way in both cases.
    if (cs && fz_colorspace_is_rgb(ctx, cs) && fz_pixmap_spots(ctx, pix) == 0)
      rgb = fz_keep_pixmap(ctx, pix);
    else
      rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
  }
  fz_catch(ctx) { rgb = nullptr; }
  return rgb;
}

// Straight RGBA from a MuPDF pixmap of any colour space.
bool pixmap_to_rgba(fz_context* ctx, fz_pixmap* pix, Rgba& out) {
  fz_pixmap* rgb = rgb_pixmap(ctx, pix);
  if (!rgb) return false;
  // n counts the alpha channel as well, so a pixel takes 4 bytes with alpha and 3 without, and
  // alpha is the last of them.
  int w = fz_pixmap_width(ctx, rgb), h = fz_pixmap_height(ctx, rgb), n = fz_pixmap_components(ctx, rgb);
  int alpha = fz_pixmap_alpha(ctx, rgb);
  std::ptrdiff_t stride = fz_pixmap_stride(ctx, rgb);
  const unsigned char* s = fz_pixmap_samples(ctx, rgb);
  out.width = w;
  out.height = h;
  out.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = s + y * stride;
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = row + x * n;
      unsigned char* q = &out.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      int a = alpha ? p[n - 1] : 255;
      // MuPDF stores colour multiplied by alpha, so it is divided back: 64 at alpha 128 becomes 64
      // * 255 / 128 = 127. Alpha 0 is handled apart to avoid dividing by zero, and min caps a
      // quotient above 255.
      for (int c = 0; c < 3; ++c) q[c] = (a == 0) ? 0 : (a == 255 ? p[c] : std::min(255, p[c] * 255 / a));
      q[3] = static_cast<unsigned char>(a);
    }
  }
  fz_drop_pixmap(ctx, rgb);
  return w > 0 && h > 0;
}

// Reached through giflib's UserData; the buffer belongs to the caller and has to outlive the GIF
// handle.
struct Writer {
  Bytes* out;
};
int gif_write(GifFileType* g, const GifByteType* p, int n) {
  auto* w = static_cast<Writer*>(g->UserData);
  w->out->insert(w->out->end(), p, p + n);
  // giflib compares this count with the one it asked for and takes a difference as a write error.
  return n;
}

// A read position over borrowed bytes. pos stays at or below n, so n - pos cannot wrap round.
struct Reader {
  const std::uint8_t* p;
  std::size_t n, pos;
};
int gif_read(GifFileType* g, GifByteType* p, int n) {
  auto* r = static_cast<Reader*>(g->UserData);
  // Near the end fewer bytes are handed over than asked for, which giflib sees as a short read and
  // not as data.
  std::size_t k = std::min<std::size_t>(n, r->n - r->pos);
  std::memcpy(p, r->p + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

// UTF-8 to code points; invalid bytes become U+FFFD.
std::vector<int> code_points(const std::string& s) {
  std::vector<int> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned c = p[i];
    // k is the number of bytes that follow the lead byte, as told by its top bits: 0xE9 >> 4 is
    // 14, so two follow. -1 marks a byte that cannot start a character.
    int k = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // For k above 0 this catches a sequence cut off by the end of the string; for k = 0 the added
    // 1 keeps a last ASCII byte valid.
    if (k < 0 || i + k >= n + (k == 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    int v = k == 0 ? c : k == 1 ? (c & 0x1f) : k == 2 ? (c & 0x0f) : (c & 0x07);
    bool bad = false;
    for (int j = 1; j <= k; ++j) {
      if ((p[i + j] & 0xC0) != 0x80) bad = true;
      // Each following byte adds six bits: E9 BB 91 gives 0x9, then 0x27B, then 0x9ED1.
      v = (v << 6) | (p[i + j] & 0x3f);
    }
    if (bad) {
      out.push_back(0xFFFD);
      // Moves on by one byte, not by the whole sequence, so a valid character right after a broken
      // lead byte is still found.
      ++i;
      continue;
    }
    out.push_back(v);
    i += k + 1;
  }
  return out;
}

}  // namespace

bool is_gif(const std::uint8_t* p, std::size_t n) {
  return p && n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
}

// error is filled in for empty input and for a MuPDF failure while decoding; the other failures
// just return false.
bool decode(const std::uint8_t* p, std::size_t n, Rgba& out, std::string* error) {
  if (!p || n == 0) {
    if (error) *error = "empty picture";
    return false;
  }
  Ctx c;
  if (!c.ctx) return false;
  fz_context* ctx = c.ctx;
  fz_buffer* buf = nullptr;
  fz_image* img = nullptr;
  fz_pixmap* pix = nullptr;
  fz_var(buf);
  fz_var(img);
  fz_var(pix);
  fz_try(ctx) {
    buf = fz_new_buffer_from_copied_data(ctx, p, n);
    img = fz_new_image_from_buffer(ctx, buf);
    pix = fz_get_pixmap_from_image(ctx, img, nullptr, nullptr, nullptr, nullptr);
    if (img->mask && !fz_pixmap_alpha(ctx, pix)) {
      // A picture with a separate mask: apply it as alpha.
      fz_pixmap* mask = fz_get_pixmap_from_image(ctx, img->mask, nullptr, nullptr, nullptr, nullptr);
      fz_pixmap* withAlpha = fz_new_pixmap_from_color_and_mask(ctx, pix, mask);
      fz_drop_pixmap(ctx, mask);
      fz_drop_pixmap(ctx, pix);
      pix = withAlpha;
    }
  }
  // The pixmap holds its own pixels, so the image and the buffer can go on both paths.
  fz_always(ctx) {
    fz_drop_image(ctx, img);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) {
    // The message belongs to the context, so it is copied out here, before the context is used
    // again or dropped.
    if (error) *error = fz_caught_message(ctx);
    fz_drop_pixmap(ctx, pix);
    pix = nullptr;
  }
  if (!pix) return false;
  // Called outside fz_try because it catches MuPDF errors itself.
  bool ok = pixmap_to_rgba(ctx, pix, out);
  fz_drop_pixmap(ctx, pix);
  return ok;
}

// Needs 1 to 256 palette colours and exactly one index a pixel. out is left alone if these checks
// fail, but may hold part of a GIF if writing fails later.
bool encode_gif(const Indexed& img, Bytes& out) {
  if (img.width <= 0 || img.height <= 0 || img.palette.empty() || img.palette.size() > 256 ||
      img.index.size() != static_cast<std::size_t>(img.width) * img.height)
    return false;
  // GIF colour tables have a power-of-two size, at least 2. Five colours need bits = 3, a table of
  // 8, and the three spare entries are filled with black.
  int bits = 1;
  while ((1 << bits) < static_cast<int>(img.palette.size())) ++bits;
  ColorMapObject* cm = GifMakeMapObject(1 << bits, nullptr);
  if (!cm) return false;
  for (int i = 0; i < (1 << bits); ++i) {
    std::uint32_t c = i < static_cast<int>(img.palette.size()) ? img.palette[i] : 0;
    cm->Colors[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                 static_cast<GifByteType>(c)};
  }
  out.clear();
  Writer w{&out};
  int err = 0;
  GifFileType* g = EGifOpen(&w, gif_write, &err);
  bool ok = g != nullptr;
  if (ok) {
    // Selects GIF89a, the version that has the control extension used for transparency.
    EGifSetGifVersion(g, true);
    ok = EGifPutScreenDesc(g, img.width, img.height, bits, img.transparent >= 0 ? img.transparent : 0, cm) == GIF_OK;
    // A graphics control block applies to the image that follows it, so it is written before the
    // image descriptor.
    if (ok && img.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.UserInputFlag = false;
      gcb.DelayTime = 0;
      gcb.TransparentColor = img.transparent;
      GifByteType ext[4];
      std::size_t n = EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    }
    if (ok) ok = EGifPutImageDesc(g, 0, 0, img.width, img.height, false, nullptr) == GIF_OK;
    // giflib takes a writable line, so each row is copied and the const picture stays untouched.
    std::vector<GifPixelType> row(img.width);
    for (int y = 0; ok && y < img.height; ++y) {
      std::memcpy(row.data(), &img.index[static_cast<std::size_t>(y) * img.width], img.width);
      ok = EGifPutLine(g, row.data(), img.width) == GIF_OK;
    }
    // Closing writes the trailer and frees the handle, so it is done after an earlier failure too,
    // and its own failure counts.
    if (EGifCloseFile(g, &err) != GIF_OK) ok = false;
  }
  // giflib works from its own copy of the colour map, so this one is released here whatever
  // happened.
  GifFreeMapObject(cm);
  return ok;
}

bool encode_gif(const Rgba& img, Bytes& out) {
  if (img.width <= 0 || img.height <= 0 || img.pixels.size() != static_cast<std::size_t>(img.width) * img.height * 4)
    return false;
  const std::size_t count = static_cast<std::size_t>(img.width) * img.height;
  // Exact colours first.
  std::unordered_map<std::uint32_t, int> exact;
  bool fits = true;
  for (std::size_t i = 0; i < count && fits; ++i) {
    const std::uint8_t* p = &img.pixels[i * 4];
    if (p[3] < 128) continue;
    std::uint32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
    // Indexes start at 1 because 0 is the transparent entry, so the 255th colour gets 255. One
    // more distinct colour clears fits and ends the scan.
    if (!exact.count(c)) {
      if (exact.size() >= 255) fits = false;
      else exact.emplace(c, static_cast<int>(exact.size()) + 1);
    }
  }
  Indexed ix;
  ix.width = img.width;
  ix.height = img.height;
  ix.transparent = 0;
  ix.palette.assign(1, 0xFFFFFF);  // entry 0: transparent (white beneath)
  // Every pixel starts out transparent, so the loops below can simply skip those with alpha under
  // 128.
  ix.index.assign(count, 0);
  if (fits) {
    ix.palette.resize(exact.size() + 1);
    for (auto& [c, i] : exact) ix.palette[i] = c;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &img.pixels[i * 4];
      if (p[3] >= 128) ix.index[i] = static_cast<std::uint8_t>(exact[(p[0] << 16) | (p[1] << 8) | p[2]]);
    }
  } else {
    // The 255 most used colours at 5 bits a channel; each pixel takes its nearest.
    std::vector<std::uint32_t> hist(32768, 0);
    // 64-bit sums, since 32 bits would overflow once about 16.8 million pixels of value 255 fell
    // into one bucket.
    std::vector<std::uint64_t> sum(32768 * 3, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &img.pixels[i * 4];
      if (p[3] < 128) continue;
      // Packs the top five bits of each channel into a key below 32768: (200, 100, 50) gives 25,
      // 12 and 6, so k = 25990.
      int k = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
      ++hist[k];
      sum[k * 3] += p[0];
      sum[k * 3 + 1] += p[1];
      sum[k * 3 + 2] += p[2];
    }
    std::vector<int> keys;
    for (int k = 0; k < 32768; ++k)
      if (hist[k]) keys.push_back(k);
    std::sort(keys.begin(), keys.end(), [&](int a, int b) { return hist[a] > hist[b]; });
    if (keys.size() > 255) keys.resize(255);
    std::vector<int> rgb;
    for (int k : keys) {
      // The palette gets the mean of the real colours in the bucket, which lies closer to the
      // picture than the bucket's rounded value.
      std::uint32_t r = static_cast<std::uint32_t>(sum[k * 3] / hist[k]);
      std::uint32_t g = static_cast<std::uint32_t>(sum[k * 3 + 1] / hist[k]);
      std::uint32_t b = static_cast<std::uint32_t>(sum[k * 3 + 2] / hist[k]);
      ix.palette.push_back((r << 16) | (g << 8) | b);
    }
    // The nearest entry is searched once for a bucket and then reused, so there are at most 32768
    // searches however large the picture is.
    std::vector<int> cache(32768, -1);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &img.pixels[i * 4];
      if (p[3] < 128) continue;
      int k = ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
      if (cache[k] < 0) {
        int best = 1;
        long bestD = -1;
        // The middle of the bucket stands for all its pixels: 200 falls in bucket 25, which gives
        // 25 * 8 + 4 = 204.
        int r = ((k >> 10) << 3) | 4, g = (((k >> 5) & 31) << 3) | 4, b = ((k & 31) << 3) | 4;
        // Starts at 1 so that a visible pixel cannot be matched to the transparent entry.
        for (std::size_t j = 1; j < ix.palette.size(); ++j) {
          std::uint32_t c = ix.palette[j];
          long dr = r - static_cast<int>(c >> 16), dg = g - static_cast<int>((c >> 8) & 255),
               db = b - static_cast<int>(c & 255);
          long d = dr * dr + dg * dg + db * db;
          // A negative bestD means nothing has been compared yet. On equal distance the earlier
          // entry stays, which is the one used at least as often.
          if (bestD < 0 || d < bestD) bestD = d, best = static_cast<int>(j);
        }
        cache[k] = best;
      }
      ix.index[i] = static_cast<std::uint8_t>(cache[k]);
    }
  }
  return encode_gif(ix, out);
}

// The result has the size of the GIF's whole screen, with the first frame placed on it at its own
// offset.
bool decode_gif(const std::uint8_t* p, std::size_t n, Indexed& out) {
  if (!is_gif(p, n)) return false;
  Reader r{p, n, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&r, gif_read, &err);
  if (!g) return false;
  bool ok = DGifSlurp(g) == GIF_OK && g->ImageCount > 0 && g->SWidth > 0 && g->SHeight > 0;
  if (ok) {
    SavedImage& im = g->SavedImages[0];
    // A frame's own colour table takes precedence over the global one; with neither, the indexes
    // have no colours and the call fails.
    ColorMapObject* cm = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    ok = cm != nullptr;
    if (ok) {
      GraphicsControlBlock gcb{};
      // This constant is -1, the value Indexed uses for no transparency, so a frame without a
      // control block can be passed on as it is.
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      DGifSavedExtensionToGCB(g, 0, &gcb);
      out.width = g->SWidth;
      out.height = g->SHeight;
      out.palette.clear();
      for (int i = 0; i < cm->ColorCount && i < 256; ++i)
        out.palette.push_back((cm->Colors[i].Red << 16) | (cm->Colors[i].Green << 8) | cm->Colors[i].Blue);
      out.transparent = gcb.TransparentColor;
      // Used for screen pixels the frame does not cover: the transparent entry if there is one,
      // else the background colour if it lies in the table, else entry 0.
      int fill = out.transparent >= 0 ? out.transparent : (g->SBackGroundColor < cm->ColorCount ? g->SBackGroundColor : 0);
      out.index.assign(static_cast<std::size_t>(out.width) * out.height, static_cast<std::uint8_t>(fill));
      const GifImageDesc& d = im.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        int ty = d.Top + y;
        // A frame may reach past the screen and is clipped: with Left 3 and Width 4 on a screen 5
        // wide, only its first two columns are kept.
        if (ty < 0 || ty >= out.height) continue;
        for (int x = 0; x < d.Width; ++x) {
          int tx = d.Left + x;
          if (tx < 0 || tx >= out.width) continue;
          std::uint8_t v = im.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
          if (v >= out.palette.size()) v = static_cast<std::uint8_t>(fill);
          out.index[static_cast<std::size_t>(ty) * out.width + tx] = v;
        }
      }
    }
  }
  // Frees the saved frames as well, so all that is needed has been copied into out by now.
  DGifCloseFile(g, &err);
  return ok;
}

// x0 = 2 and x1 = 5 keep three columns; an empty or outside range is refused before out is
// touched. in and out must be different objects, since out's size is set before in's rows are
// read.
bool crop_columns(const Indexed& in, int x0, int x1, Indexed& out) {
  if (x0 < 0 || x1 > in.width || x1 <= x0) return false;
  out.width = x1 - x0;
  out.height = in.height;
  out.palette = in.palette;
  out.transparent = in.transparent;
  out.index.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < in.height; ++y)
    std::memcpy(&out.index[static_cast<std::size_t>(y) * out.width], &in.index[static_cast<std::size_t>(y) * in.width + x0],
                out.width);
  return true;
}

namespace {

// One character resolved to a font and glyph number, with its advance already scaled to pixels.
struct Glyph {
  fz_font* font = nullptr;  // borrowed from MuPDF's font cache through the fallback lookup
  int gid = 0;
  int ucs = 0;
  float adv = 0;
};

bool lookup_glyph(fz_context* ctx, fz_font* base, int u, float size, Glyph& g) {
  fz_font* f = nullptr;
  int gid = 0;
  float adv = 0;
  bool ok = true;
  fz_var(f);
  fz_var(gid);
  fz_var(adv);
  fz_var(ok);
  fz_try(ctx) {
    gid = fz_encode_character_with_fallback(ctx, base, u, 0, FZ_LANG_zh_Hans, &f);
    adv = fz_advance_glyph(ctx, f, gid, 0) * size;
  }
  fz_catch(ctx) { ok = false; }
  g = Glyph{f, gid, u, adv};
  // g is filled in either way, but may be used only after true, since f can still be null.
  return ok && f;
}

bool draw_glyph(fz_context* ctx, fz_device* dev, const Glyph& g, fz_matrix trm, const float* color,
                fz_stroke_state* bold) {
  fz_text* text = nullptr;
  bool ok = true;
  fz_var(text);
  fz_var(ok);
  fz_try(ctx) {
    text = fz_new_text(ctx);
    fz_show_glyph(ctx, text, g.font, trm, g.gid, g.ucs, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
    fz_fill_text(ctx, dev, text, fz_identity, fz_device_rgb(ctx), color, 1, fz_default_color_params);
    // Bold is made by stroking the outline in the same colour over the fill, which thickens the
    // glyph without changing its advance. A null bold means fill alone.
    if (bold) fz_stroke_text(ctx, dev, text, bold, fz_identity, fz_device_rgb(ctx), color, 1, fz_default_color_params);
  }
  fz_always(ctx) { fz_drop_text(ctx, text); }
  fz_catch(ctx) { ok = false; }
  return ok;
}

bool draw_frame(fz_context* ctx, fz_device* dev, int W, int H, int thick, const float* color) {
  fz_path* path = nullptr;
  fz_stroke_state* st = nullptr;
  bool ok = true;
  fz_var(path);
  fz_var(st);
  fz_var(ok);
  fz_try(ctx) {
    path = fz_new_path(ctx);
    // A stroke spreads equally to both sides of its path, so the path is inset by half the
    // thickness: at 4 it runs 2 pixels in and the frame covers pixels 0 to 3.
    float h = thick / 2.0f;
    fz_rectto(ctx, path, h, h, W - h, H - h);
    st = fz_new_stroke_state(ctx);
    st->linewidth = static_cast<float>(thick);
    fz_stroke_path(ctx, dev, path, st, fz_identity, fz_device_rgb(ctx), color, 1, fz_default_color_params);
  }
  fz_always(ctx) {
    fz_drop_stroke_state(ctx, st);
    fz_drop_path(ctx, path);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// A transparent RGB pixmap with a draw device on it.
bool new_canvas(fz_context* ctx, int W, int H, fz_pixmap*& pix, fz_device*& dev) {
  fz_pixmap* p = nullptr;
  fz_device* d = nullptr;
  bool ok = true;
  fz_var(p);
  fz_var(d);
  fz_var(ok);
  fz_try(ctx) {
    p = fz_new_pixmap(ctx, fz_device_rgb(ctx), W, H, nullptr, 1);
    // Clears colour and alpha to zero, so whatever is not drawn on stays transparent.
    fz_clear_pixmap(ctx, p);
    d = fz_new_draw_device(ctx, fz_identity, p);
  }
  // Creating the device is the last step that can fail, so on failure there is just the pixmap to
  // drop, and the caller gets null for both.
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, p);
    p = nullptr;
    ok = false;
  }
  pix = p;
  dev = d;
  return ok;
}

fz_font* base_font(fz_context* ctx, const char* name) {
  fz_font* f = nullptr;
  fz_var(f);
  fz_try(ctx) { f = fz_new_base14_font(ctx, name); }
  fz_catch(ctx) { f = nullptr; }
  return f;
}

// Closing finishes the drawing and can raise an error, so it is caught here and kept apart from
// dropping the device.
bool close_device(fz_context* ctx, fz_device* dev) {
  bool ok = true;
  fz_var(ok);
  fz_try(ctx) { fz_close_device(ctx, dev); }
  fz_catch(ctx) { ok = false; }
  return ok;
}

fz_stroke_state* new_stroke(fz_context* ctx, float width) {
  fz_stroke_state* s = nullptr;
  fz_var(s);
  fz_try(ctx) {
    s = fz_new_stroke_state(ctx);
    s->linewidth = width;
  }
  fz_catch(ctx) { s = nullptr; }
  return s;
}

}  // namespace

bool render_text(const std::string& utf8, const TextStyle& style, Rgba& out) {
  std::vector<int> cps;
  // Line breaks and tabs are left out because the arrangement alone decides where lines start.
  // Text made of nothing else is refused below.
  for (int c : code_points(utf8))
    if (c != '\r' && c != '\n' && c != '\t') cps.push_back(c);
  if (cps.empty() || style.pixelSize <= 0) return false;
  Ctx c;
  if (!c.ctx) return false;
  fz_context* ctx = c.ctx;
  std::string fam = style.fontName;
  // Lower case makes the name search ignore case; the escaped bytes searched for below are the
  // UTF-8 form of 黑.
  for (auto& ch : fam) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  bool sans = fam.find("hei") != std::string::npos || fam.find("\xe9\xbb\x91") != std::string::npos ||
              fam.find("sans") != std::string::npos || fam.find("arial") != std::string::npos;
  const float size = style.pixelSize;
  fz_font* base = base_font(ctx, sans ? "Helvetica" : "Times-Roman");
  if (!base) return false;
  std::vector<Glyph> glyphs(cps.size());
  // From here on a failure clears ok and does not return, so the clean-up at the end runs on every
  // path.
  bool ok = true;
  for (std::size_t i = 0; i < cps.size() && ok; ++i) ok = lookup_glyph(ctx, base, cps[i], size, glyphs[i]);

  // Layout: groups of glyphs in rows or columns by arrangement.
  const int n = static_cast<int>(glyphs.size());
  // per is the number of glyphs in a row or column. Ten characters in arrangement 3 give per = 4
  // and lines = 3, holding 4, 4 and 2; in arrangement 5 the root of 10 rounds up to 4.
  int per = n;
  bool columns = false, rightToLeft = false;
  switch (style.arrangement) {
    case 2: columns = true; break;
    case 3: per = 4; break;
    case 4: per = 4; columns = true; rightToLeft = true; break;
    case 5: per = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))); break;
    default: break;
  }
  if (per < 1) per = 1;
  const int lines = (n + per - 1) / per;
  // The pitch between rows or columns, and in a column also the step from one glyph to the next.
  const float cell = size * 1.15f;
  const float ascent = size * 0.88f;
  const float margin = style.frame ? style.frameThick + size * 0.25f : 2.0f;
  std::vector<float> lineLen(lines, 0);
  for (int i = 0; i < n; ++i) {
    float step = columns ? cell : glyphs[i].adv;
    // Spacing is added before every glyph but the first of its line, so four glyphs get three
    // gaps.
    lineLen[i / per] += step + ((i % per) ? style.charSpace : 0);
  }
  float longest = *std::max_element(lineLen.begin(), lineLen.end());
  float across = lines * cell + (lines - 1) * style.lineSpace;
  // longest runs along the text and across over the lines, so columns swap their roles. Two rows
  // at size 32 without frame or line spacing need 73.6 + 4, a height of 78.
  int W = static_cast<int>(std::ceil((columns ? across : longest) + 2 * margin));
  int H = static_cast<int>(std::ceil((columns ? longest : across) + 2 * margin));
  // Bounds the canvas before it is allocated: at 8192 by 8192 the four-channel pixmap already
  // takes 256 MB.
  if (W > 8192 || H > 8192 || W <= 0 || H <= 0) ok = false;

  fz_pixmap* pix = nullptr;
  fz_device* dev = nullptr;
  if (ok) ok = new_canvas(ctx, W, H, pix, dev);
  float color[3] = {((style.rgb >> 16) & 255) / 255.0f, ((style.rgb >> 8) & 255) / 255.0f,
                    (style.rgb & 255) / 255.0f};
  fz_stroke_state* bold = (ok && style.bold) ? new_stroke(ctx, size * 0.045f) : nullptr;
  for (int l = 0; ok && l < lines; ++l) {
    float pos = 0;
    for (int i = l * per; ok && i < std::min(n, (l + 1) * per); ++i) {
      const Glyph& g = glyphs[i];
      float x, y;
      if (columns) {
        // Right to left, the first group takes the last column: of three, l = 0 goes to column 2.
        int col = rightToLeft ? lines - 1 - l : l;
        // The glyph is centred in its column by its advance, so narrow and wide characters share
        // one axis.
        x = margin + col * (cell + style.lineSpace) + (cell - g.adv) / 2;
        y = margin + pos + ascent + (cell - size) / 2;
        pos += cell + style.charSpace;
      } else {
        x = margin + pos;
        y = margin + l * (cell + style.lineSpace) + ascent + (cell - size) / 2;
        pos += g.adv + style.charSpace;
      }
      ok = draw_glyph(ctx, dev, g, fz_make_matrix(size, 0, 0, -size, x, y), color, bold);
    }
  }
  if (ok && style.frame) ok = draw_frame(ctx, dev, W, H, style.frameThick, color);
  // The device is closed before the pixels are read below, and dropped even if closing failed.
  if (dev) {
    if (!close_device(ctx, dev)) ok = false;
    fz_drop_device(ctx, dev);
  }
  if (ok) ok = pixmap_to_rgba(ctx, pix, out);
  // These may be null after an early failure, which the drop calls accept. They run before c goes
  // out of scope and takes the context with it.
  fz_drop_stroke_state(ctx, bold);
  fz_drop_pixmap(ctx, pix);
  fz_drop_font(ctx, base);
  return ok;
}

}  // namespace vemo::image
