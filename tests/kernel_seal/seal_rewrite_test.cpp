// The streamed rewrite of unsigned documents: on inputs with object streams, a cross-reference
// stream, an incremental update, a stream larger than the pieces it is copied in, an indirect
// stream length, dangling references and a wrong cross-reference offset it writes the very
// bytes MuPDF's full save writes but for the head of the free list (so no object and no
// stream byte is lost), and qpdf accepts them. What it leaves to MuPDF's writer (an
// encrypted file) it does not touch, nor a file holding a signature value anywhere its
// trailer leads.
#include "pdf_objects.h"
#include "seal_fixtures.h"
#include "seal_rewrite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string text_of(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The file with the second half of its identifier replaced by a mark: every save draws it
// anew. Its 16 random bytes are printed as a literal string when enough of them are
// printable and in hexadecimal otherwise, so the text to replace is what MuPDF prints for the
// value it reads back, found after the trailer's "/ID[". A file where it is not found is
// returned whole, and then differs from the other.
std::string without_new_id(fz_context* ctx, const std::string& path) {
  std::string text = text_of(fx::read_file(path));
  std::string printed;
  vemo_seal::fz_guard(ctx, [&] {
    pdf_document* doc = pdf_open_document(ctx, path.c_str());
    char* s = nullptr;
    fz_var(s);
    fz_try(ctx) {
      pdf_obj* second = pdf_array_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)), 1);
      size_t n = 0;
      if (second) {
        s = pdf_sprint_obj(ctx, nullptr, 0, &n, second, 1, 0);
        printed.assign(s, n);
      }
    }
    fz_always(ctx) {
      fz_free(ctx, s);
      pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  const size_t id = text.rfind("/ID[");
  const size_t at = printed.empty() || id == std::string::npos ? std::string::npos : text.find(printed, id);
  if (at != std::string::npos) text.replace(at, printed.size(), "(second half)");
  return text;
}

void write_text(const std::string& path, const std::string& text) {
  fx::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::string stream_obj(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

// Two pages with text, an unused object, document information and an identifier; the second
// page carries `bulk` bytes of noise in a stream it refers to but does not draw.
std::string plain_pdf(size_t bulk) {
  std::mt19937 rng(42);
  std::string noise(bulk, '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0xff);
  const std::string text = "BT /F1 18 Tf 72 760 Td (Contract of sale) Tj ET\n";
  std::string pdf = vtest::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R /PieceInfo << /B << /Private 7 0 R >> >> >>",
      stream_obj(text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream_obj(noise),
      "<< /Title (Nobody refers to me) >>",
      "<< /Producer (fixture) /Author (Tester) >>",
  });
  const std::string key = "/Root 1 0 R";
  pdf.replace(pdf.rfind(key), key.size(),
              key + " /Info 9 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
  return pdf;
}

// An unsigned incremental update on top of pdf: a new object and a changed catalog.
std::string with_update(const std::string& pdf) {
  const size_t sx = pdf.rfind("startxref");
  const std::string prev = pdf.substr(sx + 10, pdf.find('\n', sx + 10) - (sx + 10));
  std::string out = pdf;
  const size_t o10 = out.size();
  out += "10 0 obj\n<< /Title (Added later) >>\nendobj\n";
  const size_t o1 = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Extra 10 0 R >>\nendobj\n";
  const size_t xref = out.size();
  char entries[128];
  std::snprintf(entries, sizeof entries, "xref\n0 2\n0000000000 65535 f \n%010zu 00000 n \n10 1\n%010zu 00000 n \n", o1,
                o10);
  out += entries;
  out += "trailer\n<< /Size 11 /Root 1 0 R /Info 9 0 R /Prev " + prev + " >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

class StreamedRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fx::make_temp_dir();
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  }
  void TearDown() override {
    fz_drop_context(ctx);
    fx::remove_tree(dir);
  }

  // The streamed rewrite of path into out; its answer.
  vemo_rewrite_road streamed(const std::string& path, const std::string& out) {
    vemo_rewrite_road road = vemo_rewrite_road::general_save;
    pdf_document* doc = nullptr;
    fz_output* o = nullptr;
    vemo_seal::fz_guard(ctx, [&] {
      doc = pdf_open_document(ctx, path.c_str());
      o = fz_new_output_with_path(ctx, out.c_str(), 0);
    });
    try {
      road = vemo_rewrite_streamed(ctx, doc, o);
      vemo_seal::fz_guard(ctx, [&] { fz_close_output(ctx, o); });
    } catch (const vemo_seal::FzError& e) {
      ADD_FAILURE() << path << ": " << e.what();
    }
    fz_drop_output(ctx, o);
    pdf_drop_document(ctx, doc);
    return road;
  }

  // MuPDF's full save with the options the kernel rewrites unsigned files with.
  void mupdf_save(const std::string& path, const std::string& out) {
    vemo_seal::fz_guard(ctx, [&] {
      pdf_document* doc = pdf_open_document(ctx, path.c_str());
      fz_try(ctx) {
        pdf_write_options opts = vemo_full_rewrite_options();
        pdf_save_document(ctx, doc, out.c_str(), &opts);
      }
      fz_always(ctx) pdf_drop_document(ctx, doc);
      fz_catch(ctx) fz_rethrow(ctx);
    });
  }

  std::string dir;
  fz_context* ctx = nullptr;
};

TEST_F(StreamedRewrite, WritesWhatMupdfsFullSaveWritesAndQpdfAcceptsIt) {
  const std::string plain = plain_pdf(3 * 1024 * 1024 + 12345);  // not a whole number of pieces
  write_text(dir + "/plain.pdf", plain);
  write_text(dir + "/updated.pdf", with_update(plain));
  std::string text;
  ASSERT_EQ(fx::run("qpdf --object-streams=generate '" + dir + "/updated.pdf' '" + dir + "/objstm.pdf'", &text), 0)
      << text;
  ASSERT_NE(text_of(fx::read_file(dir + "/objstm.pdf")).find("/ObjStm"), std::string::npos);
  // An indirect stream length and references to objects that do not exist: the writer takes
  // the length in and writes null for the references.
  std::string odd = vtest::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Dangling 42 0 R /Gone 6 0 R >>",
      "<< /Length 5 0 R >>\nstream\n0 0 1 rg 10 10 50 50 re f\nendstream",
      "25",
  });
  write_text(dir + "/odd.pdf", odd);
  // A wrong offset of the cross-reference: MuPDF repairs the file on opening.
  std::string damaged = plain_pdf(1000);
  damaged.insert(damaged.rfind("startxref\n") + 10, "1");
  write_text(dir + "/damaged.pdf", damaged);

  struct Case {
    const char* name;
    int pages;
  } cases[] = {{"plain", 2}, {"updated", 2}, {"objstm", 2}, {"odd", 1}, {"damaged", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir + "/" + c.name + ".pdf";
    const std::string ours = dir + "/" + c.name + "-streamed.pdf", theirs = dir + "/" + c.name + "-mupdf.pdf";
    ASSERT_EQ(streamed(in, ours), vemo_rewrite_road::streamed);
    mupdf_save(in, theirs);
    // One row differs on purpose: MuPDF's writer gives the head of the free list the
    // generation it read plus one (65536 from a table, 1 from a cross-reference stream or a
    // repair); the streamed rewrite keeps it at 65535.
    const std::string a = without_new_id(ctx, ours);
    std::string b = without_new_id(ctx, theirs);
    const size_t xref = b.find("\nxref\n0 ");
    ASSERT_NE(xref, std::string::npos);
    const size_t head = b.find('\n', xref + 6) + 1;
    ASSERT_EQ(b.substr(head + 16, 3), " f ");
    b.replace(head + 11, 5, "65535");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
    EXPECT_EQ(fx::run("qpdf --check '" + ours + "'", &text), 0) << text;
    EXPECT_EQ(fx::run("qpdf --show-npages '" + ours + "'", &text), 0);
    EXPECT_EQ(std::stoi(text), c.pages);
  }
  // The large stream's bytes, as qpdf reads them from both files.
  std::string from_in, from_out;
  ASSERT_EQ(fx::run("qpdf --show-object=7 --raw-stream-data '" + dir + "/plain.pdf' | sha256sum", &from_in), 0);
  ASSERT_EQ(fx::run("qpdf --show-object=7 --raw-stream-data '" + dir + "/plain-streamed.pdf' | sha256sum", &from_out),
            0);
  EXPECT_EQ(from_in, from_out);
}

TEST_F(StreamedRewrite, LeavesEncryptedFilesToMupdfsWriter) {
  write_text(dir + "/plain.pdf", plain_pdf(100));
  std::string text;
  ASSERT_EQ(fx::run("qpdf --encrypt '' owner 256 -- '" + dir + "/plain.pdf' '" + dir + "/enc.pdf'", &text), 0) << text;
  EXPECT_EQ(streamed(dir + "/enc.pdf", dir + "/enc-out.pdf"), vemo_rewrite_road::general_save);
  EXPECT_TRUE(fx::read_file(dir + "/enc-out.pdf").empty());
}

TEST_F(StreamedRewrite, WritesNothingOfAFileHoldingASignatureValue) {
  // Where a signature value may sit: a field of the form with no widget on a page (an invisible
  // signature), a widget on a page that the form does not list, a kid widget whose parent
  // field holds the value, a seal's value, a document time stamp without contents yet.
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >>";
  const std::string text_widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /V (typed) /Rect [0 0 10 10] /P 3 0 R >>";
  const std::string sig = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    vemo_rewrite_road road;
  } cases[] = {
      {"unsigned", {catalog, pages, page, text_widget, "<< /FT /Sig /T (Empty) >>"}, vemo_rewrite_road::streamed},
      {"invisible field",
       {catalog, pages, page, text_widget, "<< /FT /Sig /T (S) /V 6 0 R >>", sig},
       vemo_rewrite_road::holds_signature},
      {"widget only on a page",
       {catalog, pages, page, "<< /Type /Annot /Subtype /Widget /FT /Sig /V 6 0 R /Rect [0 0 10 10] >>",
        "<< /FT /Tx /T (T) >>", sig},
       vemo_rewrite_road::holds_signature},
      {"kid widget of a signed field",
       {catalog, pages, page, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 10 10] >>",
        "<< /FT /Sig /T (S) /Kids [4 0 R] /V << /Filter /Adobe.PPKLite /Contents <00> >> >>"},
       vemo_rewrite_road::holds_signature},
      {"seal value",
       {catalog, pages, page, "<< /Type /Annot /Subtype /Widget /SigAttr 1 /SigValue <0102> /Rect [0 0 10 10] >>",
        "<< /FT /Tx /T (T) >>"},
       vemo_rewrite_road::holds_signature},
      {"time stamp without contents",
       {catalog, pages, page, text_widget, "<< /FT /Sig /T (S) /V << /Type /DocTimeStamp >> >>"},
       vemo_rewrite_road::holds_signature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir + "/sig-" + std::to_string(&c - cases) + ".pdf";
    const std::string out = in + ".out";
    write_text(in, vtest::PdfFromObjects(c.objects));
    EXPECT_EQ(streamed(in, out), c.road);
    EXPECT_EQ(fx::read_file(out).empty(), c.road != vemo_rewrite_road::streamed);
  }
}

}  // namespace
