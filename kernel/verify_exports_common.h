// Helpers shared by the verification, sign-list, removal and submission exports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orbisk/orbisk.h"
#include "pdfapp.h"
#include "verify_doc.h"

// The verification exports are declared in orbisk/orbisk.h; their definitions carry this mark.
#define VERIFY_API ORBISK_API

namespace vemo::verify {

inline pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

// A field name as the seal records hold it: T decoded from the PDF text string, in the
// system code page.
std::string record_name(fz_context* ctx, pdf_obj* widget);

// Picks the signature widget under a window point the way a pointer press does: the widget
// becomes the document's focused one. 1 no signature widget there; 2 no focused widget;
// 0 with *widget and *kind (the kernel's kind, -1 when not a signature) set.
int pick_widget(pdfapp_t* app, int x, int y, pdf_obj** widget, int* kind);

// The signed field with this name on page `page` (0-based), or null.
pdf_obj* find_signed_by_name(fz_context* ctx, pdf_document* doc, int page, const char* name);

// The field of a seal record: by its object number when the record has one, else by name on
// its page. Borrowed from the document; null when not found.
pdf_obj* find_record_field(fz_context* ctx, pdf_document* doc, int page, int num, int gen, const char* name);

// Copies text into a fixed buffer of `size` bytes: at most size-1 bytes and a NUL.
void copy_bounded(char* dst, size_t size, const std::string& text);

}  // namespace vemo::verify
