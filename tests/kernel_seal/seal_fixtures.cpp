/*
 * Builds the inputs for PDF sealing tests and inspects the results. make_pdf and make_gif produce
 * documents and pictures with known shapes and colours, and OpenSslSigner signs bytes with a key
 * it generates itself. To check a sealed file, last_byte_range finds the signed ranges, and
 * contents_der uses them to cut out the signature. pixel_at renders a page through run and reads
 * back one colour, so a test can see what was drawn where.
 */
#include "seal_fixtures.h"

#include <gif_lib.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fx {

std::string make_temp_dir() {
  // mkdtemp replaces the X characters inside this string, so the buffer must be writable and
  // afterwards holds the real directory name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vemo-seal-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void remove_tree(const std::string& dir) {
  // With an error_code, remove_all reports failure there instead of throwing, so cleanup cannot
  // end a test.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The shell parses cmd, so callers must quote paths. Returns the exit status, or -1 if the command
// could not start or did not exit normally; out may be null.
int run(const std::string& cmd, std::string* out) {
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::string text;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void make_pdf(fz_context* ctx, const std::string& path, const std::vector<int>& rotations, float o,
              bool xref_stream, const std::vector<float>& heights) {
  // fz_try is built on setjmp, so a local changed inside it must be volatile to keep its value
  // when an error jumps out.
  pdf_document* volatile doc = nullptr;
  fz_try(ctx) {
    doc = pdf_create_document(ctx);
    for (size_t k = 0; k < rotations.size(); ++k) {
      const int rot = rotations[k];
      // Pages beyond the end of heights get 842: rotations {0, 90} with heights {500} give pages
      // 500 and 842 high.
      const float height = k < heights.size() ? heights[k] : 842;
      pdf_obj* res = pdf_new_dict(ctx, doc, 1);
      fz_font* helv = fz_new_base14_font(ctx, "Helvetica");
      pdf_obj* font = pdf_add_simple_font(ctx, doc, helv, PDF_SIMPLE_ENCODING_LATIN);
      fz_drop_font(ctx, helv);
      pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 1);
      pdf_dict_puts(ctx, fonts, "F1", font);
      pdf_drop_obj(ctx, font);
      // The drawing coordinates shift by o together with the page box, so the picture sits at the
      // same place on the page. With o = 100 the box starts at 100 and the bar covers y 501 to
      // 541, which is still 401 to 441 above the bottom edge.
      fz_buffer* content = fz_new_buffer(ctx, 256);
      // A black bar across the middle of the page, and text above it.
      fz_append_printf(ctx, content, "0 g %g %g 595 40 re f\n", o, o + 401);
      fz_append_printf(ctx, content, "%g %g 20 20 re f\n", o + 290, o + 590);
      fz_append_printf(ctx, content, "BT /F1 24 Tf %g %g Td (BLACK TEXT) Tj ET\n", o + 60, o + 500);
      pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(o, o, o + 595, o + height), rot, res, content);
      // pdf_add_page only creates the page object; inserting at -1 appends it to the page tree,
      // keeping the order of rotations.
      pdf_insert_page(ctx, doc, -1, page);
      pdf_drop_obj(ctx, page);
      pdf_drop_obj(ctx, res);
      fz_drop_buffer(ctx, content);
    }
    pdf_write_options opts = pdf_default_write_options;
    if (xref_stream) {
      // An object-stream save writes a cross-reference stream.
      pdf_parse_write_options(ctx, &opts, "compress");
    }
    pdf_save_document(ctx, doc, path.c_str(), &opts);
  }
  fz_always(ctx) pdf_drop_document(ctx, doc);
  fz_catch(ctx) throw std::runtime_error(fz_caught_message(ctx));
}

namespace {
// giflib calls this for each chunk of output. UserData is the vector handed to EGifOpen, and
// returning n reports a complete write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace

std::vector<unsigned char> make_gif(int w, int h, bool transparent, int colours) {
  std::vector<unsigned char> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  GifColorType cols[256] = {};
  cols[0] = {255, 255, 255};
  cols[1] = {255, 0, 0};
  cols[2] = {128, 0, 0};
  cols[3] = {0, 0, 255};
  // The count must be a power of two no larger than 256, the size of cols.
  ColorMapObject* map = GifMakeMapObject(colours, cols);
  // Selects GIF89a, which the transparency extension needs. It must come before the screen
  // descriptor, which writes the version header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  if (transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    // Index 0 is the background around the ellipse. The extension applies to the image that
    // follows, so it is written before the image descriptor.
    gcb.TransparentColor = 0;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  }
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  const double rx = w / 2.0, ry = h / 2.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
      double d = dx * dx + dy * dy;
      // d is the squared distance from the centre, scaled so the ellipse edge is 1; 0.81 puts the
      // dark rim outside 0.9 of the radius. For 100 by 100 at y = 50, x = 94 gives about 0.79 and
      // index 1, while x = 95 gives about 0.83 and index 2.
      line[static_cast<size_t>(x)] = d < 0.81 ? 1 : (d < 1.0 ? 2 : 0);
      // A blue mark near the top-left corner shows which way up the picture is.
      if (colours >= 4 && x >= w / 10 && x < w / 4 && y >= h / 5 && y < h * 2 / 5) line[static_cast<size_t>(x)] = 3;
    }
    EGifPutLine(gif, line.data(), w);
  }
  // Closing writes the trailer through gif_write, so out is complete only after this call.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

std::vector<int64_t> last_byte_range(const std::vector<unsigned char>& file) {
  std::string s(file.begin(), file.end());
  // Searches from the end because incremental updates append to the file, making the last match
  // the newest. The bracket must follow the name directly; no match gives an empty result.
  auto at = s.rfind("/ByteRange[");
  std::vector<int64_t> v;
  if (at == std::string::npos) return v;
  const char* p = s.c_str() + at + 11;
  while (*p && *p != ']') {
    char* end;
    long long n = std::strtoll(p, &end, 10);
    if (end == p) break;
    v.push_back(n);
    p = end;
    while (*p == ' ') ++p;
  }
  return v;
}

std::vector<unsigned char> contents_der(const std::vector<unsigned char>& file, const std::vector<int64_t>& br) {
  std::vector<unsigned char> der;
  if (br.size() < 4) return der;
  // The gap between the two ranges holds the hex string with its angle brackets. For {0, 1000,
  // 9000, 500} the brackets are at 1000 and 8999, so the digits run from 1001 to 8998.
  int64_t start = br[1] + 1, end = br[2] - 1;
  // Expects lowercase hex digits.
  auto nib = [](unsigned char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (int64_t i = start; i + 1 < end; i += 2) der.push_back(static_cast<unsigned char>(nib(file[i]) << 4 | nib(file[i + 1])));
  // DER: the outer SEQUENCE gives the length; drop the zero padding after it.
  if (der.size() > 4 && der[0] == 0x30 && der[1] == 0x82) der.resize(4 + (der[2] << 8 | der[3]));
  else if (der.size() > 5 && der[0] == 0x30 && der[1] == 0x83) der.resize(5 + (der[2] << 16 | der[3] << 8 | der[4]));
  return der;
}

OpenSslSigner::OpenSslSigner(const std::string& dir) {
  EVP_PKEY* k = EVP_RSA_gen(2048);
  X509* x = X509_new();
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_set_pubkey(x, k);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Seal Test"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  // Signing comes after every field is set, because the signature covers them all. Subject and
  // issuer are the same, so the certificate is self-signed.
  X509_sign(x, k, EVP_sha256());
  // The object now owns both handles, and the destructor frees them.
  key = k;
  cert = x;
  cert_pem = dir + "/cert.pem";
  FILE* f = fopen(cert_pem.c_str(), "w");
  PEM_write_X509(f, x);
  fclose(f);
}

OpenSslSigner::~OpenSslSigner() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
  X509_free(static_cast<X509*>(cert));
}

int OpenSslSigner::sign_data(const unsigned char* data, int64_t len, const std::string&, std::vector<unsigned char>& sig) {
  ++calls;
  // A nonzero fail_code simulates a signing failure: the call is still counted and sig stays
  // untouched.
  if (fail_code) return fail_code;
  BIO* in = BIO_new_mem_buf(data, static_cast<int>(len));
  // Detached leaves the data out of the signature, and binary prevents line-ending conversion,
  // which would change the digest.
  CMS_ContentInfo* cms = CMS_sign(static_cast<X509*>(cert), static_cast<EVP_PKEY*>(key), nullptr, in,
                                  CMS_DETACHED | CMS_BINARY);
  BIO_free(in);
  if (!cms) return -1;
  unsigned char* der = nullptr;
  int n = i2d_CMS_ContentInfo(cms, &der);
  CMS_ContentInfo_free(cms);
  if (n <= 0) return -1;
  sig.assign(der, der + n);
  OPENSSL_free(der);
  return 0;
}

// Goes through sign_data, so it raises both counters and obeys fail_code as well.
int OpenSslSigner::sign_file(const std::string& path, const std::string& br, std::vector<unsigned char>& sig) {
  ++file_calls;
  auto bytes = read_file(path);
  return sign_data(bytes.data(), static_cast<int64_t>(bytes.size()), br, sig);
}

Rgb pixel_at(fz_context* ctx, const std::string& pdf, int page, float x, float y, const std::string& work_dir,
             float dx, float dy) {
  std::string png = work_dir + "/page.pnm";
  std::string out;
  // At 72 dpi one PDF point is one pixel, so transformed page coordinates can index the image
  // directly. mutool counts pages from 1, while page counts from 0.
  int rc = run("mutool draw -q -r 72 -c rgb -F pnm -o '" + png + "' '" + pdf + "' " + std::to_string(page + 1), &out);
  if (rc != 0) throw std::runtime_error("mutool draw failed: " + out);
  // Static storage keeps the value defined after a jump out of fz_try, but the variable is shared
  // between calls.
  static fz_point p;
  p = fz_point{x, y};
  pdf_document* volatile doc = nullptr;
  fz_try(ctx) {
    doc = pdf_open_document(ctx, pdf.c_str());
    pdf_obj* pobj = pdf_lookup_page_obj(ctx, doc, page);
    fz_rect mb;
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, pobj, &mb, &ctm);
    // Maps PDF coordinates to image space with the origin at the top left, including page rotation
    // and box offset. On an unrotated page with box 100 to 942 in height, (160, 900) becomes (60,
    // 42).
    p = fz_transform_point(p, ctm);
  }
  fz_always(ctx) pdf_drop_document(ctx, doc);
  fz_catch(ctx) throw std::runtime_error(fz_caught_message(ctx));
  auto img = read_file(png);
  // P6 header: "P6\n<w> <h>\n255\n"
  int w = 0, h = 0, maxv = 0, hdr = 0;
  if (std::sscanf(reinterpret_cast<const char*>(img.data()), "P6 %d %d %d%n", &w, &h, &maxv, &hdr) != 3)
    throw std::runtime_error("not a P6 image");
  // Exactly one whitespace byte separates the header from the pixel data.
  size_t off = static_cast<size_t>(hdr) + 1;
  // dx and dy are added after the transform, so they are image pixels, with positive dy pointing
  // down.
  int px = static_cast<int>(p.x + dx), py = static_cast<int>(p.y + dy);
  if (px < 0 || py < 0 || px >= w || py >= h) throw std::runtime_error("point outside the page image");
  const unsigned char* q = img.data() + off + (static_cast<size_t>(py) * w + px) * 3;
  return {q[0], q[1], q[2]};
}

}  // namespace fx
