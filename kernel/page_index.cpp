#include "page_index.h"

#include <unordered_set>

namespace vemo {

namespace {

bool is_pages_node(fz_context* ctx, pdf_obj* node) {
  // An inner node has Kids and is not typed as a page (MuPDF decides the same way).
  return pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))) &&
         !pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Page));
}

}  // namespace

PageIndex::PageIndex(fz_context* ctx, pdf_document* doc, Release release) : ctx_(ctx), doc_(doc), release_(release) {
  if (!ctx || !doc) return;
  pdf_obj* volatile root = nullptr;
  fz_try(ctx) { root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"); }
  fz_catch(ctx) {
    complete_ = false;
    return;
  }
  walk(root);
}

PageIndex::~PageIndex() {
  for (const Page& p : pages_) pdf_drop_obj(ctx_, p.ref);
}

void PageIndex::walk(pdf_obj* root) {
  struct Frame {
    pdf_obj* node;
    int next = 0;  // next kid to visit
    int depth = 0;
  };
  std::vector<Frame> stack;
  std::unordered_set<int> entered;  // inner nodes by object number
  std::unordered_set<pdf_obj*> entered_direct;
  auto enter = [&](pdf_obj* node, int depth) {
    const int num = pdf_to_num(ctx_, node);
    // Only what this walk reads into the cache may leave it again.
    const bool let_go = release_ == Release::loaded && num > 0 && !is_cached_object(ctx_, doc_, num);
    // Decides what a node is; a node that cannot be read is passed over.
    volatile int what = 0;  // 0 skip, 1 page, 2 inner node
    Page found{node, 0, false};
    fz_try(ctx_) {
      if (!pdf_is_dict(ctx_, node)) {
        what = 0;
      } else if (is_pages_node(ctx_, node)) {
        what = 2;
      } else {
        what = 1;
        found.annots = pdf_dict_get(ctx_, node, PDF_NAME(Annots)) != nullptr;
      }
    }
    fz_catch(ctx_) { what = -1; }
    if (what < 0) {
      complete_ = false;
      return;
    }
    if (what == 1) {
      fz_try(ctx_) {
        const fz_rect box = pdf_to_rect(ctx_, pdf_dict_get_inheritable(ctx_, node, PDF_NAME(MediaBox)));
        found.media_height = box.y1 - box.y0;
      }
      fz_catch(ctx_) { found.media_height = 0; }
      if (num > 0) by_num_.emplace(num, count());
      found.ref = pdf_keep_obj(ctx_, node);
      pages_.push_back(found);
      if (let_go) release_cached_object(ctx_, doc_, num);
      return;
    }
    if (what == 0) return;
    const bool fresh = num > 0 ? entered.insert(num).second : entered_direct.insert(node).second;
    if (!fresh || depth > kMaxDepth) {
      complete_ = false;  // a cycle, a node listed twice, or a tree too deep
      return;
    }
    stack.push_back({node, 0, depth});
  };
  enter(root, 0);
  while (!stack.empty()) {
    Frame& f = stack.back();
    pdf_obj* volatile kid = nullptr;
    volatile bool done = false;
    fz_try(ctx_) {
      pdf_obj* kids = pdf_dict_get(ctx_, f.node, PDF_NAME(Kids));
      if (f.next >= pdf_array_len(ctx_, kids)) done = true;
      else kid = pdf_array_get(ctx_, kids, f.next++);
    }
    fz_catch(ctx_) {
      complete_ = false;
      done = true;
    }
    if (done) {
      stack.pop_back();
      continue;
    }
    const int depth = f.depth + 1;  // f may move when enter() grows the stack
    enter(kid, depth);
  }
}

pdf_obj* PageIndex::page(int number) const {
  if (number < 0 || number >= count()) return nullptr;
  return pages_[static_cast<size_t>(number)].ref;
}

bool PageIndex::has_annots(int number) const {
  return number >= 0 && number < count() && pages_[static_cast<size_t>(number)].annots;
}

float PageIndex::media_height(int number) const {
  if (number < 0 || number >= count()) return 0;
  return pages_[static_cast<size_t>(number)].media_height;
}

int PageIndex::number_of(pdf_obj* page) const {
  if (!page) return -1;
  const int num = pdf_to_num(ctx_, page);
  if (num > 0) {
    auto it = by_num_.find(num);
    return it == by_num_.end() ? -1 : it->second;
  }
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].ref == page) return static_cast<int>(i);
  return -1;
}

bool is_cached_object(fz_context* ctx, pdf_document* doc, int num) {
  volatile bool cached = false;
  fz_try(ctx) {
    if (num > 0 && num < pdf_xref_len(ctx, doc)) cached = pdf_get_xref_entry_no_null(ctx, doc, num)->obj != nullptr;
  }
  fz_catch(ctx) { cached = false; }
  return cached;
}

void release_cached_object(fz_context* ctx, pdf_document* doc, int num) {
  fz_try(ctx) {
    if (num > 0 && num < pdf_xref_len(ctx, doc)) {
      pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
      if (entry->type == 'n' && entry->obj && !entry->stm_buf && pdf_obj_refs(ctx, entry->obj) == 1) {
        pdf_drop_obj(ctx, entry->obj);
        entry->obj = nullptr;
      }
    }
  }
  fz_catch(ctx) {}
}

}  // namespace vemo
