// Verifying every signature of an open document, in signing order.
//
// Signatures are told apart by their signature dictionary (or, written in place, their field
// object), never by their name: two signed fields that share a name are both listed and both
// checked, two fields that name one signature dictionary hold one signature, and a widget that
// appears in the annotations of several pages (a paging seal) is one signature.
#pragma once

#include <string>
#include <vector>

#include "page_index.h"
#include "verify_core.h"

namespace vemo::verify {

// The kernel's widget kind of a field (6 signature, 7 seal, 8 parallel signature; -1 for
// anything else), read through the field's parent chain and the AcroForm dictionary.
int signature_kind(fz_context* ctx, pdf_document* doc, pdf_obj* field);

// One signature field found on the pages.
struct SigField {
  pdf_obj* field = nullptr;  // borrowed from the document
  int page = 0;              // 0-based page of its first appearance
  int kind = -1;
  bool empty = false;        // no signature in it (no V / SigValue)
  bool from_form = false;    // found through the form's fields only: no signature widget on a page led to it
  std::string name;          // the field's own T, as UTF-8
  int64_t covered_end = 0;   // end of its last range pair (0 without pairs)
  fz_rect rect{};            // widget rectangle in PDF user space
};

// Walks all pages and the form's tree of fields and returns the signature fields, signed ones
// sorted by covered end (ties in page order), then the empty ones in page order. Never throws.
// With `error`, a field of the form that the file holds but that cannot be read (it may hide
// a signature) is named there; the fields found are still listed.
std::vector<SigField> list_signature_fields(fz_context* ctx, pdf_document* doc, std::string* error = nullptr);
// The same over the pages of an index the caller keeps for doc (the open document's own).
std::vector<SigField> list_signature_fields(fz_context* ctx, pdf_document* doc, const PageIndex& pages,
                                            std::string* error = nullptr);

// The result of checking one signed field.
struct SigVerdict {
  SigField field;
  int position = 0;  // 1-based place in signing order
  CheckResult result;
};

// Checks every signed field (with the change test) and returns the verdicts in signing
// order. `file` must be the document's own file.
std::vector<SigVerdict> verify_document(fz_context* ctx, pdf_document* doc, DocFile& file, const P7Checker& checker);

// A checker that already holds the certificate library's answers for the signed fields
// `which` of `fields`, worked out side by side on the machine's cores (each hashes its covered
// bytes where they lie in the file); the checks then run in their order as before and ask
// the library only about what was not worked out. The base checker itself when it cannot
// check ranges or there is at most one signature.
P7Checker with_answers_in_parallel(fz_context* ctx, const std::vector<SigField>& fields,
                                   const std::vector<size_t>& which, DocFile& file, const P7Checker& base);

// The pdf_annot of a field object on a loaded page, or null.
pdf_annot* find_annot(fz_context* ctx, pdf_page* page, pdf_obj* field);

// Checks one signed field given the whole list it belongs to (for the change test).
CheckResult verify_field(fz_context* ctx, pdf_document* doc, const std::vector<SigField>& fields, size_t index,
                         DocFile& file, const P7Checker& checker, bool change_test);

}  // namespace vemo::verify
