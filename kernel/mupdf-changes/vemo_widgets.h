// The kernel's own widget kinds, annotation types, empty-field rule and link parser, kept
// beside MuPDF (whose own widget type numbers differ: never mix the two).
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// Widget kinds of the kernel. 0..5 are the form kinds, 6..8 the signature kinds.
enum vemo_widget_kind : int {
  VEMO_WIDGET_NONE = -1,
  VEMO_WIDGET_PUSHBUTTON = 0,
  VEMO_WIDGET_CHECKBOX = 1,
  VEMO_WIDGET_RADIOBUTTON = 2,
  VEMO_WIDGET_TEXT = 3,
  VEMO_WIDGET_LISTBOX = 4,
  VEMO_WIDGET_COMBOBOX = 5,
  PDF_WIDGET_TYPE_SIGNATURE_KIND = 6,  // FT Sig
  PDF_WIDGET_TYPE_SEAL = 7,            // no FT, SigAttr 1, 4 or 15
  PDF_WIDGET_TYPE_PARALLEL_SIG = 8,    // FT ParallelSig
};

// Annotation types of the kernel (Text 0 ... 3D 24, then its own two).
enum vemo_annot_type : int {
  VEMO_ANNOT_UNKNOWN = -1,
  VEMO_ANNOT_TEXT = 0,
  VEMO_ANNOT_LINK = 1,
  VEMO_ANNOT_FILEATTACHMENT = 16,
  VEMO_ANNOT_WIDGET = 19,
  FZ_ANNOT_VEMO_ANNOT = 25,
  FZ_ANNOT_VEMO_INFORM = 26,
};

// Annotation flags given to annotations the kernel creates: Print and Locked.
#define VEMO_NEW_ANNOT_FLAGS 132

// Calls `stop` on `node` and then on each of its ancestors (the /Parent chain), nearest first,
// until it answers true; answers the node it stopped at, or nullptr. The chain is walked to its
// top however long it is (a field may inherit its type from any level of the form's tree); a
// chain that comes back to a node it passed ends there.
template <class Stop>
pdf_obj* vemo_up_parents(fz_context* ctx, pdf_obj* node, Stop&& stop) {
  constexpr int kShort = 64;  // chains this short are walked without a record of the way
  std::unordered_set<int> passed;
  for (int step = 0; pdf_is_dict(ctx, node); ++step) {
    if (stop(node)) return node;
    pdf_obj* parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    // A loop passes through an object of its own: only indirect parents are recorded.
    if (step >= kShort && pdf_is_indirect(ctx, parent) && !passed.insert(pdf_to_num(ctx, parent)).second)
      return nullptr;
    node = parent;
  }
  return nullptr;
}
// The value of `key` on the field or on the nearest ancestor that has it; nullptr for none.
pdf_obj* vemo_inherited(fz_context* ctx, pdf_obj* field, const char* key);

// Widget kind of a field (FT, or SigAttr when no FT, looked up through the parents and the
// AcroForm dictionary).
int vemo_field_type(fz_context* ctx, pdf_document* doc, pdf_obj* field);
// Writes FT for kinds 0..6 and 8; kind 7 and unknown kinds write nothing.
void vemo_set_field_type(fz_context* ctx, pdf_document* doc, pdf_obj* field, int kind);
// Subtype text of an annotation type; "" outside the list.
const char* vemo_annot_type_name(int type);
// Annotation type from the Subtype; Widget and VEMO:Annot both give Widget (19) and
// VEMO:Inform gives -1.
int vemo_annot_obj_type(fz_context* ctx, pdf_obj* annot);
// Creates an annotation dictionary (keys F 132, Type, Subtype, Rect in that order) as an
// indirect object appended to the page's Annots. Returns the new reference (caller drops).
pdf_obj* vemo_create_annot(fz_context* ctx, pdf_document* doc, pdf_obj* page, int type);
// 1 when the object is the name VEMO:Annot.
int vemo_is_annot_name(fz_context* ctx, pdf_obj* name);
// 1 when the field holds a signature value: V (its own or a parent's) is a dictionary with
// Contents, or SigValue is present. What decides whether a field is signed, whatever its
// appearance.
int vemo_has_signature_value(fz_context* ctx, pdf_obj* field);
// 1 when a widget annotation (type 19) counts as an empty signature field: it holds no
// signature value.
int vemo_empty_sig(fz_context* ctx, pdf_obj* annot, int type);
// 1 when the widget shows no appearance of its own (no AP, no N, or N without Resources):
// only the painting of the empty-field mark reads it.
int vemo_blank_appearance(fz_context* ctx, pdf_obj* annot);
// 1 when any field of the document (AcroForm fields and their kids, page widgets) holds a
// signature value, or when the fields or pages cannot be read. Such a file is never
// rewritten.
int vemo_doc_has_signature_value(fz_context* ctx, pdf_document* doc);

// A text string object (a field name, a reason) as UTF-8 by the kernel's reading rule:
// UTF-16 with a byte-order mark, else raw bytes as written (UTF-8, or GB18030); empty for
// anything that is not a string. Texts are written with vemo_pdf_text_from_ansi.
std::string vemo_text_string(fz_context* ctx, pdf_obj* obj);

// A text string object as the PDF standard reads it, as UTF-8: UTF-16BE after its byte-order
// mark, UTF-8 after its mark, any other bytes in PDFDocEncoding; a NUL is kept as a character.
// What field names and field locks are compared by (two spellings of one name are one name);
// empty for anything that is not a string.
std::string vemo_pdf_text(fz_context* ctx, pdf_obj* obj);

// One widget of a page as the kernel sees it.
struct vemo_widget {
  pdf_obj* obj;   // borrowed from the document
  fz_rect rect;   // page space (points, y down, page rotation applied)
  int kind;       // vemo_widget_kind
  int empty_sig;  // 1 empty signature field (no signature value)
  int blank_appearance;  // 1 no appearance of its own (vemo_blank_appearance)
  int flags;      // annotation flags F
};
// Widgets (Widget and VEMO:Annot subtypes) of a page in Annots order.
std::vector<vemo_widget> vemo_page_widgets(fz_context* ctx, pdf_page* page);
std::vector<vemo_widget> vemo_page_obj_widgets(fz_context* ctx, pdf_document* doc, pdf_obj* pageobj);

// Target text of a link action, or nothing (GoTo "#N" and the named first and last pages,
// URIs resolved against the document's URI base, file specifications of Launch and GoToR).
std::optional<std::string> vemo_parse_link_action(fz_context* ctx, pdf_document* doc, pdf_obj* action);
// Page (0-based, -1 unknown) and target point in page space of a destination.
int vemo_resolve_dest(fz_context* ctx, pdf_document* doc, pdf_obj* dest, float* x, float* y);
