// One seal placed on a page of the open document: the widget, its appearance and its
// signature value, all or nothing.
#pragma once

#include "sign_dict.h"

#include <string>

struct vemo_seal_request {
  int page_index = 0;          // 0-based
  float cx = 0, cy = 0;        // centre in PDF user space
  vemo_picture* pic = nullptr; // display size already set (0 x 0: no appearance)
  int rsa = 1;                 // certificate flag
  int seal_mode = 0;           // the certificate library's seal mode
  std::string name;            // field name (T)
  bool fitted = false;         // fit into rect, turned by r (field variant)
  float rect[4] = {0, 0, 0, 0};
  int r = 0;
  bool inka = false;           // handwriting form with evidence
  const unsigned char* evidence = nullptr;
  int evidence_len = 0;
};

// Places the seal. 0 with *widget (a new reference, may be null) set, or -2009 when the page's
// rotation is not a quarter turn. A MuPDF error takes every change back out of the document
// and raises FzError.
int vemo_seal_place(fz_context* ctx, pdf_document* doc, const vemo_seal_request& req, pdf_obj** widget);
