/*
 * Builds the PDF documents that the tests open, under fixed names in a given folder. A request by
 * name is passed to one maker function, which either describes its pages as plain data or adds
 * further PDF objects by hand with MuPDF. Both ways run inside with_builder, which supplies a
 * context and a Builder and turns MuPDF errors into C++ exceptions. Pages have to be added before
 * anything that refers to them, and saving comes last. Object references follow MuPDF's counting:
 * a "_drop" call hands the reference over, and other new references are dropped by whoever made
 * them.
 */
#include "fixtures.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vfix {

namespace {

// Owns one MuPDF context for the length of a scope. The empty warning callback keeps MuPDF's
// warnings out of the test output. If no context can be made, the constructor throws and the
// destructor does not run.
struct Ctx {
  fz_context* ctx;
  Ctx() : ctx(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT)) {
    if (!ctx) throw std::runtime_error("no MuPDF context");
    fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  }
  ~Ctx() { fz_drop_context(ctx); }
};

// Code points of UTF-8 text.
std::vector<int> code_points(const std::string& s) {
  std::vector<int> out;
  const char* p = s.c_str();
  while (*p) {
    int c;
    // fz_chartorune returns the number of bytes it used, at least one, so the loop moves on even
    // over malformed UTF-8. A zero byte inside the string ends the loop early.
    p += fz_chartorune(&c, p);
    out.push_back(c);
  }
  return out;
}

// Parentheses delimit a PDF literal string and the backslash is its escape sign, so each of them
// needs a backslash in front; otherwise an unbalanced one would end the string in the wrong place.
std::string pdf_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Collects pages and objects in one new document. Each of the two fonts is loaded when a text
// first needs it and then shared by all later pages. The context is borrowed and must outlive the
// Builder, whose destructor still uses it.
class Builder {
 public:
  explicit Builder(fz_context* ctx) : ctx_(ctx) { doc_ = pdf_create_document(ctx); }
  ~Builder() {
    fz_drop_font(ctx_, latin_);
    fz_drop_font(ctx_, cjk_);
    pdf_drop_obj(ctx_, latin_ref_);
    pdf_drop_obj(ctx_, cjk_ref_);
    pdf_drop_document(ctx_, doc_);
  }
  pdf_document* doc() { return doc_; }

  // Appends a page drawn from its shapes, its texts and then the raw operators in extra. The
  // returned page object is borrowed from the document, so callers may add keys to it but must not
  // drop it.
  pdf_obj* add_page(const Page& page, const std::string& extra = "") {
    std::ostringstream cs;
    if (page.shapes) {
      // Asymmetric marks: a red block at the top left, a blue bar along the bottom, a green
      // triangle at the right, a black frame inset by 10 points.
      cs << "0 0 0 RG 2 w 10 10 " << page.w - 20 << " " << page.h - 20 << " re S\n";
      // The block's top edge is 20 points below the page's top whatever the height: on a page 450
      // high it runs from 370 to 430.
      cs << "1 0 0 rg 20 " << page.h - 80 << " 90 60 re f\n";
      cs << "0 0 1 rg 20 20 " << page.w * 0.6 << " 18 re f\n";
      cs << "0 0.6 0 rg " << page.w - 30 << " " << page.h / 2 << " m " << page.w - 90 << " " << page.h / 2 + 40
         << " l " << page.w - 90 << " " << page.h / 2 - 40 << " l f\n";
      cs << "0.2 0.2 0.2 RG 0.5 w 30 " << page.h / 3 << " m " << page.w - 120 << " " << page.h / 3 + 25 << " l S\n";
    }
    pdf_obj* fonts = nullptr;
    for (const Text& t : page.texts) {
      // The dictionary is made at the first text, so a page without text gets no Font resource.
      // Putting F1 or F2 in again for a later text just stores the same reference.
      if (!fonts) fonts = pdf_new_dict(ctx_, doc_, 2);
      if (t.cjk) {
        ensure_cjk();
        pdf_dict_puts(ctx_, fonts, "F2", cjk_ref_);
        cs << "0 g BT /F2 " << t.size << " Tf " << t.x << " " << t.y << " Td <";
        char hex[8];
        for (int c : code_points(t.utf8)) {
          // The CID font is addressed by glyph number, not by character code, so each glyph is
          // written as four hex digits: glyph 419 becomes 01A3. Fewer digits would shift all
          // glyphs after it.
          std::snprintf(hex, sizeof hex, "%04X", fz_encode_character(ctx_, cjk_, c));
          cs << hex;
        }
        cs << "> Tj ET\n";
      } else {
        ensure_latin();
        pdf_dict_puts(ctx_, fonts, "F1", latin_ref_);
        cs << "0 g BT /F1 " << t.size << " Tf " << t.x << " " << t.y << " Td (" << pdf_escape(t.utf8) << ") Tj ET\n";
      }
    }
    cs << extra;
    pdf_obj* res = pdf_new_dict(ctx_, doc_, 1);
    // This hands the fonts reference to res, so only res needs dropping below.
    if (fonts) pdf_dict_put_drop(ctx_, res, PDF_NAME(Font), fonts);
    const std::string text = cs.str();
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx_, reinterpret_cast<const unsigned char*>(text.data()),
                                                    text.size());
    // The rectangle takes two corners, not a size: x0 10 with width 612 gives a right edge of 622.
    // The page keeps its own hold on the resources and the contents, so both can be dropped
    // afterwards.
    pdf_obj* pageobj = pdf_add_page(ctx_, doc_, fz_make_rect(page.x0, page.y0, page.x0 + page.w, page.y0 + page.h), page.rotate, res, buf);
    fz_drop_buffer(ctx_, buf);
    pdf_drop_obj(ctx_, res);
    // Position -1 means after the last page, which is why the lookup by count - 1 finds the page
    // just added.
    pdf_insert_page(ctx_, doc_, -1, pageobj);
    pdf_drop_obj(ctx_, pageobj);
    return pdf_lookup_page_obj(ctx_, doc_, pdf_count_pages(ctx_, doc_) - 1);
  }

  // An indirect stream object with the given bytes.
  pdf_obj* add_stream(const std::string& bytes, pdf_obj* dict = nullptr) {
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    bytes.size());
    // The last argument 0 says the bytes are not compressed yet; save() has that done. The caller
    // owns the returned reference and still owns dict.
    pdf_obj* ref = pdf_add_stream(ctx_, doc_, buf, dict, 0);
    fz_drop_buffer(ctx_, buf);
    return ref;
  }

  // Options passed in extra replace the defaults as a whole, so a caller should start from
  // pdf_default_write_options. Compression is switched on in either case.
  void save(const std::string& path, const pdf_write_options* extra = nullptr) {
    pdf_write_options opts = pdf_default_write_options;
    if (extra) opts = *extra;
    opts.do_compress = 1;
    pdf_save_document(ctx_, doc_, path.c_str(), &opts);
  }

 private:
  void ensure_latin() {
    if (latin_) return;
    latin_ = fz_new_base14_font(ctx_, "Helvetica");
    latin_ref_ = pdf_add_simple_font(ctx_, doc_, latin_, PDF_SIMPLE_ENCODING_LATIN);
  }
  void ensure_cjk() {
    if (cjk_) return;
    // MuPDF's built-in Droid Sans Fallback: the smallest font with Chinese glyphs it carries
    // (its CJK default is a 26 MB collection).
    const auto* start = static_cast<const unsigned char*>(
        dlsym(RTLD_DEFAULT, "_binary_resources_fonts_droid_DroidSansFallback_ttf_start"));
    const auto* end = static_cast<const unsigned char*>(
        dlsym(RTLD_DEFAULT, "_binary_resources_fonts_droid_DroidSansFallback_ttf_end"));
    // dlsym gives null when the running program does not export these symbols; the larger built-in
    // CJK font is then used instead. The font's length is the distance between the two symbols.
    if (start && end && end > start)
      cjk_ = fz_new_font_from_memory(ctx_, "DroidSansFallback", start, static_cast<int>(end - start), 0, 0);
    else
      cjk_ = fz_new_cjk_font(ctx_, FZ_ADOBE_GB);
    cjk_ref_ = pdf_add_cid_font(ctx_, doc_, cjk_);
  }

  fz_context* ctx_;
  pdf_document* doc_ = nullptr;
  // A font and its document object are set together, and ensure_latin and ensure_cjk test only the
  // font pointer. All four stay null while unused, which the drop calls accept.
  fz_font* latin_ = nullptr;
  fz_font* cjk_ = nullptr;
  pdf_obj* latin_ref_ = nullptr;
  pdf_obj* cjk_ref_ = nullptr;
};

// Runs f with a fresh document and reports a MuPDF error as std::runtime_error. The Builder lives
// inside the try block, so in a normal run it is gone before the context is dropped.
template <class F>
void with_builder(F&& f) {
  Ctx c;
  fz_context* ctx = c.ctx;
  std::string error;
  fz_try(ctx) {
    Builder b(ctx);
    f(ctx, b);
  }
  // The text is copied because it belongs to the context, which is dropped while the exception
  // leaves this function.
  fz_catch(ctx) { error = fz_caught_message(ctx); }
  if (!error.empty()) throw std::runtime_error("fixture: " + error);
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A file that could not be opened ends up here too, since writing to an unopened stream sets its
  // fail state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file gives an empty string rather than an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes a form field that is also its own annotation and adds it to the page's Annots. It is not
// yet in the form's Fields array; make_form does that. The caller owns the returned reference.
pdf_obj* widget(fz_context* ctx, pdf_document* doc, pdf_obj* page, const char* name, fz_rect r) {
  pdf_obj* w = pdf_add_new_dict(ctx, doc, 8);
  pdf_dict_put(ctx, w, PDF_NAME(Type), PDF_NAME(Annot));
  pdf_dict_put(ctx, w, PDF_NAME(Subtype), PDF_NAME(Widget));
  pdf_dict_put_rect(ctx, w, PDF_NAME(Rect), r);
  pdf_dict_put_int(ctx, w, PDF_NAME(F), 4);
  pdf_dict_put_text_string(ctx, w, PDF_NAME(T), name);
  pdf_dict_put(ctx, w, PDF_NAME(P), page);
  pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
  if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
  pdf_array_push(ctx, annots, w);
  return w;
}

// A normal appearance stream with resources (the sign of a filled field).
void give_appearance(fz_context* ctx, pdf_document* doc, pdf_obj* w, fz_rect r, const char* colour) {
  pdf_obj* res = pdf_new_dict(ctx, doc, 1);
  pdf_dict_put_dict(ctx, res, PDF_NAME(ProcSet), 0);
  char ops[128];
  // The appearance has its own coordinates starting at 0, 0, so only the size of the rectangle
  // matters: 60, 500, 210, 560 is painted as 0 0 150 60.
  std::snprintf(ops, sizeof ops, "%s rg 0 0 %g %g re f", colour, r.x1 - r.x0, r.y1 - r.y0);
  fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(ops), std::strlen(ops));
  pdf_obj* xobj = pdf_new_xobject(ctx, doc, fz_make_rect(0, 0, r.x1 - r.x0, r.y1 - r.y0), fz_identity, res, buf);
  fz_drop_buffer(ctx, buf);
  pdf_drop_obj(ctx, res);
  pdf_obj* ap = pdf_dict_put_dict(ctx, w, PDF_NAME(AP), 1);
  pdf_dict_put_drop(ctx, ap, PDF_NAME(N), xobj);
}

}  // namespace

void write_pages(const std::string& path, const std::vector<Page>& pages) {
  with_builder([&](fz_context*, Builder& b) {
    for (const Page& p : pages) b.add_page(p);
    b.save(path);
  });
}

void write_large(const std::string& path, int pages) {
  with_builder([&](fz_context*, Builder& b) {
    for (int i = 0; i < pages; ++i) {
      Page p;
      for (int line = 0; line < 60; ++line) {
        p.texts.push_back({40, 760.0f - line * 12, 9,
                           "Line " + std::to_string(line) + " of page " + std::to_string(i + 1) +
                               ": the quick brown fox jumps over the lazy dog 0123456789"});
      }
      std::ostringstream extra;
      // Colours and end points come from k alone, so each page gets the same 400 strokes on every
      // run. For k = 1 the stroke goes from (67, 83) to (121, 47).
      for (int k = 0; k < 400; ++k) {
        extra << (k % 3) * 0.3 << " " << (k % 5) * 0.2 << " " << (k % 7) * 0.14 << " RG 0.7 w "
              << 30 + (k * 37) % 550 << " " << 30 + (k * 53) % 730 << " m " << 30 + (k * 91) % 550 << " "
              << 30 + (k * 17) % 730 << " l S\n";
      }
      b.add_page(p, extra.str());
    }
    b.save(path);
  });
}

namespace {

void make_rotations(const std::string& d) {
  std::vector<Page> pages;
  // Pages 1 to 4 differ only in rotation and label. The coordinate tests rely on their height of
  // 450 and on the 300-point square being page 5, so new pages belong at the end.
  for (int r : {0, 90, 180, 270}) {
    Page p;
    p.w = 600;
    p.h = 450;
    p.rotate = r;
    p.texts.push_back({40, 380, 24, "Rotate " + std::to_string(r)});
    pages.push_back(p);
  }
  Page square;
  square.w = 300;
  square.h = 300;
  square.texts.push_back({30, 250, 18, "Square"});
  pages.push_back(square);
  Page letter;
  letter.texts.push_back({72, 700, 14, "Letter page"});
  pages.push_back(letter);
  write_pages(d + "rotations.pdf", pages);
}

void make_latin(const std::string& d) {
  Page p1;
  p1.shapes = false;
  // The word "contract" stands twice on this page, once alone and once at the start of a line. The
  // last two entries form one sentence broken over two lines, 14 points apart.
  p1.texts = {{72, 720, 12, "Invoice number 4711 for Contoso"},
              {72, 700, 12, "The total amount is due within thirty days."},
              {72, 680, 12, "Signed by the purchasing office"},
              {300, 400, 12, "contract"},
              {72, 300, 12, "Please sign the"},
              {72, 286, 12, "contract here"}};
  Page p2;
  p2.shapes = false;
  p2.texts = {{100, 600, 16, "Second page with the word contract"}, {100, 500, 10, "CONTRACT in capitals"}};
  write_pages(d + "latin.pdf", {p1, p2});
}

void make_cjk(const std::string& d) {
  Page p;
  p.shapes = false;
  // The true at the end of each entry selects the Chinese font in add_page. The second and third
  // lines share the characters 签章, so a search for those alone has two places to find.
  p.texts = {{72, 700, 20, "合同编号一二三", true}, {72, 650, 20, "甲方签章处", true}, {72, 600, 20, "乙方签章", true}};
  write_pages(d + "cjk.pdf", {p});
}

void make_five(const std::string& d) {
  std::vector<Page> pages;
  for (int i = 1; i <= 5; ++i) {
    Page p;
    p.texts.push_back({72, 700, 18, "Page " + std::to_string(i) + " of five"});
    pages.push_back(p);
  }
  write_pages(d + "five.pdf", pages);
}

void make_outline(const std::string& d) {
  with_builder([&](fz_context* ctx, Builder& b) {
    pdf_document* doc = b.doc();
    for (int i = 1; i <= 12; ++i) {
      Page p;
      p.texts.push_back({72, 700, 18, "Chapter page " + std::to_string(i)});
      b.add_page(p);
    }
    // Page indexes start at 0 here, so page_ref(4) is the page labelled 5. The references are
    // borrowed.
    auto page_ref = [&](int i) { return pdf_lookup_page_obj(ctx, doc, i); };
    pdf_obj* outlines = pdf_add_new_dict(ctx, doc, 4);
    pdf_dict_put(ctx, outlines, PDF_NAME(Type), PDF_NAME(Outlines));
    std::vector<pdf_obj*> items;
    // The items vector owns each new entry, and the returned pointer is only borrowed. Every entry
    // starts with the outline root as its parent; the one that is moved down gets its parent
    // replaced later.
    auto item = [&](const char* title) {
      pdf_obj* it = pdf_add_new_dict(ctx, doc, 4);
      pdf_dict_put_text_string(ctx, it, PDF_NAME(Title), title);
      pdf_dict_put(ctx, it, PDF_NAME(Parent), outlines);
      items.push_back(it);
      return it;
    };
    pdf_obj* a = item("Chapter 1");
    // Chapter 1 has its destination directly in the item, while Chapter 2 reaches its own through
    // a GoTo action, so a reader has to handle both forms.
    pdf_obj* dest = pdf_dict_put_array(ctx, a, PDF_NAME(Dest), 5);
    pdf_array_push(ctx, dest, page_ref(0));
    pdf_array_push(ctx, dest, PDF_NAME(XYZ));
    pdf_array_push_int(ctx, dest, 0);
    pdf_array_push_int(ctx, dest, 700);
    pdf_array_push_int(ctx, dest, 0);
    pdf_obj* b2 = item("Chapter 2");
    pdf_obj* act = pdf_dict_put_dict(ctx, b2, PDF_NAME(A), 2);
    pdf_dict_put(ctx, act, PDF_NAME(S), PDF_NAME(GoTo));
    pdf_obj* d2 = pdf_dict_put_array(ctx, act, PDF_NAME(D), 3);
    pdf_array_push(ctx, d2, page_ref(4));
    pdf_array_push(ctx, d2, PDF_NAME(FitH));
    pdf_array_push_int(ctx, d2, 500);
    auto named = [&](const char* title, const char* name) {
      pdf_obj* it = item(title);
      pdf_obj* ac = pdf_dict_put_dict(ctx, it, PDF_NAME(A), 2);
      pdf_dict_put(ctx, ac, PDF_NAME(S), PDF_NAME(Named));
      pdf_dict_put_drop(ctx, ac, PDF_NAME(N), pdf_new_name(ctx, name));
    };
    named("Last", "LastPage");
    named("Next", "NextPage");
    auto uri = [&](const char* title, const char* u) {
      pdf_obj* it = item(title);
      pdf_obj* ac = pdf_dict_put_dict(ctx, it, PDF_NAME(A), 2);
      pdf_dict_put(ctx, ac, PDF_NAME(S), PDF_NAME(URI));
      pdf_dict_put_string(ctx, ac, PDF_NAME(URI), u, std::strlen(u));
    };
    uri("Web", "https://example.org/x");
    uri("Relative", "docs/a.pdf");
    // "Chapter 2" gets a child; the others are siblings at the top.
    pdf_obj* child = items[2];
    // The child is items[2], the entry titled "Last". It is left out of the top list below,
    // because an item linked at two levels would break the tree.
    pdf_dict_put(ctx, child, PDF_NAME(Parent), b2);
    pdf_dict_put(ctx, b2, PDF_NAME(First), child);
    pdf_dict_put(ctx, b2, PDF_NAME(Last), child);
    pdf_dict_put_int(ctx, b2, PDF_NAME(Count), 1);
    std::vector<pdf_obj*> top = {items[0], items[1], items[3], items[4], items[5]};
    for (size_t i = 0; i < top.size(); ++i) {
      // The first item gets no Prev and the last no Next; these missing keys are where a walk
      // along the siblings stops.
      if (i > 0) pdf_dict_put(ctx, top[i], PDF_NAME(Prev), top[i - 1]);
      if (i + 1 < top.size()) pdf_dict_put(ctx, top[i], PDF_NAME(Next), top[i + 1]);
    }
    pdf_dict_put(ctx, outlines, PDF_NAME(First), top.front());
    pdf_dict_put(ctx, outlines, PDF_NAME(Last), top.back());
    pdf_dict_put_int(ctx, outlines, PDF_NAME(Count), static_cast<int64_t>(top.size()));
    pdf_dict_put(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Outlines), outlines);
    for (pdf_obj* it : items) pdf_drop_obj(ctx, it);
    pdf_drop_obj(ctx, outlines);
    b.save(d + "outline.pdf");
  });
}

void make_attach(const std::string& d) {
  with_builder([&](fz_context* ctx, Builder& b) {
    pdf_document* doc = b.doc();
    Page p;
    p.texts.push_back({72, 700, 18, "Attachments"});
    pdf_obj* page = b.add_page(p);
    // Makes a file specification with its embedded stream; either name may be null. F takes the
    // bytes as given, while UF is stored as a text string, which can hold the Chinese name. The
    // caller drops the result.
    auto filespec = [&](const char* f, const char* uf, const std::string& bytes) {
      pdf_obj* fs = pdf_add_new_dict(ctx, doc, 4);
      pdf_dict_put(ctx, fs, PDF_NAME(Type), PDF_NAME(Filespec));
      if (f) pdf_dict_put_string(ctx, fs, PDF_NAME(F), f, std::strlen(f));
      if (uf) pdf_dict_put_text_string(ctx, fs, PDF_NAME(UF), uf);
      pdf_obj* sd = pdf_new_dict(ctx, doc, 2);
      pdf_dict_put(ctx, sd, PDF_NAME(Type), PDF_NAME(EmbeddedFile));
      pdf_obj* stm = b.add_stream(bytes, sd);
      pdf_drop_obj(ctx, sd);
      pdf_obj* ef = pdf_dict_put_dict(ctx, fs, PDF_NAME(EF), 1);
      pdf_dict_put_drop(ctx, ef, PDF_NAME(F), stm);
      return fs;
    };
    std::string binary;
    // Since 7 is odd, any 256 bytes in a row hold every value once, zero included; i = 37 gives
    // 259 & 255 = 3. A save that stopped at a zero byte or changed line ends would show up.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7) & 0xFF);
    pdf_obj* fs1 = filespec("notes.txt", nullptr, "First attached file\nwith two lines\n");
    pdf_obj* fs2 = filespec(nullptr, "报告.bin", binary);
    // A name tree's array holds key and value in turn with the keys in sorted order, so
    // "notes.txt" comes before "report". The second key differs from its file's name, which shows
    // whether a listing uses the key or the file specification.
    pdf_obj* names = pdf_new_array(ctx, doc, 4);
    pdf_array_push_text_string(ctx, names, "notes.txt");
    pdf_array_push(ctx, names, fs1);
    pdf_array_push_text_string(ctx, names, "report");
    pdf_array_push(ctx, names, fs2);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* nd = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
    pdf_obj* ef = pdf_dict_put_dict(ctx, nd, PDF_NAME(EmbeddedFiles), 1);
    pdf_dict_put_drop(ctx, ef, PDF_NAME(Names), names);
    // The folder parts are there to be removed: the attachment test expects plain "annot.txt".
    pdf_obj* fs3 = filespec("..\\..\\up\\annot.txt", nullptr, "attached through an annotation");
    pdf_obj* annot = pdf_add_new_dict(ctx, doc, 6);
    pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, annot, PDF_NAME(Subtype), PDF_NAME(FileAttachment));
    pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), fz_make_rect(400, 600, 420, 620));
    pdf_dict_put(ctx, annot, PDF_NAME(FS), fs3);
    // The new page has no Annots yet; on a page that had some, this would replace them.
    pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
    pdf_array_push(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots)), annot);
    pdf_drop_obj(ctx, annot);
    pdf_drop_obj(ctx, fs1);
    pdf_drop_obj(ctx, fs2);
    pdf_drop_obj(ctx, fs3);
    b.save(d + "attach.pdf");
  });
}

void make_form(const std::string& d) {
  with_builder([&](fz_context* ctx, Builder& b) {
    pdf_document* doc = b.doc();
    Page p;
    p.texts.push_back({72, 740, 18, "Form"});
    pdf_obj* page = b.add_page(p);
    pdf_obj* fields = pdf_new_array(ctx, doc, 6);
    const fz_rect rEmpty = fz_make_rect(60, 500, 210, 560);
    // This signature field has neither a value nor an appearance, in contrast to the next one,
    // which has both.
    pdf_obj* empty = widget(ctx, doc, page, "EmptySig", rEmpty);
    pdf_dict_put(ctx, empty, PDF_NAME(FT), PDF_NAME(Sig));
    const fz_rect rSigned = fz_make_rect(300, 500, 450, 560);
    pdf_obj* sig = widget(ctx, doc, page, "SignedSig", rSigned);
    pdf_dict_put(ctx, sig, PDF_NAME(FT), PDF_NAME(Sig));
    pdf_obj* v = pdf_add_new_dict(ctx, doc, 2);
    pdf_dict_put(ctx, v, PDF_NAME(Type), PDF_NAME(Sig));
    // The length is given outright because the second byte is zero and strlen would count only
    // one.
    pdf_dict_put_string(ctx, v, PDF_NAME(Contents), "\x30\x00", 2);
    pdf_dict_put(ctx, sig, PDF_NAME(V), v);
    pdf_drop_obj(ctx, v);
    give_appearance(ctx, doc, sig, rSigned, "0.9 0.1 0.1");
    const fz_rect rSeal = fz_make_rect(60, 380, 210, 440);
    pdf_obj* seal = widget(ctx, doc, page, "Seal", rSeal);
    // This widget has no FT; its own keys SigAttr and SigValue mark it instead. They are not among
    // MuPDF's predefined names, hence the calls that take the key as text.
    pdf_dict_puts_drop(ctx, seal, "SigAttr", pdf_new_int(ctx, 4));
    pdf_dict_puts_drop(ctx, seal, "SigValue", pdf_new_string(ctx, "ab", 2));
    give_appearance(ctx, doc, seal, rSeal, "0.1 0.1 0.9");
    const fz_rect rPar = fz_make_rect(300, 380, 450, 440);
    pdf_obj* par = widget(ctx, doc, page, "Parallel", rPar);
    // The field type here is a custom name too, so it has to be created with pdf_new_name.
    pdf_dict_put_drop(ctx, par, PDF_NAME(FT), pdf_new_name(ctx, "ParallelSig"));
    const fz_rect rText = fz_make_rect(60, 250, 260, 280);
    pdf_obj* text = widget(ctx, doc, page, "Name", rText);
    pdf_dict_put(ctx, text, PDF_NAME(FT), PDF_NAME(Tx));
    give_appearance(ctx, doc, text, rText, "0.95 0.95 0.8");
    const fz_rect rCheck = fz_make_rect(300, 250, 320, 270);
    pdf_obj* check = widget(ctx, doc, page, "Agree", rCheck);
    pdf_dict_put(ctx, check, PDF_NAME(FT), PDF_NAME(Btn));
    give_appearance(ctx, doc, check, rCheck, "0.5 0.5 0.5");
    // The array takes its own reference to each field, so the one from widget() can be dropped at
    // once. The order here is the field order of the form.
    for (pdf_obj* f : {empty, sig, seal, par, text, check}) {
      pdf_array_push(ctx, fields, f);
      pdf_drop_obj(ctx, f);
    }
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
    pdf_dict_put_drop(ctx, form, PDF_NAME(Fields), fields);
    b.save(d + "form.pdf");
  });
}

void make_userpw(const std::string& d) {
  with_builder([&](fz_context*, Builder& b) {
    Page p;
    p.texts.push_back({72, 700, 18, "Secret"});
    b.add_page(p);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = PDF_ENCRYPT_AES_128;
    // The options structure holds the passwords in its own character arrays, so they are copied
    // in. This document has both a user and an owner password.
    std::strcpy(opts.upwd_utf8, "user");
    std::strcpy(opts.opwd_utf8, "owner");
    opts.permissions = -1;
    b.save(d + "userpw.pdf", &opts);
  });
}

void make_ownerpw(const std::string& d) {
  with_builder([&](fz_context*, Builder& b) {
    Page p;
    p.texts.push_back({72, 700, 18, "Owner only"});
    b.add_page(p);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = PDF_ENCRYPT_AES_128;
    // Only the owner password is set; the user password stays as the default options have it.
    std::strcpy(opts.opwd_utf8, "owner");
    opts.permissions = -1;
    b.save(d + "ownerpw.pdf", &opts);
  });
}

void make_repaired(const std::string& d) {
  Page p;
  p.texts.push_back({72, 700, 18, "Repaired"});
  write_pages(d + "repaired.tmp", {p});
  std::string bytes = read_file(d + "repaired.tmp");
  std::remove((d + "repaired.tmp").c_str());
  // The search runs from the end because the last startxref is the one a reader follows. All
  // before it is kept, and the new offset does not lead to the cross-reference table, so a reader
  // has to rebuild the table from the objects.
  const size_t at = bytes.rfind("startxref");
  if (at == std::string::npos) throw std::runtime_error("fixture: no startxref");
  bytes = bytes.substr(0, at) + "startxref\n999999\n%%EOF\n";
  write_text_file(d + "repaired.pdf", bytes);
}

void make_notpdf(const std::string& d) {
  write_text_file(d + "notpdf.pdf", "This is not a PDF document.\n");
}

}  // namespace

void write_fixture(const std::string& dir, const std::string& name) {
  // The result is ignored, so a folder that already exists is fine. Only the last level is
  // created; with a missing parent the maker fails when it saves.
  mkdir(dir.c_str(), 0755);
  const std::string d = dir + "/";
  if (name == "rotations.pdf") return make_rotations(d);
  if (name == "latin.pdf") return make_latin(d);
  if (name == "cjk.pdf") return make_cjk(d);
  if (name == "five.pdf") return make_five(d);
  if (name == "outline.pdf") return make_outline(d);
  if (name == "attach.pdf") return make_attach(d);
  if (name == "form.pdf") return make_form(d);
  if (name == "userpw.pdf") return make_userpw(d);
  if (name == "ownerpw.pdf") return make_ownerpw(d);
  if (name == "repaired.pdf") return make_repaired(d);
  if (name == "notpdf.pdf") return make_notpdf(d);
  // A misspelt name ends here rather than leaving a test without its document.
  throw std::runtime_error("fixture: unknown document " + name);
}

// Writes every document that write_fixture knows, so a new one needs a line in both functions. The
// first failure throws and leaves the rest unwritten.
void write_standard_set(const std::string& dir) {
  write_fixture(dir, "rotations.pdf");
  write_fixture(dir, "latin.pdf");
  write_fixture(dir, "cjk.pdf");
  write_fixture(dir, "five.pdf");
  write_fixture(dir, "outline.pdf");
  write_fixture(dir, "attach.pdf");
  write_fixture(dir, "form.pdf");
  write_fixture(dir, "userpw.pdf");
  write_fixture(dir, "ownerpw.pdf");
  write_fixture(dir, "repaired.pdf");
  write_fixture(dir, "notpdf.pdf");
}

}  // namespace vfix
