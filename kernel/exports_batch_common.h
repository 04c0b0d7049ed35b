// Steps shared by the batch, paging, keyword, empty-field and two-phase sealing functions:
// reading the certificate type and the user's seal picture through the certificate library,
// decoding caller pictures, display sizes, point conversions on the sealed page's own box,
// and the window save that completes and reopens the document.
#pragma once

#include "pdfapp.h"
#include "seal_picture.h"
#include "seal_widget.h"

#include <string>
#include <vector>

namespace vbatch {

// Message box of the kernel (no owner window); caption "错误" or "提示".
int box(const char* text, const char* caption, unsigned type);
extern const char* const kErrorCaption;
extern const char* const kHintCaption;

// Rotation of page index in degrees (as the sealing code reads it) and its code 0..3 (-1 when
// the rotation is not a quarter turn).
int page_rotation(fz_context* ctx, pdf_document* doc, int page_index, int* code);

// Display size of a picture on a page with rotation code `code`: pixels at the view's
// resolution into PDF units, times 96 / picture DPI (an unset or non-positive DPI counts as
// 96), width and height exchanged for the codes 1 and 3.
void display_size(const pdfapp_t* app, vemo_picture& pic, int code);

// Converts a caller's point of coordinate type 0, 1 or 2 to PDF user space on page_index,
// reading that page's own box (never another page's). `window` selects the window forms of
// the conversions (ScaleEx/TransEx for type 1).
void convert_point(pdfapp_t* app, int page_index, int code, int type, bool window, float& x, float& y);

// True when (x, y), in PDF user space, is a finite point inside page_index's box (the media box
// clipped by the crop box). A seal centred anywhere else is refused with -2014 before anything
// is added: a point far off the page would write numbers no reader takes (1e30 overflows).
bool point_on_page(fz_context* ctx, pdf_document* doc, int page_index, float x, float y);

// A point in page space (the text search's space: the page as shown, origin top left, y
// down) to PDF user space of the same page: the exact inverse of the page's own transform.
fz_point page_space_to_user(fz_context* ctx, pdf_document* doc, int page_index, float x, float y);

// The certificate flag through the certificate library's GetCertType: 0 and *rsa set, or the
// library's code. With boxes, the kernel's message for the code is shown.
int cert_type(int* rsa, bool boxes);

// The certificate library's seal mode (GetEsealMode).
int seal_mode();

// The user's seal picture bytes through GetSealInfo (two calls). 0, or the library's code.
int device_picture_bytes(std::vector<unsigned char>& out);

// Decodes picture bytes through the picture getter; null when they are not a seal picture.
vemo_picture_ptr decode_picture(pdfapp_t* app, const unsigned char* data, int len);
// The user's seal picture from the device through the picture getter: 0, -2024 (choice
// cancelled) or -2004.
int device_picture(pdfapp_t* app, vemo_picture_ptr& pic);

// The open document of a sealing function: null, after the log line "idoc is null", when the
// record holds none.
pdf_document* document_of(pdfapp_t* app);

// A new field name (32 hex digits).
std::string field_name();

// Writes the pending update over the document's own file, completes its signatures (or, with
// org_hash_mode 1, has the certificate library keep the hash of the covered bytes), closes the
// document and reopens the file. A nonzero writer result leaves the app record without a
// document and is returned.
int save_and_show(pdfapp_t* app, int org_hash_mode);
// Adds a signed seal widget under a new field name, centred at (x, y) in PDF user space on
// page index page_index, with the device's seal mode; its objects are recorded in undo.
// Answers the field name. A MuPDF error raises FzError (the caller's Rollback takes the
// objects back out).
std::string add_signed_seal(fz_context* ctx, pdf_document* doc, int page_index, float x, float y, vemo_picture& pic,
                            int rsa, vemo_seal_undo* undo);
// Message box for a failed window save, by the completion code.
void save_failure_box(int code);

// Guards a sealing function: a failure after objects were added takes them back out.
struct Rollback {
  fz_context* ctx;
  pdf_document* doc;
  vemo_seal_undo undo;
  Rollback(fz_context* c, pdf_document* d) : ctx(c), doc(d) { vemo_seal_undo_begin(c, d, undo); }
  void commit() { vemo_seal_undo_commit(ctx, undo); }
  ~Rollback() {
    if (undo.armed) vemo_seal_undo_rollback(ctx, doc, undo);
  }
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;
};

}  // namespace vbatch
