// The kernel's own widget kinds, annotation types, empty-field rule and link parser, kept
// beside MuPDF (whose own widget type numbers differ: never mix the two).
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <optional>
#include <string>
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
// 1 when the annotation counts as an empty signature field.
int vemo_empty_sig(fz_context* ctx, pdf_obj* annot, int type);

// One widget of a page as the kernel sees it.
struct vemo_widget {
  pdf_obj* obj;   // borrowed from the document
  fz_rect rect;   // page space (points, y down, page rotation applied)
  int kind;       // vemo_widget_kind
  int empty_sig;  // 1 empty signature field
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
