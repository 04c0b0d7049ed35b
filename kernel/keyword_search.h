// Keyword sealing: the text of every page is searched for the app record's search text and
// the seal goes to the centre of a hit. Single mode seals one occurrence; multi mode puts the
// picture on every occurrence, one of them signed, so that the one signature covers them all.
#pragma once

#include "pdfapp.h"
#include "seal_picture.h"
#include "seal_widget.h"

#include <string>
#include <vector>

// One hit: 1-based page and the centre of its rectangle in the page space of the search
// (points, origin at the top left of the page as shown, y down).
struct vemo_keyword_hit {
  int page;
  float x;
  float y;
};

// Walks the pages (direction 1 first to last, else last to first), searching each for the
// app record's search text (decoded once). Multi: every hit in walking order. Single: one hit,
// the last hit of the last page walked that has one (direction 1) or the first hit of that
// page (otherwise). The current page ends on the last page walked; hit rectangles and count
// are those of the last page searched.
std::vector<vemo_keyword_hit> vemo_keyword_walk(pdfapp_t* app, int direction, bool multi);

// The end value of a walk: page count + 1 for direction 1, else 0.
int vemo_keyword_end_page(const pdfapp_t* app, int direction);

// Places the picture at every hit, each converted with its own page's box: information objects
// for hits 1.., then the signed widget of kind 6 for hit 0. 0, -2009 (a page rotation that is
// not a quarter turn) or -2004 (no picture). *sig_page receives the signed page's index.
int vemo_keyword_place(pdfapp_t* app, vemo_picture* pic, const vemo_keyword_hit* hits, int count, int rsa,
                       int seal_mode, vemo_seal_undo* undo, int* sig_page, std::string* sig_name = nullptr);

// Single mode with the user's seal picture from the device; multi mode is refused (-2013).
int vemo_pdfapp_search_keywords_and_sign(pdfapp_t* app, int* kind, int direction, unsigned char multi);
// With the caller's picture, single or multi mode.
int vemo_pdfapp_search_keywords_and_signEx(pdfapp_t* app, int* kind, int direction, unsigned char multi,
                                           const unsigned char* pic, int len);
// One signature on the first hit and information objects on the others. 0, -2003, -2004,
// -2009, -2014 or -2024; a failure leaves nothing of it in the document.
int vemo_pdfapp_batch_keyword_sign(pdfapp_t* app, int coord_type, const unsigned char* pic, int len,
                                   const vemo_keyword_hit* hits, int count);
