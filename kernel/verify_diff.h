// What the updates after a signature did to the document it signed.
//
// Each later state of the document is compared with the state the signature covered, object
// by object as a reader resolves them (classic tables, cross-reference streams, object
// streams and hybrid files alike: an object counts as rewritten when the entry that now
// resolves it is not the one that did, whatever offset it names). A rewritten object is
// judged by what it was in the signed document: the catalog, pages, annotation lists, the
// form, fields and widgets, the information dictionary each have their permitted changes
// (signing an empty field, new signature fields and widgets, growing lists, the form's
// flags and resources, the metadata stream, the information dates, extensions, the
// document security store, document time stamps, form filling and annotations where the
// certification level allows them); any other object is judged by everything that reached
// it in the signed document, so an object shown by page content, resources or another
// annotation is a modification however the update reached it.
#pragma once

#include <cstdint>
#include <string>

#include "verify_core.h"

namespace vemo::verify {

// The document's certification level (DocMDP P: 1 no changes, 2 form filling and signing,
// 3 also annotations); 0 when the document is not certified.
int certification_level(fz_context* ctx, pdf_document* doc);

// True when a signature dictionary is a document time stamp (SubFilter ETSI.RFC3161, or
// Type DocTimeStamp).
bool is_document_timestamp(fz_context* ctx, pdf_obj* sig_dict);

struct ChangeReport {
  bool changed = false;
  std::string reason;  // the first change that is not permitted; empty when none
};

// Judges the document as the first `current_end` bytes of `file` describe it against the
// one the first `signed_end` bytes describe. A document that cannot be read is changed.
ChangeReport analyse_changes(fz_context* ctx, Bytes file, int64_t signed_end, int64_t current_end);

}  // namespace vemo::verify
