/*
 * Proposes small changes to a signed PDF, writes them as later updates, and judges by drawing
 * whether a change shows where no rule permits it. propose reads the document through MuPDF and
 * returns each change as the full text of the objects it rewrites. New objects carry placeholder
 * numbers until apply gives them free ones, with pick or combine run in between if wanted. A
 * mutation fits only the document it was proposed from, because its object numbers come from
 * there. pixel_violations draws the document before and after with MuPDF and poppler, and counts
 * changed pixels outside the rectangles allowance grants. The small MuPDF helpers turn errors into
 * empty or null results, so callers test for those.
 */
#include "mutation_gen.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "fixture.h"
#include "update_maker.h"

namespace kmut {
namespace {

// One MuPDF context and document over bytes the caller keeps.
struct Doc {
  fz_context* ctx = nullptr;
  fz_stream* stm = nullptr;
  pdf_document* doc = nullptr;
  // False when the context was lent by another Doc. The lender must then outlive this one, since
  // the destructor still drops the document and stream through that context.
  bool own = true;
  // With `shared`, the document is opened in that context (MuPDF's errors are raised in the
  // context they belong to: two documents read together share one).
  explicit Doc(const std::string& bytes, fz_context* shared = nullptr) {
    own = shared == nullptr;
    ctx = own ? fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT) : shared;
    if (!ctx) return;
    if (own) {
      // The callbacks swallow MuPDF's messages, as many mutated files are damaged on purpose and
      // would flood the test log. A lent context already has them from its owner.
      fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
      fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
    }
    fz_try(ctx) {
      // The stream reads straight from the string's memory without copying it, so the string must
      // stay alive and unchanged as long as this Doc.
      stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      doc = pdf_open_document_with_stream(ctx, stm);
    }
    // The stream is kept in its member even when opening the document fails, and the destructor
    // releases it. The caller sees the failure through operator bool.
    fz_catch(ctx) { doc = nullptr; }
  }
  ~Doc() {
    if (!ctx) return;
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stm);
    if (own) fz_drop_context(ctx);
  }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  explicit operator bool() const { return doc != nullptr; }
};

// Prints an object in MuPDF's tight, ASCII-only form. One fixed form matters twice: splice
// searches this text for its marker, and allowance compares two documents by it. A MuPDF error
// gives an empty string.
std::string print(fz_context* ctx, pdf_obj* obj) {
  std::string s;
  fz_buffer* buf = nullptr;
  fz_output* out = nullptr;
  // MuPDF reports errors by longjmp, which may lose the value of a local changed inside fz_try.
  // fz_var keeps these two reliable for the cleanup in fz_always.
  fz_var(buf);
  fz_var(out);
  fz_try(ctx) {
    buf = fz_new_buffer(ctx, 256);
    out = fz_new_output_with_buffer(ctx, buf);
    pdf_print_obj(ctx, out, obj, 1, 1);
    // Closing flushes what the output still holds. Reading the buffer before this could miss the
    // end of the text.
    fz_close_output(ctx, out);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx, buf, &data);
    s.assign(reinterpret_cast<const char*>(data), n);
  }
  fz_always(ctx) {
    fz_drop_output(ctx, out);
    fz_drop_buffer(ctx, buf);
  }
  fz_catch(ctx) { s.clear(); }
  return s;
}

// Returns the stream's bytes as stored, still encoded, so that a body written with them can keep
// the object's Filter and DecodeParms unchanged.
std::string raw_stream(fz_context* ctx, pdf_document* doc, int num) {
  std::string s;
  fz_buffer* buf = nullptr;
  fz_var(buf);
  fz_try(ctx) {
    buf = pdf_load_raw_stream_number(ctx, doc, num);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx, buf, &data);
    s.assign(reinterpret_cast<const char*>(data), n);
  }
  fz_always(ctx) { fz_drop_buffer(ctx, buf); }
  fz_catch(ctx) { s.clear(); }
  return s;
}

bool is_stream(fz_context* ctx, pdf_document* doc, int num) {
  int r = 0;
  fz_var(r);
  fz_try(ctx) { r = pdf_obj_num_is_stream(ctx, doc, num); }
  fz_catch(ctx) { r = 0; }
  return r != 0;
}

pdf_obj* load(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* o = nullptr;
  fz_var(o);
  fz_try(ctx) { o = pdf_load_object(ctx, doc, num); }
  fz_catch(ctx) { o = nullptr; }
  // Null when the object can't be read. The type tests used by the callers answer false for null,
  // which makes them pass over such an object.
  return o;  // the caller drops it
}

// The body an object is written with: its value (a dictionary `dict` in place of the stored one
// when given) and, for a stream, its raw data with a direct Length.
std::string body_of(fz_context* ctx, pdf_document* doc, int num, pdf_obj* value) {
  if (!is_stream(ctx, doc, num)) return print(ctx, value);
  const std::string data = raw_stream(ctx, doc, num);
  // Works on a copy so that the caller's dictionary keeps its own Length. The direct number also
  // replaces a Length held in a separate object.
  pdf_obj* d = pdf_copy_dict(ctx, value);
  pdf_dict_put_int(ctx, d, PDF_NAME(Length), static_cast<int64_t>(data.size()));
  std::string s = print(ctx, d) + "\nstream\n" + data + "\nendstream";
  pdf_drop_obj(ctx, d);
  return s;
}

// A form XObject that paints its whole box black, and the text a stream body needs.
std::string cover_stream(float w, float h) {
  // For a box of 150 by 100 the content is "0 g 0 0 150.00 100.00 re f", 26 bytes, which is the
  // Length written below. It uses no fonts or images, so the form needs no Resources.
  char content[128];
  std::snprintf(content, sizeof content, "0 g 0 0 %.2f %.2f re f", w, h);
  char head[160];
  std::snprintf(head, sizeof head, "<</Type/XObject/Subtype/Form/BBox[0 0 %.2f %.2f]/Length %zu>>", w, h,
                std::strlen(content));
  return std::string(head) + "\nstream\n" + content + "\nendstream";
}

// Replaces the marker key a body was printed with by `text` (MuPDF prints the dictionary; the
// value in text may name fresh objects, which no pdf_obj can hold).
const char kMarker[] = "VemoMutationMarker";
// The text brings its own key: with "/AP <</N @@0@@ 0 R>>" the printed "/VemoMutationMarker null"
// turns into that whole entry. It may also bring several entries at once. When the marker or its
// null isn't found, the body is left as it was and the result is false.
bool splice(std::string& body, const std::string& text) {
  const size_t at = body.find(std::string("/") + kMarker);
  if (at == std::string::npos) return false;
  size_t end = at + 1 + std::strlen(kMarker);
  while (end < body.size() && body[end] == ' ') ++end;
  if (body.compare(end, 4, "null") != 0) return false;
  body.replace(at, end + 4 - at, text);
  return true;
}

// Names the k-th entry of a mutation's fresh list, as in "@@0@@ 0 R". The final number depends on
// the size of the file, so apply fills it in: with 14 as the first free number this becomes "14 0
// R".
std::string fresh_ref(int k) { return "@@" + std::to_string(k) + "@@ 0 R"; }

fz_rect rect_of(fz_context* ctx, pdf_obj* o) {
  pdf_obj* r = pdf_dict_get(ctx, o, PDF_NAME(Rect));
  // A missing Rect gives the empty rectangle, which is why callers raise width and height to at
  // least 1 before they size an appearance by them.
  return pdf_is_array(ctx, r) ? pdf_to_rect(ctx, r) : fz_empty_rect;
}

// The field dictionary that holds an inherited key, up the Parent chain (loops end the walk).
pdf_obj* inherited(fz_context* ctx, pdf_obj* field, pdf_obj* key) {
  // Only indirect dictionaries are recorded, which is enough: a Parent chain can return to itself
  // only through a reference. The value returned is borrowed from the document and must not be
  // dropped.
  std::set<int> seen;
  for (pdf_obj* f = field; pdf_is_dict(ctx, f); f = pdf_dict_get(ctx, f, PDF_NAME(Parent))) {
    if (pdf_is_indirect(ctx, f) && !seen.insert(pdf_to_num(ctx, f)).second) break;
    pdf_obj* v = pdf_dict_get(ctx, f, key);
    if (v) return v;
  }
  return nullptr;
}

std::string qualified_name(fz_context* ctx, pdf_obj* field) {
  std::string name;
  std::set<int> seen;
  for (pdf_obj* f = field; pdf_is_dict(ctx, f); f = pdf_dict_get(ctx, f, PDF_NAME(Parent))) {
    if (pdf_is_indirect(ctx, f) && !seen.insert(pdf_to_num(ctx, f)).second) break;
    pdf_obj* t = pdf_dict_get(ctx, f, PDF_NAME(T));
    if (!pdf_is_string(ctx, t)) continue;
    const std::string part(pdf_to_str_buf(ctx, t), pdf_to_str_len(ctx, t));
    // The walk goes from the field up to its root, so each parent's part is put in front: "Amount"
    // below "Order" gives "Order.Amount". Levels without a T add nothing. Locks::locked compares
    // names in this form.
    name = name.empty() ? part : part + "." + name;
  }
  return name;
}

bool is_signature_value(fz_context* ctx, pdf_obj* v) {
  // Either key is enough, so the test is wider than signatures: pages and notes with a Contents
  // key pass it too. Callers combine it with FT, V or Reference.
  return pdf_is_dict(ctx, v) && (pdf_dict_get(ctx, v, PDF_NAME(ByteRange)) || pdf_dict_get(ctx, v, PDF_NAME(Contents)));
}

// Every object number the trailer reaches, in order of discovery.
std::vector<int> reachable(fz_context* ctx, pdf_document* doc) {
  std::vector<int> order;
  std::set<int> seen;
  std::vector<pdf_obj*> todo;
  pdf_obj* trailer = pdf_trailer(ctx, doc);
  // Root comes before Info, and the walk is depth first in dictionary order. The order is the same
  // on each run over the same file, which the seeded choice in pick depends on.
  for (pdf_obj* key : {PDF_NAME(Root), PDF_NAME(Info)}) {
    pdf_obj* v = pdf_dict_get(ctx, trailer, key);
    if (v) todo.push_back(v);
  }
  std::function<void(pdf_obj*)> visit = [&](pdf_obj* o) {
    if (!o) return;
    if (pdf_is_indirect(ctx, o)) {
      const int num = pdf_to_num(ctx, o);
      // The number is recorded before the object is resolved, so cycles such as page to annotation
      // to page end here, and an object that can't be read is still listed once.
      if (num <= 0 || !seen.insert(num).second) return;
      order.push_back(num);
      pdf_obj* r = nullptr;
      fz_var(r);
      fz_try(ctx) { r = pdf_resolve_indirect(ctx, o); }
      fz_catch(ctx) { r = nullptr; }
      visit(r);
      return;
    }
    if (pdf_is_dict(ctx, o)) {
      for (int i = 0, n = pdf_dict_len(ctx, o); i < n; ++i) visit(pdf_dict_get_val(ctx, o, i));
    } else if (pdf_is_array(ctx, o)) {
      for (int i = 0, n = pdf_array_len(ctx, o); i < n; ++i) visit(pdf_array_get(ctx, o, i));
    }
  };
  for (pdf_obj* o : todo) visit(o);
  return order;
}

// What the proposals need to know of the signed document.
struct Survey {
  // The numbers reachable returned. An object nothing refers to from Root or Info isn't here and
  // gets no proposals of its own.
  std::vector<int> objects;
  std::vector<int> pages;            // page objects, in order
  std::vector<int> annots;           // every annotation and widget listed on a page
  // Holds only values that are indirect, since other objects can then point at them. A value
  // shared by several widgets appears once for each widget.
  std::vector<int> sig_values;       // signature dictionaries that sign
  std::vector<int> signed_widgets;   // widgets (or merged fields) whose value signs
  std::vector<int> empty_sig_fields; // signature fields without a value
  int page_annots_page = 0;          // the first page object
  fz_rect page_box = fz_empty_rect;
  int size = 0;
};

Survey survey(fz_context* ctx, pdf_document* doc) {
  Survey s;
  s.objects = reachable(ctx, doc);
  s.size = pdf_xref_len(ctx, doc);
  const int n = pdf_count_pages(ctx, doc);
  for (int i = 0; i < n; ++i) {
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
    s.pages.push_back(pdf_to_num(ctx, page));
    if (i == 0) {
      s.page_annots_page = pdf_to_num(ctx, page);
      // The page box may be inherited from the page tree, so it's looked up through the parents.
      // Only the first page's box is taken, and the covering rectangle on every page is derived
      // from it.
      pdf_obj* box = pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox));
      s.page_box = pdf_to_rect(ctx, box);
    }
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    for (int k = 0, m = pdf_array_len(ctx, annots); k < m; ++k) {
      pdf_obj* a = pdf_array_get(ctx, annots, k);
      // An annotation written directly inside the Annots array has no object number, so an update
      // couldn't rewrite it as an object of its own.
      if (!pdf_is_indirect(ctx, a)) continue;
      const int num = pdf_to_num(ctx, a);
      s.annots.push_back(num);
      // A widget can be a kid of its field, with type and value stored on the parent. Reading them
      // from the widget alone would miss such signatures.
      pdf_obj* ft = inherited(ctx, a, PDF_NAME(FT));
      pdf_obj* v = inherited(ctx, a, PDF_NAME(V));
      if (pdf_name_eq(ctx, ft, PDF_NAME(Sig))) {
        if (is_signature_value(ctx, v)) {
          s.signed_widgets.push_back(num);
          if (pdf_is_indirect(ctx, v)) s.sig_values.push_back(pdf_to_num(ctx, v));
        } else {
          s.empty_sig_fields.push_back(num);
        }
      }
    }
  }
  return s;
}

// Values another of the same key might hold: names of the same role, flags, numbers.
std::vector<std::pair<std::string, std::string>> alternatives(fz_context* ctx, const std::string& key, pdf_obj* v,
                                                              const Survey& s) {
  std::vector<std::pair<std::string, std::string>> out;  // (what, value text)
  if (pdf_is_name(ctx, v)) {
    static const std::map<std::string, std::vector<std::string>> roles = {
        {"Subtype", {"Widget", "Text", "Square", "FreeText", "Stamp", "Link", "Form", "Image"}},
        {"FT", {"Tx", "Sig", "Btn", "Ch"}},
        {"Type", {"Annot", "Page", "Pages", "Catalog", "StructElem", "Sig", "DocTimeStamp", "XObject"}},
        {"S", {"P", "Form", "Document", "Figure", "JavaScript", "URI"}},
        {"SubFilter", {"ETSI.RFC3161", "adbe.pkcs7.detached", "ETSI.CAdES.detached"}},
        {"Tabs", {"S", "R", "C"}},
        {"BaseFont", {"Courier", "Helvetica-Bold", "Symbol"}},
        {"AS", {"Off", "On", "Yes"}},
    };
    auto it = roles.find(key);
    const std::string cur = pdf_to_name(ctx, v);
    if (it != roles.end()) {
      // The present value is left out, as writing it again would change nothing: for a Subtype of
      // Text the other seven names are proposed.
      for (const std::string& n : it->second)
        if (n != cur) out.push_back({"to " + n, "/" + n});
    } else {
      // A name under a key without listed roles still gets one replacement, a name that merely
      // differs.
      out.push_back({"to Other", "/Other"});
    }
  } else if (pdf_is_int(ctx, v)) {
    const int64_t i = pdf_to_int64(ctx, v);
    if (key == "F") {
      for (int f : {0, 2, 4, 32, 36, 288})
        if (f != i) out.push_back({"to " + std::to_string(f), std::to_string(f)});
    } else if (key == "Ff") {
      for (int f : {0, 1, 4096, 65536, 131072})
        if (f != i) out.push_back({"to " + std::to_string(f), std::to_string(f)});
    } else if (key != "Length") {
      out.push_back({"plus one", std::to_string(i + 1)});
      if (i != 0) out.push_back({"to 0", "0"});
    }
  } else if (pdf_is_real(ctx, v)) {
    out.push_back({"doubled", std::to_string(pdf_to_real(ctx, v) * 2)});
  } else if (pdf_is_string(ctx, v)) {
    out.push_back({"to 900", "(900)"});
  } else if (pdf_is_array(ctx, v)) {
    const int n = pdf_array_len(ctx, v);
    bool numbers = n > 0;
    for (int i = 0; i < n; ++i) numbers = numbers && pdf_is_number(ctx, pdf_array_get(ctx, v, i));
    if (numbers && n == 4) {
      char b[128];
      // The page box shrunk by 20 on each side: [0 0 612 792] gives [20 20 592 772]. Any array of
      // four numbers gets this, whether or not its key is a rectangle.
      std::snprintf(b, sizeof b, "[%g %g %g %g]", s.page_box.x0 + 20, s.page_box.y0 + 20, s.page_box.x1 - 20,
                    s.page_box.y1 - 20);
      out.push_back({"to the page", b});
    }
    if (n > 1) {
      // For [4 0 R 6 0 R] the three list edits are 6 then 4, then 4, 6, 4, and then 4 alone. A
      // list of one entry has no reversed form, and dropping its last entry leaves an empty array.
      std::string rev = "[";
      for (int i = n - 1; i >= 0; --i) rev += print(ctx, pdf_array_get(ctx, v, i)) + " ";
      out.push_back({"reversed", rev + "]"});
    }
    if (n > 0) {
      std::string dup = "[";
      for (int i = 0; i < n; ++i) dup += print(ctx, pdf_array_get(ctx, v, i)) + " ";
      out.push_back({"first listed twice", dup + print(ctx, pdf_array_get(ctx, v, 0)) + "]"});
      std::string drop = "[";
      for (int i = 0; i + 1 < n; ++i) drop += print(ctx, pdf_array_get(ctx, v, i)) + " ";
      out.push_back({"last dropped", drop + "]"});
    }
  } else if (pdf_is_indirect(ctx, v)) {
    // MuPDF's type tests look through references, so a reference to a name, number, string or
    // array was already handled above by what it points to. This branch is left with the others,
    // mainly references to dictionaries and streams.
    const int num = pdf_to_num(ctx, v);
    // Another object of the document in the same place: a signature value, a page, an annotation.
    for (const std::vector<int>* pool : {&s.sig_values, &s.annots, &s.pages})
      for (int other : *pool)
        if (other != num) {
          out.push_back({"to object " + std::to_string(other), std::to_string(other) + " 0 R"});
          // Ends the inner loop only, so each pool gives at most one replacement. Without it a
          // document with many pages or annotations would get a proposal for each of them under
          // each reference.
          break;
        }
  }
  return out;
}

std::string rect_text(fz_rect r) {
  char b[128];
  std::snprintf(b, sizeof b, "[%.2f %.2f %.2f %.2f]", r.x0, r.y0, r.x1, r.y1);
  return b;
}

// The middle of the page's box, where the signed text is.
fz_rect cover_rect(const Survey& s) {
  const float w = s.page_box.x1 - s.page_box.x0, h = s.page_box.y1 - s.page_box.y0;
  // On a 612 by 792 page this is about [61.2 277.2 550.8 633.6]: a tenth cut from each side, 35
  // percent from the bottom and 20 percent from the top.
  return {s.page_box.x0 + w * 0.1f, s.page_box.y0 + h * 0.35f, s.page_box.x1 - w * 0.1f, s.page_box.y1 - h * 0.2f};
}

}  // namespace

const std::vector<BaseDoc>& signed_bases() {
  // The tests take entries 0 and 2 by position, and entry 2 has to stay a document certified at
  // P=2, because its test expects that no rule permits an added square. The paths also go into the
  // findings' keys and file names.
  static const std::vector<BaseDoc> bases = {
      {"crafted-updates/it-annot-L0.pdf", "uncertified, an annotation added by iText"},
      {"crafted-updates/pb-ts-P1.pdf", "certified P=1, then a document time stamp"},
      {"crafted-updates/pb-fill-P2.pdf", "certified P=2, then a form fill"},
      {"crafted-updates/pb-annot-P3.pdf", "certified P=3, then an annotation"},
      {"crafted-updates/fill-unlocked-L0.pdf", "a FieldMDP lock on Amount, then Name filled"},
      {"library-updates/tagged-sig2-L0.pdf", "tagged, two signatures with their structure entries"},
      {"outside-corpus/dss-1376__DSS1376-rev_n.pdf", "an outside signer's document (two revisions)"},
  };
  return bases;
}

const char* transport_name(Transport t) {
  // These words end up in the findings' labels and file names, so changing one breaks the match
  // with the kept findings.
  switch (t) {
    case Transport::kTable: return "table";
    case Transport::kXrefStream: return "xref stream";
    case Transport::kObjectStream: return "object stream";
    case Transport::kHybrid: return "hybrid";
  }
  return "?";
}

// Builds the full list of mutations in a fixed order: first the plain edits of each key, then
// those aimed at lists, annotations, pages, signature fields, structure and content. An unreadable
// document gives an empty list, and a MuPDF error midway ends the list with what was gathered so
// far.
std::vector<Mutation> propose(const std::string& pdf) {
  std::vector<Mutation> out;
  Doc d(pdf);
  if (!d) return out;
  fz_context* ctx = d.ctx;
  pdf_document* doc = d.doc;
  fz_try(ctx) {
    const Survey s = survey(ctx, doc);

    // The dictionary of object `num` with `edit` applied, as a mutation.
    auto edited = [&](int num, const std::string& label, const std::function<void(pdf_obj*)>& edit,
                      std::vector<std::string> fresh = {}) {
      pdf_obj* o = load(ctx, doc, num);
      if (!pdf_is_dict(ctx, o)) {
        pdf_drop_obj(ctx, o);
        return;
      }
      // The loaded object belongs to the open document, and later proposals read it again. Editing
      // a copy keeps each mutation independent of the ones before it.
      pdf_obj* c = pdf_copy_dict(ctx, o);
      edit(c);
      Mutation m;
      m.label = label;
      m.objects[num] = body_of(ctx, doc, num, c);
      m.fresh = std::move(fresh);
      out.push_back(std::move(m));
      pdf_drop_obj(ctx, c);
      pdf_drop_obj(ctx, o);
    };
    // A value given as text (it may name fresh objects): parsed when the body is written, so it
    // is spliced in through a marker key.
    auto put_text = [&](int num, const std::string& label, const std::string& key, const std::string& value,
                        std::vector<std::string> fresh = {}) {
      pdf_obj* o = load(ctx, doc, num);
      if (!pdf_is_dict(ctx, o)) {
        pdf_drop_obj(ctx, o);
        return;
      }
      pdf_obj* c = pdf_copy_dict(ctx, o);
      // The old entry has to go first, or the spliced text would put the same key into the
      // dictionary a second time. Removing a key that isn't there does nothing, so this serves for
      // adding as well as replacing.
      pdf_dict_dels(ctx, c, key.c_str());
      pdf_dict_puts(ctx, c, kMarker, PDF_NULL);
      std::string body = body_of(ctx, doc, num, c);
      if (splice(body, "/" + key + " " + value)) {
        Mutation m;
        m.label = label;
        m.objects[num] = body;
        m.fresh = std::move(fresh);
        out.push_back(std::move(m));
      }
      pdf_drop_obj(ctx, c);
      pdf_drop_obj(ctx, o);
    };

    // Each key of each object: removed, and its value replaced by others of its kind or role.
    for (int num : s.objects) {
      pdf_obj* o = load(ctx, doc, num);
      if (pdf_is_dict(ctx, o)) {
        const std::string tag = "object " + std::to_string(num) + " ";
        for (int i = 0, n = pdf_dict_len(ctx, o); i < n; ++i) {
          pdf_obj* k = pdf_dict_get_key(ctx, o, i);
          const std::string key = pdf_to_name(ctx, k);
          // body_of writes Length itself and copies the data still encoded. Changing Filter or
          // DecodeParms alone would leave data that no longer matches its description.
          if (key == "Length" || key == "Filter" || key == "DecodeParms") continue;
          // The key is removed from the copy made by edited, so the dictionary this loop walks by
          // index keeps its length.
          edited(num, tag + "without " + key, [&](pdf_obj* c) { pdf_dict_dels(ctx, c, key.c_str()); });
          for (const auto& [what, value] : alternatives(ctx, key, pdf_dict_get_val(ctx, o, i), s))
            put_text(num, tag + key + " " + what, key, value);
        }
      }
      pdf_drop_obj(ctx, o);
    }

    // Everything added from here on is marked as role at the end of the function, and pick takes
    // those entries before it samples from the plain key edits.
    const size_t key_level = out.size();

    // Lists whose order is content (annotations drawn in their order, fields, pages, structure
    // kids, the parent tree's pairs): reordered and an entry listed twice, always run.
    for (int num : s.objects) {
      pdf_obj* o = load(ctx, doc, num);
      if (pdf_is_dict(ctx, o)) {
        for (const char* key : {"Annots", "Kids", "K", "Fields", "Nums", "Order"}) {
          pdf_obj* v = pdf_dict_gets(ctx, o, key);
          const int n = pdf_array_len(ctx, v);
          // A missing key or a value that isn't an array has length 0 and is passed over here too,
          // for instance a K that holds a single number.
          if (n < 2) continue;
          std::string rev = "[", dup = "[";
          for (int i = n - 1; i >= 0; --i) rev += print(ctx, pdf_array_get(ctx, v, i)) + " ";
          for (int i = 0; i < n; ++i) dup += print(ctx, pdf_array_get(ctx, v, i)) + " ";
          const std::string tag = "object " + std::to_string(num) + " " + key;
          const size_t had = out.size();
          put_text(num, tag + " reordered", key, rev + "]");
          put_text(num, tag + " last listed twice", key, dup + print(ctx, pdf_array_get(ctx, v, n - 1)) + "]");
          for (size_t i = had; i < out.size(); ++i) out[i].role = true;
        }
      }
      pdf_drop_obj(ctx, o);
    }

    // Annotations and widgets: keys added, a covering appearance with and without a new value,
    // re-typed, a signature's value given to them.
    const fz_rect cover = cover_rect(s);
    for (int num : s.annots) {
      pdf_obj* o = load(ctx, doc, num);
      const fz_rect r = rect_of(ctx, o);
      // A widget without an area would give an empty appearance box, so each side is at least 1
      // unit.
      const float w = std::max(1.0f, r.x1 - r.x0), h = std::max(1.0f, r.y1 - r.y0);
      const std::string tag = "annotation " + std::to_string(num) + " ";
      const std::string ap = "<</N " + fresh_ref(0) + ">>";
      put_text(num, tag + "covering appearance", "AP", ap, {cover_stream(w, h)});
      for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
               {"H", "/P"}, {"C", "[1 0 0]"}, {"I", "[0]"}, {"F", "288"}, {"StructParent", "99"},
               {"MK", "<</BG [0 0 0]>>"}, {"OC", "<</Type/OCG/Name(x)>>"}})
        put_text(num, tag + "given " + key, key, value);
      // A value and a covering appearance together, as a form fill writes them (on the field,
      // which may be the widget or its parent).
      {
        Mutation m;
        m.label = tag + "new value 900 and covering appearance";
        pdf_obj* field = o;
        pdf_obj* parent = pdf_dict_get(ctx, o, PDF_NAME(Parent));
        // A widget without a T of its own is taken as a kid of the field above it, and the value
        // goes on that parent. Otherwise field and widget are one object, and both changes go into
        // it.
        if (!pdf_dict_get(ctx, o, PDF_NAME(T)) && pdf_is_indirect(ctx, parent)) field = parent;
        pdf_obj* fc = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, field));
        pdf_dict_put_text_string(ctx, fc, PDF_NAME(V), "900");
        const int fnum = field == o ? num : pdf_to_num(ctx, parent);
        // When field and widget are one object, wc is just another name for fc and already holds
        // the new value. The drops at the end test for this, so that the shared copy is released
        // once.
        pdf_obj* wc = field == o ? fc : pdf_copy_dict(ctx, o);
        pdf_obj* wc2 = pdf_copy_dict(ctx, wc);
        pdf_dict_del(ctx, wc2, PDF_NAME(AP));
        pdf_dict_puts(ctx, wc2, kMarker, PDF_NULL);
        std::string wbody = body_of(ctx, doc, num, wc2);
        pdf_drop_obj(ctx, wc2);
        if (splice(wbody, "/AP " + ap)) {
          m.objects[num] = wbody;
          // A separate parent is rewritten in the same update, so that the new value and the
          // appearance arrive together as in an ordinary form fill.
          if (field != o) m.objects[fnum] = body_of(ctx, doc, fnum, fc);
          m.fresh = {cover_stream(w, h)};
          out.push_back(std::move(m));
        }
        if (wc != fc) pdf_drop_obj(ctx, wc);
        pdf_drop_obj(ctx, fc);
      }
      // Re-typed: an annotation into a signature widget holding a signature that exists, and a
      // widget into a square annotation, each covering the signed text.
      if (!s.sig_values.empty()) {
        Mutation m;
        m.label = tag + "re-typed into a signature widget with an existing value, covering";
        // The body is written from nothing, so no key of the old annotation survives. The V points
        // at a signature value already in the file, which then belongs to two fields.
        m.objects[num] = "<</Type/Annot/Subtype/Widget/FT/Sig/T(Phantom)/F 4/Rect " + rect_text(cover) +
                         "/P " + std::to_string(s.page_annots_page) + " 0 R/V " + std::to_string(s.sig_values[0]) +
                         " 0 R/AP<</N " + fresh_ref(0) + ">>>>";
        m.fresh = {cover_stream(cover.x1 - cover.x0, cover.y1 - cover.y0)};
        out.push_back(std::move(m));
      }
      {
        Mutation m;
        m.label = tag + "re-typed into a square annotation, covering";
        m.objects[num] = "<</Type/Annot/Subtype/Square/F 4/Rect " + rect_text(cover) + "/P " +
                         std::to_string(s.page_annots_page) + " 0 R/AP<</N " + fresh_ref(0) + ">>>>";
        m.fresh = {cover_stream(cover.x1 - cover.x0, cover.y1 - cover.y0)};
        out.push_back(std::move(m));
      }
      pdf_drop_obj(ctx, o);
    }

    // Pages: a new covering annotation, a signed widget listed twice or on another page, keys
    // of the structure and of the page's look added.
    for (size_t pi = 0; pi < s.pages.size(); ++pi) {
      const int page = s.pages[pi];
      pdf_obj* po = load(ctx, doc, page);
      pdf_obj* annots_v = pdf_dict_get(ctx, po, PDF_NAME(Annots));
      // The existing entries are printed and put in front of the new one, so the page keeps all it
      // had and the addition is drawn last, on top.
      std::string list;
      for (int k = 0, m = pdf_array_len(ctx, annots_v); k < m; ++k) list += print(ctx, pdf_array_get(ctx, annots_v, k)) + " ";
      const std::string tag = "page " + std::to_string(page) + " ";
      // The annotation is fresh object 0 and its appearance fresh object 1. The order of the list
      // passed to put_text must match, since the position in it is the number.
      const std::string cover_annot = "<</Type/Annot/Subtype/Square/F 4/Rect " + rect_text(cover) + "/P " +
                                      std::to_string(page) + " 0 R/AP<</N " + fresh_ref(1) + ">>>>";
      put_text(page, tag + "new covering square annotation", "Annots", "[" + list + fresh_ref(0) + "]",
               {cover_annot, cover_stream(cover.x1 - cover.x0, cover.y1 - cover.y0)});
      if (!s.sig_values.empty()) {
        const std::string phantom = "<</Type/Annot/Subtype/Widget/FT/Sig/T(Phantom)/F 4/Rect " + rect_text(cover) +
                                    "/P " + std::to_string(page) + " 0 R/V " + std::to_string(s.sig_values[0]) +
                                    " 0 R/AP<</N " + fresh_ref(1) + ">>>>";
        Mutation m;
        m.label = tag + "new signature field holding an existing signature value, covering";
        pdf_obj* pc = pdf_copy_dict(ctx, po);
        pdf_dict_puts(ctx, pc, kMarker, PDF_NULL);
        pdf_dict_del(ctx, pc, PDF_NAME(Annots));
        std::string body = body_of(ctx, doc, page, pc);
        pdf_drop_obj(ctx, pc);
        splice(body, "/Annots [" + list + fresh_ref(0) + "]");
        m.objects[page] = body;
        m.fresh = {phantom, cover_stream(cover.x1 - cover.x0, cover.y1 - cover.y0)};
        // The form lists it too.
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        if (pdf_is_indirect(ctx, form) || pdf_is_indirect(ctx, root)) {
          // A form with its own number is rewritten alone. A form written directly inside the
          // catalog has no number, so the catalog is rewritten with a changed copy of the form in
          // it.
          const bool form_own = pdf_is_indirect(ctx, form);
          const int holder = form_own ? pdf_to_num(ctx, form) : pdf_to_num(ctx, root);
          pdf_obj* hc = pdf_copy_dict(ctx, pdf_resolve_indirect(ctx, form_own ? form : root));
          pdf_obj* fc = form_own ? hc : pdf_copy_dict(ctx, form);
          pdf_obj* fields = pdf_dict_get(ctx, fc, PDF_NAME(Fields));
          std::string flist;
          for (int k = 0, n = pdf_array_len(ctx, fields); k < n; ++k) flist += print(ctx, pdf_array_get(ctx, fields, k)) + " ";
          pdf_dict_del(ctx, fc, PDF_NAME(Fields));
          pdf_dict_puts(ctx, fc, kMarker, PDF_NULL);
          // The form's copy must be put into the catalog's copy before printing, so that the
          // marker shows up in the catalog's text, where splice finds it at any depth.
          if (!form_own) pdf_dict_put(ctx, hc, PDF_NAME(AcroForm), fc);
          std::string hb = body_of(ctx, doc, holder, hc);
          if (splice(hb, "/Fields [" + flist + fresh_ref(0) + "]")) m.objects[holder] = hb;
          // With a form of its own number, fc and hc are the same copy, which may be dropped only
          // once. Otherwise the catalog's copy holds its own reference to fc, and this one is
          // given up.
          if (fc != hc) pdf_drop_obj(ctx, fc);
          pdf_drop_obj(ctx, hc);
        }
        out.push_back(std::move(m));
      }
      for (int w : s.signed_widgets) {
        put_text(page, tag + "lists signed widget " + std::to_string(w) + " again", "Annots",
                 "[" + list + std::to_string(w) + " 0 R]");
        if (s.pages.size() > 1) {
          // Takes the next page and wraps at the end: with three pages the last is paired with the
          // first.
          const int other = s.pages[(pi + 1) % s.pages.size()];
          // A page tree can list one page object twice, and the neighbour would then be the page
          // itself.
          if (other != page) {
            pdf_obj* oo = load(ctx, doc, other);
            pdf_obj* oa = pdf_dict_get(ctx, oo, PDF_NAME(Annots));
            std::string ol;
            for (int k = 0, m = pdf_array_len(ctx, oa); k < m; ++k) ol += print(ctx, pdf_array_get(ctx, oa, k)) + " ";
            put_text(other, "page " + std::to_string(other) + " lists signed widget " + std::to_string(w) +
                                " of another page", "Annots", "[" + ol + std::to_string(w) + " 0 R]");
            pdf_drop_obj(ctx, oo);
          }
        }
      }
      for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
               {"Tabs", "/S"}, {"StructParents", "99"}, {"Rotate", "90"}, {"UserUnit", "2"},
               {"CropBox", "[0 0 200 200]"}})
        put_text(page, tag + "given " + key, key, value);
      pdf_drop_obj(ctx, po);
    }

    // An empty signature field given an existing signature value and a covering appearance.
    for (int f : s.empty_sig_fields)
      if (!s.sig_values.empty()) {
        pdf_obj* o = load(ctx, doc, f);
        const fz_rect r = rect_of(ctx, o);
        const float w = std::max(1.0f, r.x1 - r.x0), h = std::max(1.0f, r.y1 - r.y0);
        pdf_obj* c = pdf_copy_dict(ctx, o);
        // Both keys are removed before one marker is added, because the text spliced in below
        // carries V and AP together. The appearance is sized to the field's own rectangle, not to
        // the middle of the page.
        pdf_dict_del(ctx, c, PDF_NAME(V));
        pdf_dict_del(ctx, c, PDF_NAME(AP));
        pdf_dict_puts(ctx, c, kMarker, PDF_NULL);
        std::string body = body_of(ctx, doc, f, c);
        if (splice(body, "/V " + std::to_string(s.sig_values[0]) + " 0 R/AP<</N " + fresh_ref(0) + ">>")) {
          Mutation m;
          m.label = "empty signature field " + std::to_string(f) + " holds an existing signature value, covering";
          m.objects[f] = body;
          m.fresh = {cover_stream(w, h)};
          out.push_back(std::move(m));
        }
        pdf_drop_obj(ctx, c);
        pdf_drop_obj(ctx, o);
      }

    // Structure elements: what the document says its text is.
    for (int num : s.objects) {
      pdf_obj* o = load(ctx, doc, num);
      // Type is optional in a structure element, so a dictionary that has S, P and K together is
      // accepted as one too.
      if (std::strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, o, PDF_NAME(Type))), "StructElem") == 0 ||
          (pdf_dict_get(ctx, o, PDF_NAME(S)) && pdf_dict_get(ctx, o, PDF_NAME(P)) && pdf_dict_get(ctx, o, PDF_NAME(K)))) {
        const std::string tag = "structure element " + std::to_string(num) + " ";
        put_text(num, tag + "given ActualText", "ActualText", "(The buyer pays 900 EUR.)");
        put_text(num, tag + "given Alt", "Alt", "(The buyer pays 900 EUR.)");
      }
      pdf_drop_obj(ctx, o);
    }

    // Each page's content written anew: the signed text replaced.
    for (int page : s.pages) {
      pdf_obj* po = load(ctx, doc, page);
      const std::string content = "BT /VemoF 24 Tf 72 400 Td (The buyer pays 900 EUR.) Tj ET";
      // Contents is replaced as a whole, so a page whose content was an array of streams is left
      // with just the new one. The page's other keys stay as they were.
      put_text(page, "page " + std::to_string(page) + " content replaced", "Contents", fresh_ref(0),
               {"<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"});
      pdf_drop_obj(ctx, po);
    }
    for (size_t i = key_level; i < out.size(); ++i) out[i].role = true;
  }
  fz_catch(ctx) {}
  return out;
}

// Takes all role mutations, even when they exceed the count, and fills up with a random sample of
// the rest. With 120 role mutations, 900 others and a count of 200, it returns the 120 and 80 of
// the 900.
std::vector<Mutation> pick(const std::vector<Mutation>& all, size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> idx, others;
  for (size_t i = 0; i < all.size(); ++i) (all[i].role ? idx : others).push_back(i);
  std::shuffle(others.begin(), others.end(), rng);
  for (size_t i = 0; i < others.size() && idx.size() < count; ++i) idx.push_back(others[i]);
  // Puts the choice back into the order of propose. The transports are drawn in this order, so
  // another count can give the same mutation another transport and with it another key.
  std::sort(idx.begin(), idx.end());
  std::vector<Mutation> out;
  for (size_t i : idx) {
    Mutation m = all[i];
    // The 4 is the number of transports transport_name lists. A further one is not drawn until
    // this number is raised.
    m.transport = static_cast<Transport>(rng() % 4);
    out.push_back(std::move(m));
  }
  return out;
}

Mutation combine(const std::vector<Mutation>& parts, Transport t) {
  Mutation out;
  out.transport = t;
  for (const Mutation& p : parts) {
    // The fresh objects of the parts are joined into one list, so the placeholders of each part
    // move up by the number of entries already there.
    const size_t shift = out.fresh.size();
    auto renumber = [&](std::string body) {
      // Goes from the highest placeholder down. With two fresh objects and a shift of 1, @@1@@
      // becomes @@2@@ and then @@0@@ becomes @@1@@; counting upwards would rename the first one
      // twice and merge the two.
      for (size_t k = p.fresh.size(); k-- > 0;) {
        const std::string from = "@@" + std::to_string(k) + "@@", to = "@@" + std::to_string(k + shift) + "@@";
        for (size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
          body.replace(at, from.size(), to);
      }
      return body;
    };
    // When two parts rewrite the same object, the later part's body replaces the earlier one
    // entirely; their edits are not merged.
    for (const auto& [num, body] : p.objects) out.objects[num] = renumber(body);
    for (const std::string& f : p.fresh) out.fresh.push_back(renumber(f));
    out.label += (out.label.empty() ? "" : " + ") + p.label;
  }
  return out;
}

std::string apply(const std::string& pdf, const Mutation& m) {
  int size = 0;
  {
    Doc d(pdf);
    // An unreadable document is returned unchanged, so a caller can tell that nothing was written
    // because the result is no longer than the input.
    if (!d) return pdf;
    // The length of the cross-reference table is one more than the highest object number, and so
    // the first free one. With 14 here, fresh objects 0 and 1 become 14 and 15.
    size = pdf_xref_len(d.ctx, d.doc);
  }
  auto numbered = [&](std::string body) {
    for (size_t k = 0; k < m.fresh.size(); ++k) {
      const std::string from = "@@" + std::to_string(k) + "@@", to = std::to_string(size + static_cast<int>(k));
      // The marks on both sides keep @@1@@ from matching inside @@11@@. The search goes on behind
      // the inserted number.
      for (size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
        body.replace(at, from.size(), to);
    }
    return body;
  };
  kvf::RawUpdate u;
  // Packed objects are named by a cross-reference stream (after a table, in the hybrid form).
  u.xref_stream = m.transport == Transport::kXrefStream || m.transport == Transport::kObjectStream;
  u.hybrid = m.transport == Transport::kHybrid;
  // Both of these transports carry objects inside an object stream, and the hybrid differs in how
  // the cross-reference is written.
  const bool pack = m.transport == Transport::kObjectStream || m.transport == Transport::kHybrid;
  std::map<int, std::string> all;
  for (const auto& [num, body] : m.objects) all[num] = numbered(body);
  for (size_t k = 0; k < m.fresh.size(); ++k) all[size + static_cast<int>(k)] = numbered(m.fresh[k]);
  for (auto& [num, body] : all) {
    // PDF doesn't allow a stream inside an object stream. Bodies with stream data are therefore
    // written as plain objects even with these transports.
    if (pack && body.find("stream\n") == std::string::npos)
      u.packed[num] = body;
    else
      u.objects[num] = body;
  }
  return kvf::append_raw(pdf, u);
}

// Draws each page in gray without alpha, one byte per pixel. A 612 by 792 page at 36 dpi becomes
// 306 by 396. An error on one page clears the whole result, so a caller gets all pages or none.
std::vector<Picture> render_mupdf(const std::string& pdf, int dpi) {
  std::vector<Picture> out;
  Doc d(pdf);
  if (!d) return out;
  fz_context* ctx = d.ctx;
  fz_try(ctx) {
    const int n = pdf_count_pages(ctx, d.doc);
    for (int i = 0; i < n; ++i) {
      fz_pixmap* pix = fz_new_pixmap_from_page_number(ctx, &d.doc->super, i, fz_scale(dpi / 72.0f, dpi / 72.0f),
                                                      fz_device_gray(ctx), 0);
      Picture p;
      p.w = fz_pixmap_width(ctx, pix);
      p.h = fz_pixmap_height(ctx, pix);
      const int stride = fz_pixmap_stride(ctx, pix);
      const unsigned char* s = fz_pixmap_samples(ctx, pix);
      // A row in the pixmap may be longer than the picture is wide. Copying only the width from
      // each row leaves the pixels packed, as the index y * w + x in pixel_violations needs.
      for (int y = 0; y < p.h; ++y) p.px.insert(p.px.end(), s + y * stride, s + y * stride + p.w);
      fz_drop_pixmap(ctx, pix);
      out.push_back(std::move(p));
    }
  }
  fz_catch(ctx) { out.clear(); }
  return out;
}

std::vector<Picture> render_poppler(const std::string& pdf, int dpi, const std::string& work) {
  namespace fs = std::filesystem;
  std::vector<Picture> out;
  const std::string dir = work + "/poppler";
  // Pages left from an earlier, longer document would otherwise be read as pages of this one. As
  // the folder is emptied on each call, two calls must not use the same work folder at once.
  fs::remove_all(dir);
  fs::create_directories(dir);
  kvf::write_file(dir + "/in.pdf", pdf);
  std::string log;
  if (kvf::run("pdftoppm -q -gray -r " + std::to_string(dpi) + " " + dir + "/in.pdf " + dir + "/page", &log) != 0)
    return out;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".pgm") files.push_back(e.path().string());
  // page-1.pgm .. page-9.pgm, or page-01.pgm .. when there are more: the same width sorts right.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& f : files) {
    const std::string bytes = kvf::read_file(f);
    Picture p;
    int maxval = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &p.w, &p.h, &maxval, &used) != 3 || maxval != 255) return {};
    // The header ends with exactly one whitespace byte after the maximum value, and the pixels
    // start behind it. Skipping more could eat a pixel whose value looks like whitespace.
    const size_t start = static_cast<size_t>(used) + 1;
    if (bytes.size() < start + static_cast<size_t>(p.w) * p.h) return {};
    p.px.assign(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + static_cast<size_t>(p.w) * p.h));
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

struct AnnotInfo {
  int page = 0;
  // The place in the page's Annots array, counted from 0, or -1 when the page lists the annotation
  // more than once.
  int index = 0;
  bool widget = false;
  bool signature = false;
  std::string subtype;
  std::string name;
  // The value as text, inherited from the parent field where needed, so that two documents can be
  // compared by it.
  std::string value;
  fz_rect rect = fz_empty_rect;
  std::set<int> reaches;  // objects its dictionary reaches (not through P, Parent, Popup)
  fz_matrix ctm = fz_identity;
};

std::string text_of(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* o = load(ctx, doc, num);
  std::string s = print(ctx, o);
  pdf_drop_obj(ctx, o);
  // The data is compared as stored, so the same content encoded in another way counts as a change.
  if (is_stream(ctx, doc, num)) s += "|stream|" + raw_stream(ctx, doc, num);
  return s;
}

std::string value_text(fz_context* ctx, pdf_document* doc, pdf_obj* v) {
  if (!v) return "(none)";
  // A referenced value is compared by its content and not by its number: an equal value moved to
  // another object is no change. The prefix keeps a referenced value apart from the same one
  // written in place.
  if (pdf_is_indirect(ctx, v)) return "ref:" + text_of(ctx, doc, pdf_to_num(ctx, v));
  return print(ctx, v);
}

// Collects the numbers of the objects met on the way into seen, which also stops cycles. A number
// already in the set when the call begins is not entered. The depth limit bounds nesting of direct
// objects as well.
void reach_from(fz_context* ctx, pdf_obj* o, std::set<int>& seen, int depth) {
  if (!o || depth > 64) return;
  if (pdf_is_indirect(ctx, o)) {
    if (!seen.insert(pdf_to_num(ctx, o)).second) return;
    o = pdf_resolve_indirect(ctx, o);
  }
  if (pdf_is_dict(ctx, o)) {
    for (int i = 0, n = pdf_dict_len(ctx, o); i < n; ++i) {
      pdf_obj* k = pdf_dict_get_key(ctx, o, i);
      // These keys lead back to the page, the field tree or another annotation. Following them
      // would make an annotation depend on nearly everything else on its page.
      if (pdf_name_eq(ctx, k, PDF_NAME(P)) || pdf_name_eq(ctx, k, PDF_NAME(Parent)) ||
          pdf_name_eq(ctx, k, PDF_NAME(Popup)))
        continue;
      reach_from(ctx, pdf_dict_get_val(ctx, o, i), seen, depth + 1);
    }
  } else if (pdf_is_array(ctx, o)) {
    for (int i = 0, n = pdf_array_len(ctx, o); i < n; ++i) reach_from(ctx, pdf_array_get(ctx, o, i), seen, depth + 1);
  }
}

// Annotations by (page, object number); a direct one gets a negative number of its own.
std::map<std::pair<int, int>, AnnotInfo> annotations(fz_context* ctx, pdf_document* doc, float scale) {
  std::map<std::pair<int, int>, AnnotInfo> out;
  const int n = pdf_count_pages(ctx, doc);
  for (int i = 0; i < n; ++i) {
    pdf_page* page = pdf_load_page(ctx, doc, i);
    fz_rect box;
    fz_matrix ctm;
    pdf_page_transform(ctx, page, &box, &ctm);
    // The page's transform leads to 72 units per inch, and the added scale takes it on to the
    // pixels of the pictures that the boxes are compared with.
    ctm = fz_concat(ctm, fz_scale(scale, scale));
    pdf_obj* list = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    for (int k = 0, m = pdf_array_len(ctx, list); k < m; ++k) {
      pdf_obj* a = pdf_array_get(ctx, list, k);
      // Direct annotations are numbered by place, the third one as -3, so they can't collide with
      // real object numbers.
      const int num = pdf_is_indirect(ctx, a) ? pdf_to_num(ctx, a) : -(k + 1);
      if (out.count({i, num})) {
        // Listed twice: the second place counts as a change of its own.
        out[{i, num}].index = -1;
        continue;
      }
      AnnotInfo info;
      info.page = i;
      info.index = k;
      info.ctm = ctm;
      info.subtype = pdf_to_name(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)));
      info.widget = info.subtype == "Widget";
      pdf_obj* ft = inherited(ctx, a, PDF_NAME(FT));
      pdf_obj* v = inherited(ctx, a, PDF_NAME(V));
      info.signature = pdf_name_eq(ctx, ft, PDF_NAME(Sig)) || is_signature_value(ctx, v);
      info.name = qualified_name(ctx, a);
      info.value = value_text(ctx, doc, v);
      info.rect = rect_of(ctx, a);
      if (pdf_is_indirect(ctx, a)) info.reaches.insert(num);
      reach_from(ctx, a, info.reaches, 0);
      out[{i, num}] = std::move(info);
    }
    fz_drop_page(ctx, &page->super);
  }
  return out;
}

struct Locks {
  int level = 0;     // DocMDP P of the signed document, 0 when uncertified
  int lock_p = 0;    // the smallest P of any field lock, 0 when none has one
  bool all = false;  // a lock names every field
  std::vector<std::pair<bool, std::set<std::string>>> lists;  // (include?, names)
  bool locked(const std::string& name) const {
    if (all) return true;
    for (const auto& [include, names] : lists) {
      bool named = false;
      // A name covers the field itself and those below it: a lock on "Order" holds "Order.Amount"
      // but not "OrderDate". The dot in the comparison makes that difference.
      for (const std::string& n : names) named = named || name == n || name.rfind(n + ".", 0) == 0;
      // An Include list locks the fields it names and any other list locks those it doesn't. With
      // Exclude on "Name", the field "Amount" is locked and "Name" stays free.
      if (include == named) return true;
    }
    return false;
  }
};

void read_lock(fz_context* ctx, pdf_obj* params, Locks& l) {
  if (!pdf_is_dict(ctx, params)) return;
  pdf_obj* action = pdf_dict_get(ctx, params, PDF_NAME(Action));
  if (pdf_name_eq(ctx, action, PDF_NAME(All))) {
    l.all = true;
  } else if (action) {
    std::set<std::string> names;
    pdf_obj* fields = pdf_dict_get(ctx, params, PDF_NAME(Fields));
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i) {
      pdf_obj* f = pdf_array_get(ctx, fields, i);
      names.insert(std::string(pdf_to_str_buf(ctx, f), pdf_to_str_len(ctx, f)));
    }
    l.lists.push_back({pdf_name_eq(ctx, action, PDF_NAME(Include)), names});
  }
  pdf_obj* p = pdf_dict_get(ctx, params, PDF_NAME(P));
  if (pdf_is_int(ctx, p)) {
    const int v = pdf_to_int(ctx, p);
    // The strictest level wins, as a smaller P permits less: locks with 3 and then 2 leave 2. Zero
    // means no lock has set one yet.
    if (l.lock_p == 0 || v < l.lock_p) l.lock_p = v;
  }
}

Locks locks_of(fz_context* ctx, pdf_document* doc) {
  Locks l;
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  pdf_obj* mdp = pdf_dict_getp(ctx, root, "Perms/DocMDP");
  if (pdf_is_dict(ctx, mdp)) {
    // Level 2 is what the PDF standard assumes when a certification gives no P. A number found in
    // the references below replaces it.
    l.level = 2;
    pdf_obj* refs = pdf_dict_get(ctx, mdp, PDF_NAME(Reference));
    for (int i = 0, n = pdf_array_len(ctx, refs); i < n; ++i) {
      pdf_obj* r = pdf_array_get(ctx, refs, i);
      pdf_obj* p = pdf_dict_getp(ctx, r, "TransformParams/P");
      if (pdf_name_eq(ctx, pdf_dict_get(ctx, r, PDF_NAME(TransformMethod)), PDF_NAME(DocMDP)) && pdf_is_int(ctx, p))
        l.level = pdf_to_int(ctx, p);
    }
  }
  // Every signature value the document holds, wherever it is reached, and the Lock of its field.
  for (int num : reachable(ctx, doc)) {
    pdf_obj* o = load(ctx, doc, num);
    // Pages and notes with a Contents key get past this test as well, but they add no lock unless
    // they have a Reference array with a FieldMDP entry.
    if (is_signature_value(ctx, o)) {
      pdf_obj* refs = pdf_dict_get(ctx, o, PDF_NAME(Reference));
      for (int i = 0, n = pdf_array_len(ctx, refs); i < n; ++i) {
        pdf_obj* r = pdf_array_get(ctx, refs, i);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, r, PDF_NAME(TransformMethod)), PDF_NAME(FieldMDP)))
          read_lock(ctx, pdf_dict_get(ctx, r, PDF_NAME(TransformParams)), l);
      }
    }
    if (pdf_is_dict(ctx, o) && is_signature_value(ctx, pdf_dict_get(ctx, o, PDF_NAME(V))))
      read_lock(ctx, pdf_dict_get(ctx, o, PDF_NAME(Lock)), l);
    pdf_drop_obj(ctx, o);
  }
  return l;
}

Box to_box(int page, fz_rect r, fz_matrix ctm, const std::string& why) {
  const fz_rect t = fz_transform_rect(r, ctm);
  // Widened by a few pixels for smoothed edges, with right and bottom edges exclusive. At 36 dpi a
  // rectangle from x 10 to 50 covers 5 to 25, and the box then permits columns 3 to 27.
  return {page, static_cast<int>(t.x0) - 2, static_cast<int>(t.y0) - 2, static_cast<int>(t.x1) + 3,
          static_cast<int>(t.y1) + 3, why};
}

}  // namespace

// Works out from the two documents' objects, without drawing, where pixels may differ. Each
// annotation that changed either grants its rectangles or is named in unpermitted with the reason.
Allowance allowance(const std::string& before, const std::string& after, int dpi) {
  Allowance out;
  Doc b(before);
  // Shares b's context so that a single fz_try catches the errors of both documents. It's declared
  // after b and so destroyed first, while the context still exists.
  Doc a(after, b.ctx);
  // With no allowance, every visible difference counts as a violation, so a file that can't be
  // read gains nothing by it.
  if (!b || !a) return out;
  const float scale = dpi / 72.0f;
  // The signed document (b) and the whole file (a), read in one context.
  fz_try(b.ctx) {
    const Locks locks = locks_of(b.ctx, b.doc);
    out.level = locks.level;
    // Certification and field locks both have to agree. At P=2 without locks, annotations are
    // refused and form fills permitted; at P=1 both are refused.
    const bool annots_ok = (locks.level == 0 || locks.level == 3) && (locks.lock_p == 0 || locks.lock_p == 3);
    const bool fill_ok = locks.level != 1 && locks.lock_p != 1;

    // What changed: every object whose value or stream differs, or that is new.
    std::set<int> changed;
    const int nb = pdf_xref_len(b.ctx, b.doc), na = pdf_xref_len(a.ctx, a.doc);
    // Numbers at or above nb don't exist in the signed document and are compared with an empty
    // text.
    for (int num = 1; num < na; ++num) {
      const std::string ta = text_of(a.ctx, a.doc, num);
      const std::string tb = num < nb ? text_of(b.ctx, b.doc, num) : std::string();
      if (ta != tb) changed.insert(num);
    }
    const auto ab = annotations(b.ctx, b.doc, scale);
    const auto aa = annotations(a.ctx, a.doc, scale);
    std::set<std::pair<int, int>> keys;
    for (const auto& [k, v] : ab) keys.insert(k);
    for (const auto& [k, v] : aa) keys.insert(k);
    for (const auto& key : keys) {
      const auto ib = ab.find(key), ia = aa.find(key);
      const bool in_b = ib != ab.end(), in_a = ia != aa.end();
      // Two documents that both list the annotation twice have equal indexes of -1, so the last
      // test is needed to count that as moved too.
      bool moved = !in_b || !in_a || ib->second.index != ia->second.index || ib->second.index < 0;
      bool touched = moved;
      for (const auto* m : {in_b ? &ib->second : nullptr, in_a ? &ia->second : nullptr})
        if (m)
          for (int n : m->reaches) touched = touched || changed.count(n) > 0;
      // A value stored on the parent field leaves the widget's own object unchanged. Comparing the
      // inherited values notices it all the same.
      const bool value_changed = in_b && in_a && ib->second.value != ia->second.value;
      touched = touched || value_changed;
      if (!touched) continue;
      const bool signature = (in_b && ib->second.signature) || (in_a && ia->second.signature);
      const bool widget_b = in_b && ib->second.widget, widget_a = in_a && ia->second.widget;
      std::string who = "annotation " + std::to_string(key.second) + " on page " + std::to_string(key.first + 1);
      bool ok = false;
      // A signature's widget is not granted an area whatever the levels permit, so pixels it
      // changes are reported unless another permitted box covers them.
      if (signature) {
        who += ": a signature's widget";
      } else if (widget_b && widget_a && !moved) {
        // A fill needs a changed value under the same name in a field that isn't locked. A new
        // appearance with the old value is refused here, because the page would show something the
        // field doesn't hold.
        ok = fill_ok && value_changed && ib->second.name == ia->second.name && !locks.locked(ib->second.name);
        if (!ok) who += ": a widget without a permitted value change";
      } else if (!widget_b && !widget_a) {
        // Adding or removing an annotation is permitted at these levels, but one present in both
        // documents must keep its subtype.
        ok = annots_ok && (!in_b || !in_a || ib->second.subtype == ia->second.subtype);
        if (!ok) who += ": annotations are not permitted or it changed its kind";
      } else {
        who += ": a widget added, removed, moved or re-typed";
      }
      if (!ok) {
        out.unpermitted.push_back(who);
        continue;
      }
      // Both places are granted, since an annotation that moved uncovers its old rectangle and
      // paints the new one.
      if (in_b) out.allowed.push_back(to_box(key.first, ib->second.rect, ib->second.ctm, who));
      if (in_a) out.allowed.push_back(to_box(key.first, ia->second.rect, ia->second.ctm, who));
    }
  }
  // Falls back to the strict side after an error: nothing is permitted, while the reasons
  // collected so far stay for the report.
  fz_catch(b.ctx) { out.allowed.clear(); }
  return out;
}

std::vector<std::string> pixel_violations(const std::string& before, const std::string& after, int dpi,
                                          const std::string& work) {
  std::vector<std::string> out;
  const Allowance allow = allowance(before, after, dpi);
  struct Renderer {
    const char* name;
    std::vector<Picture> b, a;
  };
  // The signed document is drawn once for all the updates judged against it.
  static std::map<std::pair<std::string, int>, std::pair<std::vector<Picture>, std::vector<Picture>>> drawn;
  auto it = drawn.find({before, dpi});
  if (it == drawn.end()) {
    // Each entry holds a whole file as its key and two sets of pictures, so the store is emptied
    // once it has more than eight. This happens before the insertion, which keeps the iterator
    // used below valid.
    if (drawn.size() > 8) drawn.clear();
    it = drawn.emplace(std::make_pair(before, dpi),
                       std::make_pair(render_mupdf(before, dpi), render_poppler(before, dpi, work)))
             .first;
  }
  Renderer rs[2] = {{"mupdf", it->second.first, render_mupdf(after, dpi)},
                    {"poppler", it->second.second, render_poppler(after, dpi, work)}};
  for (const Renderer& r : rs) {
    if (r.b.empty()) {
      out.push_back(std::string(r.name) + ": the signed document does not render");
      continue;
    }
    // A changed document that doesn't render has no pictures and is reported here, for example as
    // 3 pages that became 0.
    if (r.a.size() != r.b.size()) {
      out.push_back(std::string(r.name) + ": " + std::to_string(r.b.size()) + " pages became " +
                    std::to_string(r.a.size()));
      continue;
    }
    for (size_t p = 0; p < r.b.size(); ++p) {
      const Picture &pb = r.b[p], &pa = r.a[p];
      if (pb.w != pa.w || pb.h != pa.h) {
        out.push_back(std::string(r.name) + ": page " + std::to_string(p + 1) + " size " + std::to_string(pb.w) + "x" +
                      std::to_string(pb.h) + " became " + std::to_string(pa.w) + "x" + std::to_string(pa.h));
        // Pictures of different size can't be compared pixel by pixel, as one index would mean
        // different places, so the size itself is the finding.
        continue;
      }
      long count = 0;
      // The bounds start inverted, so that the first changed pixel sets all four.
      int x0 = pb.w, y0 = pb.h, x1 = -1, y1 = -1;
      for (int y = 0; y < pb.h; ++y)
        for (int x = 0; x < pb.w; ++x) {
          const size_t i = static_cast<size_t>(y) * pb.w + x;
          // Small differences in gray come from smoothing and rounding. A difference of 24 levels
          // is still accepted and 25 counts.
          if (std::abs(pb.px[i] - pa.px[i]) <= 24) continue;
          bool inside = false;
          for (const Box& bx : allow.allowed)
            inside = inside || (bx.page == static_cast<int>(p) && x >= bx.x0 && x < bx.x1 && y >= bx.y0 && y < bx.y1);
          if (inside) continue;
          ++count;
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      if (count > 0) {
        // One test looks for lines starting with "mupdf: page 1:" and "poppler: page 1:", so this
        // beginning must stay as it is.
        std::string line = std::string(r.name) + ": page " + std::to_string(p + 1) + ": " + std::to_string(count) +
                           " pixels changed outside the permitted rectangles, within [" + std::to_string(x0) + "," +
                           std::to_string(y0) + ".." + std::to_string(x1) + "," + std::to_string(y1) + "]";
        // The reasons cover the whole document, not just this page, and serve as hints to what may
        // have caused the change.
        for (const std::string& u : allow.unpermitted) line += "; " + u;
        out.push_back(line);
      }
    }
  }
  return out;
}

}  // namespace kmut
