/*
 * Builds the inputs of the batch sealing tests and reads finished PDFs back in a form the tests
 * can compare. The writers place text, fields and colour bands at fixed positions through MuPDF
 * and giflib; the readers run mutool or pdftotext, or open the file with MuPDF. Input positions
 * are PDF points from the bottom left of the unrotated page, while render and centre_shown count
 * from the top left of the page as displayed. Page numbers start at 0 in render and annots_of but
 * at 1 in pdftotext_words. The soft device is built once per process and shared by its tests.
 */
#include "batch_fixtures.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>

namespace bx {

// device_dir creates the device with this PIN and SealEnv::SetUp logs in with it, so both must use
// the same constant. It is placed unquoted on a shell command line, so it must stay free of spaces
// and shell characters.
const char* const kPin = "pin-4711";

// Each entry gives width, height, rotation, Latin words and CJK positions. SEALHERE occurs four
// times on three pages (indexes 1, 4 and 7), twice on index 1, so a keyword search must cope with
// several hits on one page and with pages that have none.
std::vector<PageSpec> ten_pages() {
  std::vector<PageSpec> p(10);
  p[0] = {595, 842, 0, {{{72, 780}, "Page one"}}, {}};
  p[1] = {842, 595, 0, {{{100, 400}, "SEALHERE"}, {{500, 200}, "SEALHERE"}}, {}};
  // The position is in unrotated coordinates: this 612 by 792 page is displayed as 792 by 612.
  p[2] = {612, 792, 90, {}, {{100, 600}}};
  p[3] = {595, 842, 180, {{{72, 500}, "Page four"}}, {}};
  p[4] = {400, 600, 270, {{{80, 300}, "SEALHERE"}}, {}};
  p[5] = {595, 842, 0, {}, {}};
  p[6] = {842, 595, 90, {}, {}};
  p[7] = {612, 792, 0, {{{300, 100}, "SEALHERE"}}, {}};
  p[8] = {500, 500, 180, {}, {{150, 250}}};
  p[9] = {595, 842, 0, {}, {}};
  return p;
}

namespace {

// The codes 01 to 04 must agree with FirstChar, Widths and Differences in cjk_font and with the
// <01020304> string that make_pdf shows. Without this map a text extractor would have only the
// glyph names g1 to g4 to go by.
const char* kToUnicode =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "4 beginbfchar <01> <5408> <02> <540C> <03> <4E13> <04> <7528> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// Returns a reference the caller owns and must drop or hand over with a _drop call. The final 0
// tells MuPDF that the data is not already compressed.
pdf_obj* add_stream(fz_context* ctx, pdf_document* doc, const std::string& text, pdf_obj* dict = nullptr) {
  fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()),
                                                  text.size());
  pdf_obj* s = pdf_add_stream(ctx, doc, buf, dict, 0);
  fz_drop_buffer(ctx, buf);
  return s;
}

// Type 3 font whose four glyphs are squares, mapped by ToUnicode to 合同专用.
pdf_obj* cjk_font(fz_context* ctx, pdf_document* doc) {
  pdf_obj* font = pdf_new_dict(ctx, doc, 10);
  pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
  pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type3));
  pdf_dict_put_rect(ctx, font, PDF_NAME(FontBBox), fz_make_rect(0, 0, 1000, 1000));
  pdf_obj* fm = pdf_dict_put_array(ctx, font, PDF_NAME(FontMatrix), 6);
  // Scales glyph space by 1/1000, so at the 16 point size used by make_pdf each glyph advances 16
  // points and the four together take 64.
  for (float v : {0.001f, 0.f, 0.f, 0.001f, 0.f, 0.f}) pdf_array_push_real(ctx, fm, v);
  pdf_obj* procs = pdf_dict_put_dict(ctx, font, PDF_NAME(CharProcs), 4);
  pdf_obj* enc = pdf_dict_put_dict(ctx, font, PDF_NAME(Encoding), 2);
  pdf_obj* diff = pdf_dict_put_array(ctx, enc, PDF_NAME(Differences), 5);
  // Differences starts with the code of the first name that follows, giving 1 /g1 /g2 /g3 /g4.
  pdf_array_push_int(ctx, diff, 1);
  pdf_obj* widths = pdf_dict_put_array(ctx, font, PDF_NAME(Widths), 4);
  for (int i = 1; i <= 4; ++i) {
    std::string g = "g" + std::to_string(i);
    // The d1 operator gives the advance and bounding box; the filled square then runs from 100 to
    // 900 in both directions, which leaves a gap between neighbouring glyphs.
    pdf_obj* s = add_stream(ctx, doc, "1000 0 0 0 1000 1000 d1 100 100 800 800 re f\n");
    pdf_dict_puts_drop(ctx, procs, g.c_str(), s);
    pdf_array_push_drop(ctx, diff, pdf_new_name(ctx, g.c_str()));
    pdf_array_push_int(ctx, widths, 1000);
  }
  pdf_dict_put_int(ctx, font, PDF_NAME(FirstChar), 1);
  pdf_dict_put_int(ctx, font, PDF_NAME(LastChar), 4);
  pdf_dict_put_drop(ctx, font, PDF_NAME(ToUnicode), add_stream(ctx, doc, kToUnicode));
  pdf_obj* ref = pdf_add_object(ctx, doc, font);
  pdf_drop_obj(ctx, font);
  return ref;
}

pdf_obj* helvetica(fz_context* ctx, pdf_document* doc) {
  pdf_obj* font = pdf_new_dict(ctx, doc, 4);
  pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
  pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
  pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
  pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
  pdf_obj* ref = pdf_add_object(ctx, doc, font);
  pdf_drop_obj(ctx, font);
  return ref;
}

void save(fz_context* ctx, pdf_document* doc, const std::string& path) {
  pdf_write_options opts = pdf_default_write_options;
  pdf_save_document(ctx, doc, path.c_str(), &opts);
}

}  // namespace

// Writes one page per entry, with both fonts in the resources of each page whether or not it uses
// them. The fonts are added once and shared by reference.
void make_pdf(fz_context* ctx, const std::string& path, const std::vector<PageSpec>& pages) {
  pdf_document* doc = pdf_create_document(ctx);
  fz_try(ctx) {
    pdf_obj* f1 = helvetica(ctx, doc);
    pdf_obj* f2 = cjk_font(ctx, doc);
    for (const PageSpec& ps : pages) {
      pdf_obj* res = pdf_new_dict(ctx, doc, 1);
      pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 2);
      pdf_dict_puts(ctx, fonts, "F1", f1);
      pdf_dict_puts(ctx, fonts, "F2", f2);
      std::string content;
      // Words go into the PDF string unescaped, so they must not contain backslashes or unbalanced
      // parentheses.
      for (auto& [pt, word] : ps.latin)
        content += "BT /F1 14 Tf " + std::to_string(pt.x) + " " + std::to_string(pt.y) + " Td (" + word + ") Tj ET\n";
      for (auto& pt : ps.cjk)
        content += "BT /F2 16 Tf " + std::to_string(pt.x) + " " + std::to_string(pt.y) + " Td <01020304> Tj ET\n";
      fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()),
                                                      content.size());
      pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, ps.w, ps.h), ps.rotate, res, buf);
      // A position of -1 appends, which keeps the pages in the order of the vector.
      pdf_insert_page(ctx, doc, -1, page);
      pdf_drop_obj(ctx, page);
      fz_drop_buffer(ctx, buf);
      pdf_drop_obj(ctx, res);
    }
    pdf_drop_obj(ctx, f1);
    pdf_drop_obj(ctx, f2);
    save(ctx, doc, path);
  }
  // Runs on success and on error alike, so the document is dropped before a MuPDF error leaves as
  // a C++ exception.
  fz_always(ctx) pdf_drop_document(ctx, doc);
  fz_catch(ctx) throw std::runtime_error(fz_caught_message(ctx));
}

// Writes two blank pages whose form covers the field cases: a text field, a signature field with
// an area, one with an empty rectangle, and one nested under a parent that supplies its type.
void make_fields_pdf(fz_context* ctx, const std::string& path) {
  pdf_document* doc = pdf_create_document(ctx);
  fz_try(ctx) {
    pdf_obj* pages[2];
    for (int i = 0; i < 2; ++i) {
      fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(""), 0);
      pdf_obj* res = pdf_new_dict(ctx, doc, 1);
      pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 595, 842), 0, res, buf);
      pdf_insert_page(ctx, doc, -1, page);
      pdf_drop_obj(ctx, page);
      pdf_drop_obj(ctx, res);
      fz_drop_buffer(ctx, buf);
      // Borrowed from the document, so it is not dropped and is valid only while the document is
      // open.
      pages[i] = pdf_lookup_page_obj(ctx, doc, i);
    }
    // Adds the field and its widget as one merged object and returns a reference the caller must
    // drop. A null ft leaves out the type, for a child that inherits it from its Parent.
    auto widget = [&](pdf_obj* page, const char* ft, const char* t, fz_rect r) {
      pdf_obj* d = pdf_new_dict(ctx, doc, 8);
      pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(Annot));
      pdf_dict_put(ctx, d, PDF_NAME(Subtype), PDF_NAME(Widget));
      if (ft) pdf_dict_put_name(ctx, d, PDF_NAME(FT), ft);
      pdf_dict_put_text_string(ctx, d, PDF_NAME(T), t);
      pdf_dict_put_rect(ctx, d, PDF_NAME(Rect), r);
      // Annotation flag 4 is Print.
      pdf_dict_put_int(ctx, d, PDF_NAME(F), 4);
      pdf_dict_put(ctx, d, PDF_NAME(P), page);
      pdf_obj* ref = pdf_add_object(ctx, doc, d);
      pdf_drop_obj(ctx, d);
      pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
      if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
      pdf_array_push(ctx, annots, ref);
      return ref;
    };
    pdf_obj* name = widget(pages[0], "Tx", "name", fz_make_rect(100, 700, 300, 720));
    pdf_obj* sig1 = widget(pages[0], "Sig", "sig1", fz_make_rect(100, 400, 250, 500));
    pdf_obj* sig2 = widget(pages[0], "Sig", "sig2", fz_make_rect(0, 0, 0, 0));
    // A link annotation beside the fields.
    {
      pdf_obj* d = pdf_new_dict(ctx, doc, 4);
      pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(Annot));
      pdf_dict_put(ctx, d, PDF_NAME(Subtype), PDF_NAME(Link));
      pdf_dict_put_rect(ctx, d, PDF_NAME(Rect), fz_make_rect(400, 100, 500, 120));
      pdf_obj* ref = pdf_add_object(ctx, doc, d);
      // Relies on the Annots array that the first widget on this page created, so this block has
      // to come after the widgets.
      pdf_array_push(ctx, pdf_dict_get(ctx, pages[0], PDF_NAME(Annots)), ref);
      pdf_drop_obj(ctx, ref);
      pdf_drop_obj(ctx, d);
    }
    pdf_obj* group = pdf_add_new_dict(ctx, doc, 3);
    pdf_dict_put_text_string(ctx, group, PDF_NAME(T), "group");
    pdf_dict_put_name(ctx, group, PDF_NAME(FT), "Sig");
    // Has no FT of its own: code that looks only at the widget does not see a signature field and
    // has to follow Parent to group. Its full name is group.inner.
    pdf_obj* inner = widget(pages[1], nullptr, "inner", fz_make_rect(300, 300, 450, 400));
    pdf_dict_put(ctx, inner, PDF_NAME(Parent), group);
    pdf_obj* kids = pdf_dict_put_array(ctx, group, PDF_NAME(Kids), 1);
    pdf_array_push(ctx, kids, inner);

    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
    pdf_obj* fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 4);
    // The inner field is left out because it is reached through the Kids of group. The arrays hold
    // their own references, so all five local ones can be dropped next.
    for (pdf_obj* f : {name, sig1, sig2, group}) pdf_array_push(ctx, fields, f);
    for (pdf_obj* f : {name, sig1, sig2, group, inner}) pdf_drop_obj(ctx, f);
    save(ctx, doc, path);
  }
  fz_always(ctx) pdf_drop_document(ctx, doc);
  fz_catch(ctx) throw std::runtime_error(fz_caught_message(ctx));
}

namespace {
// Output callback for giflib: UserData is the vector given to EGifOpen, and returning len reports
// that all bytes were written.
int gif_write(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}
const GifColorType kBands[] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 200, 0}, {200, 0, 200}};
}  // namespace

// Colours repeat after five bands, as in band_gif: band 7 gives 7 % 5 = 2, which is blue. The band
// must not be negative.
fx::Rgb band_colour(int band) {
  const GifColorType& c = kBands[band % 5];
  return {c.Red, c.Green, c.Blue};
}

// Returns a GIF held in memory, with vertical colour bands and a transparent strip of h / 10 rows
// at the top and bottom. The strips let a test see whether transparency survives; an image under
// 10 rows high has none.
std::vector<unsigned char> band_gif(int w, int h, int bands) {
  std::vector<unsigned char> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  GifColorType cols[8] = {};
  cols[0] = {255, 255, 255};
  for (int i = 0; i < 5; ++i) cols[i + 1] = kBands[i];
  // giflib accepts only a power of two as the colour count, hence 8 entries for the 6 in use.
  ColorMapObject* map = GifMakeMapObject(8, cols);
  // Transparency needs GIF89a, and the version has to be set before the screen descriptor writes
  // the header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.TransparentColor = 0;
  GifByteType ext[4];
  size_t len = EGifGCBToExtension(&gcb, ext);
  // The graphics control extension applies to the image that follows, so it must precede the image
  // descriptor.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool edge = y < h / 10 || y >= h - h / 10;
      // Index 0 is transparent, so band colours start at 1. With w = 200 and bands = 4, x = 120
      // gives 120 * 4 / 200 = 2, hence index 3, which is kBands[2].
      line[static_cast<size_t>(x)] = edge ? 0 : static_cast<GifPixelType>(1 + (x * bands / w) % 5);
    }
    EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

fx::Rgb Image::at(int x, int y) const {
  // Outside the image the result is a colour that no real pixel has, not an error.
  if (x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1};
  const unsigned char* q = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
  return {q[0], q[1], q[2]};
}

// At 72 dpi one pixel is one point, so page positions can be used directly as pixel positions.
// Each call overwrites render.pnm in work_dir.
Image render(const std::string& pdf, int page, const std::string& work_dir) {
  const std::string pnm = work_dir + "/render.pnm";
  std::string out;
  if (fx::run("mutool draw -q -r 72 -c rgb -F pnm -o '" + pnm + "' '" + pdf + "' " + std::to_string(page + 1),
              &out) != 0)
    throw std::runtime_error("mutool draw failed: " + out);
  auto img = fx::read_file(pnm);
  Image im;
  int maxv = 0, hdr = 0;
  // %n stores the header length but is not counted in the result, so success is 3.
  if (std::sscanf(reinterpret_cast<const char*>(img.data()), "P6 %d %d %d%n", &im.w, &im.h, &maxv, &hdr) != 3)
    throw std::runtime_error("not a P6 image");
  // One whitespace byte separates the header from the pixels: for "P6 595 842 255" hdr is 14 and
  // the pixels begin at byte 15.
  im.rgb.assign(img.begin() + hdr + 1, img.end());
  return im;
}

bool near(const fx::Rgb& a, const fx::Rgb& c, int tol) {
  return std::abs(a.r - c.r) <= tol && std::abs(a.g - c.g) <= tol && std::abs(a.b - c.b) <= tol;
}

std::vector<Word> pdftotext_words(const std::string& pdf, const std::string& work_dir) {
  const std::string html = work_dir + "/words.html";
  std::string out;
  if (fx::run("pdftotext -bbox '" + pdf + "' '" + html + "'", &out) != 0)
    throw std::runtime_error("pdftotext failed: " + out);
  auto bytes = fx::read_file(html);
  std::string s(bytes.begin(), bytes.end());
  std::vector<Word> words;
  int page = 0;
  // Matches page openings as well as words, so that counting the former gives each word its page.
  // Entities such as &amp; stay undecoded in the word text.
  std::regex tag(R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m.str(0) == "<page ") {
      ++page;
      continue;
    }
    words.push_back({page, std::stof(m.str(1)), std::stof(m.str(2)), std::stof(m.str(3)), std::stof(m.str(4)),
                     m.str(5)});
  }
  return words;
}

std::vector<Annot> annots_of(fz_context* ctx, const std::string& pdf) {
  std::vector<Annot> out;
  pdf_document* doc = pdf_open_document(ctx, pdf.c_str());
  fz_try(ctx) {
    const int n = pdf_count_pages(ctx, doc);
    for (int i = 0; i < n; ++i) {
      pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
      fz_rect box;
      fz_matrix ctm;
      pdf_page_obj_transform(ctx, page, &box, &ctm);
      pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
      // A page without Annots has length 0 here and adds nothing.
      for (int k = 0; k < pdf_array_len(ctx, annots); ++k) {
        pdf_obj* a = pdf_array_get(ctx, annots, k);
        Annot an;
        an.page = i;
        an.subtype = pdf_to_name(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)));
        an.name = pdf_to_text_string(ctx, pdf_dict_get(ctx, a, PDF_NAME(T)));
        an.rect = pdf_dict_get_rect(ctx, a, PDF_NAME(Rect));
        // The page transform flips y and applies the rotation: on an unrotated 595 by 842 page,
        // the rectangle 100, 400, 250, 500 has its centre at (175, 450), shown at (175, 392).
        an.centre_shown = fz_transform_point(
            fz_make_point((an.rect.x0 + an.rect.x1) / 2, (an.rect.y0 + an.rect.y1) / 2), ctm);
        // Looks only at the annotation's own dictionary; for a signature field V holds the
        // signature, so this tells signed from unsigned.
        an.has_v = pdf_dict_get(ctx, a, PDF_NAME(V)) != nullptr;
        out.push_back(an);
      }
    }
  }
  fz_always(ctx) pdf_drop_document(ctx, doc);
  fz_catch(ctx) throw std::runtime_error(fz_caught_message(ctx));
  return out;
}

const std::string& device_dir() {
  // The static initialiser runs the script on the first call only; if it throws, the next call
  // tries again. The device has its own temporary directory, so removing a test's home in TearDown
  // leaves it in place.
  static std::string dir = [] {
    std::string base = fx::make_temp_dir();
    std::string d = base + "/device";
    std::string out;
    const std::string cmd = std::string("bash ") + VEMO_SOURCE_DIR + "/scripts/make-device.sh '" + d + "' " + kPin;
    if (fx::run(cmd, &out) != 0) throw std::runtime_error("make-device failed: " + out);
    return d;
  }();
  return dir;
}

}  // namespace bx
