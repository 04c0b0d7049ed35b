// The form's field tree of one revision, read once: every field reached from the form's
// /Fields and every widget listed on a page (with the fields above it, also when the form does
// not list them), each object once however the tree loops, at any depth. Each node knows its
// partial name (decoded as a PDF text string) and the nearest named node above it, from which
// its fully qualified name is joined with "." when asked (names are not held whole: a chain of
// n fields would hold n names of up to n parts), the type, flags and value it has or inherits,
// and the signature dictionary its own value names. Every reader that asks what fields the
// document has (locks, names, values, signatures) asks this.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace vemo {

struct FieldNode {
  int num = 0;             // object number; 0 for a field written in place
  int parent = -1;         // index of the node above, -1 for a top field
  std::string part;        // its own partial name
  bool has_t = false;      // the node has a partial name of its own
  int named_above = -1;    // index of the nearest node above with a partial name, -1 for none
  std::vector<int> kids;   // indexes of the nodes below
  std::string ft;          // its own or inherited FT ("" for none)
  int ff = 0;              // its own or inherited Ff
  int sig_attr = 0;        // its own or inherited SigAttr (the kernel's seals), 0 for none
  int kind = -1;           // vemo_widget_kind of ft, ff and sig_attr (the form's own as the last default)
  int v_at = -1;           // index of the node whose V it has or inherits (itself or above), -1 for none
  int sig_value = 0;       // object number of the signature dictionary its own V names, 0 for none
  bool sig_value_direct = false;  // its own V is a signature dictionary written in place
  bool from_pages = false;  // reached only through a page's annotation list
};

class FieldTree {
 public:
  // `annotations`, when given, are the objects that may be widgets on the pages (a caller that
  // knows them spares the walk of the page tree); otherwise every page's list is read.
  FieldTree(fz_context* ctx, pdf_document* doc, const std::vector<int>* annotations = nullptr);

  const std::vector<FieldNode>& nodes() const { return nodes_; }
  // The node of object `num`, or -1.
  int find(int num) const;
  // The fully qualified name of node `index` ("" when no level names it).
  std::string full_name(int index) const;

 private:
  void add_tree(fz_context* ctx, pdf_obj* top, int parent, bool from_pages);
  void add_widget(fz_context* ctx, pdf_obj* a);

  std::string form_ft_;
  int form_ff_ = 0;
  int form_sig_attr_ = 0;
  std::vector<FieldNode> nodes_;
  std::unordered_map<int, int> by_num_;
};

}  // namespace vemo
