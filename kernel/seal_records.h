// Seal records: one signature field of the open document, listed in signing order, and the
// process's two seal lists that the sealing exports add to.
#pragma once

#include "orbisk/orbisk.h"
#include "pdfapp.h"

#include <cstdint>
#include <string>
#include <vector>

struct vemo_seal_record {
  char name[512];          // T of the widget's own dictionary, system code page, NUL-terminated
  int64_t covered_end;     // where the signature's covered bytes end (0 empty / unknown)
  int32_t page;            // 0-based page index
  int32_t rect[4];         // x0, y0, x1, y1 in view pixels
  pdf_obj* value;          // signature value object (only when built with verification and valid)
  int32_t verify_failed;
  int32_t cert_failed;
  int32_t kind8;
  int32_t obj_num;         // the field object's number and generation (0 for a direct object)
  int32_t obj_gen;
};
using vemo_seal_list = std::vector<vemo_seal_record>;

// The process-wide lists: signed seals in signing order, empty signature fields.
vemo_seal_list& vemo_seals();
vemo_seal_list& vemo_empty_seals();

// Checks one signature for a listing with verification: 0 valid, else failed; *cert_failed
// set when the signer certificate or the signing time failed. Installed by the verification
// code; without one a listing with verification marks every signature as not verified.
using vemo_seal_check_fn = int (*)(pdfapp_t* app, pdf_obj* widget, int kind, int* cert_failed);
void vemo_set_seal_checker(vemo_seal_check_fn fn);

// Adds at most one record for the widget (page index page) to one of the lists.
void vemo_add_seal_record(pdfapp_t* app, vemo_seal_list& signed_list, vemo_seal_list& empty_list, int verify,
                          pdf_obj* widget, int page);
// Lists every signature widget of the app's document; the number of signed records.
int vemo_get_seals(pdfapp_t* app, vemo_seal_list& signed_list, vemo_seal_list& empty_list, int verify);
// Adds the seal just saved to the process's seal list: the first signature widget named
// `name` (T as a text string) on page index page_index of the reopened document.
void vemo_list_new_seal(pdfapp_t* app, int page_index, const std::string& name);
// The end of the revision that holds name (the offset just past the "%%EOF" and line end
// closing the first revision that ends after name's first appearance in the file, revisions
// read from the startxref/Prev chain). *end is left alone when name is not in the file.
int vemo_find_revision_end(const char* path, const char* name, int64_t* end);
// Range pairs of a seal field's SigRange array; the number of pairs.
int pdf_signature_widget_sigrange(fz_context* ctx, pdf_document* doc, pdf_obj* widget,
                                  std::vector<std::pair<int64_t, int64_t>>* pairs);
