// Text strings as the PDF standard reads them, and the field tree built from a file: names
// joined from decoded partial names, inherited types, widgets reached only through a page,
// loops in /Kids and /Parent ending the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field_tree.h"
#include "fixture.h"
#include "vemo_widgets.h"

namespace {

struct Opened {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  std::string bytes;
  fz_stream* stm = nullptr;
  pdf_document* doc = nullptr;
  explicit Opened(std::string pdf) : bytes(std::move(pdf)) {
    stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    doc = pdf_open_document_with_stream(ctx, stm);
  }
  ~Opened() {
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    fz_drop_context(ctx);
  }
};

// A literal's bytes, NULs included.
template <size_t N>
std::string bytes_of(const char (&text)[N]) {
  return std::string(text, N - 1);
}

}  // namespace

TEST(PdfText, DecodedByByteOrderMarkOrPdfDocEncoding) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  struct Case {
    std::string bytes;
    std::string utf8;
  };

  const std::vector<Case> cases = {
      {"Amount", "Amount"},
      {"\xDCnit", "\xC3\x9Cnit"},                           // PDFDocEncoding, not UTF-8 or GB18030
      {bytes_of("\xFE\xFF\x00\xDC\x00n\x00i\x00t"), "\xC3\x9Cnit"},  // UTF-16BE after its mark
      {"\xEF\xBB\xBF\xC3\x9Cnit", "\xC3\x9Cnit"},           // UTF-8 after its mark
      {bytes_of("\xFE\xFF\xD8\x3D\xDE\x00"), "\xF0\x9F\x98\x80"},     // a surrogate pair
      {"\x80\x93", "\xE2\x80\xA2\xEF\xAC\x81"},             // PDFDocEncoding's bullet and fi ligature
      {bytes_of("a\0b"), bytes_of("a\0b")},  // a NUL is a character, not the end
      {bytes_of("\xFE\xFF\x00" "a\x00\x00\x00" "b"), bytes_of("a\0b")},
  };
  for (const Case& c : cases) {
    pdf_obj* s = pdf_new_string(ctx, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(vemo_pdf_text(ctx, s), c.utf8) << c.bytes;
    pdf_drop_obj(ctx, s);
  }
  pdf_obj* name = pdf_new_name(ctx, "Amount");
  EXPECT_EQ(vemo_pdf_text(ctx, name), "");
  pdf_drop_obj(ctx, name);
  fz_drop_context(ctx);
}

TEST(FieldTree, NamesKindsAndWidgetsOfOneWalk) {
  // 4 grp (Tx, V) -> 5 a (widget, listed on the page); 6 a widget on the page only, under 7 Orphan
  // (Sig, signed by 8); 9 a field whose kid 10 lists 9 again (a loop); 11 (UTF-16 name) under a
  // parent 12 without a name.
  const std::string pdf = kvf::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 9 0 R 12 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
      "<< /FT /Tx /T (grp) /V (one) /Kids [5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /T (a) /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 0 10 10] >>",
      "<< /FT /Sig /T (Orphan) /V 8 0 R /Kids [6 0 R] >>",
      "<< /Type /Sig /Contents <00> /ByteRange [0 1 2 3] >>",
      "<< /FT /Btn /Ff 65536 /T (loop) /Kids [10 0 R] >>",
      "<< /T (back) /Parent 9 0 R /Kids [9 0 R] >>",
      "<< /T <FEFF00DC006E00690074> /Parent 12 0 R >>",
      "<< /Kids [11 0 R] >>",
  });
  Opened o(pdf);
  ASSERT_NE(o.doc, nullptr);
  const vemo::FieldTree tree(o.ctx, o.doc);
  struct Want {
    int num;
    const char* name;
    int kind;
    int sig_value;
  };
  const std::vector<Want> wants = {
      {4, "grp", VEMO_WIDGET_TEXT, 0},
      {5, "grp.a", VEMO_WIDGET_TEXT, 0},
      {7, "Orphan", PDF_WIDGET_TYPE_SIGNATURE_KIND, 8},
      {6, "Orphan", PDF_WIDGET_TYPE_SIGNATURE_KIND, 0},
      {9, "loop", VEMO_WIDGET_PUSHBUTTON, 0},
      {10, "loop.back", VEMO_WIDGET_PUSHBUTTON, 0},
      {11, "\xC3\x9Cnit", VEMO_WIDGET_NONE, 0},
  };
  for (const Want& w : wants) {
    const int at = tree.find(w.num);
    ASSERT_GE(at, 0) << w.num;
    const vemo::FieldNode& n = tree.nodes()[static_cast<size_t>(at)];
    EXPECT_EQ(tree.full_name(at), w.name) << w.num;
    EXPECT_EQ(n.kind, w.kind) << w.num;
    EXPECT_EQ(n.sig_value, w.sig_value) << w.num;
  }
  EXPECT_TRUE(tree.nodes()[static_cast<size_t>(tree.find(7))].from_pages);
  EXPECT_FALSE(tree.nodes()[static_cast<size_t>(tree.find(4))].from_pages);
  // The value grp.a inherits is grp's.
  EXPECT_EQ(tree.nodes()[static_cast<size_t>(tree.nodes()[static_cast<size_t>(tree.find(5))].v_at)].num, 4);
  EXPECT_EQ(tree.full_name(tree.find(5)), "grp.a");
  // Each field object once: the loop back to 9 adds nothing (4 5 6 7 9 10 11 12).
  EXPECT_EQ(tree.nodes().size(), 8u);
}
