// The pages of an open document by number and back, from one walk of its page tree.
//
// Looking pages up one by one through MuPDF walks the tree from its root each time (one pass
// over all pages is then quadratic in their number), and MuPDF's own page map is sized by the
// page count the root claims, not by the pages that exist. This index walks the tree once:
// each inner node is entered once (a node that is its own ancestor, or is listed twice, adds
// nothing more), the depth is bounded, and the count is the number of page objects found, so
// a tree that claims billions of pages costs no more than the objects the file holds.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <unordered_map>
#include <vector>

namespace vemo {

class PageIndex {
 public:
  // Walks the page tree of `doc` (a null document gives no pages). Never throws.
  PageIndex(fz_context* ctx, pdf_document* doc);
  ~PageIndex();
  PageIndex(const PageIndex&) = delete;
  PageIndex& operator=(const PageIndex&) = delete;

  // Number of pages found.
  int count() const { return static_cast<int>(pages_.size()); }
  // The page object of page `number` (0-based), borrowed from the index; null outside.
  pdf_obj* page(int number) const;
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

  fz_context* ctx_;
  std::vector<pdf_obj*> pages_;  // kept references, dropped with the index
  std::unordered_map<int, int> by_num_;  // object number -> first page number
  bool complete_ = true;
};

}  // namespace vemo
