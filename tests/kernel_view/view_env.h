// Shared set-up of the kernel view tests: a private folder with the test documents, user
// folders pointed inside it, app records opened through the exports, outside tools.
#pragma once

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Util/vemo_log.h"
#include "fixtures.h"
#include "kernel_codes.h"
#include "pdfapp.h"
#include "view_exports.h"

namespace vtest {

inline std::string make_temp_dir() {
  std::string base = std::string(VEMO_BINARY_DIR) + "/test-tmp";
  mkdir(base.c_str(), 0755);
  std::string tmpl = base + "/viewXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  return buf.data();
}

// The folder of this test program: documents in fx/, user folders in home/.
inline const std::string& dir() {
  static const std::string d = [] {
    std::string t = make_temp_dir();
    static const std::string cleanup = t;
    std::atexit([] { std::filesystem::remove_all(cleanup); });
    const std::string home = t + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("VEMO_REGISTRY", (home + "/registry").c_str(), 1);
    vemo_log_set_path(t + "/Kalvo.log");  // trace records go to the test's own log
    mkdir((t + "/fx").c_str(), 0755);
    return t;
  }();
  return d;
}

// A test document, made on first use in this process; "missing.pdf" is never made.
inline std::string fx(const std::string& name) {
  const std::string path = dir() + "/fx/" + name;
  if (name != "missing.pdf" && access(path.c_str(), F_OK) != 0) vfix::write_fixture(dir() + "/fx", name);
  return path;
}

inline std::u16string u16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else { c = b & 0x07; extra = 3; }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void copy_file(const std::string& from, const std::string& to) {
  std::ofstream out(to, std::ios::binary);
  out << read_file(from);
}

// Output of a shell command (stdout), and its exit status.
inline int run(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string fresh_name(const std::string& stem) {
  static int counter = 0;
  return dir() + "/" + stem + std::to_string(++counter);
}

// An app record for one test; closed with the record.
class App {
 public:
  App() {
    dir();  // folders and log first
    EXPECT_EQ(PDF_Client_InitFile(&h_), 0);
  }
  ~App() { PDF_Client_CloseFile(h_); }
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  void* h() const { return h_; }
  pdfapp_t* operator->() const { return static_cast<pdfapp_t*>(h_); }
  pdfapp_t* rec() const { return static_cast<pdfapp_t*>(h_); }
  // Opens a copy of a test document (the kernel works on the copy).
  int open(const std::string& name) {
    const std::string out = fresh_name("work") + ".pdf";
    return PDF_Client_OpenFile(h_, u16(fx(name)).c_str(), u16(out).c_str());
  }

 private:
  void* h_ = nullptr;
};

// A PNG read back into RGB samples through MuPDF's decoder.
struct Rgb {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // 3 bytes a pixel
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 3]; }
};

inline Rgb load_png(const std::string& path) {
  Rgb out;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_image* img = nullptr;
  fz_pixmap* pix = nullptr;
  fz_pixmap* rgb = nullptr;
  fz_var(img);
  fz_var(pix);
  fz_var(rgb);
  fz_try(ctx) {
    img = fz_new_image_from_file(ctx, path.c_str());
    pix = fz_get_pixmap_from_image(ctx, img, nullptr, nullptr, nullptr, nullptr);
    rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
    out.w = fz_pixmap_width(ctx, rgb);
    out.h = fz_pixmap_height(ctx, rgb);
    out.px.resize(static_cast<size_t>(out.w) * out.h * 3);
    for (int y = 0; y < out.h; ++y)
      std::copy_n(fz_pixmap_samples(ctx, rgb) + y * fz_pixmap_stride(ctx, rgb), out.w * 3, &out.px[y * out.w * 3]);
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, rgb);
    fz_drop_pixmap(ctx, pix);
    fz_drop_image(ctx, img);
  }
  fz_catch(ctx) { out = Rgb{}; }
  fz_drop_context(ctx);
  return out;
}

}  // namespace vtest
