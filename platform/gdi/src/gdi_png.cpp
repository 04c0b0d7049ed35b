// PNG output of a surface through MuPDF's PNG writer.
#include <mupdf/fitz.h>

#include <cstdint>
#include <string>

namespace vg {

bool WriteSurfacePng(const uint8_t* px, int w, int h, int bpp, int stride, const std::string& path) {
  if (!px || w <= 0 || h <= 0 || path.empty()) return false;
  fz_context* ctx = fz_new_context(nullptr, nullptr, 0);
  if (!ctx) return false;
  bool ok = true;
  fz_pixmap* pix = nullptr;
  fz_var(pix);
  fz_try(ctx) {
    pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
    unsigned char* out = fz_pixmap_samples(ctx, pix);
    const int ostride = static_cast<int>(fz_pixmap_stride(ctx, pix));
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = px + static_cast<size_t>(y) * stride;
      unsigned char* o = out + static_cast<size_t>(y) * ostride;
      for (int x = 0; x < w; ++x) {
        if (bpp == 32) {
          o[3 * x] = in[4 * x + 2];
          o[3 * x + 1] = in[4 * x + 1];
          o[3 * x + 2] = in[4 * x];
        } else {
          const unsigned char v = in[x] ? 255 : 0;
          o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = v;
        }
      }
    }
    fz_save_pixmap_as_png(ctx, pix, path.c_str());
  }
  fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
  fz_catch(ctx) { ok = false; }
  fz_drop_context(ctx);
  return ok;
}

}  // namespace vg
