// The pages of an open document by number and back, from one walk of its page tree.
//
// Looking pages up one by one through MuPDF walks the tree from its root each time (one pass
// over all pages is then quadratic in their number), and MuPDF's own page map is sized by the
// page count the root claims, not by the pages that exist. This index walks the tree once:
// each inner node is entered once (a node that is its own ancestor, or is listed twice, adds
// nothing more), the depth is bounded, and the count is the number of page objects found, so
// a tree that claims billions of pages costs no more than the objects the file holds.
//
// The index holds references to the pages, not the parsed pages: a page is read from MuPDF's
// cache when asked for. A walk may let go of the pages it read itself (see Release), so that
// opening a document of many pages does not keep every page parsed; what callers look for on
// every page (its annotations, its height) is kept with the reference.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <unordered_map>
#include <vector>

namespace vemo {

class PageIndex {
 public:
  enum class Release {
    none,   // pages read by the walk stay in MuPDF's cache
    loaded  // a page the walk read into the cache leaves it again when nothing else holds it
  };
  // Walks the page tree of `doc` (a null document gives no pages). Never throws.
  PageIndex(fz_context* ctx, pdf_document* doc, Release release = Release::none);
  ~PageIndex();
  PageIndex(const PageIndex&) = delete;
  PageIndex& operator=(const PageIndex&) = delete;

  // Number of pages found.
  int count() const { return static_cast<int>(pages_.size()); }
  // The page object of page `number` (0-based), borrowed from the document (read again when
  // the walk let go of it); null outside.
  pdf_obj* page(int number) const;
  // Whether page `number` has an /Annots entry: a page without one has no widgets to look at.
  bool has_annots(int number) const;
  // The height of page `number`'s media box, inherited or its own, in points (0 when it
  // cannot be read).
  float media_height(int number) const;
  // The 0-based number of a page object (an indirect page: by its object number; else by
  // identity); -1 when it is not a page of the tree.
  int number_of(pdf_obj* page) const;
  // False when part of the tree could not be read, was cut at the depth bound, or held a
  // cycle: the pages found are still listed.
  bool complete() const { return complete_; }

  // The most nested levels walked below the root.
  static constexpr int kMaxDepth = 256;

 private:
  void walk(pdf_obj* root);

  struct Page {
    pdf_obj* ref;  // kept: the indirect reference, or the page itself when it is direct
    float media_height;
    bool annots;
  };

  fz_context* ctx_;
  pdf_document* doc_;
  Release release_;
  std::vector<Page> pages_;
  std::unordered_map<int, int> by_num_;  // object number -> first page number
  bool complete_ = true;
};

// Lets MuPDF's cache drop object `num` of doc when nothing but the cache holds it, so that it
// is read again from the file when next asked for. Only for objects the caller read into the
// cache itself (no one else can hold a borrowed pointer to them); objects of object streams
// stay, as reading one again decodes its whole object stream. Never throws.
void release_cached_object(fz_context* ctx, pdf_document* doc, int num);
// Whether object `num` of doc is in MuPDF's cache now. Never throws.
bool is_cached_object(fz_context* ctx, pdf_document* doc, int num);

}  // namespace vemo
