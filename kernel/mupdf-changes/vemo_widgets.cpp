// Widget kinds, annotation types, the empty-field rule and the link parser of the kernel.
#include "vemo_widgets.h"

#include "page_index.h"
#include "verify_doc.h"

#include <Util/vemo_util.h>
#include <win32/win32.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The position in this table is the annotation type number that vemo_annot_type_name and
// vemo_annot_obj_type exchange: "Text" is 0, "Widget" 19, "VEMO:Annot" 25 and "VEMO:Inform" 26,
// matching the enum in the header. Inserting or moving a name shifts every number after it.
const char* const kAnnotNames[] = {
    "Text",  "Link",     "FreeText", "Line",      "Square",         "Circle", "Polygon",
    "PolyLine", "Highlight", "Underline", "Squiggly", "StrikeOut",   "Stamp",  "Caret",
    "Ink",   "Popup",    "FileAttachment", "Sound", "Movie",        "Widget", "Screen",
    "PrinterMark", "TrapNet", "Watermark", "3D", "VEMO:Annot",     "VEMO:Inform",
};
const int kAnnotNameCount = sizeof(kAnnotNames) / sizeof(kAnnotNames[0]);

// Field flags of the form kinds.
const int kFfRadio = 1 << 15;
// The PDF standard counts flag bits from 1, so its bit 17 is 1 << 16 here.
const int kFfPushButton = 1 << 16;
const int kFfCombo = 1 << 17;

// Answers false for null and for anything that is not a name, so callers pass the result of a
// lookup straight in, and a missing key simply matches nothing.
bool name_is(fz_context* ctx, pdf_obj* obj, const char* text) {
  return pdf_is_name(ctx, obj) && std::strcmp(pdf_to_name(ctx, obj), text) == 0;
}

// A key looked up through the field's parents, then in the AcroForm dictionary.
pdf_obj* inheritable(fz_context* ctx, pdf_document* doc, pdf_obj* field, const char* key) {
  // The field and its ancestors win over the form dictionary, which is asked only when none of
  // them has the key.
  if (pdf_obj* v = vemo_inherited(ctx, field, key)) return v;
  if (!doc) return nullptr;
  pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
  return pdf_dict_gets(ctx, form, key);
}

int number_value(fz_context* ctx, pdf_obj* v) {
  if (pdf_is_int(ctx, v)) return pdf_to_int(ctx, v);
  // Rounding to the nearest integer lets a number written as 4.0 match the SigAttr value 4.
  // Anything that is not a number gives 0, which no kind uses.
  if (pdf_is_real(ctx, v)) return static_cast<int>(std::lround(pdf_to_real(ctx, v)));
  return 0;
}

}  // namespace

pdf_obj* vemo_inherited(fz_context* ctx, pdf_obj* field, const char* key) {
  // The walk begins at the field itself and yields the node that holds the key, not the value,
  // hence the second lookup. The result is borrowed from that node and must not be dropped.
  pdf_obj* holder = vemo_up_parents(ctx, field, [&](pdf_obj* node) { return pdf_dict_gets(ctx, node, key) != nullptr; });
  return holder ? pdf_dict_gets(ctx, holder, key) : nullptr;
}

int vemo_field_type(fz_context* ctx, pdf_document* doc, pdf_obj* field) {
  pdf_obj* type = inheritable(ctx, doc, field, "FT");
  // Ff is looked up apart from FT, so the two may come from different levels of the tree. With no
  // Ff anywhere the flags are 0, which makes a Btn a check box and a Ch a list box.
  const int flags = pdf_to_int(ctx, inheritable(ctx, doc, field, "Ff"));
  // SigAttr counts only when no FT was found at any level; a field that inherits an FT is judged
  // by that FT.
  if (!type) type = inheritable(ctx, doc, field, "SigAttr");
  if (name_is(ctx, type, "Btn")) {
    // The push-button bit is tested first: with both bits set (0x18000) the field is a push
    // button, not a radio button.
    if (flags & kFfPushButton) return VEMO_WIDGET_PUSHBUTTON;
    if (flags & kFfRadio) return VEMO_WIDGET_RADIOBUTTON;
    return VEMO_WIDGET_CHECKBOX;
  }
  if (name_is(ctx, type, "Tx")) return VEMO_WIDGET_TEXT;
  if (name_is(ctx, type, "Ch")) return (flags & kFfCombo) ? VEMO_WIDGET_COMBOBOX : VEMO_WIDGET_LISTBOX;
  if (name_is(ctx, type, "Sig")) return PDF_WIDGET_TYPE_SIGNATURE_KIND;
  if (name_is(ctx, type, "ParallelSig")) return PDF_WIDGET_TYPE_PARALLEL_SIG;
  const int v = number_value(ctx, type);
  if (v == 1 || v == 4 || v == 15) return PDF_WIDGET_TYPE_SEAL;
  return VEMO_WIDGET_NONE;
}

// Inverse of vemo_field_type: the type goes on the field itself, where it hides any inherited FT,
// and each kind names the flag bits that must be set or cleared for it to read back as the same
// kind.
void vemo_set_field_type(fz_context* ctx, pdf_document*, pdf_obj* field, int kind) {
  int set = 0, clear = 0;
  const char* type = nullptr;
  switch (kind) {
    case VEMO_WIDGET_PUSHBUTTON: type = "Btn"; set = kFfPushButton; break;
    case VEMO_WIDGET_CHECKBOX: type = "Btn"; clear = kFfPushButton | kFfRadio; break;
    case VEMO_WIDGET_RADIOBUTTON: type = "Btn"; clear = kFfPushButton; set = kFfRadio; break;
    case VEMO_WIDGET_TEXT: type = "Tx"; break;
    case VEMO_WIDGET_LISTBOX: type = "Ch"; clear = kFfCombo; break;
    case VEMO_WIDGET_COMBOBOX: type = "Ch"; set = kFfCombo; break;
    case PDF_WIDGET_TYPE_SIGNATURE_KIND: type = "Sig"; break;
    case PDF_WIDGET_TYPE_PARALLEL_SIG: type = "ParallelSig"; break;
    // A seal field is recognised by having no FT, so writing one here would turn it into another
    // kind.
    default: return;
  }
  pdf_dict_puts_drop(ctx, field, "FT", pdf_new_name(ctx, type));
  if (set || clear) {
    // Bits outside the two masks survive. For a radio button, an Ff of 0x10001 loses the
    // push-button bit and gains the radio bit, giving 0x8001. Kinds with neither mask leave Ff
    // untouched.
    int ff = pdf_to_int(ctx, pdf_dict_get(ctx, field, PDF_NAME(Ff)));
    ff = (ff & ~clear) | set;
    pdf_dict_put_int(ctx, field, PDF_NAME(Ff), ff);
  }
}

const char* vemo_annot_type_name(int type) {
  // VEMO_ANNOT_UNKNOWN (-1) lands here too, so the table is never indexed outside its bounds.
  if (type < 0 || type >= kAnnotNameCount) return "";
  return kAnnotNames[type];
}

int vemo_annot_obj_type(fz_context* ctx, pdf_obj* annot) {
  pdf_obj* sub = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
  if (!pdf_is_name(ctx, sub)) return VEMO_ANNOT_UNKNOWN;
  const char* s = pdf_to_name(ctx, sub);
  // The kernel's own subtype is folded into Widget before the table is searched, so an annotation
  // created with type 25 reads back as 19.
  if (std::strcmp(s, "VEMO:Annot") == 0) return VEMO_ANNOT_WIDGET;
  // The search ends before index 25, so the two kernel entries of the table are never returned by
  // number.
  for (int i = 0; i < FZ_ANNOT_VEMO_ANNOT; ++i)
    if (std::strcmp(s, kAnnotNames[i]) == 0) return i;
  return VEMO_ANNOT_UNKNOWN;
}

pdf_obj* vemo_create_annot(fz_context* ctx, pdf_document* doc, pdf_obj* page, int type) {
  pdf_obj* dict = nullptr;
  pdf_obj* ref = nullptr;
  // Both pointers change inside the try and are read after a possible long jump; fz_var keeps
  // their values reliable there.
  fz_var(dict);
  fz_var(ref);
  fz_try(ctx) {
    dict = pdf_new_dict(ctx, doc, 4);
    pdf_dict_put_int(ctx, dict, PDF_NAME(F), VEMO_NEW_ANNOT_FLAGS);
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put_drop(ctx, dict, PDF_NAME(Subtype), pdf_new_name(ctx, vemo_annot_type_name(type)));
    pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
    ref = pdf_add_object(ctx, doc, dict);
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    // A missing Annots, or one that is not an array, is replaced by a fresh array on the page; an
    // existing array is extended in place.
    if (!pdf_is_array(ctx, annots)) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
    pdf_array_push(ctx, annots, ref);
  }
  // The document's object table holds its own reference to the dictionary after pdf_add_object, so
  // this one is released on success and on failure alike.
  fz_always(ctx) { pdf_drop_obj(ctx, dict); }
  fz_catch(ctx) {
    // Only the failure path drops the reference; on success it passes to the caller.
    pdf_drop_obj(ctx, ref);
    fz_rethrow(ctx);
  }
  return ref;
}

int vemo_is_annot_name(fz_context* ctx, pdf_obj* name) { return name_is(ctx, name, "VEMO:Annot") ? 1 : 0; }

int vemo_has_signature_value(fz_context* ctx, pdf_obj* field) {
  // SigValue is looked for on the field alone, whereas V is also taken from ancestors, because a
  // widget may be a kid of the field that carries the value.
  if (pdf_dict_gets(ctx, field, "SigValue")) return 1;
  pdf_obj* v = vemo_inherited(ctx, field, "V");
  // The presence of Contents is enough; its bytes are not examined, so a reserved but unfilled
  // signature counts as a value.
  return pdf_is_dict(ctx, v) && pdf_dict_get(ctx, v, PDF_NAME(Contents)) ? 1 : 0;
}

int vemo_empty_sig(fz_context* ctx, pdf_obj* annot, int type) {
  // Only the annotation type is tested, not the field kind: a text widget whose V is a string also
  // gives 1. Read the result together with the widget's kind.
  return type == VEMO_ANNOT_WIDGET && !vemo_has_signature_value(ctx, annot) ? 1 : 0;
}

int vemo_blank_appearance(fz_context* ctx, pdf_obj* annot) {
  // A lookup in a null dictionary gives null, so a missing AP falls through to the test below
  // without a check of its own.
  pdf_obj* n = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(AP)), PDF_NAME(N));
  return !n || !pdf_dict_get(ctx, n, PDF_NAME(Resources)) ? 1 : 0;
}

std::string vemo_text_string(fz_context* ctx, pdf_obj* obj) {
  if (!pdf_is_string(ctx, obj)) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, obj));
  // The length is passed along because UTF-16 text contains zero bytes and cannot be measured as a
  // C string.
  return vw::Utf16ToUtf8(vemo_pdf_text_to_wide(bytes, pdf_to_str_len(ctx, obj)));
}

namespace {
// Appends one code point in one to four bytes: U+20AC takes the three-byte branch and becomes E2
// 82 AC. Surrogate values are not rejected; they go through the same branch.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

std::string vemo_pdf_text(fz_context* ctx, pdf_obj* obj) {
  if (!pdf_is_string(ctx, obj)) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, obj));
  const size_t n = pdf_to_str_len(ctx, obj);
  std::string out;
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    // Takes two bytes at a time, high byte first; an odd byte at the end is ignored.
    for (size_t i = 2; i + 1 < n; i += 2) {
      uint32_t c = (static_cast<uint32_t>(b[i]) << 8) | b[i + 1];
      // A high surrogate is combined only when a whole low one follows. An unpaired one is
      // appended with its own value, so names that differ there remain different.
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
        const uint32_t lo = (static_cast<uint32_t>(b[i + 2]) << 8) | b[i + 3];
        if (lo >= 0xDC00 && lo < 0xE000) {
          // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
          // extra step of 2 below then skips the low half.
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      append_utf8(out, c);
    }
    return out;
  }
  // The bytes after the mark are copied as they are, without checking that they form valid UTF-8.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return std::string(reinterpret_cast<const char*>(b) + 3, n - 3);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = fz_unicode_from_pdf_doc_encoding[b[i]];
    // Codes PDFDocEncoding leaves undefined keep their byte's value, so that they stay apart.
    append_utf8(out, c ? c : b[i]);
  }
  return out;
}

namespace {
// Walks a field tree (Kids) from a work list, each object once, at any depth.
bool tree_has_signature_value(fz_context* ctx, pdf_obj* top, std::unordered_set<int>& seen) {
  // An explicit list replaces recursion, so a deeply nested Kids tree cannot exhaust the call
  // stack.
  std::vector<pdf_obj*> todo{top};
  while (!todo.empty()) {
    pdf_obj* node = todo.back();
    todo.pop_back();
    if (!pdf_is_dict(ctx, node)) continue;
    // Direct objects have number 0 and are not recorded; a loop must pass through an indirect one.
    // The set is shared by all top-level fields, so a subtree reachable from several is searched
    // once.
    if (const int num = pdf_to_num(ctx, node); num > 0 && !seen.insert(num).second) continue;
    // The node's own value: what it inherits was looked at on the way down.
    if (pdf_dict_gets(ctx, node, "SigValue")) return true;
    pdf_obj* v = pdf_dict_get(ctx, node, PDF_NAME(V));
    if (pdf_is_dict(ctx, v) && pdf_dict_get(ctx, v, PDF_NAME(Contents))) return true;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i) todo.push_back(pdf_array_get(ctx, kids, i));
  }
  return false;
}
}  // namespace

int vemo_doc_has_signature_value(fz_context* ctx, pdf_document* doc) {
  std::unordered_set<int> seen;  // outside the try: an error must not jump over its destructor
  const vemo::PageIndex pages(ctx, doc);
  // Volatile because it changes inside the try and is read after a long jump may have landed in
  // the catch.
  volatile int found = 0;
  fz_try(ctx) {
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n && !found; ++i)
      found = tree_has_signature_value(ctx, pdf_array_get(ctx, fields, i), seen);
    // Widgets may sit on a page without being listed under Fields, so the pages are searched as
    // well. Here the check climbs the parents, since the widget was not reached from the top of
    // its tree.
    for (int p = 0; p < pages.count() && !found; ++p) {
      pdf_obj* annots = pdf_dict_get(ctx, pages.page(p), PDF_NAME(Annots));
      for (int i = 0, n = pdf_array_len(ctx, annots); i < n && !found; ++i)
        found = vemo_has_signature_value(ctx, pdf_array_get(ctx, annots, i));
    }
  }
  fz_catch(ctx) { found = 1; }  // what cannot be read may hold a signature
  // A page tree that could not be read whole may hide a signed widget.
  if (!pages.complete()) found = 1;
  // Every signature the verification finds counts too (a value typed as a signature that
  // lacks its Contents is one that fails, not one that may be rewritten away).
  if (!found)
    for (const vemo::verify::SigField& f : vemo::verify::list_signature_fields(ctx, doc))
      if (!f.empty) return 1;
  return found;
}

namespace {
// One entry of a page's Annots: kept when it is a widget; a broken one is passed over.
void add_widget(fz_context* ctx, pdf_document* doc, pdf_obj* a, fz_matrix ctm, std::vector<vemo_widget>& out) {
  // Inside fz_try, break is the permitted early exit; a return would leave MuPDF's exception stack
  // unbalanced.
  fz_try(ctx) {
    if (!pdf_is_dict(ctx, a)) break;
    const int type = vemo_annot_obj_type(ctx, a);
    if (type != VEMO_ANNOT_WIDGET) break;
    vemo_widget w{};
    w.obj = a;
    w.rect = fz_transform_rect(pdf_to_rect(ctx, pdf_dict_get(ctx, a, PDF_NAME(Rect))), ctm);
    w.kind = vemo_field_type(ctx, doc, a);
    w.empty_sig = vemo_empty_sig(ctx, a, type);
    w.blank_appearance = vemo_blank_appearance(ctx, a);
    w.flags = number_value(ctx, pdf_dict_get(ctx, a, PDF_NAME(F)));
    // Added last, once every read has succeeded, so an error leaves no half-filled entry and costs
    // only this annotation.
    out.push_back(w);
  }
  fz_catch(ctx) { fz_warn(ctx, "ignoring broken annotation"); }
}
}  // namespace

std::vector<vemo_widget> vemo_page_widgets(fz_context* ctx, pdf_page* page) {
  if (!page) return {};
  return vemo_page_obj_widgets(ctx, page->doc, page->obj);
}

std::vector<vemo_widget> vemo_page_obj_widgets(fz_context* ctx, pdf_document* doc, pdf_obj* pageobj) {
  std::vector<vemo_widget> out;
  if (!pageobj) return out;
  fz_rect mediabox;
  fz_matrix ctm;
  // A page whose inherited entries cannot be read (a Parent loop) has no widgets to offer;
  // its error must not leave this frame, which holds the list, nor reach callers without a
  // handler of their own.
  volatile bool broken = false;
  fz_try(ctx) pdf_page_obj_transform(ctx, pageobj, &mediabox, &ctm);
  fz_catch(ctx) broken = true;
  if (broken) return out;
  pdf_obj* annots = pdf_dict_get(ctx, pageobj, PDF_NAME(Annots));
  // A missing Annots has length 0, which yields an empty list.
  const int n = pdf_array_len(ctx, annots);
  for (int i = 0; i < n; ++i) add_widget(ctx, doc, pdf_array_get(ctx, annots, i), ctm, out);
  return out;
}

int vemo_resolve_dest(fz_context* ctx, pdf_document* doc, pdf_obj* dest, float* x, float* y) {
  *x = 0;
  *y = 0;
  if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) dest = pdf_lookup_dest(ctx, doc, dest);
  // Comes after the name lookup so that a dictionary is unwrapped whether it was given directly or
  // found by name.
  if (pdf_is_dict(ctx, dest)) dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
  if (!pdf_is_array(ctx, dest)) return -1;
  pdf_obj* target = pdf_array_get(ctx, dest, 0);
  int page = -1;
  // The page is given either as a 0-based number or as the page object itself, whose position must
  // be looked up.
  if (pdf_is_int(ctx, target))
    page = pdf_to_int(ctx, target);
  else if (pdf_is_dict(ctx, target))
    page = pdf_lookup_page_number(ctx, doc, target);
  if (page < 0) return -1;
  pdf_obj* kind = pdf_array_get(ctx, dest, 1);
  fz_point p{0, 0};
  bool has_point = false;
  if (name_is(ctx, kind, "XYZ")) {
    // Left and top follow the kind; a null or absent coordinate reads as 0, before the conversion
    // to page space.
    p = fz_make_point(pdf_to_real(ctx, pdf_array_get(ctx, dest, 2)), pdf_to_real(ctx, pdf_array_get(ctx, dest, 3)));
    has_point = true;
  } else if (name_is(ctx, kind, "FitH") || name_is(ctx, kind, "FitBH")) {
    // These kinds give only a top edge, so x is taken as 0.
    p = fz_make_point(0, pdf_to_real(ctx, pdf_array_get(ctx, dest, 2)));
    has_point = true;
  } else if (name_is(ctx, kind, "FitR")) {
    // The operands are left, bottom, right and top, so the top-left corner is found at 2 and 5.
    p = fz_make_point(pdf_to_real(ctx, pdf_array_get(ctx, dest, 2)), pdf_to_real(ctx, pdf_array_get(ctx, dest, 5)));
    has_point = true;
  }
  if (has_point) {
    pdf_obj* pageobj = pdf_lookup_page_obj(ctx, doc, page);
    fz_rect mediabox;
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, pageobj, &mediabox, &ctm);
    // Destinations are written with y upwards: on an unrotated page 792 points high with its
    // origin at 0, a top of 700 becomes y = 92. Kinds without a point leave both outputs at 0.
    p = fz_transform_point(p, ctm);
    *x = p.x;
    *y = p.y;
  }
  return page;
}

std::optional<std::string> vemo_parse_link_action(fz_context* ctx, pdf_document* doc, pdf_obj* action) {
  if (!pdf_is_dict(ctx, action)) return std::nullopt;
  pdf_obj* s = pdf_dict_get(ctx, action, PDF_NAME(S));
  if (name_is(ctx, s, "GoTo")) {
    float x, y;
    pdf_obj* d = pdf_dict_get(ctx, action, PDF_NAME(D));
    const int page = vemo_resolve_dest(ctx, doc, d, &x, &y);
    if (page >= 0) return "#" + std::to_string(page + 1);
    // A destination that does not resolve keeps its name as the target instead of being lost.
    if (pdf_is_name(ctx, d)) return std::string("#") + pdf_to_name(ctx, d);
    if (pdf_is_string(ctx, d)) return std::string("#") + pdf_to_text_string(ctx, d);
    return std::nullopt;
  }
  if (name_is(ctx, s, "URI")) {
    const char* uri = pdf_to_text_string(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI)));
    const char* p = uri;
    while (*p >= 'a' && *p <= 'z') ++p;
    // A run of lower-case letters ending at a colon is taken as a scheme, and the URI is kept
    // whole. "docs/a.pdf" stops at the slash and is treated as relative, as is an empty URI.
    if (*p == ':') return std::string(uri);
    const char* base = pdf_to_text_string(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/URI/Base"));
    // The base is put in front as plain text; no separator is added between the two.
    return std::string(*base ? base : "file://") + uri;
  }
  if (name_is(ctx, s, "Launch") || name_is(ctx, s, "GoToR")) {
    pdf_obj* f = pdf_dict_get(ctx, action, PDF_NAME(F));
    std::string file;
    if (pdf_is_dict(ctx, f)) {
      // UF, the Unicode form of the file name, is preferred over F.
      pdf_obj* v = pdf_dict_get(ctx, f, PDF_NAME(UF));
      if (!v) v = pdf_dict_get(ctx, f, PDF_NAME(F));
      file = pdf_to_text_string(ctx, v);
    } else {
      file = pdf_to_text_string(ctx, f);
    }
    if (name_is(ctx, s, "GoToR")) {
      pdf_obj* d = pdf_dict_get(ctx, action, PDF_NAME(D));
      // Pages of another file cannot be referred to as objects, so only a number is used; it is
      // 0-based and written 1-based, 0 giving "#1".
      if (pdf_is_array(ctx, d) && pdf_is_int(ctx, pdf_array_get(ctx, d, 0)))
        file += "#" + std::to_string(pdf_to_int(ctx, pdf_array_get(ctx, d, 0)) + 1);
      else if (pdf_is_name(ctx, d))
        file += std::string("#") + pdf_to_name(ctx, d);
      else if (pdf_is_string(ctx, d))
        file += std::string("#") + pdf_to_text_string(ctx, d);
    }
    return file;
  }
  if (name_is(ctx, s, "Named")) {
    pdf_obj* n = pdf_dict_get(ctx, action, PDF_NAME(N));
    if (name_is(ctx, n, "FirstPage")) return std::string("#1");
    if (name_is(ctx, n, "LastPage")) return "#" + std::to_string(pdf_count_pages(ctx, doc));
    // Other named actions, such as going to the next page, depend on the page being shown and have
    // no fixed target.
    return std::nullopt;
  }
  return std::nullopt;
}
