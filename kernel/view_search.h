// The kernel's page search, exposed for the search exports and keyword sealing.
#pragma once

#include <mupdf/fitz.h>

#include <string>
#include <vector>

// One character of the page text: code point and box in page space (empty for the space
// that ends every line).
struct vemo_text_char {
  int c;
  fz_rect box;
};

// The search text as code points: UTF-8 when valid, else read as GB18030 (empty if neither).
std::u32string vemo_decode_needle(const char* needle);
// The page text in reading order, one space after every line.
std::vector<vemo_text_char> vemo_page_chars(fz_context* ctx, fz_stext_page* page);
// Characters of the page text matched from start, 0 for no match.
int vemo_match_needle(const std::vector<vemo_text_char>& text, const std::u32string& needle, int start);
// Hit rectangles (one per line a match spans), at most max_hits.
int vemo_search_chars(const std::vector<vemo_text_char>& text, const std::u32string& needle, fz_rect* hits,
                      int max_hits);
