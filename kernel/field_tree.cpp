#include "field_tree.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "page_index.h"
#include "vemo_widgets.h"

namespace vemo {

namespace {

int number(fz_context* ctx, pdf_obj* v) {
  if (pdf_is_int(ctx, v)) return pdf_to_int(ctx, v);
  if (pdf_is_real(ctx, v)) return static_cast<int>(std::lround(pdf_to_real(ctx, v)));
  return 0;
}

bool is_signature_dict(fz_context* ctx, pdf_obj* v) {
  return pdf_is_dict(ctx, v) && pdf_dict_get(ctx, v, PDF_NAME(Contents)) != nullptr;
}

// The kind a field type and its flags give.
int kind_of(const std::string& ft, int ff) {
  if (ft == "Btn") {
    if (ff & (1 << 16)) return VEMO_WIDGET_PUSHBUTTON;
    if (ff & (1 << 15)) return VEMO_WIDGET_RADIOBUTTON;
    return VEMO_WIDGET_CHECKBOX;
  }
  if (ft == "Tx") return VEMO_WIDGET_TEXT;
  if (ft == "Ch") return (ff & (1 << 17)) ? VEMO_WIDGET_COMBOBOX : VEMO_WIDGET_LISTBOX;
  if (ft == "Sig") return PDF_WIDGET_TYPE_SIGNATURE_KIND;
  if (ft == "ParallelSig") return PDF_WIDGET_TYPE_PARALLEL_SIG;
  return VEMO_WIDGET_NONE;
}

}  // namespace

FieldTree::FieldTree(fz_context* ctx, pdf_document* doc, const std::vector<int>* annotations) {
  fz_try(ctx) {
    // What the form itself gives every field that does not say it.
    pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
    pdf_obj* ft = pdf_dict_get(ctx, form, PDF_NAME(FT));
    form_ft_ = pdf_is_name(ctx, ft) ? pdf_to_name(ctx, ft) : "";
    form_ff_ = pdf_to_int(ctx, pdf_dict_get(ctx, form, PDF_NAME(Ff)));
    form_sig_attr_ = number(ctx, pdf_dict_gets(ctx, form, "SigAttr"));
    pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i) add_tree(ctx, pdf_array_get(ctx, fields, i), -1, false);
    // Widgets the form does not reach: their top field, found up the /Parent chain (a chain
    // that loops ends where it comes back), is a tree of its own.
    if (annotations) {
      for (int num : *annotations) {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
        fz_try(ctx) { add_widget(ctx, ref); }
        fz_always(ctx) { pdf_drop_obj(ctx, ref); }
        fz_catch(ctx) {}
      }
    } else {
      const PageIndex pages(ctx, doc);
      for (int p = 0; p < pages.count(); ++p) {
        if (!pages.has_annots(p)) continue;
        pdf_obj* annots = pdf_dict_get(ctx, pages.page(p), PDF_NAME(Annots));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) add_widget(ctx, pdf_array_get(ctx, annots, i));
      }
    }
  }
  fz_catch(ctx) {}
}

void FieldTree::add_widget(fz_context* ctx, pdf_obj* a) {
  if (!pdf_is_dict(ctx, a) || vemo_annot_obj_type(ctx, a) != VEMO_ANNOT_WIDGET) return;
  if (pdf_is_indirect(ctx, a) && find(pdf_to_num(ctx, a)) >= 0) return;
  // The highest ancestor not yet in the tree; where the chain meets the tree, the part below
  // the meeting point hangs from the node it meets.
  std::unordered_set<int> passed;
  pdf_obj* top = a;
  int parent = -1;
  for (pdf_obj* up = pdf_dict_get(ctx, a, PDF_NAME(Parent)); pdf_is_dict(ctx, up); up = pdf_dict_get(ctx, up, PDF_NAME(Parent))) {
    const int num = pdf_is_indirect(ctx, up) ? pdf_to_num(ctx, up) : 0;
    if (num > 0 && !passed.insert(num).second) break;
    if (num > 0 && (parent = find(num)) >= 0) break;
    top = up;
  }
  add_tree(ctx, top, parent, true);
}

int FieldTree::find(int num) const {
  auto at = by_num_.find(num);
  return at == by_num_.end() ? -1 : at->second;
}

void FieldTree::add_tree(fz_context* ctx, pdf_obj* top, int parent, bool from_pages) {
  // Depth first, with a list of work instead of recursion: a tree thousands of levels deep is
  // walked like a flat one. Inherited values come down from the node above.
  struct Work {
    pdf_obj* obj;
    int parent;
  };
  std::vector<Work> todo{{top, parent}};
  while (!todo.empty()) {
    const Work w = todo.back();
    todo.pop_back();
    pdf_obj* o = w.obj;
    if (!pdf_is_dict(ctx, o)) continue;
    const int num = pdf_is_indirect(ctx, o) ? pdf_to_num(ctx, o) : 0;
    if (num > 0 && by_num_.count(num)) continue;
    FieldNode node;
    node.num = num;
    node.parent = w.parent;
    node.from_pages = from_pages;
    const FieldNode* up = w.parent >= 0 ? &nodes_[static_cast<size_t>(w.parent)] : nullptr;
    pdf_obj* t = pdf_dict_get(ctx, o, PDF_NAME(T));
    node.has_t = pdf_is_string(ctx, t);
    if (node.has_t) node.part = vemo_pdf_text(ctx, t);
    node.named_above = up ? (up->has_t ? w.parent : up->named_above) : -1;
    // Type and flags: the node's own, else what the node above has or inherits.
    pdf_obj* ft = pdf_dict_get(ctx, o, PDF_NAME(FT));
    pdf_obj* ff = pdf_dict_get(ctx, o, PDF_NAME(Ff));
    pdf_obj* attr = pdf_dict_gets(ctx, o, "SigAttr");
    node.ft = pdf_is_name(ctx, ft) ? pdf_to_name(ctx, ft) : (ft ? std::string() : up ? up->ft : form_ft_);
    node.ff = ff ? pdf_to_int(ctx, ff) : (up ? up->ff : form_ff_);
    node.sig_attr = attr ? number(ctx, attr) : (up ? up->sig_attr : form_sig_attr_);
    node.kind = kind_of(node.ft, node.ff);
    if (node.ft.empty() && (node.sig_attr == 1 || node.sig_attr == 4 || node.sig_attr == 15)) node.kind = PDF_WIDGET_TYPE_SEAL;
    pdf_obj* v = pdf_dict_get(ctx, o, PDF_NAME(V));
    node.v_at = v ? static_cast<int>(nodes_.size()) : (up ? up->v_at : -1);
    if (is_signature_dict(ctx, v)) {
      node.sig_value = pdf_is_indirect(ctx, v) ? pdf_to_num(ctx, v) : 0;
      node.sig_value_direct = !pdf_is_indirect(ctx, v);
    }
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(node));
    if (num > 0) by_num_[num] = index;
    if (w.parent >= 0) nodes_[static_cast<size_t>(w.parent)].kids.push_back(index);
    pdf_obj* kids = pdf_dict_get(ctx, o, PDF_NAME(Kids));
    for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) todo.push_back({pdf_array_get(ctx, kids, i), index});
  }
}

std::string FieldTree::full_name(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return {};
  const FieldNode* n = &nodes_[static_cast<size_t>(index)];
  if (!n->has_t) index = n->named_above;
  std::vector<const std::string*> parts;
  for (int i = index; i >= 0; i = nodes_[static_cast<size_t>(i)].named_above) parts.push_back(&nodes_[static_cast<size_t>(i)].part);
  std::string name;
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) name += (name.empty() && p == parts.rbegin() ? "" : ".") + **p;
  return name;
}

}  // namespace vemo
