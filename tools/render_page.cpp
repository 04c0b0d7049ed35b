// Opens a PDF through the kernel's exports and writes one page as PNG, as the viewer control
// would show it: render_page <in.pdf> <out.png> [page] [dpi]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "view_exports.h"
#include "vemo_version.h"

namespace {

// The input file mapped read-only for as long as the object lives.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x7fffffff) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// The page image (blue, green, red, alpha) straight to the PNG: rows converted to RGB a band
// at a time, the alpha left out as the blit onto the device leaves it out, with the encoder
// settings of the device context's PNG dump, so the file is the one a blit and a dump would
// give. False for an image of another layout.
bool write_image_png(pdfapp_t* app, const char* path, bool* written) {
  fz_context* ctx = app->ctx;
  fz_pixmap* image = app->image;
  *written = false;
  if (!image || fz_pixmap_components(ctx, image) != 4 || fz_pixmap_colorspace(ctx, image) != fz_device_bgr(ctx))
    return false;
  const int w = fz_pixmap_width(ctx, image), h = fz_pixmap_height(ctx, image);
  if (w <= 0 || h <= 0) return false;
  const unsigned char* samples = fz_pixmap_samples(ctx, image);
  const size_t stride = static_cast<size_t>(fz_pixmap_stride(ctx, image));
  const int band = 64;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * 3 * band);
  fz_output* out = nullptr;
  fz_band_writer* writer = nullptr;
  bool ok = true;
  fz_var(out);
  fz_var(writer);
  fz_try(ctx) {
    out = fz_new_output_with_path(ctx, path, 0);
    writer = fz_new_png_band_writer(ctx, out);
    fz_write_header(ctx, writer, w, h, 3, 0, 96, 96, 0, fz_device_rgb(ctx), nullptr);
    for (int y0 = 0; y0 < h; y0 += band) {
      const int rows = std::min(band, h - y0);
      for (int r = 0; r < rows; ++r) {
        const unsigned char* in = samples + static_cast<size_t>(y0 + r) * stride;
        unsigned char* o = rgb.data() + static_cast<size_t>(r) * w * 3;
        for (int x = 0; x < w; ++x, in += 4, o += 3) {
          o[0] = in[2];
          o[1] = in[1];
          o[2] = in[0];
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
  *written = ok;
  return true;
}

// Any other image goes the viewer's road: blitted onto a surface of its size, which is dumped.
bool blit_and_save(void* app, int w, int h, const char* path) {
  // The blit covers every pixel of a surface of the image's size, so the surface memory needs
  // no filling first.
  std::unique_ptr<uint8_t[]> pixels(w > 0 && h > 0 ? new uint8_t[static_cast<size_t>(w) * h * 4] : nullptr);
  vg::HDC dc = pixels ? vg::CreateDCOverMemory(pixels.get(), w, h, w * 4) : nullptr;
  WIN_Blit(app, dc, 0, nullptr, nullptr, nullptr);
  const bool ok = dc && vg::SavePng(dc, path);
  vg::DeleteDC(dc);
  return ok;
}

}  // namespace

constexpr const char* kUsage =
    "usage: render_page IN.pdf OUT.png [PAGE] [DPI]\n"
    "Draws page PAGE (default 1) of IN.pdf as the viewer control shows it, at DPI (default 96),\n"
    "into OUT.png.\n"
    "  --help, --version\n"
    "Exit status: 0 done, 1 IN.pdf cannot be read or opened or OUT.png cannot be written,\n"
    "2 bad usage.\n";

int main(int argc, char** argv) {
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "render_page", kUsage, &help_exit)) return help_exit;
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int page = argc > 3 ? std::atoi(argv[3]) : 1;
  const int dpi = argc > 4 ? std::atoi(argv[4]) : 96;
  void* app = nullptr;
  {
    // The document is read from memory (the kernel keeps its own copy): the input file is
    // never written, and is let go once open.
    MappedFile in(argv[1]);
    if (!in.data()) {
      std::fprintf(stderr, "render_page: cannot read %s\n", argv[1]);
      return 1;
    }
    if (WIN_Open(&app) != 0) return 1;  // starts the log too
    const int code = WIN_OpenStream(app, in.data(), static_cast<int>(in.size()));
    if (code != 0) {
      std::fprintf(stderr, "render_page: open failed (%d)\n", code);
      WIN_Close(app);
      return 1;
    }
  }
  WIN_SetWinSize(app, 1, 1);
  WIN_GoPosition(app, page, 0, 1.0f, 0);
  WIN_SetResolution(app, dpi);
  WIN_ShowPage(app);
  int w = 0, h = 0;
  WIN_GetImageWH(app, &w, &h);
  WIN_SetWinSize(app, w, h);
  WIN_ShowPage(app);
  bool ok = false;
  if (!write_image_png(static_cast<pdfapp_t*>(app), argv[2], &ok)) ok = blit_and_save(app, w, h, argv[2]);
  std::printf("render_page: page %d of %d, %dx%d pixels at %d dpi -> %s\n", WIN_GetPageNum(app),
              WIN_GetPageCount(app), w, h, dpi, argv[2]);
  WIN_Close(app);
  return ok ? 0 : 1;
}
