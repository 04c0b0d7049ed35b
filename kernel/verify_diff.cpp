#include "verify_diff.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "open_xref.h"
#include "page_index.h"
#include "field_tree.h"
#include "vemo_widgets.h"

namespace vemo::verify {

namespace {

bool name_is(fz_context* ctx, pdf_obj* obj, const char* text) {
  return pdf_is_name(ctx, obj) && strcmp(pdf_to_name(ctx, obj), text) == 0;
}

bool key_is(const char* k, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (!strcmp(k, n)) return true;
  return false;
}


// The fully qualified name of a field (its T and its parents' joined by "."), or with `most`
// its last `most` parts after "…" (as a refusal shows it: a name as long as a hostile tree is
// deep says no more).
std::string full_name(fz_context* ctx, pdf_obj* field, int most = -1) {
  std::string name;
  int parts = 0;
  vemo_up_parents(ctx, field, [&](pdf_obj* node) {
    pdf_obj* t = pdf_dict_get(ctx, node, PDF_NAME(T));
    if (!pdf_is_string(ctx, t)) return false;
    if (most >= 0 && ++parts > most) {
      name = "\u2026." + name;
      return true;
    }
    std::string part = vemo_pdf_text(ctx, t);
    name = name.empty() ? part : part + "." + name;
    return false;
  });
  return name;
}

std::string shown_name(fz_context* ctx, pdf_obj* field) { return full_name(ctx, field, 16); }

bool is_widget(fz_context* ctx, pdf_obj* annot) {
  pdf_obj* st = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
  return name_is(ctx, st, "Widget") || name_is(ctx, st, "VEMO:Annot");
}

// Signature kinds: 6 and 8 (FT Sig / ParallelSig), 7 (the kernel's seal).
bool is_signature_field(fz_context* ctx, pdf_document* doc, pdf_obj* field) {
  const int kind = vemo_field_type(ctx, doc, field);
  return kind == PDF_WIDGET_TYPE_SIGNATURE_KIND || kind == PDF_WIDGET_TYPE_SEAL ||
         kind == PDF_WIDGET_TYPE_PARALLEL_SIG;
}

// A widget nobody sees: hidden, or not shown on screen and not printed (NoView without Print
// or ToggleNoView), or with no area (or no rectangle at all).
bool is_invisible_widget(fz_context* ctx, pdf_obj* w) {
  const int f = pdf_dict_get_int(ctx, w, PDF_NAME(F));
  // ToggleNoView (256) shows a NoView widget when the pointer passes over it.
  if ((f & 2) || ((f & 32) && !(f & 4) && !(f & 256))) return true;
  pdf_obj* r = pdf_dict_get(ctx, w, PDF_NAME(Rect));
  if (!pdf_is_array(ctx, r)) return true;
  const float w0 = pdf_array_get_real(ctx, r, 0), h0 = pdf_array_get_real(ctx, r, 1);
  const float w1 = pdf_array_get_real(ctx, r, 2), h1 = pdf_array_get_real(ctx, r, 3);
  return w0 == w1 || h0 == h1;
}

pdf_obj* load_object(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* volatile o = nullptr;
  fz_try(ctx) {
    if (num > 0 && num < pdf_xref_len(ctx, doc)) o = pdf_load_object(ctx, doc, num);
  }
  fz_catch(ctx) { o = nullptr; }
  if (o && pdf_is_null(ctx, o)) {
    pdf_drop_obj(ctx, o);
    o = nullptr;
  }
  return o;
}

bool same_bytes(fz_buffer* a, fz_buffer* b, fz_context* ctx) {
  unsigned char *pa = nullptr, *pb = nullptr;
  const size_t la = fz_buffer_storage(ctx, a, &pa), lb = fz_buffer_storage(ctx, b, &pb);
  return la == lb && (la == 0 || memcmp(pa, pb, la) == 0);
}

// ------------------------------------------------------------------- values

// Values compare by what they mean: numbers as numbers, names as decoded names, strings as
// bytes, arrays and dictionaries element by element (dictionaries in any key order),
// references by the object they name. `skip` keys of the outermost dictionary are ignored.
bool same_value(fz_context* ctx, pdf_obj* a, pdf_obj* b, int depth = 0,
                std::initializer_list<const char*> skip = {}) {
  if (pdf_is_null(ctx, a) && !pdf_is_indirect(ctx, a)) a = nullptr;
  if (pdf_is_null(ctx, b) && !pdf_is_indirect(ctx, b)) b = nullptr;
  if (!a || !b) return !a && !b;
  if (depth > 100) return false;
  const bool ia = pdf_is_indirect(ctx, a), ib = pdf_is_indirect(ctx, b);
  if (ia || ib) return ia && ib && pdf_to_num(ctx, a) == pdf_to_num(ctx, b) && pdf_to_gen(ctx, a) == pdf_to_gen(ctx, b);
  if (pdf_is_number(ctx, a) || pdf_is_number(ctx, b)) {
    if (!pdf_is_number(ctx, a) || !pdf_is_number(ctx, b)) return false;
    if (pdf_is_int(ctx, a) && pdf_is_int(ctx, b)) return pdf_to_int64(ctx, a) == pdf_to_int64(ctx, b);
    const double x = pdf_is_int(ctx, a) ? static_cast<double>(pdf_to_int64(ctx, a)) : pdf_to_real(ctx, a);
    const double y = pdf_is_int(ctx, b) ? static_cast<double>(pdf_to_int64(ctx, b)) : pdf_to_real(ctx, b);
    // Reals are read as floats: an integer written as a real compares equal to itself.
    return x == y || std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(x));
  }
  if (pdf_is_name(ctx, a) || pdf_is_name(ctx, b))
    return pdf_is_name(ctx, a) && pdf_is_name(ctx, b) && strcmp(pdf_to_name(ctx, a), pdf_to_name(ctx, b)) == 0;
  if (pdf_is_string(ctx, a) || pdf_is_string(ctx, b)) {
    if (!pdf_is_string(ctx, a) || !pdf_is_string(ctx, b)) return false;
    size_t la = 0, lb = 0;
    const char* sa = pdf_to_string(ctx, a, &la);
    const char* sb = pdf_to_string(ctx, b, &lb);
    return la == lb && (la == 0 || memcmp(sa, sb, la) == 0);
  }
  if (pdf_is_bool(ctx, a) || pdf_is_bool(ctx, b))
    return pdf_is_bool(ctx, a) && pdf_is_bool(ctx, b) && pdf_to_bool(ctx, a) == pdf_to_bool(ctx, b);
  if (pdf_is_array(ctx, a) || pdf_is_array(ctx, b)) {
    if (!pdf_is_array(ctx, a) || !pdf_is_array(ctx, b)) return false;
    const int n = pdf_array_len(ctx, a);
    if (n != pdf_array_len(ctx, b)) return false;
    for (int i = 0; i < n; ++i)
      if (!same_value(ctx, pdf_array_get(ctx, a, i), pdf_array_get(ctx, b, i), depth + 1)) return false;
    return true;
  }
  if (pdf_is_dict(ctx, a) || pdf_is_dict(ctx, b)) {
    if (!pdf_is_dict(ctx, a) || !pdf_is_dict(ctx, b)) return false;
    auto skipped = [&](pdf_obj* k) { return key_is(pdf_to_name(ctx, k), skip); };
    for (int pass = 0; pass < 2; ++pass) {
      pdf_obj* x = pass == 0 ? a : b;
      pdf_obj* y = pass == 0 ? b : a;
      for (int i = 0, n = pdf_dict_len(ctx, x); i < n; ++i) {
        pdf_obj* k = pdf_dict_get_key(ctx, x, i);
        if (skipped(k)) continue;
        if (pass == 1 && pdf_dict_get(ctx, y, k)) continue;  // compared in the first pass
        if (!same_value(ctx, pdf_dict_get_val(ctx, x, i), pdf_dict_get(ctx, y, k), depth + 1)) return false;
      }
    }
    return true;
  }
  return false;
}

// The keys whose values differ (added, removed or changed), in the order the dictionaries
// hold them.
std::vector<std::string> differing_keys(fz_context* ctx, pdf_obj* a, pdf_obj* b) {
  std::vector<std::string> out;
  if (!pdf_is_dict(ctx, a)) a = nullptr;
  if (!pdf_is_dict(ctx, b)) b = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    pdf_obj* x = pass == 0 ? a : b;
    pdf_obj* y = pass == 0 ? b : a;
    for (int i = 0, n = pdf_dict_len(ctx, x); i < n; ++i) {
      pdf_obj* k = pdf_dict_get_key(ctx, x, i);
      if (pass == 1 && pdf_dict_get(ctx, y, k)) continue;
      if (!same_value(ctx, pdf_dict_get_val(ctx, x, i), pdf_dict_get(ctx, y, k)))
        out.emplace_back(pdf_to_name(ctx, k));
    }
  }
  return out;
}

// Two versions of object `num` hold the same value; streams also the same data (as written,
// or once decoded).
bool is_stream_object(fz_context* ctx, pdf_document* doc, int num) {
  volatile bool s = false;
  fz_try(ctx) { s = num > 0 && num < pdf_xref_len(ctx, doc) && pdf_obj_num_is_stream(ctx, doc, num); }
  fz_catch(ctx) { s = false; }
  return s;
}

bool same_object(fz_context* ctx, pdf_document* a_doc, pdf_obj* a, pdf_document* b_doc, pdf_obj* b, int num) {
  const bool sa = a && is_stream_object(ctx, a_doc, num), sb = b && is_stream_object(ctx, b_doc, num);
  if (sa != sb) return false;
  if (!sa) return same_value(ctx, a, b);
  if (!same_value(ctx, a, b, 0, {"Length"})) {
    if (!same_value(ctx, a, b, 0, {"Length", "Filter", "DecodeParms"})) return false;
  }
  fz_buffer* volatile x = nullptr;
  fz_buffer* volatile y = nullptr;
  volatile bool same = false;
  fz_try(ctx) {
    if (same_value(ctx, pdf_dict_get(ctx, a, PDF_NAME(Filter)), pdf_dict_get(ctx, b, PDF_NAME(Filter))) &&
        same_value(ctx, pdf_dict_get(ctx, a, PDF_NAME(DecodeParms)), pdf_dict_get(ctx, b, PDF_NAME(DecodeParms)))) {
      x = pdf_load_raw_stream_number(ctx, a_doc, num);
      y = pdf_load_raw_stream_number(ctx, b_doc, num);
      same = same_bytes(x, y, ctx);
      fz_drop_buffer(ctx, x);
      fz_drop_buffer(ctx, y);
      x = nullptr;
      y = nullptr;
    }
    if (!same) {
      x = pdf_load_stream_number(ctx, a_doc, num);
      y = pdf_load_stream_number(ctx, b_doc, num);
      same = same_bytes(x, y, ctx);
    }
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, x);
    fz_drop_buffer(ctx, y);
  }
  fz_catch(ctx) { same = false; }
  return same;
}

// ------------------------------------------------------------------- object tables

// Where each object of a revision is: (type, offset or object stream, generation or index).
struct Entry {
  char type = 0;  // 0 none, 'f' free, 'n' in the file, 'o' in an object stream
  uint16_t gen = 0;
  int64_t ofs = 0;
  bool operator==(const Entry& o) const { return type == o.type && gen == o.gen && ofs == o.ofs; }
};

// The object table of a document, as a reader resolves it: every cross-reference section
// from the oldest to the newest, a later entry replacing an earlier one.
std::vector<Entry> object_table(fz_context* ctx, pdf_document* doc, size_t room = 0) {
  std::vector<Entry> t;
  t.reserve(std::max(room, static_cast<size_t>(std::max(0, pdf_xref_len(ctx, doc)))));
  t.resize(static_cast<size_t>(std::max(0, pdf_xref_len(ctx, doc))));
  for (int s = doc->num_xref_sections - 1; s >= doc->xref_base; --s) {
    for (pdf_xref_subsec* sub = doc->xref_sections[s].subsec; sub; sub = sub->next) {
      for (int i = 0; i < sub->len; ++i) {
        const pdf_xref_entry& e = sub->table[i];
        const int64_t num = static_cast<int64_t>(sub->start) + i;
        if (!e.type || num <= 0 || num >= static_cast<int64_t>(t.size())) continue;
        t[static_cast<size_t>(num)] = {e.type, e.gen, e.ofs};
      }
    }
  }
  return t;
}

// The entries of the classic cross-reference table at `ofs` of `file`, added to `listed`
// where an object has no entry yet (sections are read newest first). False when there is no
// table there (a cross-reference stream, or damage).
bool read_table(Bytes file, int64_t ofs, std::vector<Entry>* listed, std::vector<char>* seen) {
  const auto ws = [](unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
  const size_t n = file.size();
  size_t p = static_cast<size_t>(ofs);
  if (ofs < 0 || p + 4 > n || memcmp(file.data() + p, "xref", 4) != 0) return false;
  p += 4;
  const auto number = [&](int64_t* v) {
    while (p < n && ws(file[p])) ++p;
    size_t digits = 0;
    int64_t x = 0;
    for (; p < n && file[p] >= '0' && file[p] <= '9' && digits < 12; ++p, ++digits) x = x * 10 + (file[p] - '0');
    *v = x;
    return digits > 0 && (p >= n || !(file[p] >= '0' && file[p] <= '9'));
  };
  for (;;) {
    while (p < n && ws(file[p])) ++p;
    if (p + 7 <= n && memcmp(file.data() + p, "trailer", 7) == 0) return true;
    int64_t start = 0, count = 0;
    if (!number(&start) || !number(&count) || count > static_cast<int64_t>(n)) return false;
    for (int64_t i = 0; i < count; ++i) {
      int64_t off = 0, gen = 0;
      if (!number(&off) || !number(&gen)) return false;
      while (p < n && ws(file[p])) ++p;
      if (p >= n || (file[p] != 'n' && file[p] != 'f')) return false;
      const char type = static_cast<char>(file[p++]);
      const int64_t num = start + i;
      if (num < 0 || num > 8388607 || gen > 65535) return false;
      if (static_cast<size_t>(num) >= listed->size()) {
        listed->resize(static_cast<size_t>(num) + 1);
        seen->resize(static_cast<size_t>(num) + 1, 0);
      }
      if ((*seen)[static_cast<size_t>(num)]) continue;
      (*seen)[static_cast<size_t>(num)] = 1;
      (*listed)[static_cast<size_t>(num)] = {type, static_cast<uint16_t>(gen), type == 'n' ? off : 0};
    }
  }
}

// True when `doc`, the document a repair rebuilt from `prefix` (every object where the file
// last defines it), shows every object where the revisions recovered from the file's own
// records put it: an object those tables list in use sits at the same place, and one they
// list free is not brought back. Then a reader that follows the tables and one that repairs
// see the same objects, and what the repair added is judged like any later change. False
// for a whole chain (a repair there is damage, not a lost link) and for sections that are
// not classic tables.
bool repair_agrees(fz_context* ctx, pdf_document* doc, Bytes prefix) {
  const RevisionMap map = scan_revisions(prefix);
  if (map.intact || map.revisions.empty()) return false;
  std::vector<Entry> listed;
  std::vector<char> seen;
  for (auto r = map.revisions.rbegin(); r != map.revisions.rend(); ++r)
    if (!read_table(prefix, r->xref_offset, &listed, &seen)) return false;
  const std::vector<Entry> repaired = object_table(ctx, doc);
  // A table entry a few bytes off, into the "N G obj" header of the object the repair found
  // (as some writers leave them), names no other object: a reader that follows it cannot
  // read anything there and repairs the same way.
  const auto within_header = [&](int64_t header, int64_t at) {
    if (at < header || header < 0) return false;
    const size_t from = static_cast<size_t>(header);
    const size_t limit = std::min(prefix.size(), from + 32);
    for (size_t p = from; p + 3 <= limit; ++p)
      if (memcmp(prefix.data() + p, "obj", 3) == 0) return at < static_cast<int64_t>(p);
    return false;
  };
  for (size_t num = 1; num < listed.size(); ++num) {
    if (!seen[num]) continue;
    const Entry none;
    const Entry& got = num < repaired.size() ? repaired[num] : none;
    const Entry& want = listed[num];
    const bool agrees = want.type == 'n'
                            ? got.type == 'n' && got.gen == want.gen && within_header(got.ofs, want.ofs)
                            : got.type != 'n' && got.type != 'o';
    if (!agrees) return false;
  }
  return true;
}

// ------------------------------------------------------------------- what reaches objects

// Structural roles and the subtrees under their keys.
enum Bit : uint32_t {
  kCatalog = 1u << 0,
  kPageTree = 1u << 1,
  kPage = 1u << 2,
  kAnnotList = 1u << 3,
  kAnnot = 1u << 4,
  kForm = 1u << 5,
  kFieldList = 1u << 6,
  kField = 1u << 7,
  kInfo = 1u << 8,
  kNames = 1u << 9,
  kRoles = (1u << 10) - 1,
  kContent = 1u << 10,     // page content, resources and other page entries
  kOther = 1u << 11,       // catalog and form entries no rule lets change
  kSigValue = 1u << 12,    // the value of a signature field
  kDss = 1u << 13,         // the document security store
  kMetadata = 1u << 14,    // the XMP metadata stream
  kExtensions = 1u << 15,  // developer extensions
  kFormRes = 1u << 16,     // the form's default resources
  kInfoValue = 1u << 17,   // an entry of the information dictionary
  kInfoDate = 1u << 18,    // its dates
  kNamesAP = 1u << 19,     // the catalog's /Names /AP tree
  kAppearance = 1u << 20,  // an annotation's or field's appearance (owner)
  kFieldValue = 1u << 21,  // a field's value or default appearance (owner)
  kAnnotOther = 1u << 22,  // another entry of a markup annotation (owner)
  kFieldOther = 1u << 23,  // another entry of a field or widget (owner)
  kStruct = 1u << 24,      // the logical structure (StructTreeRoot and all under it)
  kOwned = kAppearance | kFieldValue | kAnnotOther | kFieldOther,
  // What an object with a role is: a page, page tree node or the catalog, or an annotation or
  // field. Set when it is walked in its role; a reference from a subtree to such an object is
  // a link to it, not a use of its keys (an outline's destination, a structure element's page).
  kIsPage = 1u << 30,
  kIsAnnot = 1u << 31,
  kTags = ~(kRoles | kIsPage | kIsAnnot),
};

struct Ctx {
  uint32_t bits = 0;
  int owner = 0;  // the annotation or field an owned subtree belongs to; -1 when several
};

// What reached each object in any revision walked so far. Objects are entered again only
// for what newly reaches them, so carrying the walk to the next revision costs what that
// revision changed.
class Reach {
 public:
  // Room for `n` object numbers, so that the table never moves (and is never held twice).
  void reserve(size_t n) { v_.reserve(n); }

  const Ctx& at(int num) const {
    static const Ctx none;
    if (num <= 0) return none;
    if (static_cast<size_t>(num) < v_.size()) return v_[static_cast<size_t>(num)];
    auto it = far_.find(num);
    return it == far_.end() ? none : it->second;
  }

  // The objects reached with any of `bits`, in any revision walked so far.
  std::vector<int> with_bits(uint32_t bits) const {
    std::vector<int> out;
    for (size_t num = 1; num < v_.size(); ++num)
      if (v_[num].bits & bits) out.push_back(static_cast<int>(num));
    for (const auto& [num, c] : far_)
      if (c.bits & bits) out.push_back(num);
    return out;
  }

  // Walks everything `doc` reaches from its trailer and from `changed` objects.
  void walk(fz_context* ctx, pdf_document* doc, const std::vector<int>& changed) {
    ctx_ = ctx;
    doc_ = doc;
    if (v_.size() < static_cast<size_t>(pdf_xref_len(ctx, doc))) {
      // Grown to the size asked for: a later revision adds a few objects, and doubling the
      // table for them would hold two copies of it while it moves.
      v_.reserve(static_cast<size_t>(pdf_xref_len(ctx, doc)));
      v_.resize(static_cast<size_t>(pdf_xref_len(ctx, doc)));
      // Numbers referred to before they existed move into the table.
      for (auto it = far_.begin(); it != far_.end();) {
        if (static_cast<size_t>(it->first) < v_.size()) {
          v_[static_cast<size_t>(it->first)] = it->second;
          it = far_.erase(it);
        } else {
          ++it;
        }
      }
    }
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    // Roles first, then the subtrees, so that a subtree never claims an object that has a
    // role (a structure tree or an outline naming a page does not make it page content).
    roles_only_ = true;
    visit(pdf_dict_get(ctx, trailer, PDF_NAME(Root)), kCatalog, 0, 0);
    visit(pdf_dict_get(ctx, trailer, PDF_NAME(Info)), kInfo, 0, 0);
    for (int num : changed)
      if (const uint32_t r = at(num).bits & kRoles) work_.push_back({num, r});
    run();
    roles_only_ = false;
    std::vector<Deferred> later;
    later.swap(deferred_);
    for (const Deferred& d : later) apply(d.num, d.bits, d.owner);
    for (int num : changed)
      if (const uint32_t t = at(num).bits & kTags) work_.push_back({num, t});
    run();
  }

 private:
  struct Deferred {
    int num;
    uint32_t bits;
    int owner;
  };

  Ctx& slot(int num) {
    if (static_cast<size_t>(num) < v_.size()) return v_[static_cast<size_t>(num)];
    return far_[num];
  }

  // `obj` is reached with `bits` (owned subtrees belonging to `owner`).
  void visit(pdf_obj* obj, uint32_t bits, int owner, int depth) {
    if (!obj || depth > 64) return;
    if (pdf_is_indirect(ctx_, obj)) {
      const int num = pdf_to_num(ctx_, obj);
      if (num <= 0) return;
      if (roles_only_ && (bits & kTags)) {
        deferred_.push_back({num, bits & kTags, owner});
        bits &= kRoles;
      }
      if (bits) apply(num, bits, owner);
      return;
    }
    expand(obj, bits, owner, 0, depth);
  }

  void apply(int num, uint32_t bits, int owner) {
    Ctx& c = slot(num);
    // A subtree stops at a page, the page tree or the catalog: their keys are judged by their
    // roles. It stops at an annotation or field too, unless it is page content: what a page's
    // content or resources use is content, whatever else the object is. Any other object keeps
    // every use it has (the information dictionary that is also a page's resources).
    if (c.bits & kIsPage) bits &= kRoles;
    else if (c.bits & kIsAnnot) bits &= kRoles | kContent;
    uint32_t gained = bits & ~c.bits;
    if (bits & kOwned) {
      const int merged = c.owner == 0 ? owner : (c.owner == owner ? owner : -1);
      if (merged != c.owner) {
        c.owner = merged;
        gained |= (c.bits | bits) & kOwned;
      }
    }
    c.bits |= bits;
    if (gained) work_.push_back({num, gained});
  }

  void run() {
    while (!work_.empty()) {
      auto [num, bits] = work_.back();
      work_.pop_back();
      pdf_obj* o = load_object(ctx_, doc_, num);
      if (!o) continue;
      fz_try(ctx_) { expand(o, bits, slot(num).owner, num, 0); }
      fz_always(ctx_) { pdf_drop_obj(ctx_, o); }
      fz_catch(ctx_) {}
      // What an object reaches is recorded by number: its parsed copy is not needed again,
      // and the walk holds no borrowed pointer here. Objects parsed on the way (a kid's
      // type, a field's parent, the neighbours in an object stream) go in batches.
      mu::release(ctx_, doc_, num);
      if (++parsed_ % kReleaseBatch == 0) pdf_clear_xref(ctx_, doc_);
    }
  }

  void each(pdf_obj* list, uint32_t bits, int owner, int depth) {
    for (int i = 0, n = pdf_array_len(ctx_, list); i < n; ++i) visit(pdf_array_get(ctx_, list, i), bits, owner, depth + 1);
  }

  // `obj` (object `num`, 0 when direct) reached with `bits`: what its keys reach.
  void expand(pdf_obj* obj, uint32_t bits, int owner, int num, int depth) {
    if (depth > 64) return;
    const uint32_t tags = bits & kTags;
    if (tags) {
      // A subtree: everything it refers to, through any key.
      if (pdf_is_array(ctx_, obj)) each(obj, tags, owner, depth);
      else if (pdf_is_dict(ctx_, obj))
        for (int i = 0, n = pdf_dict_len(ctx_, obj); i < n; ++i) visit(pdf_dict_get_val(ctx_, obj, i), tags, owner, depth + 1);
    }
    if (!(bits & kRoles)) return;
    if (num > 0) {
      if (const uint32_t is = structure_kind(obj, bits)) slot(num).bits |= is;
    }
    const int self = num > 0 ? num : -1;  // a direct annotation or field shares what it owns
    if (bits & kAnnotList) each(obj, kAnnot, 0, depth);
    if (bits & kFieldList) each(obj, kField, 0, depth);
    if (!pdf_is_dict(ctx_, obj)) return;
    for (int i = 0, n = pdf_dict_len(ctx_, obj); i < n; ++i) {
      const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, obj, i));
      pdf_obj* v = pdf_dict_get_val(ctx_, obj, i);
      const int d = depth + 1;
      if (bits & kCatalog) {
        if (!strcmp(k, "Pages")) visit(v, page_node(v), 0, d);
        else if (!strcmp(k, "AcroForm")) visit(v, kForm, 0, d);
        else if (!strcmp(k, "Names")) visit(v, kNames, 0, d);
        else if (!strcmp(k, "Metadata")) visit(v, kMetadata, 0, d);
        else if (!strcmp(k, "DSS")) visit(v, kDss, 0, d);
        else if (!strcmp(k, "Extensions")) visit(v, kExtensions, 0, d);
        else if (!strcmp(k, "StructTreeRoot")) visit(v, kStruct, 0, d);
        else visit(v, kOther, 0, d);
      }
      if (bits & (kPageTree | kPage)) {
        if (!strcmp(k, "Kids") && (bits & kPageTree)) {
          page_kids(v, d + 1);
          if (pdf_is_indirect(ctx_, v)) visit(v, kContent, 0, d);
        } else if (!strcmp(k, "Annots") && (bits & kPage)) {
          visit(v, kAnnotList, 0, d);
        } else if (!strcmp(k, "Parent")) {
          visit(v, kPageTree, 0, d);
        } else {
          visit(v, kContent, 0, d);
        }
      }
      if (bits & kNames) visit(v, !strcmp(k, "AP") ? kNamesAP : kOther, 0, d);
      if (bits & kForm) {
        if (!strcmp(k, "Fields")) visit(v, kFieldList, 0, d);
        else if (!strcmp(k, "DR")) visit(v, kFormRes, 0, d);
        else visit(v, kOther, 0, d);
      }
      if (bits & kInfo) visit(v, key_is(k, {"ModDate", "CreationDate"}) ? kInfoDate : kInfoValue, 0, d);
      if (bits & (kAnnot | kField)) expand_annot_key(obj, k, v, bits, self, d);
    }
  }

  // kIsPage or kIsAnnot when `obj`, walked with role `bits`, is what the role says: a page,
  // page tree node or catalog of that type; an annotation (a subtype and a rectangle) or a
  // field. A font listed among a page's annotations is not an annotation.
  uint32_t structure_kind(pdf_obj* obj, uint32_t bits) {
    if (!pdf_is_dict(ctx_, obj)) return 0;
    pdf_obj* type = pdf_dict_get(ctx_, obj, PDF_NAME(Type));
    if (((bits & kPage) && name_is(ctx_, type, "Page")) || ((bits & kPageTree) && name_is(ctx_, type, "Pages")) ||
        ((bits & kCatalog) && name_is(ctx_, type, "Catalog")))
      return kIsPage;
    if (type && !name_is(ctx_, type, "Annot")) return 0;
    if ((bits & kAnnot) && pdf_is_name(ctx_, pdf_dict_get(ctx_, obj, PDF_NAME(Subtype))) &&
        pdf_is_array(ctx_, pdf_dict_get(ctx_, obj, PDF_NAME(Rect))))
      return kIsAnnot;
    if ((bits & kField) && (pdf_dict_get(ctx_, obj, PDF_NAME(FT)) || pdf_dict_get(ctx_, obj, PDF_NAME(T)) ||
                            pdf_dict_get(ctx_, obj, PDF_NAME(Kids)) || pdf_dict_get(ctx_, obj, PDF_NAME(Parent))))
      return kIsAnnot;
    return 0;
  }

  // One key of an annotation, widget or field.
  void expand_annot_key(pdf_obj* obj, const char* k, pdf_obj* v, uint32_t bits, int self, int d) {
    const bool field_like = (bits & kField) || is_widget(ctx_, obj);
    if (!strcmp(k, "P")) visit(v, kPage, 0, d);
    else if (!strcmp(k, "Parent")) visit(v, kField, 0, d);
    else if (!strcmp(k, "Kids")) visit(v, kFieldList, 0, d);
    else if (key_is(k, {"Popup", "IRT"})) visit(v, kAnnot, 0, d);
    else if (!strcmp(k, "AP")) visit(v, kAppearance, self, d);
    else if (!field_like) visit(v, kAnnotOther, self, d);
    else if (!strcmp(k, "V")) visit(v, is_signature_field(ctx_, doc_, obj) ? kSigValue : kFieldValue, self, d);
    else if (!strcmp(k, "Lock") && is_signature_field(ctx_, doc_, obj)) visit(v, kSigValue, self, d);
    else if (!strcmp(k, "DA")) visit(v, kFieldValue, self, d);
    else if (!strcmp(k, "DR")) visit(v, kFormRes, 0, d);
    // A widget's appearance characteristics are judged with its appearance, by its owner.
    else if (!strcmp(k, "MK")) visit(v, kAppearance, self, d);
    else visit(v, kFieldOther, self, d);
  }

  // The list is held while its kids are looked at (page_node lets each go).
  void page_kids(pdf_obj* list, int depth) {
    pdf_obj* kids = pdf_keep_obj(ctx_, pdf_resolve_indirect(ctx_, list));
    fz_try(ctx_) {
      for (int j = 0, m = pdf_array_len(ctx_, kids); j < m; ++j) {
        pdf_obj* kid = pdf_array_get(ctx_, kids, j);
        visit(kid, page_node(kid), 0, depth);
      }
    }
    fz_always(ctx_) { pdf_drop_obj(ctx_, kids); }
    fz_catch(ctx_) { fz_rethrow(ctx_); }
  }

  // A node of the page tree is parsed here only for its type: all of a node's kids are
  // looked at before any is walked, so each goes from the table again (the walk parses it
  // anew in its turn) unless it was parsed before.
  uint32_t page_node(pdf_obj* node) {
    const int num = pdf_is_indirect(ctx_, node) ? pdf_to_num(ctx_, node) : 0;
    const bool parsed_before = num > 0 && mu::is_loaded(ctx_, doc_, num);
    pdf_obj* type = pdf_dict_get(ctx_, node, PDF_NAME(Type));
    uint32_t role = kPage;
    if (name_is(ctx_, type, "Pages")) role = kPageTree;
    else if (!name_is(ctx_, type, "Page") && pdf_is_array(ctx_, pdf_dict_get(ctx_, node, PDF_NAME(Kids)))) role = kPageTree;
    if (num > 0 && !parsed_before) mu::release(ctx_, doc_, num);
    return role;
  }

  fz_context* ctx_ = nullptr;
  pdf_document* doc_ = nullptr;
  std::vector<Ctx> v_;
  std::unordered_map<int, Ctx> far_;  // numbers past the table (references to nothing yet)
  std::vector<std::pair<int, uint32_t>> work_;
  std::vector<Deferred> deferred_;
  bool roles_only_ = false;
  static constexpr unsigned kReleaseBatch = 4096;
  unsigned parsed_ = 0;
};

// ------------------------------------------------------------------- field locks

// Field locks of the signed fields (FieldMDP, a signature field's Lock): a field named in them
// (by its fully qualified name, with the fields under it) may not change, and a lock's P
// permits no more after its signature than that certification level would. Action All locks
// the fields the signed document has; a field added later under a new name is not one of them
// (a lock with P 2 permits signing, which adds a field); so does Action Exclude.
struct Locks {
  bool all = false;
  // The signed document's fields, which All and Exclude lock, by their top names: every field
  // of the document is named by one of them or sits under one.
  std::set<std::string> fields;
  std::vector<std::set<std::string>> include;  // each lock locks these
  std::vector<std::set<std::string>> exclude;  // each lock locks all but these
  int p = 0;                                   // the strictest P of the locks, 0 for none

  void add(fz_context* ctx, pdf_obj* params) {
    pdf_obj* level = pdf_dict_get(ctx, params, PDF_NAME(P));
    if (pdf_is_int(ctx, level) && pdf_to_int(ctx, level) >= 1 && pdf_to_int(ctx, level) <= 3)
      p = p == 0 ? pdf_to_int(ctx, level) : std::min(p, pdf_to_int(ctx, level));
    pdf_obj* action = pdf_dict_get(ctx, params, PDF_NAME(Action));
    std::set<std::string> names;
    pdf_obj* fields = pdf_dict_get(ctx, params, PDF_NAME(Fields));
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i)
      names.insert(vemo_pdf_text(ctx, pdf_array_get(ctx, fields, i)));
    if (name_is(ctx, action, "All")) all = true;
    else if (name_is(ctx, action, "Include")) include.push_back(std::move(names));
    else if (name_is(ctx, action, "Exclude")) exclude.push_back(std::move(names));
  }

  // Whether `names` holds `name` or a field above it.
  static bool names_field(const std::set<std::string>& names, const std::string& name) {
    for (size_t dot = name.size(); dot != std::string::npos; dot = dot ? name.rfind('.', dot - 1) : std::string::npos) {
      if (names.count(name.substr(0, dot))) return true;
      if (dot == 0) break;
    }
    return false;
  }

  bool empty() const { return !all && include.empty() && exclude.empty() && p == 0; }

  // A field below `name` that an Include lock names by its full name, or "" (All and Exclude
  // lock a field below as they lock the field itself).
  std::string locked_below(const std::string& name) const {
    const std::string prefix = name + ".";
    for (const auto& s : include) {
      const auto it = s.lower_bound(prefix);
      if (it != s.end() && it->compare(0, prefix.size(), prefix) == 0) return *it;
    }
    return {};
  }

  bool locked(const std::string& name) const {
    if (all && names_field(fields, name)) return true;
    for (const auto& s : include)
      if (names_field(s, name)) return true;
    // An Exclude lock, like All, locks the fields the signed document has: a field added
    // later (a later signature's) was not there to be locked.
    for (const auto& s : exclude)
      if (!names_field(s, name) && names_field(fields, name)) return true;
    return false;
  }
};

// The locks of every signature the document counts, wherever its field was found (the form's
// fields or a page's annotations, at any depth, as the document's field tree holds them), each
// signature dictionary once, and the names of the fields the document has.
Locks document_locks(fz_context* ctx, pdf_document* doc, const FieldTree& tree) {
  Locks locks;
  std::set<int> seen;
  for (const FieldNode& node : tree.nodes()) {
    if (node.has_t && node.named_above < 0) locks.fields.insert(node.part);
    if (!node.sig_value && !node.sig_value_direct) continue;
    if (node.sig_value && !seen.insert(node.sig_value).second) continue;
    pdf_obj* volatile field = node.num > 0 ? load_object(ctx, doc, node.num) : nullptr;
    pdf_obj* volatile sig = node.sig_value ? load_object(ctx, doc, node.sig_value) : nullptr;
    fz_try(ctx) {
      pdf_obj* v = sig ? sig : pdf_dict_get(ctx, field, PDF_NAME(V));
      pdf_obj* refs = pdf_dict_get(ctx, v, PDF_NAME(Reference));
      for (int i = 0, n = pdf_array_len(ctx, refs); i < n; ++i) {
        pdf_obj* ref = pdf_array_get(ctx, refs, i);
        if (name_is(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformMethod)), "FieldMDP"))
          locks.add(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformParams)));
      }
      if (pdf_obj* lock = pdf_dict_get(ctx, field, PDF_NAME(Lock))) locks.add(ctx, lock);
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, sig);
      pdf_drop_obj(ctx, field);
    }
    fz_catch(ctx) {}
  }
  return locks;
}

// ------------------------------------------------------------------- the judge

// What a certification level lets change after a signature.
enum Perm { kSign = 1, kFill = 2, kAnnotate = 3 };

// Levels: 1 no changes, 2 form filling and signing, 3 also annotations, 0 not certified.
bool level_allows(int level, Perm p) { return p == kAnnotate ? (level == 0 || level == 3) : level != 1; }

// The stricter of two levels (0, no level, is the least strict).
int stricter_level(int a, int b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

// What one revision changed that no rule claims.
struct Verdict {
  std::vector<std::string> refused;  // "rule: object and key"
  // The document's certification level the revision was judged at, and what it accepted only
  // because that level allows it: refused for a signature whose field lock allows less.
  int level = 0;
  std::vector<std::pair<Perm, std::string>> relied;
  // Fields the revision filled or signed, and what it did: refused for a signature whose
  // field locks name them.
  std::vector<std::pair<std::string, std::string>> touched;
  // Fields whose change reaches every field below them (a value they inherit): refused for a
  // signature whose field locks name one of those.
  std::vector<std::string> touched_below;
};

struct Change {
  int num = 0;
  pdf_obj* before = nullptr;
  pdf_obj* after = nullptr;
  bool fresh = false;  // nothing reached the number before this revision
};

// The judge of one revision against the one before it.
class Judge {
 public:
  // `level`: the certification level `old_doc` says.
  // `end`: where the revision `doc` ends in `file`; `names_needed`: a field lock was signed
  // before it, so the fields it touches are named in full.
  Judge(fz_context* ctx, pdf_document* old_doc, pdf_document* doc, Reach& reach, Verdict& out, int level, Bytes file,
        int64_t end, bool names_needed)
      : ctx_(ctx), old_(old_doc), doc_(doc), reach_(reach), out_(out), level_(level), file_(file), end_(end),
        names_needed_(names_needed) {
    out_.level = level_;
  }
  ~Judge() {
    for (Change& c : changes_) {
      pdf_drop_obj(ctx_, c.before);
      pdf_drop_obj(ctx_, c.after);
    }
  }
  Judge(const Judge&) = delete;
  Judge& operator=(const Judge&) = delete;

  // `candidates`: the objects whose table entries differ between the two revisions;
  // `absent` (sorted): those of them the earlier revision's table does not hold (MuPDF, asked
  // for an object no section up to a revision defines, answers with the newest definition).
  void run(const std::vector<int>& candidates, const std::vector<int>& absent) {
    for (int num : candidates) {
      pdf_obj* before = std::binary_search(absent.begin(), absent.end(), num) ? nullptr : load_object(ctx_, old_, num);
      pdf_obj* after = load_object(ctx_, doc_, num);
      if (same_object(ctx_, old_, before, doc_, after, num)) {
        pdf_drop_obj(ctx_, before);
        pdf_drop_obj(ctx_, after);
        continue;
      }
      changes_.push_back({num, before, after, reach_.at(num).bits == 0});
    }
    for (const Change& c : changes_) changed_.insert(c.num);
    for (const Change& c : changes_)
      if (c.fresh) fresh_.insert(c.num);

    pdf_obj* old_trailer = pdf_trailer(ctx_, old_);
    pdf_obj* trailer = pdf_trailer(ctx_, doc_);
    if (!same_value(ctx_, pdf_dict_get(ctx_, old_trailer, PDF_NAME(Encrypt)), pdf_dict_get(ctx_, trailer, PDF_NAME(Encrypt))))
      refuse("document", "the encryption was changed");
    pdf_obj* old_root = pdf_dict_get(ctx_, old_trailer, PDF_NAME(Root));
    pdf_obj* root = pdf_dict_get(ctx_, trailer, PDF_NAME(Root));
    pdf_obj* old_info = pdf_dict_get(ctx_, old_trailer, PDF_NAME(Info));
    pdf_obj* info = pdf_dict_get(ctx_, trailer, PDF_NAME(Info));
    const bool root_moved = !same_value(ctx_, old_root, root);
    const bool info_moved = !same_value(ctx_, old_info, info);
    if (changes_.empty() && !root_moved && !info_moved) return;

    std::vector<int> nums;
    for (const Change& c : changes_) nums.push_back(c.num);
    reach_.walk(ctx_, doc_, nums);

    judge_signature_values();
    validation_data_ = !same_value(ctx_, pdf_dict_gets(ctx_, old_root, "DSS"), pdf_dict_gets(ctx_, root, "DSS"));
    for (const Change& c : changes_)
      validation_data_ = validation_data_ || (reach_.at(c.num).bits & kDss) ||
                         (c.fresh && c.after && is_document_timestamp(ctx_, c.after));
    if (root_moved) judge_catalog("the trailer's catalog", old_root, root);
    if (info_moved) judge_info("the trailer's information dictionary", old_info, info);
    for (const Change& c : changes_) claim_new_resource_names(c);
    for (const Change& c : changes_) judge(c);
  }

  // The later revision's field tree, made once for the judge and for the locks it leaves.
  const FieldTree& field_tree() {
    if (!new_tree_) new_tree_.emplace(ctx_, doc_, &annotations());
    return *new_tree_;
  }

 private:
  // Whether the level allows `p` for the change `rule`: `what`; a change allowed so is kept
  // with what it needed.
  bool allows(Perm p, const char* rule, const std::string& what) {
    if (!level_allows(level_, p)) return false;
    std::string line = std::string(rule) + ": " + what;
    if (relied_.insert(line).second) out_.relied.push_back({p, std::move(line)});
    return true;
  }

  void refuse(const char* rule, const std::string& what) {
    const std::string line = std::string(rule) + ": " + what;
    if (std::find(out_.refused.begin(), out_.refused.end(), line) == out_.refused.end()) out_.refused.push_back(line);
  }

  static std::string obj_name(int num) { return "object " + std::to_string(num); }

  pdf_obj* resolve(pdf_obj* o) { return pdf_resolve_indirect(ctx_, o); }

  // The information dictionary may change where the level allows filling. At every level, a
  // revision that adds validation data (a security store or a document time stamp) may change
  // its /Producer: writers of long-term validation record themselves there. Its title, author
  // and the rest are what the document says of itself. `key`: the entry, empty when not known.
  bool info_allowed(const std::string& key, const std::string& what) {
    return (validation_data_ && key == "Producer") || allows(kFill, "information", what);
  }

  // ------------------------------------------------------------- shared resources

  // A resource dictionary shared by the page, the form's default resources and appearances
  // (one font dictionary for all, as some writers make it) may gain names: a signer or a form
  // filler adds the font its new appearance uses. That changes nothing the signed revision
  // shows when the dictionary is one the signed revision draws through (a /Resources or /DR
  // dictionary, or one of its categories), it only grows, and none of its content or appearance
  // streams uses a new name (a new category counts by the names in it). Then the dictionary
  // and the new objects under the new names are claimed.
  void claim_new_resource_names(const Change& c) {
    const uint32_t bits = reach_.at(c.num).bits;
    if (!c.before || !c.after || c.fresh || (bits & kRoles) || !(bits & (kContent | kFormRes | kAppearance))) return;
    if (!pdf_is_dict(ctx_, c.before) || !pdf_is_dict(ctx_, c.after) || pdf_dict_get(ctx_, c.before, PDF_NAME(Type)) ||
        is_stream_object(ctx_, old_, c.num) || is_stream_object(ctx_, doc_, c.num))
      return;
    const std::vector<std::string> keys = differing_keys(ctx_, c.before, c.after);
    if (keys.empty()) return;
    for (const std::string& k : keys)
      if (pdf_dict_gets(ctx_, c.before, k.c_str())) return;  // an existing name changed or went
    const SignedResources& signed_res = signed_resources();
    const bool category = signed_res.categories.count(c.num) > 0;
    if (!category && !signed_res.dictionaries.count(c.num)) return;
    for (const std::string& k : keys) {
      if (category) {
        if (signed_res.uses(k)) return;
        continue;
      }
      // A new category of a resource dictionary: what it names is what a stream could draw.
      if (!key_is(k.c_str(), {"Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading", "Properties"})) return;
      pdf_obj* names = resolve(pdf_dict_gets(ctx_, c.after, k.c_str()));
      if (!pdf_is_dict(ctx_, names)) return;
      for (int i = 0, n = pdf_dict_len(ctx_, names); i < n; ++i)
        if (signed_res.uses(pdf_to_name(ctx_, pdf_dict_get_key(ctx_, names, i)))) return;
    }
    std::unordered_set<int> parts;
    for (const std::string& k : keys)
      if (!fresh_parts(pdf_dict_gets(ctx_, c.after, k.c_str()), parts)) return;
    new_names_parts_.insert(c.num);
    new_names_parts_.insert(parts.begin(), parts.end());
  }

  // Adds to `parts` the objects `o` refers to, at any depth; false when one of them is not new
  // in this revision.
  bool fresh_parts(pdf_obj* o, std::unordered_set<int>& parts) {
    std::vector<pdf_obj*> todo{o};
    while (!todo.empty()) {
      pdf_obj* x = todo.back();
      todo.pop_back();
      if (pdf_is_indirect(ctx_, x)) {
        const int num = pdf_to_num(ctx_, x);
        if (!fresh_.count(num)) return false;
        if (!parts.insert(num).second) continue;
        x = resolve(x);
      }
      if (pdf_is_array(ctx_, x))
        for (int i = 0, n = pdf_array_len(ctx_, x); i < n; ++i) todo.push_back(pdf_array_get(ctx_, x, i));
      else if (pdf_is_dict(ctx_, x))
        for (int i = 0, n = pdf_dict_len(ctx_, x); i < n; ++i) todo.push_back(pdf_dict_get_val(ctx_, x, i));
    }
    return true;
  }

  // What the signed revision draws through: its resource dictionaries (a page's or page tree
  // node's /Resources, a drawn stream's, the form's /DR) and their categories held as objects of
  // their own, and every name its drawn streams write.
  struct SignedResources {
    std::unordered_set<int> dictionaries;
    std::unordered_set<int> categories;
    std::set<std::string> names;
    bool unread = false;  // a stream could not be read: every name counts as used
    bool uses(const std::string& name) const { return unread || names.count(name) > 0; }
  };

  // Read once per revision, and only where a shared dictionary grew. Objects new in this
  // revision are not the signed revision's (read through the earlier revision, MuPDF would
  // answer with their new form).
  const SignedResources& signed_resources() {
    if (signed_res_) return *signed_res_;
    signed_res_.emplace();
    SignedResources& r = *signed_res_;
    auto add_resources = [&](pdf_obj* res) {
      if (pdf_is_indirect(ctx_, res)) r.dictionaries.insert(pdf_to_num(ctx_, res));
      res = resolve(res);
      for (int i = 0, n = pdf_dict_len(ctx_, res); i < n; ++i) {
        pdf_obj* v = pdf_dict_get_val(ctx_, res, i);
        if (pdf_is_indirect(ctx_, v)) r.categories.insert(pdf_to_num(ctx_, v));
      }
    };
    auto add_text = [&](const unsigned char* data, size_t len) {
      for (size_t i = 0; i < len; ++i) {
        if (data[i] != '/') continue;
        size_t j = i + 1;
        while (j < len && data[j] && !strchr("/[]()<>{}% \t\r\n\f", data[j])) ++j;
        // Names are compared as dictionaries hold them: #xx escapes decoded.
        std::string name;
        for (size_t k = i + 1; k < j; ++k) {
          if (data[k] == '#' && k + 2 < j && isxdigit(data[k + 1]) && isxdigit(data[k + 2])) {
            name.push_back(static_cast<char>(std::stoi(std::string(reinterpret_cast<const char*>(data) + k + 1, 2), nullptr, 16)));
            k += 2;
          } else {
            name.push_back(static_cast<char>(data[k]));
          }
        }
        r.names.insert(std::move(name));
        i = j - 1;
      }
    };
    add_resources(pdf_dict_getp(ctx_, pdf_trailer(ctx_, old_), "Root/AcroForm/DR"));
    for (int num = 1, n = pdf_xref_len(ctx_, old_); num < n; ++num) {
      const uint32_t bits = reach_.at(num).bits;
      if (fresh_.count(num) || !(bits & (kContent | kAppearance | kIsPage))) continue;
      pdf_obj* o = load_object(ctx_, old_, num);
      if (bits & kIsPage) add_resources(pdf_dict_get(ctx_, o, PDF_NAME(Resources)));
      if ((bits & (kContent | kAppearance)) && is_stream_object(ctx_, old_, num)) {
        pdf_obj* st = pdf_dict_get(ctx_, o, PDF_NAME(Subtype));
        if (!st || name_is(ctx_, st, "Form")) {
          add_resources(pdf_dict_get(ctx_, o, PDF_NAME(Resources)));
          fz_buffer* volatile b = nullptr;
          fz_try(ctx_) {
            b = pdf_load_stream_number(ctx_, old_, num);
            unsigned char* data = nullptr;
            const size_t len = fz_buffer_storage(ctx_, b, &data);
            add_text(data, len);
          }
          fz_always(ctx_) { fz_drop_buffer(ctx_, b); }
          fz_catch(ctx_) { r.unread = true; }
        }
      }
      pdf_drop_obj(ctx_, o);
    }
    return r;
  }

  // ------------------------------------------------------------- signatures made here

  // The end of the last byte range of signature dictionary `v`, or -1.
  int64_t covered_end(pdf_obj* v) {
    pdf_obj* br = pdf_dict_get(ctx_, v, PDF_NAME(ByteRange));
    const int n = pdf_array_len(ctx_, br);
    if (n < 2 || n % 2) return -1;
    return pdf_array_get_int(ctx_, br, n - 2) + pdf_array_get_int(ctx_, br, n - 1);
  }

  // Whether `covered`, where a new signature's byte ranges end, closes this revision: its end,
  // or short of it or past it by white space only (a signer that wrote its revision without the
  // line end after %%EOF, or covered one more blank line), as the signature's own check holds.
  bool closes_this_revision(int64_t covered) {
    return covered == end_ || (covered >= 0 && only_white_space(file_, std::min(covered, end_), std::max(covered, end_)));
  }

  // A signature is made in this revision only when its dictionary is new here, its byte
  // ranges end where the revision ends, and one field alone names it. Every field or widget
  // this revision changed or added that comes to name a signature dictionary is held to that:
  // naming an earlier signature's dictionary (a second field "signed" with it, a note turned
  // into its widget) shows that signature where it was not made.
  void judge_signature_values() {
    std::map<int, std::vector<int>> named;  // new signature dictionary -> the fields naming it
    for (const Change& c : changes_) {
      if (!c.after || !(reach_.at(c.num).bits & (kAnnot | kField)) || !pdf_is_dict(ctx_, c.after)) continue;
      pdf_obj* v = pdf_dict_get(ctx_, c.after, PDF_NAME(V));
      if (!pdf_is_dict(ctx_, v) || !pdf_dict_get(ctx_, v, PDF_NAME(Contents))) continue;
      if (c.before && same_value(ctx_, pdf_dict_get(ctx_, c.before, PDF_NAME(V)), v)) continue;
      const std::string what = obj_name(c.num);
      if (pdf_is_indirect(ctx_, v) && !fresh_.count(pdf_to_num(ctx_, v))) {
        refuse("signed value", "the field or widget " + what + " names the earlier signature dictionary " +
                                   obj_name(pdf_to_num(ctx_, v)));
        continue;
      }
      if (!closes_this_revision(covered_end(v)))
        refuse("signed value", "the signature value of " + what + " does not end where its revision ends");
      if (pdf_is_indirect(ctx_, v)) named[pdf_to_num(ctx_, v)].push_back(c.num);
    }
    for (const auto& [sig, fields] : named)
      if (fields.size() > 1)
        refuse("signed value", "the new signature dictionary " + obj_name(sig) + " is named by " +
                                   std::to_string(fields.size()) + " fields or widgets");
  }

  // ------------------------------------------------------------- one changed object

  void judge(const Change& c) {
    const Ctx& ctx = reach_.at(c.num);
    const std::string what = obj_name(c.num);
    // An object that nothing refers to, in this revision or any walked before it, shows
    // nothing and is part of nothing (signers leave such objects behind, as cross-reference
    // and object streams, or as drafts of an appearance). Whatever refers to it later is
    // judged then, with what it refers to.
    if (!ctx.bits || new_names_parts_.count(c.num)) return;
    if (ctx.bits & kRoles) {
      if (!c.fresh) {
        if (!c.before) refuse("unclaimed", what + ", referred to before it existed, was added");
        else if (!c.after) refuse("unclaimed", what + " was removed");
        else if (is_stream_object(ctx_, old_, c.num) || is_stream_object(ctx_, doc_, c.num)) refuse("unclaimed", what + " was changed");
        else judge_roles(c.num, ctx.bits, c.before, c.after);
      }
      // A new object with a role was claimed (or refused) where the changed object that
      // refers to it was judged.
    }
    const uint32_t tags = ctx.bits & kTags;
    if (!tags) return;
    const char* did = !c.before ? " was added" : (!c.after ? " was removed" : " was changed");
    if (tags & kContent) refuse("page content", what + ", used by a page, its content or resources," + did);
    if (tags & kOther) refuse("unclaimed", what + ", reached from the catalog or the form," + did);
    if (tags & kStruct) judge_struct(c);
    if ((tags & kSigValue) && !c.fresh) refuse("signed value", what + ", the value of a signature field," + did);
    if ((tags & kInfoValue) && !info_allowed("", what + ", an entry of the document information," + did))
      refuse("information", what + ", an entry of the document information," + did + " in a document certified against changes");
    if ((tags & kFormRes) && !allows(kFill, "form filling", what + ", of the form's default resources," + did))
      refuse("form filling", what + ", of the form's default resources," + did + " in a document certified against changes");
    if ((tags & kNamesAP) && !allows(kAnnotate, "annotations", what + ", of the names' appearance tree," + did))
      refuse("annotations", what + ", of the names' appearance tree," + did + " in a document certified against annotations");
    if (tags & kFieldOther) refuse("form filling", what + ", an entry of a field other than its value and appearance," + did);
    if (tags & (kAppearance | kFieldValue | kAnnotOther)) {
      if (ctx.owner < 0) refuse("unclaimed", what + ", shared by several annotations or fields," + did);
      else if (!owner_may_change(ctx.owner, tags))
        refuse((tags & kAnnotOther) ? "annotations" : "form filling",
               what + ", of " + obj_name(ctx.owner) + " that may not change," + did);
    }
    // kDss, kMetadata, kExtensions, kInfoDate: always claimed.
  }

  void judge_roles(int num, uint32_t roles, pdf_obj* before, pdf_obj* after) {
    const std::string what = obj_name(num);
    if (roles & kCatalog) judge_catalog(what, before, after);
    if (roles & kPageTree)
      for (const std::string& k : differing_keys(ctx_, before, after)) refuse("page tree", "the page tree node " + what + " entry " + k + " was changed");
    if (roles & kPage) judge_page(what, before, after);
    if (roles & kAnnotList) judge_list(what, before, after, false);
    if (roles & kFieldList) judge_list(what, before, after, true);
    if (roles & kForm) judge_form(what, before, after);
    if (roles & kNames) judge_names(what, before, after);
    if (roles & kInfo) judge_info(what, before, after);
    if (roles & (kAnnot | kField)) judge_field_or_annot(num, roles, before, after);
  }

  void judge_catalog(const std::string& what, pdf_obj* before, pdf_obj* after) {
    before = resolve(before);
    after = resolve(after);
    if (!pdf_is_dict(ctx_, after)) {
      refuse("catalog", "the catalog " + what + " was removed");
      return;
    }
    for (const std::string& k : differing_keys(ctx_, before, after)) {
      pdf_obj* a = pdf_dict_gets(ctx_, before, k.c_str());
      pdf_obj* b = pdf_dict_gets(ctx_, after, k.c_str());
      if (k == "AcroForm") {
        if (!pdf_is_dict(ctx_, resolve(b))) refuse("catalog", "the form was removed");
        else judge_form("the catalog's form", a, b);
      } else if (k == "Names") {
        judge_names("the catalog's names", a, b);
      } else if (k == "Pages") {
        // The same page tree at another number would still show what it showed; any other
        // is another document.
        refuse("page tree", "the catalog entry Pages was changed");
      } else if (k != "DSS" && k != "Extensions" && k != "Metadata" && k != "Version") {
        refuse("catalog", "the catalog entry " + k + " was changed");
      }
    }
  }

  void judge_names(const std::string& what, pdf_obj* before, pdf_obj* after) {
    for (const std::string& k : differing_keys(ctx_, resolve(before), resolve(after))) {
      if (k == "AP") {
        if (!allows(kAnnotate, "annotations", what + " entry AP was changed"))
          refuse("annotations", what + " entry AP was changed in a document certified against annotations");
      } else {
        refuse("names", what + " entry " + k + " was changed");
      }
    }
  }

  void judge_info(const std::string& what, pdf_obj* before, pdf_obj* after) {
    for (const std::string& k : differing_keys(ctx_, resolve(before), resolve(after))) {
      if (k == "ModDate" || k == "CreationDate") continue;
      if (!info_allowed(k, what + " entry " + k + " was changed"))
        refuse("information", what + " entry " + k + " was changed in a document certified against changes");
    }
  }

  void judge_form(const std::string& what, pdf_obj* before, pdf_obj* after) {
    before = resolve(before);
    after = resolve(after);
    for (const std::string& k : differing_keys(ctx_, before, after)) {
      if (k == "Fields") {
        judge_list(what + " Fields", pdf_dict_get(ctx_, before, PDF_NAME(Fields)), pdf_dict_get(ctx_, after, PDF_NAME(Fields)), true);
      } else if (k == "SigFlags") {
        continue;
      } else if (k == "NeedAppearances" || k == "DR" || k == "DA") {
        if (!allows(kFill, "form filling", what + " entry " + k + " was changed"))
          refuse("form filling", what + " entry " + k + " was changed in a document certified against changes");
      } else {
        refuse("form", what + " entry " + k + " was changed");
      }
    }
  }

  // ------------------------------------------------------------- logical structure

  // Whether `ref` names an object this revision added that is an annotation or widget listed
  // on a page (judged there as the level allows).
  bool new_annotation(pdf_obj* ref) {
    if (!pdf_is_indirect(ctx_, ref)) return false;
    const int num = pdf_to_num(ctx_, ref);
    return fresh_.count(num) && (reach_.at(num).bits & kAnnot);
  }

  // Whether `e`, an element added to a structure element's kids or to the parent tree, is a
  // new structure element or object reference (judged as the objects they are), or an
  // object reference written in place to a new annotation. Marked content is the page's.
  bool new_structure_part(pdf_obj* e) {
    if (pdf_is_indirect(ctx_, e)) return fresh_.count(pdf_to_num(ctx_, e)) > 0;
    if (!pdf_is_dict(ctx_, e) || !name_is(ctx_, pdf_dict_get(ctx_, e, PDF_NAME(Type)), "OBJR")) return false;
    for (int i = 0, n = pdf_dict_len(ctx_, e); i < n; ++i)
      if (!key_is(pdf_to_name(ctx_, pdf_dict_get_key(ctx_, e, i)), {"Type", "Obj", "Pg"})) return false;
    return new_annotation(pdf_dict_gets(ctx_, e, "Obj"));
  }

  // The elements of a kids entry (one element or an array of them).
  std::vector<pdf_obj*> elements(pdf_obj* k) {
    std::vector<pdf_obj*> out;
    if (pdf_is_array(ctx_, k) && !pdf_is_indirect(ctx_, k)) {
      for (int i = 0, n = pdf_array_len(ctx_, k); i < n; ++i) out.push_back(pdf_array_get(ctx_, k, i));
    } else if (k) {
      out.push_back(k);
    }
    return out;
  }

  // Whether the list `after` keeps every element of `before` in its order and adds only new
  // structure parts.
  bool only_added(pdf_obj* before, pdf_obj* after) {
    return only_added(elements(before), elements(after));
  }
  bool only_added(const std::vector<pdf_obj*>& old, const std::vector<pdf_obj*>& now) {
    size_t i = 0;
    for (pdf_obj* e : now) {
      if (i < old.size() && same_value(ctx_, old[i], e)) ++i;
      else if (!new_structure_part(e)) return false;
    }
    return i == old.size();
  }

  // Whether the kids `after` follow the annotations: they keep the elements of `before` in
  // their order, save the elements of annotations this revision deleted, and add only new
  // structure parts. `what` names the kids for the level's record.
  bool kids_follow(const std::string& what, pdf_obj* before, pdf_obj* after) {
    const std::vector<pdf_obj*> was = elements(before), is = elements(after);
    if (only_added(was, is)) return true;
    // Read again without the deleted annotations' elements (each kid is looked into only
    // here, where the kids lost or moved one).
    if (!level_allows(level_, kAnnotate)) return false;
    std::vector<pdf_obj*> old, now;
    for (pdf_obj* e : was)
      if (!deleted_annotation_part(e)) old.push_back(e);
    for (pdf_obj* e : is)
      if (!deleted_annotation_part(e)) now.push_back(e);
    return old.size() < was.size() && only_added(old, now) &&
           allows(kAnnotate, "structure", what + ", the element of a deleted annotation was removed");
  }

  // The annotations the later revision lists on its pages (read once per revision, and only
  // where the structure lost an element). A page tree read only in part lists none.
  const std::unordered_set<int>& listed_annotations() {
    if (listed_) return *listed_;
    listed_.emplace();
    vemo::PageIndex pages(ctx_, doc_);
    listed_unread_ = !pages.complete();
    fz_try(ctx_) {
      for (int i = 0; i < pages.count() && !listed_unread_; ++i) {
        if (!pages.has_annots(i)) continue;
        pdf_obj* annots = pdf_dict_get(ctx_, pages.page(i), PDF_NAME(Annots));
        for (int k = 0, m = pdf_array_len(ctx_, annots); k < m; ++k) {
          pdf_obj* a = pdf_array_get(ctx_, annots, k);
          if (pdf_is_indirect(ctx_, a)) listed_->insert(pdf_to_num(ctx_, a));
        }
      }
    }
    fz_catch(ctx_) { listed_unread_ = true; }
    return *listed_;
  }

  // Whether `ref` names an annotation (not a widget: a field's widgets are not deleted at any
  // level) that the earlier revision has and the later one lists on no page.
  bool deleted_annotation(pdf_obj* ref) {
    if (!pdf_is_indirect(ctx_, ref)) return false;
    const int num = pdf_to_num(ctx_, ref);
    if (fresh_.count(num)) return false;
    if (!annotation_in(old_, num)) return false;
    const bool listed = listed_annotations().count(num) > 0;
    return !listed && !listed_unread_;
  }

  // Whether object `num` of `doc` is an annotation that is not a widget.
  bool annotation_in(pdf_document* doc, int num) {
    if (!(reach_.at(num).bits & kAnnot)) return false;
    pdf_obj* o = load_object(ctx_, doc, num);
    const bool annot = pdf_is_dict(ctx_, o) && pdf_is_name(ctx_, pdf_dict_get(ctx_, o, PDF_NAME(Subtype))) && !is_widget(ctx_, o);
    pdf_drop_obj(ctx_, o);
    return annot;
  }

  // Whether `ref` names an annotation of the signed revision that is still one of the same
  // subtype: one the level may let this revision modify.
  bool kept_annotation(pdf_obj* ref) {
    if (!pdf_is_indirect(ctx_, ref)) return false;
    const int num = pdf_to_num(ctx_, ref);
    if (fresh_.count(num) || !annotation_in(old_, num) || !annotation_in(doc_, num)) return false;
    pdf_obj* was = load_object(ctx_, old_, num);
    pdf_obj* is = load_object(ctx_, doc_, num);
    const bool same = same_value(ctx_, pdf_dict_get(ctx_, was, PDF_NAME(Subtype)), pdf_dict_get(ctx_, is, PDF_NAME(Subtype)));
    pdf_drop_obj(ctx_, was);
    pdf_drop_obj(ctx_, is);
    return same;
  }

  // Whether `e` is an object reference to an annotation for which `is_one` holds, with no other
  // entries than an object reference has.
  template <typename Pred>
  bool annotation_reference(pdf_obj* e, Pred is_one) {
    pdf_obj* r = resolve(e);
    if (!pdf_is_dict(ctx_, r) || !name_is(ctx_, pdf_dict_get(ctx_, r, PDF_NAME(Type)), "OBJR")) return false;
    for (int i = 0, n = pdf_dict_len(ctx_, r); i < n; ++i)
      if (!key_is(pdf_to_name(ctx_, pdf_dict_get_key(ctx_, r, i)), {"Type", "Obj", "Pg"})) return false;
    return is_one(pdf_dict_gets(ctx_, r, "Obj"));
  }

  // Whether structure element `elem` stands for annotations only: its kids are object
  // references to annotations for which `is_one` holds, and nothing else (no marked content
  // of a page, no element below it).
  template <typename Pred>
  bool annotations_element(pdf_obj* elem, Pred is_one) {
    elem = resolve(elem);
    if (!pdf_is_dict(ctx_, elem) || !pdf_dict_get(ctx_, elem, PDF_NAME(S))) return false;
    const std::vector<pdf_obj*> kids = elements(pdf_dict_get(ctx_, elem, PDF_NAME(K)));
    if (kids.empty()) return false;
    for (pdf_obj* k : kids)
      if (!annotation_reference(k, is_one)) return false;
    return true;
  }

  // Whether `e`, an element of kids or of the parent tree, is the bookkeeping of annotations
  // this revision deleted (where the level allows deleting them): an object reference to one,
  // or an element that stands for such annotations only.
  bool deleted_annotation_part(pdf_obj* e) {
    if (!level_allows(level_, kAnnotate)) return false;
    auto deleted = [&](pdf_obj* a) { return deleted_annotation(a); };
    return annotation_reference(e, deleted) || annotations_element(e, deleted);
  }

  // Whether the number tree node `after` (`what`) keeps every pair and kid of `before`, save
  // the pairs of annotations this revision deleted, and adds only pairs whose values are new
  // structure parts (or lists of them) and new kids.
  bool number_node_follows(const std::string& what, pdf_obj* before, pdf_obj* after) {
    pdf_obj* old_nums = pdf_dict_get(ctx_, before, PDF_NAME(Nums));
    pdf_obj* nums = pdf_dict_get(ctx_, after, PDF_NAME(Nums));
    if ((old_nums && !pdf_is_array(ctx_, old_nums)) || (nums && !pdf_is_array(ctx_, nums))) return false;
    std::map<int64_t, pdf_obj*> old_pairs;
    for (int i = 0; i + 1 < pdf_array_len(ctx_, old_nums); i += 2)
      old_pairs[pdf_to_int64(ctx_, pdf_array_get(ctx_, old_nums, i))] = pdf_array_get(ctx_, old_nums, i + 1);
    for (int i = 0; i + 1 < pdf_array_len(ctx_, nums); i += 2) {
      pdf_obj* key = pdf_array_get(ctx_, nums, i);
      pdf_obj* v = pdf_array_get(ctx_, nums, i + 1);
      if (!pdf_is_int(ctx_, key)) return false;
      auto at = old_pairs.find(pdf_to_int64(ctx_, key));
      if (at != old_pairs.end()) {
        if (!same_value(ctx_, at->second, v)) return false;
        old_pairs.erase(at);
        continue;
      }
      const std::vector<pdf_obj*> parts = elements(v);
      for (pdf_obj* e : parts)
        if (!new_structure_part(e)) return false;
    }
    // A pair that went is the pair of an annotation deleted here.
    for (const auto& [key, v] : old_pairs)
      if (!deleted_annotation_pair(v)) return false;
    if (!old_pairs.empty() && !allows(kAnnotate, "structure", what + ", the pair of a deleted annotation was removed")) return false;
    return kids_follow(what, pdf_dict_get(ctx_, before, PDF_NAME(Kids)), pdf_dict_get(ctx_, after, PDF_NAME(Kids)));
  }

  // The parent tree as a whole. Some writers build it anew when they add to it: a new root
  // node, or nodes and arrays of their own, holding the old pairs and the new. It is judged by
  // what it maps: every key of the earlier tree maps to the same elements, and each new key
  // to new structure parts only. Where it does, the objects the new tree is made of are
  // claimed.
  struct Pairs {
    fz_context* ctx;
    std::map<int64_t, pdf_obj*> map;  // each value kept
    ~Pairs() {
      for (auto& [key, v] : map) pdf_drop_obj(ctx, v);
    }
  };

  // The pairs of the number tree `tree` (its Nums and Kids at any depth). False when a node is
  // not a dictionary, a key not an integer or given twice, or the tree comes back to a node it
  // passed. `parts` gets the numbers of the objects it is made of: its nodes, their arrays, and
  // the arrays of elements its values are.
  bool number_tree_pairs(pdf_obj* tree, Pairs& pairs, std::unordered_set<int>* parts) {
    std::unordered_set<int> passed;
    auto part = [&](pdf_obj* o) {
      if (!pdf_is_indirect(ctx_, o)) return true;
      const int num = pdf_to_num(ctx_, o);
      if (parts) parts->insert(num);
      return passed.insert(num).second;
    };
    std::vector<pdf_obj*> todo{tree};
    while (!todo.empty()) {
      pdf_obj* node = todo.back();
      todo.pop_back();
      if (!part(node) || !pdf_is_dict(ctx_, node)) return false;
      pdf_obj* nums = pdf_dict_get(ctx_, node, PDF_NAME(Nums));
      pdf_obj* kids = pdf_dict_get(ctx_, node, PDF_NAME(Kids));
      if (nums) {
        if (!part(nums) || !pdf_is_array(ctx_, nums)) return false;
        for (int i = 0, n = pdf_array_len(ctx_, nums); i + 1 < n; i += 2) {
          pdf_obj* key = pdf_array_get(ctx_, nums, i);
          pdf_obj* v = pdf_array_get(ctx_, nums, i + 1);
          if (!pdf_is_int(ctx_, key) || pairs.map.count(pdf_to_int64(ctx_, key))) return false;
          if (pdf_is_array(ctx_, v) && pdf_is_indirect(ctx_, v) && parts) parts->insert(pdf_to_num(ctx_, v));
          pairs.map[pdf_to_int64(ctx_, key)] = pdf_keep_obj(ctx_, v);
        }
      }
      if (kids) {
        if (!part(kids) || !pdf_is_array(ctx_, kids)) return false;
        for (int i = 0, n = pdf_array_len(ctx_, kids); i < n; ++i) todo.push_back(pdf_array_get(ctx_, kids, i));
      }
    }
    return true;
  }

  // A value of the parent tree: an element, or an array of elements written in place or as an
  // object of its own, compared by the elements it names.
  pdf_obj* tree_value(pdf_obj* v) { return pdf_is_array(ctx_, v) ? resolve(v) : v; }

  // Whether the value `v` of a parent tree pair stands for annotations this revision deleted
  // only (an annotation's key maps to its element).
  bool deleted_annotation_pair(pdf_obj* v) {
    const std::vector<pdf_obj*> parts = elements(tree_value(v));
    if (parts.empty()) return false;
    for (pdf_obj* e : parts)
      if (!deleted_annotation_part(e)) return false;
    return true;
  }

  bool parent_tree_follows() {
    if (parent_tree_follows_) return *parent_tree_follows_;
    parent_tree_follows_ = false;
    pdf_obj* old_tree = pdf_dict_getp(ctx_, pdf_trailer(ctx_, old_), "Root/StructTreeRoot/ParentTree");
    pdf_obj* tree = pdf_dict_getp(ctx_, pdf_trailer(ctx_, doc_), "Root/StructTreeRoot/ParentTree");
    Pairs before{ctx_, {}}, after{ctx_, {}};
    std::unordered_set<int> old_parts, parts;
    if (!tree || (old_tree && !number_tree_pairs(old_tree, before, &old_parts)) || !number_tree_pairs(tree, after, &parts))
      return false;
    bool dropped = false;
    for (const auto& [key, v] : before.map) {
      auto at = after.map.find(key);
      if (at == after.map.end() && deleted_annotation_pair(v)) dropped = true;
      else if (at == after.map.end() || !same_value(ctx_, tree_value(v), tree_value(at->second))) return false;
    }
    if (dropped && !allows(kAnnotate, "structure", "the parent tree, the pair of a deleted annotation was removed")) return false;
    for (const auto& [key, v] : after.map) {
      if (before.map.count(key)) continue;
      for (pdf_obj* e : elements(tree_value(v)))
        if (!new_structure_part(e)) return false;
    }
    // Claimed: the new tree's objects that are new, or were the earlier tree's (an element or
    // anything else rewritten into a node of the tree is judged as what it was).
    for (int num : parts)
      if (fresh_.count(num) || old_parts.count(num)) parent_tree_parts_.insert(num);
    parent_tree_follows_ = true;
    return true;
  }

  // An object of the logical structure changed. What a new annotation or widget needs there
  // is claimed: the structure tree root's next key, new pairs of the parent tree, a new
  // structure element or object reference for the new annotation, and that element added to
  // the kids of an existing one. Anything else (an element's type, alternate or actual text,
  // marked content, the role map) is what the document says it is.
  void judge_struct(const Change& c) {
    const std::string what = obj_name(c.num);
    auto unclaimed = [&](const std::string& why) { refuse("structure", what + ", of the logical structure, " + why); };
    if (!c.after) return unclaimed("was removed");
    // The structure is bookkeeping of annotations and signatures added; where nothing may
    // be added (P=1) it may not change at all.
    if (!allows(kSign, "structure", what + ", of the logical structure, was changed"))
      return unclaimed("was changed in a document certified against changes");
    pdf_obj* after = c.after;
    if (parent_tree_follows() && parent_tree_parts_.count(c.num)) return;
    if (c.fresh) {
      if (!pdf_is_dict(ctx_, after)) return unclaimed("was added");
      pdf_obj* type = pdf_dict_get(ctx_, after, PDF_NAME(Type));
      if (name_is(ctx_, type, "OBJR")) {
        if (!new_structure_part(after)) unclaimed("an object reference to no new annotation, was added");
        return;
      }
      if (pdf_dict_get(ctx_, after, PDF_NAME(S))) {
        for (int i = 0, n = pdf_dict_len(ctx_, after); i < n; ++i) {
          const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, after, i));
          if (!key_is(k, {"Type", "S", "P", "K", "Pg", "T", "Alt", "ActualText", "Lang", "E", "ID", "NS"}))
            unclaimed(std::string("a new structure element, holds the entry ") + k);
        }
        // It is there for a new annotation: it holds one, and nothing else (no marked
        // content of the page, which would give existing text a new meaning).
        if (elements(pdf_dict_get(ctx_, after, PDF_NAME(K))).empty())
          unclaimed("a new structure element, holds no new annotation");
        else if (!only_added(nullptr, pdf_dict_get(ctx_, after, PDF_NAME(K))))
          unclaimed("a new structure element, holds more than new annotations");
        return;
      }
      // A new element's namespace: a name for its structure types, nothing drawn or mapped.
      if (name_is(ctx_, type, "Namespace")) {
        for (int i = 0, n = pdf_dict_len(ctx_, after); i < n; ++i)
          if (!key_is(pdf_to_name(ctx_, pdf_dict_get_key(ctx_, after, i)), {"Type", "NS"}))
            return unclaimed("a new namespace, holds other entries than its name");
        return;
      }
      if (pdf_dict_get(ctx_, after, PDF_NAME(Nums)) || pdf_dict_get(ctx_, after, PDF_NAME(Kids))) {
        for (int i = 0, n = pdf_dict_len(ctx_, after); i < n; ++i)
          if (!key_is(pdf_to_name(ctx_, pdf_dict_get_key(ctx_, after, i)), {"Nums", "Kids", "Limits"}))
            return unclaimed("a new node of the parent tree, holds other entries");
        if (!number_node_follows(what, nullptr, after)) unclaimed("a new node of the parent tree, names more than new annotations");
        return;
      }
      return unclaimed("was added");
    }
    pdf_obj* before = c.before;
    // A kids array of its own: the same growth as in a structure element.
    if (pdf_is_array(ctx_, before) && pdf_is_array(ctx_, after)) {
      if (!kids_follow(what, before, after)) unclaimed("an array of kids, was changed");
      return;
    }
    if (!pdf_is_dict(ctx_, before) || !pdf_is_dict(ctx_, after) || is_stream_object(ctx_, old_, c.num) ||
        is_stream_object(ctx_, doc_, c.num))
      return unclaimed("was changed");
    const bool root = name_is(ctx_, pdf_dict_get(ctx_, before, PDF_NAME(Type)), "StructTreeRoot");
    const bool element = !root && pdf_dict_get(ctx_, before, PDF_NAME(S));
    const bool node = !root && !element && (pdf_dict_get(ctx_, before, PDF_NAME(Nums)) || pdf_dict_get(ctx_, before, PDF_NAME(Kids)));
    // The element of annotations that stay annotations: what it says of them (its alternate
    // or actual text, language, expansion, title) may change where the annotations may.
    auto kept = [&](pdf_obj* a) { return kept_annotation(a); };
    const bool annotations_only = element && annotations_element(before, kept) && annotations_element(after, kept) &&
                                  same_value(ctx_, pdf_dict_get(ctx_, before, PDF_NAME(K)), pdf_dict_get(ctx_, after, PDF_NAME(K)));
    for (const std::string& k : differing_keys(ctx_, before, after)) {
      pdf_obj* a = pdf_dict_gets(ctx_, before, k.c_str());
      pdf_obj* b = pdf_dict_gets(ctx_, after, k.c_str());
      if ((root || element) && k == "K" && kids_follow(what, a, b)) continue;
      if (annotations_only && key_is(k.c_str(), {"Alt", "ActualText", "Lang", "E", "T"}) &&
          allows(kAnnotate, "structure", what + ", the element of an annotation, entry " + k + " was changed"))
        continue;
      if (root && k == "ParentTree" && parent_tree_follows()) continue;
      if (root && k == "ParentTreeNextKey" && pdf_is_int(ctx_, b) && (!a || pdf_to_int64(ctx_, b) >= pdf_to_int64(ctx_, a))) continue;
      if (node && (k == "Nums" || k == "Kids") && number_node_follows(what, before, after)) continue;
      if (node && k == "Limits") continue;
      unclaimed("entry " + k + " was changed");
    }
  }

  // A page: its annotation list may change as the level allows, and an attribute a page
  // inherits may be written into it with the value it had from the page tree (iText's append
  // mode copies the MediaBox into the page it annotates). Any other entry is what the page
  // shows.
  void judge_page(const std::string& what, pdf_obj* before, pdf_obj* after) {
    for (const std::string& k : differing_keys(ctx_, before, after)) {
      if (k == "Annots") {
        judge_list(what + " Annots", pdf_dict_get(ctx_, before, PDF_NAME(Annots)), pdf_dict_get(ctx_, after, PDF_NAME(Annots)), false);
      } else if ((k == "Tabs" || (k == "StructParents" && !pdf_dict_get(ctx_, before, PDF_NAME(StructParents)))) &&
                 gains_annotation(after)) {
        // The tab order, and the page's first place in the structure's parent tree, for the
        // annotations added to it: they change nothing the page shows.
        continue;
      } else if (!same_effective(before, after, k)) {
        refuse("page", "the page " + what + " entry " + k + " was changed");
      }
    }
  }

  // Whether this revision adds an annotation to the page `page`.
  bool gains_annotation(pdf_obj* page) {
    pdf_obj* annots = pdf_dict_get(ctx_, page, PDF_NAME(Annots));
    for (int i = 0, n = pdf_array_len(ctx_, annots); i < n; ++i)
      if (new_annotation(pdf_array_get(ctx_, annots, i))) return true;
    return false;
  }

  // Whether a page's inherited attribute `k` (MediaBox, CropBox, Resources, Rotate) has the
  // same effective value on both versions of the page.
  bool same_effective(pdf_obj* before, pdf_obj* after, const std::string& k) {
    if (k == "Rotate") {
      const auto turn = [&](pdf_obj* page) {
        pdf_obj* r = resolve(vemo_inherited(ctx_, page, "Rotate"));
        if (r && !pdf_is_int(ctx_, r)) return -1;
        return ((pdf_to_int(ctx_, r) % 360) + 360) % 360;
      };
      return turn(before) >= 0 && turn(before) == turn(after);
    }
    if (!key_is(k.c_str(), {"MediaBox", "CropBox", "Resources"})) return false;
    const auto value = [&](pdf_obj* page) {
      pdf_obj* v = resolve(vemo_inherited(ctx_, page, k.c_str()));
      if (!v && k == "CropBox") v = resolve(vemo_inherited(ctx_, page, "MediaBox"));
      return v;
    };
    pdf_obj* a = value(before);
    return a && same_value(ctx_, a, value(after));
  }

  static std::string describe(fz_context* ctx, pdf_obj* ref) {
    return pdf_is_indirect(ctx, ref) ? obj_name(pdf_to_num(ctx, ref)) : std::string("a direct object");
  }

  // A list of annotations or fields: every old element stays (but annotations other than
  // widgets may go where annotations may change); each added one must be something the
  // certification level allows to add.
  void judge_list(const std::string& what, pdf_obj* before, pdf_obj* after, bool fields) {
    before = resolve(before);
    after = resolve(after);
    const char* rule = fields ? "form fields" : "annotations";
    if (before && !pdf_is_array(ctx_, before)) return refuse(rule, what + " was changed");
    if (!pdf_is_array(ctx_, after)) {
      if (!before) return;
      // A page without its annotation list has deleted every annotation on it: judged as the
      // deletion of each.
      if (fields || after) return refuse(rule, what + " was removed");
    }
    auto contains = [&](pdf_obj* list, pdf_obj* e) {
      for (int k = 0, m = pdf_array_len(ctx_, list); k < m; ++k)
        if (same_value(ctx_, e, pdf_array_get(ctx_, list, k))) return true;
      return false;
    };
    std::set<std::pair<int, int>> old_ids, now_ids;
    for (int i = 0, n = pdf_array_len(ctx_, after); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, after, i);
      if (pdf_is_indirect(ctx_, e)) now_ids.insert({pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)});
    }
    for (int i = 0, n = pdf_array_len(ctx_, before); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, before, i);
      if (pdf_is_indirect(ctx_, e)) {
        old_ids.insert({pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)});
        if (now_ids.count({pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)})) continue;
      } else if (contains(after, e)) {
        continue;
      }
      pdf_obj* gone = resolve(e);
      const std::string text = std::string(fields ? "a field" : "an annotation") + " (" + describe(ctx_, e) + ") was removed from " + what;
      if (!fields && pdf_is_dict(ctx_, gone) && !is_widget(ctx_, gone) && allows(kAnnotate, rule, text)) continue;
      refuse(rule, text);
    }
    if (!fields) judge_annotation_order(what, before, after);
    for (int i = 0, n = pdf_array_len(ctx_, after); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, after, i);
      if (pdf_is_indirect(ctx_, e) ? old_ids.count({pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)}) > 0
                                   : (before && contains(before, e)))
        continue;
      // An annotation of the signed document listed here anew (moved from another page, or
      // a signed widget shown a second time) is not one this revision made.
      if (!fields && pdf_is_indirect(ctx_, e) && !fresh_.count(pdf_to_num(ctx_, e))) {
        if (pdf_obj* was = load_object(ctx_, old_, pdf_to_num(ctx_, e))) {
          pdf_drop_obj(ctx_, was);
          refuse(rule, "the annotation " + describe(ctx_, e) + " of the signed document was listed anew in " + what);
          continue;
        }
      }
      // An element that was already an object of the signed document and is listed here
      // anew (moved between lists) is judged as an added one too.
      if (fields) judge_added_field(e);
      else judge_added_annot(e);
    }
  }

  // The annotations of a page are drawn in the order they are listed: the ones kept stay in
  // their order, new ones come after them, and none is listed twice.
  void judge_annotation_order(const std::string& what, pdf_obj* before, pdf_obj* after) {
    std::map<std::pair<int, int>, int> old_place;
    for (int i = 0, n = pdf_array_len(ctx_, before); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, before, i);
      if (pdf_is_indirect(ctx_, e)) old_place.emplace(std::make_pair(pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)), i);
    }
    std::set<std::pair<int, int>> listed;
    int last_old = -1;
    bool added = false;
    for (int i = 0, n = pdf_array_len(ctx_, after); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, after, i);
      if (!pdf_is_indirect(ctx_, e)) continue;
      const std::pair<int, int> id{pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)};
      if (!listed.insert(id).second) {
        refuse("annotations", "the annotation " + describe(ctx_, e) + " is listed twice in " + what);
        continue;
      }
      auto at = old_place.find(id);
      if (at == old_place.end()) {
        added = true;
        continue;
      }
      if (at->second < last_old || added) {
        refuse("annotations", "the annotations of " + what + " were reordered");
        return;
      }
      last_old = at->second;
    }
  }

  // The keys a new field or widget may hold: what it is, its name and flags, where it sits and
  // on which page, how it looks (its appearance, border, highlighting mode and colour), its
  // value and lock, and the tree it belongs to. Actions and
  // scripts (A, AA) are not among them, nor anything else.
  static bool claimable_key(const char* k) {
    return key_is(k, {"Type", "Subtype", "FT", "T", "TU", "TM", "Ff", "F", "Rect", "P", "AP", "AS", "V", "DV", "Lock",
                      "SV", "MK", "Parent", "Kids", "DA", "DR", "Q", "BS", "Border", "StructParent", "NM", "M", "H", "C"});
  }

  // A new field or widget `o` (as listed: a reference or a direct dictionary) holds only keys
  // a rule names. Its indirect parts are judged as the objects they are.
  void judge_new_keys(pdf_obj* o, pdf_obj* field) {
    pdf_obj* d = resolve(o);
    for (int i = 0, n = pdf_dict_len(ctx_, d); i < n; ++i) {
      const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, d, i));
      if (!claimable_key(k))
        refuse("new field", "the new field " + shown_name(ctx_, field) + " (" + describe(ctx_, o) + ") holds the entry " + k +
                                ", which no rule claims");
    }
  }

  // Whether `field` (as listed: a reference, or a dictionary written in place) of the later
  // revision is a signature field, read from its field tree (one walk for the revision; each
  // field's inherited type is then known without a walk up).
  bool is_new_signature_field(pdf_obj* field) {
    const FieldTree& tree = field_tree();
    const int at = pdf_is_indirect(ctx_, field) ? tree.find(pdf_to_num(ctx_, field)) : -1;
    if (at < 0) return is_signature_field(ctx_, doc_, resolve(field));
    const int kind = tree.nodes()[static_cast<size_t>(at)].kind;
    return kind == PDF_WIDGET_TYPE_SIGNATURE_KIND || kind == PDF_WIDGET_TYPE_SEAL || kind == PDF_WIDGET_TYPE_PARALLEL_SIG;
  }

  // The value `field` (as listed) of the later revision has or inherits, from its field tree.
  pdf_obj* new_value(pdf_obj* field) {
    const FieldTree& tree = field_tree();
    const int at = pdf_is_indirect(ctx_, field) ? tree.find(pdf_to_num(ctx_, field)) : -1;
    if (at < 0) return vemo_inherited(ctx_, resolve(field), "V");
    const int holder = tree.nodes()[static_cast<size_t>(at)].v_at;
    if (holder < 0) return nullptr;
    const int num = tree.nodes()[static_cast<size_t>(holder)].num;
    if (num <= 0) return vemo_inherited(ctx_, resolve(field), "V");
    // Borrowed from the document's table, where it stays while the revision is judged.
    pdf_obj* ref = pdf_new_indirect(ctx_, doc_, num, 0);
    pdf_obj* holder_obj = pdf_resolve_indirect(ctx_, ref);
    pdf_drop_obj(ctx_, ref);
    return pdf_dict_get(ctx_, holder_obj, PDF_NAME(V));
  }

  // A field's name: in full where a field lock may name it, else as a refusal shows it.
  std::string name_of(pdf_obj* field) { return names_needed_ ? full_name(ctx_, field) : shown_name(ctx_, field); }

  // A new signature field (`widget` one of its widgets). After certification (P=2, 3) it is
  // signed in the same revision or not seen; a document time stamp may be added at any level
  // with a widget nobody sees.
  void judge_added_signature(pdf_obj* field_ref, pdf_obj* widget_ref) {
    pdf_obj* field = resolve(field_ref);
    pdf_obj* widget = resolve(widget_ref);
    judge_new_keys(field_ref, field);
    if (widget != field) judge_new_keys(widget_ref, field);
    pdf_obj* v = new_value(field_ref);
    const std::string name = name_of(field);
    out_.touched.push_back({name, "the locked field " + name + " was added"});
    const bool seen = widget && !is_invisible_widget(ctx_, widget);
    if (is_document_timestamp(ctx_, v)) {
      if (seen && !allows(kSign, "document time stamp", "the time stamp " + name + " has a visible widget"))
        refuse("document time stamp", "the time stamp " + name + " has a visible widget in a document certified against changes");
      return;
    }
    const bool is_signed = pdf_dict_gets(ctx_, field, "SigValue") || (pdf_is_dict(ctx_, v) && pdf_dict_get(ctx_, v, PDF_NAME(Contents)));
    const std::string text = is_signed ? "the signature field " + name + " was added and signed"
                                       : "the empty signature field " + name + " was added";
    if (!allows(kSign, "signing", text)) return refuse("signing", text + " in a document certified against changes");
    if (!is_signed && seen && level_ != 0)
      refuse("signing", "the empty signature field " + name + " was added with a visible widget (" + describe(ctx_, widget_ref) +
                            ") to a certified document");
    if (is_signed) out_.touched.push_back({name, "the locked field " + name + " was signed"});
  }

  // A new form field that is not a signature field: not form filling, so only where the
  // document is not certified, and not under a name a field lock names.
  void judge_added_form_field(pdf_obj* field_ref, pdf_obj* field) {
    const std::string name = name_of(field);
    judge_new_keys(field_ref, field);
    if (level_ != 0) refuse("form fields", "the form field " + name + " was added to a certified document");
    out_.touched.push_back({name, "the locked field " + name + " was added"});
  }

  void judge_added_annot(pdf_obj* ref) {
    pdf_obj* annot = resolve(ref);
    if (!pdf_is_dict(ctx_, annot)) return;
    if (is_widget(ctx_, annot)) {
      if (is_new_signature_field(ref)) {
        pdf_obj* parent = pdf_dict_get(ctx_, annot, PDF_NAME(Parent));
        return judge_added_signature(parent ? parent : ref, ref);
      }
      return judge_added_form_field(ref, annot);
    }
    const std::string text = "an annotation (" + describe(ctx_, ref) + ") was added";
    if (!allows(kAnnotate, "annotations", text)) refuse("annotations", text + " in a document certified against annotations");
  }

  // A field listed anew and the fields under it, each once however they are linked, at any
  // depth.
  void judge_added_field(pdf_obj* top) {
    std::vector<pdf_obj*> todo{top};
    while (!todo.empty()) {
      pdf_obj* ref = todo.back();
      todo.pop_back();
      pdf_obj* field = resolve(ref);
      if (!pdf_is_dict(ctx_, field)) continue;
      if (pdf_is_indirect(ctx_, ref) && !added_seen_.insert(pdf_to_num(ctx_, ref)).second) continue;
      pdf_obj* kids = pdf_dict_get(ctx_, field, PDF_NAME(Kids));
      const int n = pdf_array_len(ctx_, kids);
      if (is_new_signature_field(ref)) {
        if (n > 0) {
          for (int i = 0; i < n; ++i) judge_added_signature(ref, pdf_array_get(ctx_, kids, i));
        } else {
          judge_added_signature(ref, ref);
        }
        continue;
      }
      if (n > 0 && !pdf_dict_get(ctx_, field, PDF_NAME(FT))) {
        judge_new_keys(ref, field);
        for (int i = n - 1; i >= 0; --i) todo.push_back(pdf_array_get(ctx_, kids, i));
        continue;
      }
      judge_added_form_field(ref, field);
      for (int i = 0; i < n; ++i) judge_new_keys(pdf_array_get(ctx_, kids, i), field);
    }
  }

  // Whether a field's value (V, with I for the selected items of a choice field) differs
  // between two versions of the field or of one of its widgets.
  bool value_changed(pdf_obj* before, pdf_obj* after) {
    if (!same_value(ctx_, resolve(vemo_inherited(ctx_, before, "V")), resolve(vemo_inherited(ctx_, after, "V")))) return true;
    return is_choice(before) && is_choice(after) &&
           !same_value(ctx_, resolve(vemo_inherited(ctx_, before, "I")), resolve(vemo_inherited(ctx_, after, "I")));
  }

  // The selected items (I) are a value of choice fields only; on any other field they mean
  // nothing a reader shows, and cannot make a new appearance a filled one.
  bool is_choice(pdf_obj* field) {
    const int kind = vemo_field_type(ctx_, nullptr, field);
    return kind == VEMO_WIDGET_LISTBOX || kind == VEMO_WIDGET_COMBOBOX;
  }

  // Whether a changed field, widget or annotation changed only as a rule allows; records
  // what it refused.
  bool judge_field_or_annot(int num, uint32_t roles, pdf_obj* before, pdf_obj* after) {
    auto memo = judged_.find(num);
    if (memo != judged_.end()) return memo->second;
    const size_t refused_before = out_.refused.size();
    const std::string what = obj_name(num);
    const bool field_like = (roles & kField) || is_widget(ctx_, before);
    // A rule claims an object only as what it is on both sides: an annotation keeps its
    // subtype, a field its type.
    if (!same_value(ctx_, pdf_dict_get(ctx_, before, PDF_NAME(Subtype)), pdf_dict_get(ctx_, after, PDF_NAME(Subtype))) ||
        (field_like && vemo_field_type(ctx_, old_, before) != vemo_field_type(ctx_, doc_, after))) {
      refuse("unclaimed", "the annotation or field " + what + " was changed into another kind");
      judged_[num] = false;
      return false;
    }
    if (!field_like) {
      if (!allows(kAnnotate, "annotations", "the annotation " + what + " was changed"))
        refuse("annotations", "the annotation " + what + " was changed in a document certified against annotations");
    } else {
      const std::string name = name_of(before);
      if (is_signature_field(ctx_, old_, before)) {
        if (vemo_has_signature_value(ctx_, before)) {
          refuse("signed value", "the signed field " + name + " (" + what + ") was changed");
        } else {
          for (const std::string& k : differing_keys(ctx_, before, after)) {
            // Signers also date the widget they sign, write the field lock they sign with and
            // lock the widget (annotation flags Locked and LockedContents).
            if (key_is(k.c_str(), {"V", "AP", "AS", "M", "Lock"})) continue;
            // A signer may size the widget it signs to its seal picture: the field could as
            // well have been made anew, anywhere on the page, in this revision.
            if (k == "Rect" && vemo_has_signature_value(ctx_, after)) continue;
            // Tagged documents: the widget's place in the structure's parent tree.
            if (k == "StructParent" && !pdf_dict_get(ctx_, before, PDF_NAME(StructParent))) continue;
            if (k == "F" && pdf_is_int(ctx_, pdf_dict_get(ctx_, after, PDF_NAME(F))) &&
                ((pdf_dict_get_int(ctx_, before, PDF_NAME(F)) ^ pdf_dict_get_int(ctx_, after, PDF_NAME(F))) & ~(128 | 512)) == 0)
              continue;
            refuse("signing", "the signature field " + name + " (" + what + ") entry " + k + " was changed");
          }
          if (!vemo_has_signature_value(ctx_, after)) {
            refuse("signing", "the appearance of the empty signature field " + name + " (" + what + ") was changed");
          } else if (is_document_timestamp(ctx_, vemo_inherited(ctx_, after, "V"))) {
            if (!is_invisible_widget(ctx_, after) &&
                !allows(kSign, "document time stamp", "the time stamp " + name + " has a visible widget"))
              refuse("document time stamp", "the time stamp " + name + " has a visible widget in a document certified against changes");
          } else {
            if (!allows(kSign, "signing", "the field " + name + " was signed"))
              refuse("signing", "the field " + name + " was signed in a document certified against changes");
            out_.touched.push_back({name, "the locked field " + name + " was signed"});
          }
        }
      } else {
        // Form filling: the value (with the selected items of a choice field), the default
        // appearance and the modification date; the widgets' states and appearances only with
        // a new value, which they then show.
        const bool filled = value_changed(before, after);
        const std::vector<std::string> keys = differing_keys(ctx_, before, after);
        // Where annotations may be modified, a widget may be given a new look: its appearance
        // characteristics and the appearance drawn from them, together.
        const bool restyled = is_widget(ctx_, before) && std::find(keys.begin(), keys.end(), "MK") != keys.end() &&
                              allows(kAnnotate, "annotations", "the look of the widget " + what + " was changed");
        for (const std::string& k : keys) {
          if (key_is(k.c_str(), {"V", "DA", "M"})) continue;
          if (k == "I" && is_choice(before) && is_choice(after)) continue;
          if (key_is(k.c_str(), {"AS", "AP"})) {
            if (!filled && !(k == "AP" && restyled))
              refuse("form filling", "the field " + name + " (" + what + ") entry " + k + " was changed while its value stayed");
            continue;
          }
          if (k == "MK" && restyled) continue;
          refuse("form filling", "the field " + name + " (" + what + ") entry " + k + " was changed");
        }
        if (!allows(kFill, "form filling", "the field " + name + " was filled"))
          refuse("form filling", "the field " + name + " was filled in a document certified against changes");
        touch_with_kids(name, before);
      }
    }
    const bool ok = out_.refused.size() == refused_before;
    judged_[num] = ok;
    return ok;
  }

  // What the pages' annotation lists reached (the widgets a field tree looks at besides the
  // form's fields).
  const std::vector<int>& annotations() {
    if (!annotations_) annotations_ = reach_.with_bits(kAnnot);
    return *annotations_;
  }

  // The field `name` (`before` in the earlier revision) changed its value: so did every field
  // below it that inherits what it holds. They are recorded as one subtree, not name by name:
  // a chain of thousands of fields would otherwise make the square of its depth in names.
  void touch_with_kids(const std::string& name, pdf_obj* before) {
    out_.touched.push_back({name, "the locked field " + name + " was changed"});
    if (pdf_array_len(ctx_, pdf_dict_get(ctx_, before, PDF_NAME(Kids))) > 0)
      out_.touched_below.push_back(name);
  }

  // Whether the annotation or field `num`, owner of a changed object, may change what it
  // owns: it is new, or it changed as a rule allows, or (unchanged itself) its field's value
  // changed as form filling or signing allows, or annotations may change.
  bool owner_may_change(int num, uint32_t tags) {
    if (fresh_.count(num)) return true;
    const uint32_t roles = reach_.at(num).bits & (kAnnot | kField);
    pdf_obj* before = load_object(ctx_, old_, num);
    pdf_obj* after = load_object(ctx_, doc_, num);
    bool ok = false;
    fz_try(ctx_) {
      if (before && after) {
        const bool field_like = (roles & kField) || is_widget(ctx_, before);
        const std::string what = obj_name(num);
        if ((tags & kAnnotOther) && field_like) {
          ok = false;
        } else if (changed_.count(num)) {
          ok = judge_field_or_annot(num, roles ? roles : kAnnot, before, after);
        } else if (!field_like) {
          ok = allows(kAnnotate, "annotations", "a part of the annotation " + what + " was changed");
        } else if (is_signature_field(ctx_, old_, before)) {
          pdf_obj* v = vemo_inherited(ctx_, after, "V");
          ok = !vemo_has_signature_value(ctx_, before) && vemo_has_signature_value(ctx_, after) &&
               (is_document_timestamp(ctx_, v) || allows(kSign, "signing", "the field " + name_of(before) + " was signed"));
        } else {
          const std::string name = name_of(before);
          ok = value_changed(before, after) && allows(kFill, "form filling", "the field " + name + " was filled");
          if (ok) touch_with_kids(name, before);
        }
      }
    }
    fz_catch(ctx_) { ok = false; }
    pdf_drop_obj(ctx_, before);
    pdf_drop_obj(ctx_, after);
    return ok;
  }

  fz_context* ctx_;
  pdf_document* old_;
  pdf_document* doc_;
  Reach& reach_;
  Verdict& out_;
  int level_ = 0;
  Bytes file_;
  int64_t end_ = -1;
  bool names_needed_ = true;
  std::unordered_set<int> added_seen_;  // new fields judged (judge_added_field)
  bool validation_data_ = false;  // the revision adds a security store or a document time stamp
  std::unordered_set<int> new_names_parts_;  // claimed by claim_new_resource_names
  std::optional<SignedResources> signed_res_;  // signed_resources(), once asked
  std::vector<Change> changes_;
  std::unordered_set<int> changed_;
  std::unordered_set<int> fresh_;
  std::unordered_map<int, bool> judged_;
  std::unordered_set<std::string> relied_;  // what out_.relied holds
  std::optional<bool> parent_tree_follows_;     // parent_tree_follows(), once asked
  std::unordered_set<int> parent_tree_parts_;
  std::optional<FieldTree> new_tree_;  // field_tree(), once asked
  std::optional<std::vector<int>> annotations_;
  std::optional<std::unordered_set<int>> listed_;  // listed_annotations(), once asked
  bool listed_unread_ = false;                      // the later revision's pages could not be read
};

// The first `length` bytes of file, opened as the kernel opens a file: a cross-reference
// section that promises more than its bytes hold opens the revision as a damaged one, so that
// MuPDF neither reads its rows one by one nor makes a table of millions of entries for it.
pdf_document* open_prefix(fz_context* ctx, Bytes file, int64_t length) {
  fz_stream* volatile stm = nullptr;
  pdf_document* volatile d = nullptr;
  fz_try(ctx) {
    stm = fz_open_memory(ctx, file.data(), static_cast<size_t>(length));
    d = vemo::open::open_pdf(ctx, stm);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }
  fz_catch(ctx) { d = nullptr; }
  return d;
}

// One revision of an open document seen through one object table of its own, what every
// cross-reference section up to that revision says (a later entry replacing an earlier one).
// MuPDF finds an object of an older revision (xref_base) by looking through every section
// from there to the oldest, and its table size the same way, so each object read cost what
// the revisions before it number. Through this table each costs one look-up; stepping to
// the next revision takes in that revision's section alone.
//
// While the view is on, the document holds the view's table as its only section; its own
// sections are put back when the view ends. A repair (an object MuPDF cannot read where
// its section says) replaces the table: the view is then no longer intact, and the sections
// it held aside go with it.
class RevisionView {
 public:
  // `room`: the largest table size of any revision of `doc`.
  RevisionView(fz_context* ctx, pdf_document* doc, size_t room)
      : ctx_(ctx), doc_(doc), own_(doc->xref_sections), own_count_(doc->num_xref_sections),
        own_base_(doc->xref_base), shown_(doc->num_xref_sections), room_(std::max<size_t>(room, 1)) {
    view_ = static_cast<pdf_xref*>(fz_calloc_no_throw(ctx, 1, sizeof(pdf_xref)));
    auto* sub = static_cast<pdf_xref_subsec*>(fz_calloc_no_throw(ctx, 1, sizeof(pdf_xref_subsec)));
    auto* table = static_cast<pdf_xref_entry*>(fz_calloc_no_throw(ctx, room_, sizeof(pdf_xref_entry)));
    if (!view_ || !sub || !table) {
      fz_free(ctx, table);
      fz_free(ctx, sub);
      fz_free(ctx, view_);
      view_ = nullptr;
      return;
    }
    sub->len = static_cast<int>(room_);
    sub->table = table;
    view_->subsec = sub;
    doc->xref_sections = view_;
    doc->num_xref_sections = 1;
    doc->xref_base = 0;
    // Where MuPDF last found each object among its own sections: here every object is in
    // the one section.
    if (doc->xref_index) memset(doc->xref_index, 0, sizeof(int) * static_cast<size_t>(std::max(0, doc->max_xref_len)));
  }
  ~RevisionView() {
    if (!view_) return;
    if (doc_->xref_sections == view_) {
      drop_entries(view_);
      pdf_drop_obj(ctx_, view_->trailer);
      fz_free(ctx_, view_->subsec->table);
      fz_free(ctx_, view_->subsec);
      fz_free(ctx_, view_);
      doc_->xref_sections = own_;
      doc_->num_xref_sections = own_count_;
      doc_->xref_base = own_base_;
      return;
    }
    // The repair keeps the view's table with the document; the sections held aside go.
    for (int s = 0; s < own_count_; ++s) {
      drop_entries(&own_[s]);
      for (pdf_xref_subsec* sub = own_[s].subsec; sub;) {
        pdf_xref_subsec* next = sub->next;
        fz_free(ctx_, sub->table);
        fz_free(ctx_, sub);
        sub = next;
      }
      pdf_drop_obj(ctx_, own_[s].trailer);
      pdf_drop_obj(ctx_, own_[s].pre_repair_trailer);
    }
    fz_free(ctx_, own_);
  }
  RevisionView(const RevisionView&) = delete;
  RevisionView& operator=(const RevisionView&) = delete;

  // True while the document reads its objects through the view (no repair replaced it).
  bool intact() const { return view_ && doc_->xref_sections == view_ && !mu::was_repaired(ctx_, doc_); }

  // The document's own section `s` (MuPDF's numbering: 0 the newest).
  const pdf_xref& section(int s) const { return own_[s]; }

  // Shows the revision whose section is `s` (MuPDF numbers them newest first), one later
  // than any shown before: the sections after the last one shown, up to `s`, are taken in
  // (the first time every one from the oldest).
  void show(int s) {
    if (!intact() || s < 0 || s >= shown_) return;
    for (int k = shown_ - 1; k >= s; --k) {
      const pdf_xref& x = own_[k];
      for (pdf_xref_subsec* sub = x.subsec; sub; sub = sub->next) {
        for (int i = 0; i < sub->len; ++i) {
          const pdf_xref_entry& e = sub->table[i];
          const int64_t num = static_cast<int64_t>(sub->start) + i;
          if (!e.type || num <= 0 || num >= static_cast<int64_t>(room_)) continue;
          pdf_xref_entry& v = view_->subsec->table[num];
          drop_entry(v);
          v = e;
          v.obj = nullptr;
          v.stm_buf = e.stm_buf ? fz_keep_buffer(ctx_, e.stm_buf) : nullptr;
        }
      }
      view_->num_objects = std::max(view_->num_objects, std::min(x.num_objects, static_cast<int>(room_)));
    }
    pdf_obj* trailer = pdf_keep_obj(ctx_, own_[s].trailer);
    pdf_drop_obj(ctx_, view_->trailer);
    view_->trailer = trailer;
    view_->end_ofs = own_[s].end_ofs;
    shown_ = s;
  }

  // Lets go of what was parsed of objects `nums` (their bytes may differ in the revision
  // shown now: packed in an object stream that it replaced).
  void forget(const std::vector<int>& nums) {
    if (!intact()) return;
    for (int num : nums)
      if (num > 0 && static_cast<size_t>(num) < room_) {
        pdf_xref_entry& v = view_->subsec->table[num];
        pdf_drop_obj(ctx_, v.obj);
        v.obj = nullptr;
      }
  }

 private:
  void drop_entry(pdf_xref_entry& e) {
    pdf_drop_obj(ctx_, e.obj);
    fz_drop_buffer(ctx_, e.stm_buf);
    e.obj = nullptr;
    e.stm_buf = nullptr;
  }
  void drop_entries(pdf_xref* x) {
    for (pdf_xref_subsec* sub = x->subsec; sub; sub = sub->next)
      for (int i = 0; i < sub->len; ++i) drop_entry(sub->table[i]);
  }

  fz_context* ctx_;
  pdf_document* doc_;
  pdf_xref* own_;
  int own_count_;
  int own_base_;
  int shown_;
  size_t room_;
  pdf_xref* view_ = nullptr;
};

// Adds to `out` the objects of table `now` packed in an object stream that `moved` marks.
void packed_in_moved(const std::vector<Entry>& now, const std::vector<char>& moved, std::vector<int>* out) {
  for (size_t num = 1; num < now.size(); ++num) {
    const Entry& y = now[num];
    if (moved[num] || y.type != 'o' || y.ofs <= 0 || static_cast<size_t>(y.ofs) >= now.size()) continue;
    if (moved[static_cast<size_t>(y.ofs)]) out->push_back(static_cast<int>(num));
  }
}

// Whether object `num`'s entry changed from `x` to `y`; `stream_moved` is set when an object
// that stood in the file itself did (it may have been an object stream).
bool entry_changed(const Entry& x, const Entry& y, bool* stream_moved) {
  const bool gone = x.type == 'f' || x.type == 0, absent = y.type == 'f' || y.type == 0;
  if ((gone && absent) || x == y) return false;
  *stream_moved = *stream_moved || x.type == 'n';
  return true;
}

// The objects whose entries differ between two tables, and those packed in an object stream
// that did.
std::vector<int> candidates(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  std::vector<int> out;
  std::vector<char> moved(b.size(), 0);
  bool stream_moved = false;
  for (size_t num = 1; num < b.size(); ++num) {
    const Entry none;
    if (!entry_changed(num < a.size() ? a[num] : none, b[num], &stream_moved)) continue;
    moved[num] = 1;
    out.push_back(static_cast<int>(num));
  }
  if (stream_moved) packed_in_moved(b, moved, &out);
  return out;
}

// `table`, the object table of `doc` seen one revision earlier, becomes the table of the
// revision whose cross-reference section is `section` (what object_table gives there: the
// section's entries replace the earlier ones; `doc` shows that revision); the answer is what
// candidates() gives for the two tables, found from the section's entries instead of from
// two whole tables. `absent` gets, sorted, the objects the earlier table held no entry in use for.
std::vector<int> apply_section(fz_context* ctx, pdf_document* doc, const pdf_xref& section, std::vector<Entry>* table,
                               std::vector<int>* absent) {
  table->resize(static_cast<size_t>(std::max(0, pdf_xref_len(ctx, doc))));
  // The section's own entries, a later subsection replacing an earlier one.
  std::unordered_map<int, Entry> listed;
  std::vector<int> order;
  for (pdf_xref_subsec* sub = section.subsec; sub; sub = sub->next) {
    for (int i = 0; i < sub->len; ++i) {
      const pdf_xref_entry& e = sub->table[i];
      const int64_t num = static_cast<int64_t>(sub->start) + i;
      if (!e.type || num <= 0 || num >= static_cast<int64_t>(table->size())) continue;
      auto [at, added] = listed.insert_or_assign(static_cast<int>(num), Entry{e.type, e.gen, e.ofs});
      if (added) order.push_back(static_cast<int>(num));
    }
  }
  std::sort(order.begin(), order.end());
  std::vector<int> out;
  std::vector<char> moved;
  bool stream_moved = false;
  for (int num : order) {
    Entry& x = (*table)[static_cast<size_t>(num)];
    const Entry& y = listed[num];
    if (entry_changed(x, y, &stream_moved)) {
      if (x.type == 0 || x.type == 'f') absent->push_back(num);
      if (moved.empty()) moved.assign(table->size(), 0);
      moved[static_cast<size_t>(num)] = 1;
      out.push_back(num);
    }
    x = y;
  }
  if (stream_moved) packed_in_moved(*table, moved, &out);
  return out;
}

}  // namespace

// ------------------------------------------------------------------- public

namespace {

// Whether revision `doc` changed something other than the information dictionary: what the
// form's fields, their signatures and locks, and the catalog's permissions say may differ
// from `prev`. `changed`: the objects whose entries differ, as the revision was walked.
bool beyond_info(fz_context* ctx, pdf_document* prev, pdf_document* doc, const Reach& reach,
                 const std::vector<int>& changed) {
  if (!same_value(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, prev), PDF_NAME(Root)),
                  pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root))))
    return true;
  for (int num : changed)
    if (reach.at(num).bits & ~static_cast<uint32_t>(kInfo | kInfoValue | kInfoDate)) return true;
  return false;
}

// Judges revision `doc` against `prev`; false when it cannot be read. `level` and `locks`
// come as `prev` says them (its certification level, its signed fields' locks) and leave as
// `doc` says them; they are read again only where the revision changed more than the
// information dictionary.
bool judge_revision(fz_context* ctx, pdf_document* prev, pdf_document* doc, Bytes file, int64_t end, Reach& reach,
                    const std::vector<int>& changed, const std::vector<int>& absent, Verdict& verdict, int* level,
                    Locks* locks, bool* any_lock) {
  volatile bool ok = true;
  fz_try(ctx) {
    Judge judge(ctx, prev, doc, reach, verdict, *level, file, end, *any_lock || !locks->empty());
    judge.run(changed, absent);
    *any_lock = *any_lock || !locks->empty();
    if (beyond_info(ctx, prev, doc, reach, changed)) {
      *locks = document_locks(ctx, doc, judge.field_tree());
      *level = certification_level(ctx, doc);
    }
  }
  fz_catch(ctx) { ok = false; }
  // The verdict holds texts and numbers only: what the two revisions parsed goes.
  pdf_clear_xref(ctx, prev);
  pdf_clear_xref(ctx, doc);
  return ok;
}

}  // namespace

namespace {
// How many times a file's revisions were judged (ChangeHistory's analyses).
std::atomic<long> g_analyses{0};
}  // namespace

long change_analyses_run() { return g_analyses.load(); }

struct ChangeHistory::Impl {
  Bytes file;
  std::vector<int64_t> ends;
  int from = -1;                  // the revision the judgement starts from
  std::vector<Verdict> verdicts;  // per revision after `from`
  std::vector<Locks> locks;       // the field locks of each revision's signed fields

  void judge_from(fz_context* ctx, int r) {
    from = r;
    ++g_analyses;
    if (judge_through_views(ctx, r)) return;
    judge_through_prefixes(ctx, r);
  }

  // The whole file opened twice, each copy looking at one revision through a table of its
  // own (RevisionView): the earlier revision in one, the later in the other. False when the
  // file's sections do not map onto its revisions, or a copy had to be repaired; the
  // verdicts are then made again from prefixes of the file.
  bool judge_through_views(fz_context* ctx, int r) {
    verdicts.assign(ends.size(), Verdict());
    locks.assign(ends.size(), Locks());
    pdf_document* a = open_prefix(ctx, file, ends.back());
    pdf_document* b = a ? open_prefix(ctx, file, ends.back()) : nullptr;
    bool ok = a && b && !mu::was_repaired(ctx, a) && !mu::was_repaired(ctx, b);
    // MuPDF holds one section per revision, newest first, when the file is a plain chain of
    // revisions (a hybrid or linearized file holds more, and is read from prefixes).
    const int n = static_cast<int>(ends.size());
    ok = ok && a->num_xref_sections == n && b->num_xref_sections == n;
    auto view = [n](size_t k) { return n - 1 - static_cast<int>(k); };
    if (ok) {
      // One object table, carried from revision to revision by each one's own section, and
      // the reach table, both made as large as the largest revision needs at once.
      size_t most = 0;
      for (int s = 0; s < n; ++s) most = std::max(most, static_cast<size_t>(std::max(0, b->xref_sections[s].num_objects)));
      RevisionView before(ctx, a, most), after(ctx, b, most);
      Reach reach;
      reach.reserve(most);
      std::vector<Entry> table;
      before.show(view(static_cast<size_t>(r)));
      after.show(view(static_cast<size_t>(r)));
      int level = 0;
      bool any_lock = false;
      ok = before.intact() && after.intact() &&
           walk_first(ctx, a, reach, &table, &locks[static_cast<size_t>(r)], &level, most);
      std::vector<int> changed;
      for (size_t k = static_cast<size_t>(r) + 1; ok && k < ends.size(); ++k) {
        if (k - 1 > static_cast<size_t>(r)) {
          before.show(view(k - 1));
          before.forget(changed);
        }
        after.show(view(k));
        std::vector<int> absent;
        changed = apply_section(ctx, b, after.section(view(k)), &table, &absent);
        after.forget(changed);
        locks[k] = locks[k - 1];
        ok = before.intact() && after.intact() &&
             judge_revision(ctx, a, b, file, ends[k], reach, changed, absent, verdicts[k], &level, &locks[k], &any_lock) && before.intact() &&
             after.intact();
      }
    }
    pdf_drop_document(ctx, b);
    pdf_drop_document(ctx, a);
    return ok;
  }

  static bool walk_first(fz_context* ctx, pdf_document* doc, Reach& reach, std::vector<Entry>* table, Locks* locks,
                         int* level, size_t room = 0) {
    volatile bool ok = true;
    fz_try(ctx) {
      *table = object_table(ctx, doc, room);
      reach.walk(ctx, doc, {});
      const std::vector<int> annotations = reach.with_bits(kAnnot);
      *locks = document_locks(ctx, doc, FieldTree(ctx, doc, &annotations));
      *level = certification_level(ctx, doc);
    }
    fz_catch(ctx) { ok = false; }
    pdf_clear_xref(ctx, doc);
    return ok;
  }

  // Each revision opened on its own from the bytes that end it.
  void judge_through_prefixes(fz_context* ctx, int r) {
    verdicts.assign(ends.size(), Verdict());
    locks.assign(ends.size(), Locks());
    pdf_document* prev = open_prefix(ctx, file, ends[static_cast<size_t>(r)]);
    auto unreadable = [&](size_t k) {
      for (; k < ends.size(); ++k) verdicts[k].refused.push_back("unreadable: the revision cannot be read");
    };
    if (!prev) return unreadable(static_cast<size_t>(r) + 1);
    // The signed revision is read under the same condition as the later ones.
    if (mu::was_repaired(ctx, prev) && !repair_agrees(ctx, prev, file.first(static_cast<size_t>(ends[static_cast<size_t>(r)])))) {
      pdf_drop_document(ctx, prev);
      return unreadable(static_cast<size_t>(r) + 1);
    }
    Reach reach;
    std::vector<Entry> prev_table;
    int level = 0;
    bool any_lock = false;
    if (!walk_first(ctx, prev, reach, &prev_table, &locks[static_cast<size_t>(r)], &level)) {
      pdf_drop_document(ctx, prev);
      return unreadable(static_cast<size_t>(r) + 1);
    }
    for (size_t k = static_cast<size_t>(r) + 1; k < ends.size(); ++k) {
      pdf_document* doc = open_prefix(ctx, file, ends[k]);
      if (!doc) {
        unreadable(k);
        break;
      }
      std::vector<Entry> table = object_table(ctx, doc);
      locks[k] = locks[k - 1];
      const bool ok =
          judge_revision(ctx, prev, doc, file, ends[k], reach, candidates(prev_table, table), {}, verdicts[k], &level,
                         &locks[k], &any_lock);
      // A revision a reader has to repair is read only where the repair shows what the
      // revisions recovered from the file's own records show (a lost Prev link).
      const bool readable =
          ok && (!mu::was_repaired(ctx, doc) || repair_agrees(ctx, doc, file.first(static_cast<size_t>(ends[k]))));
      if (!readable) verdicts[k].refused.push_back("unreadable: the revision's structure cannot be read");
      pdf_drop_document(ctx, prev);
      prev = doc;
      prev_table = std::move(table);
    }
    pdf_drop_document(ctx, prev);
  }
};

ChangeHistory::ChangeHistory(Bytes file, std::vector<int64_t> revision_ends) : impl_(std::make_unique<Impl>()) {
  impl_->file = file;
  impl_->ends = std::move(revision_ends);
}

ChangeHistory::~ChangeHistory() = default;

ChangeReport ChangeHistory::changes_after(fz_context* ctx, int64_t signed_end, int64_t first_end) {
  ChangeReport report;
  Impl& m = *impl_;
  auto at = std::find(m.ends.begin(), m.ends.end(), signed_end);
  if (at == m.ends.end()) {
    report.changed = true;
    report.reason = "the signature ends no revision of the file";
    return report;
  }
  const int r = static_cast<int>(at - m.ends.begin());
  if (static_cast<size_t>(r) + 1 == m.ends.size()) return report;
  const auto first = std::find(m.ends.begin(), m.ends.begin() + r, first_end);
  const int start = static_cast<int>(first - m.ends.begin());
  if (m.from < 0 || m.from > start) m.judge_from(ctx, start);
  const Locks& locks = m.locks[static_cast<size_t>(r)];
  for (size_t k = static_cast<size_t>(r) + 1; k < m.ends.size(); ++k) {
    std::vector<std::string> why = m.verdicts[k].refused;
    // A lock that permits less than the document's level refuses what only that level let in.
    const int level = stricter_level(m.verdicts[k].level, locks.p);
    if (level != m.verdicts[k].level)
      for (const auto& [perm, text] : m.verdicts[k].relied)
        if (!level_allows(level, perm))
          why.push_back(text + " after a signature whose lock permits changes of level " + std::to_string(level) + " only");
    for (const auto& [name, text] : m.verdicts[k].touched)
      if (locks.locked(name) && std::find(why.begin(), why.end(), "field lock: " + text) == why.end())
        why.push_back("field lock: " + text);
    for (const std::string& name : m.verdicts[k].touched_below) {
      const std::string below = locks.locked_below(name);
      const std::string text = "field lock: the locked field " + below + " was changed through " + name;
      if (!below.empty() && std::find(why.begin(), why.end(), text) == why.end()) why.push_back(text);
    }
    if (why.empty()) continue;
    report.changed = true;
    report.reason = "revision " + std::to_string(k + 1) + ": ";
    constexpr size_t kShown = 24;
    for (size_t i = 0; i < why.size() && i < kShown; ++i) report.reason += (i ? "; " : "") + why[i];
    if (why.size() > kShown) report.reason += "; and " + std::to_string(why.size() - kShown) + " more";
    return report;
  }
  return report;
}

ChangeHistory& change_history(DocFile& file) {
  if (!file.change_history) {
    std::vector<int64_t> ends;
    for (const Revision& r : file.revisions().revisions) ends.push_back(r.end);
    file.change_history = std::make_shared<ChangeHistory>(file.bytes(), std::move(ends));
  }
  return *file.change_history;
}

int certification_level(fz_context* ctx, pdf_document* doc) {
  volatile int level = 0;
  fz_try(ctx) {
    pdf_obj* sig = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Perms/DocMDP");
    if (pdf_is_dict(ctx, sig)) {
      level = 2;
      pdf_obj* refs = pdf_dict_get(ctx, sig, PDF_NAME(Reference));
      for (int i = 0, n = pdf_array_len(ctx, refs); i < n; ++i) {
        pdf_obj* ref = pdf_array_get(ctx, refs, i);
        if (!name_is(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformMethod)), "DocMDP")) continue;
        pdf_obj* p = pdf_dict_get(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformParams)), PDF_NAME(P));
        if (pdf_is_int(ctx, p) && pdf_to_int(ctx, p) >= 1 && pdf_to_int(ctx, p) <= 3) level = pdf_to_int(ctx, p);
      }
    }
  }
  fz_catch(ctx) { level = 0; }
  return level;
}

bool is_document_timestamp(fz_context* ctx, pdf_obj* sig_dict) {
  if (!pdf_is_dict(ctx, sig_dict)) return false;
  return name_is(ctx, pdf_dict_get(ctx, sig_dict, PDF_NAME(SubFilter)), "ETSI.RFC3161") ||
         name_is(ctx, pdf_dict_get(ctx, sig_dict, PDF_NAME(Type)), "DocTimeStamp");
}

ChangeReport analyse_changes(fz_context* ctx, Bytes file, int64_t signed_end, int64_t current_end) {
  ChangeReport report;
  if (signed_end >= current_end) return report;
  if (current_end > static_cast<int64_t>(file.size())) {
    report.changed = true;
    report.reason = "a later state of the document cannot be read";
    return report;
  }
  const Bytes prefix = file.first(static_cast<size_t>(current_end));
  std::vector<int64_t> ends;
  for (const Revision& r : scan_revisions(prefix).revisions) ends.push_back(r.end);
  if (std::find(ends.begin(), ends.end(), signed_end) == ends.end() || ends.empty() || ends.back() != current_end) {
    // Not revision ends of the file: the two states are compared directly.
    ends = {signed_end, current_end};
  }
  ChangeHistory history(prefix, std::move(ends));
  return history.changes_after(ctx, signed_end);
}

}  // namespace vemo::verify
