/*
 * Generates PDFs with extreme but deliberate structure: long parent chains, rings of kids, many
 * packed objects, large forms, tagged notes and huge cross-reference tables. Most builders start
 * from a small signed document or build and certify their own, then append a revision with
 * append_raw or append_packed. Each revision needs the previous table's offset, read with
 * last_startxref before anything is appended, and object numbers above those in use. The numbers
 * are computed up front because the objects refer to each other before they are written.
 */
#include "hostile_shapes.h"

#include <mupdf/fitz.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "update_maker.h"

namespace kvf::shapes {
namespace {

// Also the first free number after signed_base, where the shapes built on it begin. It must change
// together with the 9 and 10 used there.
constexpr int kSignedSize = 11;  // objects 1-8 of the fixture, the signature 9, its appearance 10

// An update replaces the whole page object, so these entries are repeated unchanged. The
// dictionary is left open for each shape to add its own /Annots.
const std::string kPageHead =
    "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 5 0 R";

std::string ref(long long num) { return std::to_string(num) + " 0 R"; }

// The result becomes the /Prev of the next revision. std::stoll skips the line break after the
// nine-letter keyword and stops at the next one.
long long last_startxref(const std::string& pdf) {
  const size_t at = pdf.rfind("startxref");
  if (at == std::string::npos) throw std::runtime_error("no startxref");
  return std::stoll(pdf.substr(at + 9));
}

// The extra entries land inside the signature dictionary; the certifying shapes pass their
// /Reference here.
std::string sig_dict(const std::string& extra = "") {
  return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20260101120000Z) " +
         sig_placeholder(4096) + (extra.empty() ? "" : " " + extra) + " >>";
}

std::string appearance() {
  const std::string drawing = "q 0 0 1 RG 0 0 150 100 re S Q";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 150 100] /Resources << >> /Length " +
         std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream";
}

// Field Sig1 (object 4) signed in signature `sig` with appearance `ap`.
RawUpdate sign_sig1(int sig, int ap, const std::string& sig_extra = "") {
  // Object 4 keeps its body and gains only /V and /AP. The size, and the previous offset where one
  // is needed, are left for the caller to set.
  RawUpdate u;
  u.objects[sig] = sig_dict(sig_extra);
  u.objects[ap] = appearance();
  u.objects[4] = "<< " + widget_body(4) + " /V " + ref(sig) + " /AP << /N " + ref(ap) + " >> >>";
  u.sig = sig;
  u.root = "1 0 R";
  return u;
}

// Writes the highest byte first: 300 in two bytes becomes 01 2C. Bits above the given width are
// dropped.
void put_be(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// One row of a cross-reference stream, stored in 1 + 4 + 2 bytes. Offsets must therefore fit 32
// bits, and an index within an object stream 16 bits.
struct Row {
  int type;   // 1 plain, 2 packed
  int64_t a;  // offset, or the object stream's number
  int b;      // generation, or the index in the object stream
};

// The /Index of the numbers of `rows`, consecutive numbers joined into one subsection.
std::string index_of(const std::map<int, Row>& rows) {
  // The map's ascending order makes runs visible: numbers 3, 11, 12 and 13 give "3 1 11 3". The
  // row data must be written in the same order, which holds as long as both walk the same map.
  std::string index;
  int first = -1, count = 0;
  for (const auto& [num, row] : rows) {
    if (first >= 0 && num == first + count) {
      ++count;
      continue;
    }
    if (first >= 0) index += std::to_string(first) + " " + std::to_string(count) + " ";
    first = num;
    count = 1;
  }
  if (first >= 0) index += std::to_string(first) + " " + std::to_string(count);
  return index;
}

// `data` deflated by MuPDF's own compressor.
std::string deflated(const std::string& data) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
  if (!ctx) throw std::runtime_error("no MuPDF context");
  // Declared outside fz_try because MuPDF leaves that block by longjmp, which would skip the
  // destructor of a string created inside it.
  std::string out;
  fz_try(ctx) {
    size_t n = 0;
    unsigned char* z = fz_new_deflated_data(ctx, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                            FZ_DEFLATE_BEST);
    out.assign(reinterpret_cast<char*>(z), n);
    fz_free(ctx, z);
  }
  fz_catch(ctx) {
    fz_drop_context(ctx);
    throw std::runtime_error("deflate failed");
  }
  fz_drop_context(ctx);
  return out;
}

// Appends an unsigned update of plain objects and of deflated object streams (one per group,
// numbered from `size` on), with a cross-reference stream after them.
std::string append_packed(std::string pdf, const std::map<int, std::string>& plain,
                          const std::vector<std::vector<std::pair<int, std::string>>>& groups, long long size) {
  // Read before appending, while the last startxref is still that of the previous revision.
  const long long prev = last_startxref(pdf);
  std::map<int, Row> rows;
  for (const auto& [num, body] : plain) {
    rows[num] = {1, static_cast<int64_t>(pdf.size()), 0};
    pdf += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, static_cast<long long>(num) + 1);
  }
  // The numbers inside the groups must be counted before streams are numbered, or a stream could
  // take the number of a packed object.
  for (const auto& group : groups)
    for (const auto& [num, body] : group) size = std::max(size, static_cast<long long>(num) + 1);
  for (const auto& group : groups) {
    const int stm = static_cast<int>(size++);
    std::string header, bodies;
    int index = 0;
    // The header pairs each number with its body's offset from /First. Bodies of 10 and 12 bytes
    // for objects 11 and 12 give "11 0 12 11 ", so /First is 11. A number already written plain
    // ends up with the packed row, since groups are entered later.
    for (const auto& [num, body] : group) {
      header += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
      bodies += body + "\n";
      rows[num] = {2, stm, index++};
    }
    rows[stm] = {1, static_cast<int64_t>(pdf.size()), 0};
    const std::string z = deflated(header + bodies);
    pdf += std::to_string(stm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(group.size()) + " /First " +
           std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(z.size()) +
           " >>\nstream\n" + z + "\nendstream\nendobj\n";
  }
  const int xs = static_cast<int>(size++);
  const size_t at = pdf.size();
  // The cross-reference stream lists itself, so its row must exist before the data and /Index are
  // made.
  rows[xs] = {1, static_cast<int64_t>(at), 0};
  std::string data;
  data.reserve(rows.size() * 7);
  for (const auto& [num, row] : rows) {
    put_be(data, static_cast<uint64_t>(row.type), 1);
    put_be(data, static_cast<uint64_t>(row.a), 4);
    put_be(data, static_cast<uint64_t>(row.b), 2);
  }
  // This dictionary doubles as the trailer, so /Size, /Root and /Prev stand here and no trailer
  // keyword follows.
  pdf += std::to_string(xs) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" +
         index_of(rows) + "] /Root 1 0 R /Prev " + std::to_string(prev) + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return pdf;
}

// A cross-reference stream object `num` at the end of `pdf` whose rows start at object
// `first`: the rows `head` (7 bytes each) and then free rows up to `rows` in all.
std::string free_row_stream(int num, int first, const std::string& head, int64_t rows,
                            const std::string& trailer_keys) {
  std::string data = head;
  // Seven zero bytes form a free row of type 0. The row count must cover the head, or resizing
  // would cut it off. A million rows are seven million bytes before compression, nearly all zero,
  // so the file stays small.
  data.resize(static_cast<size_t>(rows) * 7, '\0');
  const std::string z = deflated(data);
  return std::to_string(num) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(first + rows) + " /W [1 4 2] /Index [" +
         std::to_string(first) + " " + std::to_string(rows) + "] " + trailer_keys + " /Filter /FlateDecode /Length " +
         std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream\nendobj\n";
}

}  // namespace

std::string signed_base(const Identity& id) {
  RawUpdate u = sign_sig1(9, 10);
  // The base's own /Size, for object 0 and its eight objects.
  u.size = 9;
  return append_raw(base_pdf(), u, &id);
}

// The chain runs upwards in number, with the widget at the bottom. For n = 3 the groups are 11, 12
// and 13, the widget 14, the signature 15 and the appearance 16; /Fields names 13, and the kids
// lead 13, 12, 11, 14. The update carries a second signature, made over the first.
std::string parent_chain(int n, const Identity& id) {
  std::string pdf = signed_base(id);
  const int first = kSignedSize, widget = first + n, sig = widget + 1, ap = widget + 2;
  RawUpdate u;
  for (int i = 0; i < n; ++i) {
    const int num = first + i;
    u.objects[num] = "<< /T (c" + std::to_string(i) + ") /Kids [" + ref(i ? num - 1 : widget) + "]" +
                     (i + 1 < n ? " /Parent " + ref(num + 1) : "") + " >>";
  }
  // With n = 0 there is no chain and the widget itself is the top field, without a /Parent.
  const int top = n ? first + n - 1 : widget;
  u.objects[widget] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (deep) /Rect [300 600 450 700] /F 4 /P 3 0 R" +
                      (n ? " /Parent " + ref(first) : std::string()) + " /V " + ref(sig) + " /AP << /N " + ref(ap) +
                      " >> >>";
  u.objects[sig] = sig_dict();
  u.objects[ap] = appearance();
  // The new field must be reachable both from the form and from the page, so catalog and page are
  // rewritten in the same revision.
  u.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R " + ref(top) + "] /SigFlags 3 >> >>";
  u.objects[3] = "<< " + kPageHead + " /Annots [4 0 R 6 0 R " + ref(widget) + "] >>";
  u.sig = sig;
  u.root = "1 0 R";
  u.prev = last_startxref(pdf);
  u.size = kSignedSize;
  return append_raw(pdf, u, &id);
}

// Each field names the next as its kid and the last names the first: for n = 3, 11, 12, 13 and
// back to 11. A walk that does not remember visited fields would never end. No signature object is
// set for this update.
std::string kids_ring(int n, const Identity& id, bool with_action) {
  std::string pdf = signed_base(id);
  const int first = kSignedSize;
  RawUpdate u;
  std::string fields = "4 0 R 6 0 R";
  for (int i = 0; i < n; ++i) {
    // With an action, only the field at n / 2 carries it; for n = 5 that is object 13, in the
    // middle of the ring.
    u.objects[first + i] = "<< /FT /Sig /T (r" + std::to_string(i) + ") /Kids [" + ref(first + (i + 1) % n) + "]" +
                           (with_action && i == n / 2 ? " /AA << /F << /S /JavaScript /JS (app.alert(1)) >> >>" : "") +
                           " >>";
    fields += " " + ref(first + i);
  }
  u.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>";
  u.root = "1 0 R";
  u.prev = last_startxref(pdf);
  u.size = kSignedSize;
  return append_raw(pdf, u, &id);
}

// Appends n new objects in streams of per_stream, which must be above zero: five objects by two
// make groups of 2, 2 and 1. The redefined objects go into a group of their own ahead of these.
std::string packed_objects(int n, int per_stream, bool redefine, bool annotations, const Identity& id,
                           bool move_page) {
  const std::string pdf = signed_base(id);
  // The signed revision's objects that are neither streams nor the signature, as the file
  // last writes them.
  std::vector<std::pair<int, std::string>> again;
  for (int num = 1; num < kSignedSize && redefine; ++num) {
    if (num == 9) continue;
    const std::string head = "\n" + std::to_string(num) + " 0 obj\n";
    // The last occurrence is the newest version, as for object 4, which signing rewrote. The
    // leading line break keeps "1 0 obj" from matching inside "11 0 obj".
    const size_t at = pdf.rfind(head);
    const size_t end = at == std::string::npos ? at : pdf.find("\nendobj", at + head.size());
    if (end == std::string::npos) throw std::runtime_error("object " + std::to_string(num) + " not found");
    std::string body = pdf.substr(at + head.size(), end - at - head.size());
    // Only the page height changes, from 792 to 800, so one real change hides among copies that
    // are otherwise identical.
    if (num == 3 && move_page) body.replace(body.find("[0 0 612 792]"), 13, "[0 0 612 800]");
    // Stream objects may not be stored inside an object stream, so 5, 8 and 10 are left out.
    if (body.find("stream") == std::string::npos) again.emplace_back(num, body);
  }
  std::vector<std::vector<std::pair<int, std::string>>> groups;
  if (!again.empty()) groups.push_back(again);
  std::map<int, std::string> plain;
  std::string annots = "4 0 R 6 0 R";
  for (int i = 0; i < n; ++i) {
    if (i % per_stream == 0) groups.emplace_back();
    const int num = kSignedSize + i;
    if (annotations) {
      groups.back().emplace_back(num, "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(10 + i % 500) +
                                          " 10 " + std::to_string(20 + i % 500) + " 20] /P 3 0 R >>");
      annots += " " + ref(num);
    } else {
      // Nothing refers to these objects; they only add to the number that the revision defines.
      groups.back().emplace_back(num, "<< /Kind /Note /Number " + std::to_string(i) + " >>");
    }
  }
  if (annotations) plain[3] = "<< " + kPageHead + " /Annots [" + annots + "] >>";
  // New objects end at kSignedSize + n - 1, so the object streams are numbered from here.
  return append_packed(pdf, plain, groups, kSignedSize + n);
}

// Three revisions: an unsigned form, a certification, then an unsigned update that fills every
// text field. With and_flags, n must be at least 1.
std::string filled_form(int n, const Identity& id, bool and_flags) {
  // Objects 1-8 as in the fixture, the text fields from 9, the signature and its appearance
  // after them.
  const int first = 9, sig = first + n, ap = sig + 1;
  std::string fields = "4 0 R 6 0 R";
  for (int i = 0; i < n; ++i) fields += " " + ref(first + i);
  // Both revisions use this formatter, so a filled field differs from its empty form only in /V.
  // Fields lie in a grid of 20 columns and 25 rows: i = 21 gives the rectangle 49 42 74 60, and i
  // = 500 returns to the first place.
  const auto text_field = [&](int i, const std::string& value) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /Rect [" +
           std::to_string(20 + (i % 20) * 29) + " " + std::to_string(20 + (i / 20) % 25 * 22) + " " +
           std::to_string(45 + (i % 20) * 29) + " " + std::to_string(38 + (i / 20) % 25 * 22) +
           "] /F 4 /P 3 0 R /DA (/F1 10 Tf 0 g) /V (" + value + ") >>";
  };
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 /DR << /Font << /F1 7 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< " + kPageHead + " /Annots [" + fields + "] >>",
      "<< " + widget_body(4) + " >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< " + widget_body(6) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  };
  for (int i = 0; i < n; ++i) objs.push_back(text_field(i, ""));
  std::string pdf = pdf_of_objects(objs);
  // DocMDP level 2 permits filling in forms and signing. The catalog's /Perms entry below, written
  // in the same revision, marks this signature as the certifying one.
  RawUpdate certify = sign_sig1(
      sig, ap,
      "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 2 /V /1.2 >> >>]");
  certify.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
                       "] /SigFlags 3 /DR << /Font << /F1 7 0 R >> >> >> /Perms << /DocMDP " + ref(sig) + " >> >>";
  certify.prev = last_startxref(pdf);
  certify.size = first + n;
  pdf = append_raw(pdf, certify, &id);
  RawUpdate fill;
  for (int i = 0; i < n; ++i) fill.objects[first + i] = text_field(i, "value " + std::to_string(i));
  // Position 3 is just past the opening "<< ". The flag makes the last field read-only, a change
  // beyond its value.
  if (and_flags) fill.objects[first + n - 1].insert(3, "/Ff 1 ");
  fill.root = "1 0 R";
  fill.prev = last_startxref(pdf);
  fill.size = ap + 1;
  return append_raw(pdf, fill, &id);
}

// A tagged document is certified at the given level, then an unsigned update takes note 0 away
// from the page, the document element and the parent tree together. Its objects 12, 13 and 14 stay
// in the file; only the lists stop naming them.
std::string tagged_notes(int n, const Identity& id, int level) {
  // Objects 1-8 as in the fixture; the structure root 9, its document element 10 and parent
  // tree 11; note i is 12 + 3i, its element and its object reference the two after it; the
  // signature and its appearance after them.
  const int root = 9, document = 10, tree = 11, first = 12, sig = first + 3 * n, ap = sig + 1;
  auto note = [&](int i) { return first + 3 * i; };
  // Builds the three objects that list the notes, leaving out those below from. The keys in /Nums
  // keep their old values, because each remaining note still holds its index as /StructParent.
  auto lists = [&](int from) {
    std::string annots = "4 0 R 6 0 R", kids, pairs;
    for (int i = from; i < n; ++i) {
      annots += " " + ref(note(i));
      kids += ref(note(i) + 1) + " ";
      pairs += std::to_string(i) + " " + ref(note(i) + 1) + " ";
    }
    return std::vector<std::string>{
        "<< " + kPageHead + " /Tabs /S /Annots [" + annots + "] >>",
        "<< /Type /StructElem /S /Document /P " + ref(root) + " /K [" + kids + "] >>",
        "<< /Nums [" + pairs + "] >>",
    };
  };
  // Left open so that the first revision can close it as it is and the certifying one can add
  // /Perms.
  const std::string catalog_head = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> "
                                   "/StructTreeRoot " + ref(root) + " /MarkInfo << /Marked true >>";
  const std::vector<std::string> all = lists(0);
  std::vector<std::string> objs = {
      catalog_head + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      all[0],
      "<< " + widget_body(4) + " >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< " + widget_body(6) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /StructTreeRoot /K " + ref(document) + " /ParentTree " + ref(tree) + " /ParentTreeNextKey " +
          std::to_string(n) + " >>",
      all[1],
      all[2],
  };
  // Three objects per note, in the order that note() assumes: note 2 is 18, its element 19 and its
  // object reference 20.
  for (int i = 0; i < n; ++i) {
    objs.push_back("<< /Type /Annot /Subtype /Text /Rect [" + std::to_string(20 + i % 500) + " 700 " +
                   std::to_string(38 + i % 500) + " 718] /F 4 /P 3 0 R /StructParent " + std::to_string(i) +
                   " /Contents (note " + std::to_string(i) + ") >>");
    objs.push_back("<< /Type /StructElem /S /Annot /P " + ref(document) + " /Pg 3 0 R /Alt (note " + std::to_string(i) +
                   ") /K " + ref(note(i) + 2) + " >>");
    objs.push_back("<< /Type /OBJR /Obj " + ref(note(i)) + " /Pg 3 0 R >>");
  }
  std::string pdf = pdf_of_objects(objs);
  RawUpdate certify = sign_sig1(
      sig, ap,
      "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P " +
          std::to_string(level) + " /V /1.2 >> >>]");
  certify.objects[1] = catalog_head + " /Perms << /DocMDP " + ref(sig) + " >> >>";
  certify.prev = last_startxref(pdf);
  certify.size = first + 3 * n;
  pdf = append_raw(pdf, certify, &id);
  const std::vector<std::string> rest = lists(1);
  RawUpdate remove;
  remove.objects[3] = rest[0];
  remove.objects[document] = rest[1];
  remove.objects[tree] = rest[2];
  remove.root = "1 0 R";
  remove.prev = last_startxref(pdf);
  remove.size = ap + 1;
  return append_raw(pdf, remove, &id);
}

// The signed file gets an unsigned revision whose only object is a cross-reference stream. Its
// first row describes the stream itself as object 11 and the others are free, so a million rows
// claim a /Size of 1000011.
std::string free_rows(int64_t rows, const Identity& id) {
  std::string pdf = signed_base(id);
  const long long prev = last_startxref(pdf);
  const int num = kSignedSize;
  const size_t at = pdf.size();
  std::string head;
  put_be(head, 1, 1);
  put_be(head, at, 4);
  put_be(head, 0, 2);
  pdf += free_row_stream(num, num, head, rows, "/Root 1 0 R /Prev " + std::to_string(prev));
  pdf += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  return pdf;
}

// Unlike in free_rows, the large table belongs to the first revision and so lies within the bytes
// that are signed afterwards.
std::string free_rows_signed_later(int64_t rows, const Identity& id) {
  // The fixture's objects 1-8 as a classic first revision would hold them, without its table.
  std::string pdf = base_pdf();
  // Cuts the classic table and trailer but keeps the line break after the last endobj. The leading
  // break in the pattern keeps it from matching the end of "startxref".
  pdf.resize(pdf.rfind("\nxref\n") + 1);
  std::string head;
  // Rows must follow object order from 0: the free-list head with generation 65535, objects 1 to
  // 8, then the stream as 9. These ten rows take 70 bytes, and rows must be at least 12 for the
  // signature's two numbers to lie in the table.
  put_be(head, 0, 1);
  put_be(head, 0, 4);
  put_be(head, 65535, 2);
  for (int num = 1; num <= 8; ++num) {
    const size_t at = pdf.find("\n" + std::to_string(num) + " 0 obj\n") + 1;
    put_be(head, 1, 1);
    put_be(head, at, 4);
    put_be(head, 0, 2);
  }
  const size_t at = pdf.size();
  put_be(head, 1, 1);
  put_be(head, at, 4);
  put_be(head, 0, 2);
  pdf += free_row_stream(9, 0, head, rows, "/Root 1 0 R");
  pdf += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  // The signature takes free numbers 10 and 11.
  RawUpdate u = sign_sig1(10, 11);
  u.prev = static_cast<long long>(at);
  // The table starts at object 0, so its row count is also its /Size.
  u.size = rows;
  return append_raw(pdf, u, &id);
}

}  // namespace kvf::shapes
