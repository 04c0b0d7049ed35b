// Fixtures for the sealing tests: PDFs made with MuPDF, GIF seal pictures made with giflib,
// a throw-away RSA signer over OpenSSL, and runners for the outside checkers.
#pragma once

#include "sign_write.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

// A fresh private folder for one test (removed by the caller's TearDown).
std::string make_temp_dir();
void remove_tree(const std::string& dir);

std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// Runs a shell command; returns its exit status and fills out with stdout+stderr.
int run(const std::string& cmd, std::string* out = nullptr);

// A PDF of the given page rotations (one page each, 595 x 842) whose pages carry a black bar
// across the middle (y 401..441), a black square (290..310, 590..610) and the text
// "BLACK TEXT". mediabox_origin moves the media box; heights (per page) replace 842.
void make_pdf(fz_context* ctx, const std::string& path, const std::vector<int>& rotations,
              float mediabox_origin = 0, bool xref_stream = false, const std::vector<float>& heights = {});

// A GIF of w x h: palette 0 white (transparent through the graphic control extension when
// transparent is set), 1 red, 2 dark red; a red disc on the transparent ground.
std::vector<unsigned char> make_gif(int w, int h, bool transparent = true, int colours = 4);

// The ByteRange numbers of the last signature dictionary of a file.
std::vector<int64_t> last_byte_range(const std::vector<unsigned char>& file);
// Signature bytes of that Contents (hex decoded, trailing zero padding kept away by DER length).
std::vector<unsigned char> contents_der(const std::vector<unsigned char>& file, const std::vector<int64_t>& br);

// An RSA key with a self-signed certificate that signs detached CMS (SHA-256), written as
// cert.pem in dir; fail_code != 0 makes every signing answer that code.
struct OpenSslSigner : vemo_signer {
  explicit OpenSslSigner(const std::string& dir);
  ~OpenSslSigner() override;
  int sign_data(const unsigned char* data, int64_t len, const std::string& br, std::vector<unsigned char>& sig) override;
  int sign_file(const std::string& path, const std::string& br, std::vector<unsigned char>& sig) override;
  int hash_data(const unsigned char*, int64_t) override { return fail_code; }
  int hash_file(const std::string&) override { return fail_code; }
  std::string cert_pem;
  int fail_code = 0;
  int calls = 0;
  int file_calls = 0;
  void* key = nullptr;
  void* cert = nullptr;
};

// Pixel (r, g, b) at PDF user-space point (x, y) of page index of the file rendered at 72 dpi
// by mutool draw, moved by (dx, dy) pixels on the rendered page (y down).
struct Rgb {
  int r, g, b;
};
Rgb pixel_at(fz_context* ctx, const std::string& pdf, int page, float x, float y, const std::string& work_dir,
             float dx = 0, float dy = 0);

}  // namespace fx
