// The signature dictionary of a seal and the widget signers that give a seal widget its
// appearance and value.
#pragma once

#include "seal_appearance.h"

#include <ctime>
#include <string>

// Room reserved in Contents for the PKCS#7 signature.
constexpr int VEMO_SIG_CONTENTS = 65536;
constexpr int VEMO_SIG_CONTENTS_INKA = 131072;

// "D:YYYYMMDDHHMMSS+08'00'" for the instant t, computed in UTC+8 whatever the machine's zone.
std::string vemo_sig_time_text(std::time_t t);

// Place and contact texts of the signature dictionary (settings, with fixed defaults).
std::string vemo_sig_location();
std::string vemo_sig_contact();

// Writes the signature dictionary as the field's V: Type, ByteRange (empty, completed at
// save), Contents (reserved zero bytes), Filter, SubFilter (by rsa), M, Location, Reason,
// ContactInfo and, when evidence is given, InkaEvidenceInfo (with a 131072-byte Contents).
void vemo_pdf_signature_set_value(fz_context* ctx, pdf_document* doc, pdf_obj* field, int rsa);
void vemo_pdf_signature_set_value_ex(fz_context* ctx, pdf_document* doc, pdf_obj* field, int rsa,
                                     const unsigned char* evidence, int evidence_len);

// Widget signers: the appearance at the point (when the widget's Rect is not empty), then the
// dictionary.
void vemo_pdf_sign_signature(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* widget,
                             float cx, float cy, vemo_picture& pic, int rsa, int seal_mode);
void vemo_pdf_sign_signatureEx(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page, pdf_obj* widget,
                               float cx, float cy, vemo_picture& pic, int rsa, const float rect[4], int r);
void vemo_pdf_sign_signature_cert_extend(fz_context* ctx, pdf_document* doc, const vemo_page_geom& page,
                                         pdf_obj* widget, float cx, float cy, vemo_picture& pic, int rsa,
                                         int seal_mode, const unsigned char* evidence, int evidence_len);
