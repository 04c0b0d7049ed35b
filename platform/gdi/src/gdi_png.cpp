// PNG output of a surface through MuPDF's PNG writer.
#include <mupdf/fitz.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vg {

bool WriteSurfacePng(const uint8_t* px, int w, int h, int bpp, int stride, const std::string& path) {
  if (!px || w <= 0 || h <= 0 || path.empty()) return false;
  fz_context* ctx = fz_new_context(nullptr, nullptr, 0);
  if (!ctx) return false;
  bool ok = true;
  fz_output* out = nullptr;
  fz_band_writer* writer = nullptr;
  fz_var(out);
  fz_var(writer);
  // The surface goes to the encoder a band of rows at a time, each converted to RGB on the
  // way: no second image of the whole surface is made.
  const int band = 64;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * 3 * band);
  fz_try(ctx) {
    out = fz_new_output_with_path(ctx, path.c_str(), 0);
    writer = fz_new_png_band_writer(ctx, out);
    fz_write_header(ctx, writer, w, h, 3, 0, 96, 96, 0, fz_device_rgb(ctx), nullptr);
    for (int y0 = 0; y0 < h; y0 += band) {
      const int rows = std::min(band, h - y0);
      for (int r = 0; r < rows; ++r) {
        const uint8_t* in = px + static_cast<size_t>(y0 + r) * stride;
        unsigned char* o = rgb.data() + static_cast<size_t>(r) * w * 3;
        if (bpp == 32) {
          for (int x = 0; x < w; ++x, in += 4, o += 3) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
          }
        } else {
          for (int x = 0; x < w; ++x, o += 3) o[0] = o[1] = o[2] = in[x] ? 255 : 0;
        }
      }
      fz_write_band(ctx, writer, w * 3, rows, rgb.data());
    }
    fz_close_band_writer(ctx, writer);
    fz_close_output(ctx, out);
  }
  fz_always(ctx) {
    fz_drop_band_writer(ctx, writer);
    fz_drop_output(ctx, out);
  }
  fz_catch(ctx) { ok = false; }
  fz_drop_context(ctx);
  return ok;
}

}  // namespace vg
