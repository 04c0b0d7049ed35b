// The sign list the viewer control reads in place, and the signature property block the
// scripting library copies: both are boundary formats with fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdfapp.h"
#include "seal_records.h"

struct vemo_sign_record {
  int32_t present;      // 1 a signature revision; 0 empty field, first revision, content revision
  char signer[256];     // field 17 of the signer certificate
  char name[512];       // field name, system code page
  int32_t page;         // 1-based
  char time[128];       // signing time text (M, or SigTime for seal fields)
  char unused1[512];
  char unused2[2560];
  int32_t status;       // 0 first revision / empty field, 1 valid, 2 changed after, 3 content revision, 4 failed
  int32_t cert_failed;
  int32_t kind8;
  int32_t rect[4];      // view pixels x0, y0, x1, y1
};
static_assert(sizeof(vemo_sign_record) == 4004);
static_assert(offsetof(vemo_sign_record, signer) == 4);
static_assert(offsetof(vemo_sign_record, name) == 260);
static_assert(offsetof(vemo_sign_record, page) == 772);
static_assert(offsetof(vemo_sign_record, time) == 776);
static_assert(offsetof(vemo_sign_record, status) == 3976);
static_assert(offsetof(vemo_sign_record, rect) == 3988);

struct vemo_sig_property {
  char M[128];
  char Location[512];
  char Reason[2048];
  char ContactInfo[512];
};
static_assert(sizeof(vemo_sig_property) == 3200);
static_assert(offsetof(vemo_sig_property, Reason) == 640);
static_assert(offsetof(vemo_sig_property, ContactInfo) == 2688);

using vemo_sign_list = std::vector<vemo_sign_record>;

// The PKCS#7 of signed seal n (1-based) of `list` (count records), cut to its DER length, in
// a buffer the caller frees with free(); `time` (256 bytes, may be null) receives the
// field's time text. 0; -2014 n out of range; -2028 no widget or no signature bytes; -2043.
int ExtractP7FromPdf(pdfapp_t* app, const vemo_seal_list& list, int count, int n, unsigned char** out, int* outLen,
                     char* time);

// The checker the seal list calls when it lists with verification.
int vemo_seal_list_checker(pdfapp_t* app, pdf_obj* widget, int kind, int* cert_failed);
