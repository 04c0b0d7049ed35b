// Text search over the page text MuPDF extracts: whitespace runs match loosely, only the
// letters A to Z fold case, and the search text is decoded once (UTF-8, or GB18030 when it
// is not valid UTF-8) and compared character by character.
#include <string>
#include <vector>

#include "pdfapp.h"
#include "view_search.h"
#include "win32/win32.h"

namespace {

// Code 0, which the matcher reads past the end of the text, is not in this set, so the end of a
// page does not count as whitespace.
bool is_space(int c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == 160 || c == 8232 || c == 8233; }
int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Does no checking of its own, because vemo_decode_needle passes only text that is valid UTF-8 or
// was converted to it. Each continuation byte adds six bits: E4 B8 AD goes from 4 to 0x138 to
// 0x4E2D.
std::u32string utf8_to_code_points(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else { c = b & 0x07; extra = 3; }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out += c;
  }
  return out;
}

}  // namespace

std::u32string vemo_decode_needle(const char* needle) {
  if (!needle) return {};
  std::string text(needle);
  // Validity is tested first, so bytes readable in both encodings are taken as UTF-8. If the
  // conversion fails too, the empty result makes vemo_search_chars report no hits.
  if (!vw::IsValidUtf8(text)) {
    auto utf8 = vw::Gb18030ToUtf8(text);
    if (!utf8) return {};
    text = *utf8;
  }
  return utf8_to_code_points(text);
}

std::vector<vemo_text_char> vemo_page_chars(fz_context*, fz_stext_page* page) {
  std::vector<vemo_text_char> out;
  if (!page) return out;
  for (fz_stext_block* block = page->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
        out.push_back({ch->c, fz_rect_from_quad(ch->quad)});
      // Lets a needle with a space match across a line break. The empty box keeps this space out
      // of the hit rectangles, though it still counts in the match length.
      out.push_back({32, fz_empty_rect});
    }
  }
  return out;
}

int vemo_match_needle(const std::vector<vemo_text_char>& text, const std::u32string& needle, int start) {
  const int len = static_cast<int>(text.size());
  // Reading past the end gives 0 instead of an invalid index, so a letter still left in the needle
  // fails to match there.
  auto at = [&](int n) { return n < len ? text[static_cast<size_t>(n)].c : 0; };
  int n = start;
  bool matched = false;
  size_t i = 0;
  while (i < needle.size()) {
    const int c = static_cast<int>(needle[i++]);
    const int d = at(n);
    if (is_space(c) && is_space(d)) {
      while (n < len && is_space(at(n))) ++n;
      while (i < needle.size() && is_space(static_cast<int>(needle[i]))) ++i;
    } else if (is_space(c)) {
      // A needle space facing a non-space uses up no page text, so "a b" also finds "ab", with
      // length 2.
      if (matched)
        while (i < needle.size() && is_space(static_cast<int>(needle[i]))) ++i;
    } else if (is_space(d)) {
      if (!matched) continue;
      while (n < len && is_space(at(n))) ++n;
      // Page whitespace inside a begun match is passed over, so "ab" finds "a b" with length 3,
      // counted in page characters and not needle characters.
      if (fold(c) != fold(at(n))) return 0;
      ++n;
    } else {
      if (fold(c) != fold(d)) return 0;
      ++n;
      matched = true;
    }
  }
  return n - start;
}

int vemo_search_chars(const std::vector<vemo_text_char>& text, const std::u32string& needle, fz_rect* hits,
                      int max_hits) {
  if (needle.empty() || max_hits <= 0) return 0;
  int count = 0;
  const int len = static_cast<int>(text.size());
  int p = 0;
  while (p < len) {
    const int L = vemo_match_needle(text, needle, p);
    if (L <= 0) {
      ++p;
      continue;
    }
    fz_rect line = fz_empty_rect;
    for (int k = p; k < p + L && k < len; ++k) {
      const fz_rect box = text[static_cast<size_t>(k)].box;
      if (fz_is_empty_rect(box)) continue;
      if (fz_is_empty_rect(line)) {
        line = box;
      } else if (box.y0 != line.y0 || box.x0 - line.x1 > 5) {
        // A different top edge or a gap above 5 closes the rectangle. With line.x1 at 100, a box
        // starting at 104 is joined and one starting at 106 opens a new rectangle.
        if (count < max_hits) hits[count++] = line;
        line = box;
      } else {
        line = fz_union_rect(line, box);
      }
    }
    if (!fz_is_empty_rect(line) && count < max_hits) hits[count++] = line;
    // Continuing after the match keeps hits from overlapping: "aa" is found twice in "aaaa", not
    // three times.
    p += L;
  }
  return count;
}

int vemo_search_page(fz_context* ctx, fz_stext_page* text, const char* needle, fz_rect* hits, int max_hits) {
  return vemo_search_chars(vemo_page_chars(ctx, text), vemo_decode_needle(needle), hits, max_hits);
}

void pdfapp_search_in_direction(pdfapp_t* app, int* panto, int dir) {
  const int first = app->pageno;
  auto wrap = [app](int page) {
    if (page < 1) return app->pagecount;
    if (page > app->pagecount) return 1;
    return page;
  };
  const std::u32string needle = vemo_decode_needle(app->search);
  // If the last hit was on this page, the search starts at its neighbour, otherwise at the page
  // itself. On page 5 of 5 going forward, wrap turns 6 into 1.
  int page = app->searchpage == app->pageno ? wrap(first + dir) : first;
  do {
    if (page != app->pageno) {
      app->pageno = page;
      pdfapp_showpage(app, 1, 0, 0, 0, 1);
    }
    // Reads app->page_text, which must belong to app->pageno by now; that is why a change of page
    // goes through pdfapp_showpage first.
    app->hit_count = vemo_search_chars(vemo_page_chars(app->ctx, app->page_text), needle, app->hit_bbox,
                                       PDFAPP_MAX_HITS);
    if (app->hit_count > 0) {
      // Remembered so that the next call from this page moves on instead of finding the same hits
      // again.
      app->searchpage = app->pageno;
      *panto = dir == 1 ? 1 : 2;
      return;
    }
    page = wrap(page + dir);
  } while (page != first);
  // Nothing was found: the starting page is restored, hit_count is 0, and panto and searchpage
  // keep their values.
  app->pageno = first;
  pdfapp_showpage(app, 1, 0, 0, 0, 0);
}
