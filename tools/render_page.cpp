// Opens a PDF through the kernel's exports and writes one page as PNG, as the viewer control
// would show it: render_page <in.pdf> <out.png> [page] [dpi]. The image is written beside OUT
// and renamed over it when whole; every failure is one line on stderr and a non-zero exit.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Util/output_mode.h"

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
    out = fz_new_output_with_path(ctx, path, 1);  // the part file, made empty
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
  fz_catch(ctx) {
    const int err = errno;  // the failed write's cause, as the library met it
    ok = false;
    errno = err;
  }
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

// A whole number in [lo, hi] written in decimal digits alone; false for anything else.
bool whole_number(const char* text, long lo, long hi, int* out) {
  if (!text || !*text) return false;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// The words of a failed file operation, errno's own.
std::string cause(int err) {
  if (err == EFBIG) return "it would be larger than the file-size limit (ulimit -f)";
  return err != 0 ? std::strerror(err) : "unknown cause";
}

// The output written whole beside the file it replaces and renamed over it once complete:
// nothing stands at OUT half written, and nothing at OUT is removed before the new image is
// whole.
class PartFile {
 public:
  // target: the file the output replaces (OUT, or where OUT's links lead).
  bool create(const std::string& target) {
    target_ = target;
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string name = (slash == std::string::npos ? target : target.substr(slash + 1));
    std::string templ = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
      error_ = errno;
      return false;
    }
    ::close(fd);
    path_ = templ;
    return true;
  }
  const std::string& path() const { return path_; }
  int error() const { return error_; }
  // The rename was refused: OUT had become something other than a regular file.
  bool refused() const { return refused_; }
  void set_error(int err) { error_ = err; }
  // The mode of any new file (or the mode of the file it replaces), synced, renamed over OUT.
  bool commit() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = fd >= 0 && ::fchmod(fd, vemo_output_mode(target_)) == 0 && ::fsync(fd) == 0;
    if (!ok) error_ = errno;
    if (fd >= 0) ::close(fd);
    // What stands at OUT may have been swapped for a device, a FIFO or a folder while the page
    // was drawn.
    if (ok && !vemo_output_still_replaceable(target_)) {
      error_ = errno;
      refused_ = true;
      ok = false;
    }
    if (ok && ::rename(path_.c_str(), target_.c_str()) != 0) {
      error_ = errno;
      ok = false;
    }
    if (ok) {
      path_.clear();
      vemo_sync_parent_folder(target_);
    }
    return ok;
  }
  ~PartFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  std::string target_, path_;
  int error_ = 0;
  bool refused_ = false;
};

constexpr int kMinDpi = 18, kMaxDpi = 1152;  // the viewer's range of resolutions

}  // namespace

constexpr const char* kUsage =
    "usage: render_page IN.pdf OUT.png [PAGE] [DPI]\n"
    "Draws page PAGE (default 1) of IN.pdf as the viewer control shows it, at DPI (default 96,\n"
    "from 18 to 1152), into OUT.png. OUT.png is written beside itself and renamed into place\n"
    "when whole; through a symbolic link the file it leads to is replaced. A folder, a file\n"
    "that is not a regular file (a device node, a FIFO, a socket), a loop of links, or IN.pdf\n"
    "itself is never replaced.\n"
    "  --help, --version\n"
    "Exit status: 0 done; 1 IN.pdf cannot be read or opened, has no page PAGE, or OUT.png\n"
    "cannot be written (each told in one line on stderr); 2 bad usage (an unknown option, a\n"
    "PAGE or DPI that is not a whole number in range).\n";

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, told in words, instead
  // of ending the program with no word at all.
  std::signal(SIGXFSZ, SIG_IGN);
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "render_page", kUsage, &help_exit)) return help_exit;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--", 2) == 0) {
      std::fprintf(stderr, "render_page: unknown option %s\n", argv[i]);
      return 2;
    }
    args.push_back(argv[i]);
  }
  if (args.size() < 2 || args.size() > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* const in_path = args[0];
  const char* const out_path = args[1];
  int page = 1, dpi = 96;
  if (args.size() > 2 && !whole_number(args[2], 1, INT_MAX, &page)) {
    std::fprintf(stderr, "render_page: PAGE must be a whole number from 1, not \"%s\"\n", args[2]);
    return 2;
  }
  if (args.size() > 3 && !whole_number(args[3], kMinDpi, kMaxDpi, &dpi)) {
    std::fprintf(stderr, "render_page: DPI must be a whole number from %d to %d, not \"%s\"\n", kMinDpi, kMaxDpi,
                 args[3]);
    return 2;
  }

  // What OUT names is looked at before any drawing: only a regular file (or nothing) is
  // replaced, and never the input.
  const vemo_output_place place = vemo_output_place_of(out_path);
  const std::string& target = place.file;
  struct stat in_st {}, out_st {};
  if (::stat(in_path, &in_st) != 0) {
    std::fprintf(stderr, "render_page: cannot read %s: %s\n", in_path, cause(errno).c_str());
    return 1;
  }
  if (S_ISDIR(in_st.st_mode)) {
    std::fprintf(stderr, "render_page: cannot read %s: it is a folder\n", in_path);
    return 1;
  }
  if (place.error == EISDIR) {
    std::fprintf(stderr, "render_page: %s is a folder: give a file name for the image\n", out_path);
    return 1;
  }
  if (place.error == EINVAL || place.error == ELOOP) {
    std::fprintf(stderr, "render_page: %s\n", vemo_output_refusal(out_path, place.error).c_str());
    return 1;
  }
  if (::stat(target.c_str(), &out_st) == 0) {
    if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
      std::fprintf(stderr, "render_page: %s is the input itself: give another file for the image\n", out_path);
      return 1;
    }
  }

  void* app = nullptr;
  {
    // The document is read from memory (the kernel keeps its own copy): the input file is
    // never written, and is let go once open.
    errno = 0;
    MappedFile in(in_path);
    if (!in.data()) {
      const int err = errno;
      if (in_st.st_size == 0 || !S_ISREG(in_st.st_mode))
        std::fprintf(stderr, "render_page: %s is not a PDF (%s)\n", in_path,
                     in_st.st_size == 0 ? "it is empty" : "not a regular file");
      else
        std::fprintf(stderr, "render_page: cannot read %s: %s\n", in_path, cause(err).c_str());
      return 1;
    }
    if (WIN_Open(&app) != 0) {
      std::fprintf(stderr, "render_page: the signing kernel cannot start\n");
      return 1;
    }
    const int code = WIN_OpenStream(app, in.data(), static_cast<int>(in.size()));
    if (code != 0) {
      if (code == -2046)
        std::fprintf(stderr, "render_page: %s needs a password (%d)\n", in_path, code);
      else
        std::fprintf(stderr, "render_page: %s is not a PDF, or is damaged beyond repair (%d)\n", in_path, code);
      WIN_Close(app);
      return 1;
    }
  }
  const int pages = WIN_GetPageCount(app);
  if (page > pages) {
    std::fprintf(stderr, "render_page: %s has %d page%s: there is no page %d\n", in_path, pages, pages == 1 ? "" : "s",
                 page);
    WIN_Close(app);
    return 1;
  }
  WIN_SetWinSize(app, 1, 1);
  WIN_GoPosition(app, page, 0, 1.0f, 0);
  WIN_SetResolution(app, dpi);
  WIN_ShowPage(app);
  int w = 0, h = 0;
  WIN_GetImageWH(app, &w, &h);
  WIN_SetWinSize(app, w, h);
  WIN_ShowPage(app);
  if (w <= 0 || h <= 0 || WIN_GetPageNum(app) != page) {
    std::fprintf(stderr, "render_page: page %d of %s cannot be drawn\n", page, in_path);
    WIN_Close(app);
    return 1;
  }
  PartFile part;
  bool ok = part.create(target);
  if (ok) {
    bool written = false;
    errno = 0;
    if (!write_image_png(static_cast<pdfapp_t*>(app), part.path().c_str(), &written))
      written = blit_and_save(app, w, h, part.path().c_str());
    if (!written) part.set_error(errno);
    ok = written && part.commit();
  }
  WIN_Close(app);
  if (!ok && part.refused()) {
    std::fprintf(stderr, "render_page: %s\n", vemo_output_refusal(out_path, part.error()).c_str());
    return 1;
  }
  if (!ok) {
    std::fprintf(stderr, "render_page: cannot write %s: %s\n", out_path, cause(part.error()).c_str());
    return 1;
  }
  std::printf("render_page: page %d of %d, %dx%d pixels at %d dpi -> %s\n", page, pages, w, h, dpi, out_path);
  return 0;
}
