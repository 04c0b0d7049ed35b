#include "verify_diff.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "vemo_widgets.h"

namespace vemo::verify {

namespace {

bool name_is(fz_context* ctx, pdf_obj* obj, const char* text) {
  return pdf_is_name(ctx, obj) && strcmp(pdf_to_name(ctx, obj), text) == 0;
}

// A key looked up through the parent chain (fields inherit FT and V).
pdf_obj* inherited(fz_context* ctx, pdf_obj* node, const char* key) {
  for (int depth = 0; pdf_is_dict(ctx, node) && depth < 64; ++depth) {
    if (pdf_obj* v = pdf_dict_gets(ctx, node, key)) return v;
    node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
  }
  return nullptr;
}

// The fully qualified name of a field (its T and its parents' joined by ".").
std::string full_name(fz_context* ctx, pdf_obj* field) {
  std::string name;
  for (int depth = 0; pdf_is_dict(ctx, field) && depth < 64; ++depth) {
    pdf_obj* t = pdf_dict_get(ctx, field, PDF_NAME(T));
    if (pdf_is_string(ctx, t)) {
      std::string part = vemo_text_string(ctx, t);
      name = name.empty() ? part : part + "." + name;
    }
    field = pdf_dict_get(ctx, field, PDF_NAME(Parent));
  }
  return name;
}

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

bool same_stream(fz_context* ctx, pdf_document* a_doc, pdf_document* b_doc, int num) {
  fz_buffer* volatile a = nullptr;
  fz_buffer* volatile b = nullptr;
  volatile bool same = false;
  fz_try(ctx) {
    a = pdf_load_raw_stream_number(ctx, a_doc, num);
    b = pdf_load_raw_stream_number(ctx, b_doc, num);
    unsigned char *pa = nullptr, *pb = nullptr;
    size_t la = fz_buffer_storage(ctx, a, &pa), lb = fz_buffer_storage(ctx, b, &pb);
    same = la == lb && (la == 0 || memcmp(pa, pb, la) == 0);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, a);
    fz_drop_buffer(ctx, b);
  }
  fz_catch(ctx) { same = false; }
  return same;
}

// The keys of two dictionaries agree except those listed; the first key that differs is
// written to *key.
bool same_except(fz_context* ctx, pdf_obj* a, pdf_obj* b, std::initializer_list<const char*> skip,
                 std::string* key = nullptr) {
  auto skipped = [&](pdf_obj* k) {
    for (const char* s : skip)
      if (strcmp(pdf_to_name(ctx, k), s) == 0) return true;
    return false;
  };
  for (int pass = 0; pass < 2; ++pass) {
    pdf_obj* x = pass == 0 ? a : b;
    pdf_obj* y = pass == 0 ? b : a;
    for (int i = 0, n = pdf_dict_len(ctx, x); i < n; ++i) {
      pdf_obj* k = pdf_dict_get_key(ctx, x, i);
      if (skipped(k)) continue;
      if (pdf_objcmp(ctx, pdf_dict_get_val(ctx, x, i), pdf_dict_get(ctx, y, k)) != 0) {
        if (key) *key = pdf_to_name(ctx, k);
        return false;
      }
    }
  }
  return true;
}

pdf_document* open_prefix(fz_context* ctx, Bytes file, int64_t length) {
  fz_stream* volatile stm = nullptr;
  pdf_document* volatile d = nullptr;
  fz_try(ctx) {
    stm = fz_open_memory(ctx, file.data(), static_cast<size_t>(length));
    d = pdf_open_document_with_stream(ctx, stm);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stm); }
  fz_catch(ctx) { d = nullptr; }
  return d;
}

pdf_obj* load_object(fz_context* ctx, pdf_document* doc, int num) {
  pdf_obj* volatile o = nullptr;
  fz_try(ctx) { o = pdf_load_object(ctx, doc, num); }
  fz_catch(ctx) { o = nullptr; }
  return o;
}

// What reached an object of the signed document, beside the structural roles below.
enum Tag : uint16_t {
  kTagContent = 1,     // page content, resources and other page entries
  kTagOther = 2,       // catalog entries with no permitted change (outlines, names, actions...)
  kTagSigValue = 4,    // the value of a signed field
  kTagDss = 8,         // the document security store
  kTagMetadata = 16,   // the XMP metadata stream
  kTagExtensions = 32, // developer extensions
  kTagFormRes = 64,    // the form's default resources
  kTagInfo = 128,      // the information dictionary
  kTagAnnot = 256,     // an annotation's appearance or other entries (owner says which)
};
constexpr uint16_t kTagsNeverChanged = kTagContent | kTagOther | kTagSigValue;

// Structural roles of objects of the signed document.
enum Role : uint16_t {
  kRoleCatalog = 1,
  kRolePageTree = 2,
  kRolePage = 4,
  kRoleAnnotList = 8,
  kRoleAnnot = 16,
  kRoleForm = 32,
  kRoleFieldList = 64,
  kRoleField = 128,
  kRoleInfo = 256,
};

// Reach of every object of the signed document: its roles, its tags and the one annotation
// (if any) whose entries reach it. Every object is entered at most a few times, so the
// walk is linear in the size of the document.
class Reach {
 public:
  Reach(fz_context* ctx, pdf_document* doc) : ctx_(ctx), doc_(doc) {
    const int n = pdf_xref_len(ctx, doc);
    roles_.assign(static_cast<size_t>(n), 0);
    tags_.assign(static_cast<size_t>(n), 0);
    owner_.assign(static_cast<size_t>(n), 0);
  }

  // Walks the document from its trailer. Raises on unreadable structure.
  void walk() {
    pdf_obj* trailer = pdf_trailer(ctx_, doc_);
    pdf_obj* info = pdf_dict_get(ctx_, trailer, PDF_NAME(Info));
    set_role(info, kRoleInfo);
    for (int i = 0, n = pdf_dict_len(ctx_, info); i < n; ++i) roots_.push_back({pdf_dict_get_val(ctx_, info, i), kTagInfo, 0});
    walk_catalog(pdf_dict_get(ctx_, trailer, PDF_NAME(Root)));
    for (const Root& r : roots_) tag(r.obj, r.tag, r.owner);
  }

  uint16_t roles(int num) const { return in(num) ? roles_[static_cast<size_t>(num)] : 0; }
  uint16_t tags(int num) const { return in(num) ? tags_[static_cast<size_t>(num)] : 0; }
  int owner(int num) const { return in(num) ? owner_[static_cast<size_t>(num)] : 0; }
  bool reached(int num) const { return roles(num) != 0 || tags(num) != 0; }

 private:
  struct Root {
    pdf_obj* obj;
    uint16_t tag;
    int owner;
  };

  bool in(int num) const { return num > 0 && static_cast<size_t>(num) < roles_.size(); }

  // Marks an indirect object with a role; false when it already had it (a loop).
  bool set_role(pdf_obj* obj, uint16_t role) {
    if (!pdf_is_indirect(ctx_, obj)) return true;
    const int num = pdf_to_num(ctx_, obj);
    if (!in(num)) return false;
    uint16_t& r = roles_[static_cast<size_t>(num)];
    if (r & role) return false;
    r |= role;
    return true;
  }

  void walk_catalog(pdf_obj* root) {
    if (!pdf_is_dict(ctx_, root)) return;
    set_role(root, kRoleCatalog);
    for (int i = 0, n = pdf_dict_len(ctx_, root); i < n; ++i) {
      pdf_obj* key = pdf_dict_get_key(ctx_, root, i);
      pdf_obj* val = pdf_dict_get_val(ctx_, root, i);
      const char* k = pdf_to_name(ctx_, key);
      if (!strcmp(k, "Pages")) walk_pages(val, 0);
      else if (!strcmp(k, "AcroForm")) walk_form(val);
      else if (!strcmp(k, "Metadata")) roots_.push_back({val, kTagMetadata, 0});
      else if (!strcmp(k, "DSS")) roots_.push_back({val, kTagDss, 0});
      else if (!strcmp(k, "Extensions")) roots_.push_back({val, kTagExtensions, 0});
      else if (strcmp(k, "Type") != 0) roots_.push_back({val, kTagOther, 0});
    }
  }

  void walk_pages(pdf_obj* node, int depth) {
    if (!pdf_is_dict(ctx_, node) || depth > 64) return;
    pdf_obj* kids = pdf_dict_get(ctx_, node, PDF_NAME(Kids));
    const bool tree = pdf_is_array(ctx_, kids) && !name_is(ctx_, pdf_dict_get(ctx_, node, PDF_NAME(Type)), "Page");
    if (!set_role(node, tree ? kRolePageTree : kRolePage)) return;
    for (int i = 0, n = pdf_dict_len(ctx_, node); i < n; ++i) {
      const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, node, i));
      pdf_obj* val = pdf_dict_get_val(ctx_, node, i);
      if (!strcmp(k, "Parent") || !strcmp(k, "Type") || !strcmp(k, "Count")) continue;
      if (tree && !strcmp(k, "Kids")) {
        set_role(val, kRolePageTree);
        for (int j = 0, m = pdf_array_len(ctx_, val); j < m; ++j) walk_pages(pdf_array_get(ctx_, val, j), depth + 1);
      } else if (!tree && !strcmp(k, "Annots")) {
        set_role(val, kRoleAnnotList);
        for (int j = 0, m = pdf_array_len(ctx_, val); j < m; ++j) walk_annot(pdf_array_get(ctx_, val, j));
      } else {
        roots_.push_back({val, kTagContent, 0});
      }
    }
  }

  void walk_annot(pdf_obj* annot) {
    if (!pdf_is_dict(ctx_, annot)) return;
    if (!set_role(annot, kRoleAnnot)) return;
    // A direct annotation cannot be changed on its own: whatever it reaches counts as shared.
    const int owner = pdf_is_indirect(ctx_, annot) ? pdf_to_num(ctx_, annot) : -1;
    for (int i = 0, n = pdf_dict_len(ctx_, annot); i < n; ++i) {
      const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, annot, i));
      if (!strcmp(k, "P") || !strcmp(k, "Parent") || !strcmp(k, "Popup") || !strcmp(k, "IRT") ||
          !strcmp(k, "Kids") || !strcmp(k, "V"))
        continue;
      roots_.push_back({pdf_dict_get_val(ctx_, annot, i), kTagAnnot, owner});
    }
    // A widget is a field or a kid of one (markup annotations carry a T of their own: the
    // author, not a field name).
    if (is_widget(ctx_, annot)) walk_field(annot, 0);
  }

  void walk_form(pdf_obj* form) {
    if (!pdf_is_dict(ctx_, form)) return;
    set_role(form, kRoleForm);
    for (int i = 0, n = pdf_dict_len(ctx_, form); i < n; ++i) {
      const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, form, i));
      pdf_obj* val = pdf_dict_get_val(ctx_, form, i);
      if (!strcmp(k, "Fields")) {
        set_role(val, kRoleFieldList);
        for (int j = 0, m = pdf_array_len(ctx_, val); j < m; ++j) walk_field(pdf_array_get(ctx_, val, j), 0);
      } else if (!strcmp(k, "DR")) {
        roots_.push_back({val, kTagFormRes, 0});
      } else {
        roots_.push_back({val, kTagOther, 0});
      }
    }
  }

  void walk_field(pdf_obj* field, int depth) {
    if (!pdf_is_dict(ctx_, field) || depth > 64) return;
    if (!set_role(field, kRoleField)) return;
    const bool sig = is_signature_field(ctx_, doc_, field);
    for (int i = 0, n = pdf_dict_len(ctx_, field); i < n; ++i) {
      const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, field, i));
      pdf_obj* val = pdf_dict_get_val(ctx_, field, i);
      if (!strcmp(k, "Kids")) {
        set_role(val, kRoleFieldList);
        for (int j = 0, m = pdf_array_len(ctx_, val); j < m; ++j) walk_field(pdf_array_get(ctx_, val, j), depth + 1);
      } else if (!strcmp(k, "V")) {
        roots_.push_back({val, sig ? kTagSigValue : kTagOther, 0});
      } else if (!strcmp(k, "Lock") || !strcmp(k, "SV")) {
        roots_.push_back({val, kTagOther, 0});
      }
      // A widget's own entries (AP, MK...) are walked as annotation entries on its page.
    }
  }

  // Gives `tag` (and the annotation owner) to everything reached from obj, without
  // entering objects that have a structural role (they are judged by their role).
  void tag(pdf_obj* start, uint16_t tag, int owner) {
    std::vector<pdf_obj*> stack{start};
    while (!stack.empty()) {
      pdf_obj* obj = stack.back();
      stack.pop_back();
      if (pdf_is_indirect(ctx_, obj)) {
        const int num = pdf_to_num(ctx_, obj);
        if (!in(num) || roles_[static_cast<size_t>(num)] != 0) continue;
        const size_t at = static_cast<size_t>(num);
        const uint16_t before = tags_[at];
        const int owner_before = owner_[at];
        tags_[at] |= tag;
        if (tag == kTagAnnot) {
          if (owner_[at] == 0) owner_[at] = owner;
          else if (owner_[at] != owner) owner_[at] = -1;
        }
        if (tags_[at] == before && owner_[at] == owner_before) continue;
        obj = pdf_resolve_indirect(ctx_, obj);
      }
      if (pdf_is_array(ctx_, obj)) {
        for (int i = 0, n = pdf_array_len(ctx_, obj); i < n; ++i) stack.push_back(pdf_array_get(ctx_, obj, i));
      } else if (pdf_is_dict(ctx_, obj)) {
        for (int i = 0, n = pdf_dict_len(ctx_, obj); i < n; ++i) {
          const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, obj, i));
          if (!strcmp(k, "Parent") || !strcmp(k, "P")) continue;
          stack.push_back(pdf_dict_get_val(ctx_, obj, i));
        }
      }
    }
  }

  fz_context* ctx_;
  pdf_document* doc_;
  std::vector<uint16_t> roles_;
  std::vector<uint16_t> tags_;
  std::vector<int> owner_;
  std::vector<Root> roots_;
};

// Field locks of the signed fields (FieldMDP): a field named in them may not change.
struct Locks {
  bool all = false;
  std::vector<std::set<std::string>> include;  // each lock locks these
  std::vector<std::set<std::string>> exclude;  // each lock locks all but these

  void add(fz_context* ctx, pdf_obj* params) {
    pdf_obj* action = pdf_dict_get(ctx, params, PDF_NAME(Action));
    std::set<std::string> names;
    pdf_obj* fields = pdf_dict_get(ctx, params, PDF_NAME(Fields));
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i)
      names.insert(vemo_text_string(ctx, pdf_array_get(ctx, fields, i)));
    if (name_is(ctx, action, "All")) all = true;
    else if (name_is(ctx, action, "Include")) include.push_back(std::move(names));
    else if (name_is(ctx, action, "Exclude")) exclude.push_back(std::move(names));
  }

  bool locked(const std::string& name) const {
    if (all) return true;
    for (const auto& s : include)
      if (s.count(name)) return true;
    for (const auto& s : exclude)
      if (!s.count(name)) return true;
    return false;
  }
};

void collect_locks(fz_context* ctx, pdf_obj* field, int depth, Locks& locks, std::set<int>& seen) {
  if (!pdf_is_dict(ctx, field) || depth > 64) return;
  if (pdf_is_indirect(ctx, field) && !seen.insert(pdf_to_num(ctx, field)).second) return;
  pdf_obj* v = pdf_dict_get(ctx, field, PDF_NAME(V));
  if (pdf_is_dict(ctx, v) && pdf_dict_get(ctx, v, PDF_NAME(Contents))) {
    pdf_obj* refs = pdf_dict_get(ctx, v, PDF_NAME(Reference));
    for (int i = 0, n = pdf_array_len(ctx, refs); i < n; ++i) {
      pdf_obj* ref = pdf_array_get(ctx, refs, i);
      if (name_is(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformMethod)), "FieldMDP"))
        locks.add(ctx, pdf_dict_get(ctx, ref, PDF_NAME(TransformParams)));
    }
    if (pdf_obj* lock = pdf_dict_get(ctx, field, PDF_NAME(Lock))) locks.add(ctx, lock);
  }
  pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
  for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i)
    collect_locks(ctx, pdf_array_get(ctx, kids, i), depth + 1, locks, seen);
}

// The judge of one later state against the signed one.
class Judge {
 public:
  Judge(fz_context* ctx, pdf_document* old_doc, pdf_document* doc)
      : ctx_(ctx), old_(old_doc), doc_(doc), reach_(ctx, old_doc) {
    level_ = certification_level(ctx, old_doc);
    std::set<int> seen;
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, old_doc), "Root/AcroForm/Fields");
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i)
      collect_locks(ctx, pdf_array_get(ctx, fields, i), 0, locks_, seen);
  }

  // The first change that is not permitted, or empty.
  std::string run() {
    std::vector<int> rewritten = rewritten_objects();
    pdf_obj* old_trailer = pdf_trailer(ctx_, old_);
    pdf_obj* trailer = pdf_trailer(ctx_, doc_);
    const bool root_moved = pdf_objcmp(ctx_, pdf_dict_get(ctx_, old_trailer, PDF_NAME(Root)),
                                       pdf_dict_get(ctx_, trailer, PDF_NAME(Root))) != 0;
    const bool info_moved = pdf_objcmp(ctx_, pdf_dict_get(ctx_, old_trailer, PDF_NAME(Info)),
                                       pdf_dict_get(ctx_, trailer, PDF_NAME(Info))) != 0;
    if (pdf_objcmp(ctx_, pdf_dict_get(ctx_, old_trailer, PDF_NAME(Encrypt)),
                   pdf_dict_get(ctx_, trailer, PDF_NAME(Encrypt))) != 0)
      return "the encryption was changed";
    if (rewritten.empty() && !root_moved && !info_moved) return {};
    reach_.walk();
    if (root_moved) {
      std::string why = judge_catalog(pdf_dict_get(ctx_, old_trailer, PDF_NAME(Root)),
                                      pdf_dict_get(ctx_, trailer, PDF_NAME(Root)));
      if (!why.empty()) return why;
    }
    if (info_moved) {
      pdf_obj* a = pdf_dict_get(ctx_, old_trailer, PDF_NAME(Info));
      pdf_obj* b = pdf_dict_get(ctx_, trailer, PDF_NAME(Info));
      if (!same_except(ctx_, a, b, {"ModDate", "CreationDate"})) return "the document information was changed";
    }
    for (int num : rewritten) {
      if (!reach_.reached(num)) continue;  // an unused object: its number is free for reuse
      std::string why = judge_object(num);
      if (!why.empty()) return why;
    }
    return {};
  }

 private:
  bool allows_signing() const { return level_ != 1; }
  bool allows_form_filling() const { return level_ != 1; }
  bool allows_annotations() const { return level_ == 0 || level_ == 3; }

  // Old objects whose resolving entry is not the one of the signed document.
  std::vector<int> rewritten_objects() {
    std::vector<int> out;
    const int old_n = pdf_xref_len(ctx_, old_), n = pdf_xref_len(ctx_, doc_);
    std::vector<signed char> moved(static_cast<size_t>(old_n), -1);
    auto entry_moved = [&](int num, auto& self) -> bool {
      if (num <= 0 || num >= old_n) return true;
      signed char& m = moved[static_cast<size_t>(num)];
      if (m >= 0) return m != 0;
      m = 1;  // a loop of object streams counts as moved
      pdf_xref_entry* a = mu::xref_entry(ctx_, old_, num);
      pdf_xref_entry* b = num < n ? mu::xref_entry(ctx_, doc_, num) : nullptr;
      bool differs = !a || !b || a->type != b->type || a->ofs != b->ofs || a->gen != b->gen;
      if (!differs && a->type == 'o') differs = self(static_cast<int>(a->ofs), self);
      m = differs ? 1 : 0;
      return differs;
    };
    for (int num = 1; num < old_n; ++num) {
      pdf_xref_entry* a = mu::xref_entry(ctx_, old_, num);
      if (!a || (a->type != 'n' && a->type != 'o')) continue;  // free in the signed document
      if (entry_moved(num, entry_moved)) out.push_back(num);
    }
    return out;
  }

  std::string judge_object(int num) {
    pdf_obj* before = load_object(ctx_, old_, num);
    pdf_obj* after = load_object(ctx_, doc_, num);
    std::string why;
    fz_try(ctx_) {
      if (!(before && after && pdf_objcmp(ctx_, before, after) == 0 &&
            (!pdf_is_stream(ctx_, before) || same_stream(ctx_, old_, doc_, num))))
        why = judge_changed(num, before, after);
    }
    fz_catch(ctx_) { why = "object " + std::to_string(num) + " cannot be compared"; }
    pdf_drop_obj(ctx_, before);
    pdf_drop_obj(ctx_, after);
    return why;
  }

  std::string judge_changed(int num, pdf_obj* before, pdf_obj* after) {
    const std::string what = "object " + std::to_string(num);
    const uint16_t roles = reach_.roles(num);
    if (roles) {
      if (!after || pdf_is_null(ctx_, after)) return what + " was removed";
      if (roles & (kRoleCatalog | kRolePageTree | kRolePage | kRoleForm | kRoleInfo)) {
        if (pdf_is_stream(ctx_, before) || pdf_is_stream(ctx_, after)) return what + " was changed";
      }
      if (roles & kRoleCatalog) return judge_catalog(before, after);
      if (roles & kRolePageTree) return "the page tree was changed";
      if (roles & kRolePage) return judge_page(before, after);
      if (roles & kRoleAnnotList) return judge_list(before, after, false);
      if (roles & kRoleFieldList) return judge_list(before, after, true);
      if (roles & kRoleForm) return judge_form(before, after);
      if (roles & (kRoleAnnot | kRoleField)) return judge_field_or_annot(num, before, after);
      if (roles & kRoleInfo)
        return same_except(ctx_, before, after, {"ModDate", "CreationDate"}) ? std::string()
                                                                              : "the document information was changed";
      return what + " was changed";
    }
    const uint16_t tags = reach_.tags(num);
    if (tags & kTagsNeverChanged) {
      if (tags & kTagContent) return what + ", used by page content or resources, was changed";
      if (tags & kTagSigValue) return "the value of a signed field was changed";
      return what + " was changed";
    }
    if (tags & kTagAnnot) {
      const int owner = reach_.owner(num);
      if (owner < 0) return what + ", shared by several annotations, was changed";
      if (!annotation_may_change(owner)) return what + ", an appearance of an unchanged annotation, was changed";
    }
    return {};
  }

  std::string judge_catalog(pdf_obj* before, pdf_obj* after) {
    std::string key;
    if (!same_except(ctx_, before, after, {"AcroForm", "DSS", "Extensions", "Metadata"}, &key))
      return "the catalog entry " + key + " was changed";
    pdf_obj* old_form = pdf_dict_get(ctx_, before, PDF_NAME(AcroForm));
    pdf_obj* form = pdf_dict_get(ctx_, after, PDF_NAME(AcroForm));
    if (pdf_objcmp(ctx_, old_form, form) != 0) {
      // A form that moved to another object (or appeared) is judged whole.
      if (!pdf_is_dict(ctx_, form)) return "the form was removed";
      return judge_form(pdf_is_dict(ctx_, old_form) ? old_form : nullptr, form);
    }
    return {};
  }

  std::string judge_form(pdf_obj* before, pdf_obj* after) {
    if (before) {
      std::string key;
      if (!same_except(ctx_, before, after, {"Fields", "SigFlags", "NeedAppearances", "DR", "DA"}, &key))
        return "the form entry " + key + " was changed";
    } else {
      for (int i = 0, n = pdf_dict_len(ctx_, after); i < n; ++i) {
        const char* k = pdf_to_name(ctx_, pdf_dict_get_key(ctx_, after, i));
        if (strcmp(k, "Fields") && strcmp(k, "SigFlags") && strcmp(k, "NeedAppearances") && strcmp(k, "DR") &&
            strcmp(k, "DA"))
          return std::string("the form entry ") + k + " was added";
      }
    }
    pdf_obj* old_fields = before ? pdf_dict_get(ctx_, before, PDF_NAME(Fields)) : nullptr;
    pdf_obj* fields = pdf_dict_get(ctx_, after, PDF_NAME(Fields));
    if (pdf_objcmp(ctx_, old_fields, fields) != 0) return judge_list(old_fields, fields, true);
    return {};
  }

  std::string judge_page(pdf_obj* before, pdf_obj* after) {
    std::string key;
    if (!same_except(ctx_, before, after, {"Annots"}, &key)) return "the page entry " + key + " was changed";
    pdf_obj* old_annots = pdf_dict_get(ctx_, before, PDF_NAME(Annots));
    pdf_obj* annots = pdf_dict_get(ctx_, after, PDF_NAME(Annots));
    if (pdf_objcmp(ctx_, old_annots, annots) != 0) return judge_list(old_annots, annots, false);
    return {};
  }

  // A list of annotations or fields: every old element stays; each added one must be
  // something the certification level allows to add.
  std::string judge_list(pdf_obj* before, pdf_obj* after, bool fields) {
    if (before && !pdf_is_array(ctx_, before)) return "a list was changed";
    if (!pdf_is_array(ctx_, after)) return before ? "a list was removed" : std::string();
    std::set<std::pair<int, int>> now;  // indirect elements (num, gen)
    for (int i = 0, n = pdf_array_len(ctx_, after); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, after, i);
      if (pdf_is_indirect(ctx_, e)) now.insert({pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)});
    }
    std::set<std::pair<int, int>> old;
    for (int i = 0, n = pdf_array_len(ctx_, before); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, before, i);
      if (!pdf_is_indirect(ctx_, e)) {
        bool kept = false;
        for (int k = 0, m = pdf_array_len(ctx_, after); k < m && !kept; ++k)
          kept = pdf_objcmp(ctx_, e, pdf_array_get(ctx_, after, k)) == 0;
        if (!kept) return fields ? "a field was removed" : "an annotation was removed";
        continue;
      }
      const std::pair<int, int> id{pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)};
      old.insert(id);
      if (!now.count(id)) return fields ? "a field was removed" : "an annotation was removed";
    }
    for (int i = 0, n = pdf_array_len(ctx_, after); i < n; ++i) {
      pdf_obj* e = pdf_array_get(ctx_, after, i);
      if (pdf_is_indirect(ctx_, e) && old.count({pdf_to_num(ctx_, e), pdf_to_gen(ctx_, e)})) continue;
      if (!pdf_is_indirect(ctx_, e) && before) {
        bool was = false;
        for (int k = 0, m = pdf_array_len(ctx_, before); k < m && !was; ++k)
          was = pdf_objcmp(ctx_, e, pdf_array_get(ctx_, before, k)) == 0;
        if (was) continue;
      }
      // An element that was already an object of the signed document and is listed here
      // anew (moved between lists) is judged as an added one too.
      std::string why = fields ? judge_added_field(e, 0) : judge_added_annot(e);
      if (!why.empty()) return why;
    }
    return {};
  }

  std::string judge_added_signature(pdf_obj* field) {
    pdf_obj* v = inherited(ctx_, field, "V");
    if (is_document_timestamp(ctx_, v)) return {};
    if (!allows_signing()) return "a signature was added to a document certified against changes";
    return {};
  }

  std::string judge_added_annot(pdf_obj* annot) {
    if (!pdf_is_dict(ctx_, annot)) return {};
    if (is_widget(ctx_, annot)) {
      if (is_signature_field(ctx_, doc_, annot)) return judge_added_signature(annot);
      if (!allows_annotations()) return "a form field was added";
      return {};
    }
    if (!allows_annotations()) return "an annotation was added";
    return {};
  }

  std::string judge_added_field(pdf_obj* field, int depth) {
    if (!pdf_is_dict(ctx_, field) || depth > 64) return {};
    if (is_signature_field(ctx_, doc_, field)) {
      std::string why = judge_added_signature(field);
      if (!why.empty()) return why;
      return {};
    }
    if (pdf_obj* kids = pdf_dict_get(ctx_, field, PDF_NAME(Kids)); pdf_array_len(ctx_, kids) > 0 &&
                                                                   !pdf_dict_get(ctx_, field, PDF_NAME(FT))) {
      for (int i = 0, n = pdf_array_len(ctx_, kids); i < n; ++i) {
        std::string why = judge_added_field(pdf_array_get(ctx_, kids, i), depth + 1);
        if (!why.empty()) return why;
      }
      return {};
    }
    if (!allows_annotations()) return "a form field was added";
    return {};
  }

  // A field, widget or other annotation of the signed document, changed.
  std::string judge_field_or_annot(int num, pdf_obj* before, pdf_obj* after) {
    const std::string what = "object " + std::to_string(num);
    const bool field_or_widget = (reach_.roles(num) & kRoleField) || is_widget(ctx_, before);
    if (!field_or_widget) {
      if (!allows_annotations()) return "an annotation was changed";
      return {};
    }
    const std::string name = full_name(ctx_, before);
    if (is_signature_field(ctx_, old_, before)) {
      if (vemo_has_signature_value(ctx_, before)) return "the signed field " + name + " was changed";
      std::string key;
      // Signers also date the widget they sign (M).
      if (!same_except(ctx_, before, after, {"V", "AP", "AS", "M"}, &key))
        return "the signature field " + name + " entry " + key + " was changed";
      if (!vemo_has_signature_value(ctx_, after)) return "the appearance of the empty field " + name + " was changed";
      if (is_document_timestamp(ctx_, inherited(ctx_, after, "V"))) return {};
      if (!allows_signing()) return "the field " + name + " was signed in a document certified against changes";
      if (locks_.locked(name)) return "the locked field " + name + " was signed";
      return {};
    }
    // Form filling: the value and the widgets' states and appearances.
    std::string key;
    if (!same_except(ctx_, before, after, {"V", "AS", "AP"}, &key)) return "the field " + name + " entry " + key + " was changed";
    if (!allows_form_filling()) return "the field " + name + " was filled in a document certified against changes";
    if (locks_.locked(name)) return "the locked field " + name + " was changed";
    return {};
  }

  // Whether annotation `num` of the signed document was changed in a permitted way that
  // lets its own appearance change: an empty signature field signed, a form field filled,
  // or any annotation where annotations may change.
  bool annotation_may_change(int num) {
    pdf_obj* before = load_object(ctx_, old_, num);
    pdf_obj* after = load_object(ctx_, doc_, num);
    bool ok = false;
    fz_try(ctx_) {
      if (before && after) {
        if (is_signature_field(ctx_, old_, before)) {
          ok = !vemo_has_signature_value(ctx_, before) && vemo_has_signature_value(ctx_, after) &&
               (allows_signing() || is_document_timestamp(ctx_, inherited(ctx_, after, "V")));
        } else if (is_widget(ctx_, before)) {
          ok = allows_form_filling() && pdf_objcmp(ctx_, inherited(ctx_, before, "V"), inherited(ctx_, after, "V")) != 0 &&
               !locks_.locked(full_name(ctx_, before));
        } else {
          ok = allows_annotations();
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
  Reach reach_;
  int level_ = 0;
  Locks locks_;
};

}  // namespace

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
  pdf_document* old_doc = open_prefix(ctx, file, signed_end);
  pdf_document* doc = old_doc ? open_prefix(ctx, file, current_end) : nullptr;
  if (!old_doc || !doc) {
    report.changed = true;
    report.reason = "a later state of the document cannot be read";
  } else {
    std::string why;
    try {
      Judge judge(ctx, old_doc, doc);
      fz_try(ctx) { why = judge.run(); }
      fz_catch(ctx) { why = "the document structure cannot be read"; }
    } catch (const std::exception& e) {
      why = e.what();
    }
    report.changed = !why.empty();
    report.reason = why;
  }
  pdf_drop_document(ctx, doc);
  pdf_drop_document(ctx, old_doc);
  return report;
}

}  // namespace vemo::verify
