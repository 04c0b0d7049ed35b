// The kernel's signature checks as the seal list and the exports call them, and the reading
// of certificates, signatures and time stamps out of a signed field.
//
// `widget` is the field object of a signature widget (kinds 6, 7, 8); `path` the document
// file the document was opened from (UTF-8). `errtext` receives at most 255 characters and a
// NUL; the size passed with it is ignored (callers hand in 256 bytes).
//
// Results of the checks: 0 verified; 1 unsaved, not signed, ranges refused, or an error
// (with the text); 2 changed after signing (document-level checks); -1 the file cannot be
// read; otherwise the certificate library's code. A field without a signature never
// verifies.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "verify_core.h"

// Single checks (the seal list and the position queries).
int vemo_check_single(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext,
                      int errsize);
int vemo_check_single_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext,
                         int errsize);
// Document-level checks: also the changed-after-signing test. `position` is the 1-based place
// of the signature in signing order, `total` the number of signed fields.
int vemo_check_signature(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext,
                         int errsize, int position, int total);
int vemo_check_signature_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext,
                            int errsize, int position, int total);

// Time stamps inside the signature.
int vemo_get_single_time_stamp_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                    char* errtext, int errsize, int item, unsigned char* out, int* outLen);
int vemo_get_single_time_stamp_info_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                       char* errtext, int errsize, int item, unsigned char* out, int* outLen);
int vemo_check_single_time_stamp(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                 char* errtext, int errsize);
int vemo_check_single_time_stamp_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                    char* errtext, int errsize);
int vemo_check_sign_time_stamp(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                               char* errtext, int errsize, int position, int total);

// The DER length of the PKCS#7 at *buffer (see vemo::verify::der_length).
int vemo_process_buffer(unsigned char** buffer, int size);

// Signer certificate against the signing time: the time of a valid time-stamp token when
// the signature carries one, else the field's own time (SigTime with from_sigtime, else
// V/M). 0, the certificate library's code (VerifySignCert, then VerifySignTime on -3043),
// or the code of vemo_extract_cert.
int vemo_check_cert_time(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int kind, bool from_sigtime,
                         const char* path);

// The signer certificate (DER). With out null the length goes to *outLen. 0; 1 the
// library's length query failed; 2 the field holds no signature; or the library's code.
int vemo_extract_cert(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int kind, int annot_flag,
                      unsigned char* out, int* outLen, const char* path);

// Capacity of the buffer vemo_extract_certi_info fills.
inline constexpr int kCertInfoCapacity = 2048;
// Code for a certificate or field text that does not fit into the 2048 bytes.
inline constexpr int kCertInfoTooLong = 4602;  // the certificate library's "buffer too small"
// field 0: the DER certificate; else a certificate field as text (NUL-terminated). Writes at
// most 2048 bytes. 0; 0 with nothing written for a field without signature; 1 unsaved or an
// error; kCertInfoTooLong; or the library's code.
int vemo_extract_certi_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int field, unsigned char* out,
                            const char* path);

// The PKCS#7 and the covered bytes. Null buffers: only the lengths. 0, or 1 on an error.
int vemo_extract_sig_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int kind, int annot_flag,
                          const char* path, unsigned char* p7, int* p7Len, unsigned char* content, int* contentLen);

// The kernel's widget kind of a field (6, 7, 8 or -1).
int vemo_signature_kind(fz_context* ctx, pdf_document* doc, pdf_obj* widget);

// Annotation flag of the extraction routines: 0 when the Subtype is VEMO:Annot, else 1.
int vemo_annot_flag(fz_context* ctx, pdf_obj* widget);
