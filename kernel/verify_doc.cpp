#include "verify_doc.h"

#include "vemo_widgets.h"
#include "page_index.h"
#include "verify_diff.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <cmath>
#include <cstring>

namespace vemo::verify {

namespace {

bool is_widget_subtype(fz_context* ctx, pdf_obj* annot) {
  pdf_obj* st = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
  const char* n = pdf_to_name(ctx, st);
  return strcmp(n, "Widget") == 0 || strcmp(n, "VEMO:Annot") == 0;
}

}  // namespace

int signature_kind(fz_context* ctx, pdf_document* doc, pdf_obj* field) {
  pdf_obj* form = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm));
  pdf_obj* ft = vemo_inherited(ctx, field, "FT");
  if (!ft) ft = pdf_dict_get(ctx, form, PDF_NAME(FT));
  if (ft) {
    const char* n = pdf_to_name(ctx, ft);
    if (strcmp(n, "Sig") == 0) return kKindSignature;
    if (strcmp(n, "ParallelSig") == 0) return kKindParallel;
    return -1;
  }
  pdf_obj* attr = vemo_inherited(ctx, field, "SigAttr");
  if (!attr) attr = pdf_dict_gets(ctx, form, "SigAttr");
  if (!attr) return -1;
  int v = 0;
  if (pdf_is_int(ctx, attr)) v = pdf_to_int(ctx, attr);
  else if (pdf_is_real(ctx, attr)) v = static_cast<int>(std::lround(pdf_to_real(ctx, attr)));
  return (v == 1 || v == 4 || v == 15) ? kKindSeal : -1;
}

pdf_annot* find_annot(fz_context* ctx, pdf_page* page, pdf_obj* field) {
  for (pdf_annot* a = pdf_first_widget(ctx, page); a; a = pdf_next_widget(ctx, a))
    if (pdf_objcmp(ctx, pdf_annot_obj(ctx, a), field) == 0) return a;
  for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
    if (pdf_objcmp(ctx, pdf_annot_obj(ctx, a), field) == 0) return a;
  return nullptr;
}

namespace {

// A signature dictionary as a field's value: a dictionary typed Sig or DocTimeStamp, or one
// that holds the byte ranges and the contents a signature is made of.
bool is_signature_value(fz_context* ctx, pdf_obj* v) {
  if (!pdf_is_dict(ctx, v)) return false;
  pdf_obj* type = pdf_dict_get(ctx, v, PDF_NAME(Type));
  if (pdf_name_eq(ctx, type, PDF_NAME(Sig)) || strcmp(pdf_to_name(ctx, type), "DocTimeStamp") == 0) return true;
  return pdf_dict_get(ctx, v, PDF_NAME(ByteRange)) && pdf_dict_get(ctx, v, PDF_NAME(Contents));
}

// The kind of a field of the form tree that holds a signature of its own (its own V is a
// signature dictionary, or a seal's SigValue); -1 for anything else. Only a node that holds
// one has its kind read (up its parents).
int form_signature_kind(fz_context* ctx, pdf_document* doc, pdf_obj* node) {
  const bool seal_value = pdf_dict_gets(ctx, node, "SigValue") != nullptr;
  const bool sig_value = is_signature_value(ctx, pdf_dict_get(ctx, node, PDF_NAME(V)));
  if (!seal_value && !sig_value) return -1;
  const int kind = signature_kind(ctx, doc, node);
  if (kind == kKindSeal) return seal_value ? kKindSeal : -1;
  if (!sig_value) return -1;
  return kind == kKindParallel ? kKindParallel : kKindSignature;
}

// Where a widget sits: its page and rectangle.
struct WidgetPlace {
  int page = 0;
  fz_rect rect{};
};

int object_key(fz_context* ctx, pdf_obj* obj) { return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0; }

// What a signature is counted by: its signature dictionary when that is an object of its own
// (two fields naming one dictionary hold one signature), else the field that holds it.
int signature_key(fz_context* ctx, pdf_obj* holder) {
  pdf_obj* v = pdf_dict_get(ctx, holder, PDF_NAME(V));
  return pdf_is_indirect(ctx, v) ? pdf_to_num(ctx, v) : object_key(ctx, holder);
}

}  // namespace

std::vector<SigField> list_signature_fields(fz_context* ctx, pdf_document* doc, std::string* error) {
  const PageIndex pages(ctx, doc);
  return list_signature_fields(ctx, doc, pages, error);
}

namespace {

// Whether a node of the form's tree that is no dictionary is an object the file holds but that
// cannot be read. MuPDF reads such an object as null, as it reads a reference to nothing (a
// free or absent object, which is null by right): loading it again tells them apart, since
// only the broken one raises an error.
bool unreadable(fz_context* ctx, pdf_document* doc, pdf_obj* node) {
  if (!pdf_is_indirect(ctx, node) || pdf_resolve_indirect(ctx, node)) return false;
  const int num = pdf_to_num(ctx, node);
  if (num <= 0 || num >= pdf_xref_len(ctx, doc)) return false;
  volatile bool broken = false;
  fz_try(ctx) { pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num)); }
  fz_catch(ctx) { broken = true; }
  return broken;
}

}  // namespace

std::vector<SigField> list_signature_fields(fz_context* ctx, pdf_document* doc, const PageIndex& pages,
                                            std::string* error) {
  std::vector<SigField> signed_fields, empty_fields;
  std::unordered_set<int> holders;            // signatures listed, by signature_key
  std::unordered_map<int, WidgetPlace> placed;  // widgets on the pages, by number
  auto add = [&](SigField f) {
    if (f.empty) {
      empty_fields.push_back(std::move(f));
      return;
    }
    std::vector<RangePair> pairs = read_pairs(ctx, f.field, f.kind);
    f.covered_end = pairs.empty() ? 0 : pairs.back().end();
    signed_fields.push_back(std::move(f));
  };
  {
    // The widgets on the pages, in page order. The annotation lists and the annotations
    // that are no signatures are parsed only to be looked at: each goes from the document's
    // table once read, unless it was there before (where others may be using it), so a
    // document of many pages and links is not held whole.
    auto parsed_here = [&](pdf_obj* ref) {
      const int num = object_key(ctx, ref);
      return num > 0 && !mu::is_loaded(ctx, doc, num) ? num : 0;
    };
    for (int i = 0; i < pages.count(); ++i) {
      if (!pages.has_annots(i)) continue;
      pdf_obj* annots = pdf_dict_get(ctx, pages.page(i), PDF_NAME(Annots));
      const int annots_parsed = parsed_here(annots);
      bool keep_list = false;
      int n = pdf_array_len(ctx, annots);
      for (int k = 0; k < n; ++k) {
        pdf_obj* a = pdf_array_get(ctx, annots, k);
        const int a_parsed = parsed_here(a);
        const int num = object_key(ctx, a);
        int kind = -1;
        fz_rect rect{};
        if (pdf_is_dict(ctx, a) && is_widget_subtype(ctx, a)) {
          rect = pdf_to_rect(ctx, pdf_dict_get(ctx, a, PDF_NAME(Rect)));
          if (num <= 0 || placed.emplace(num, WidgetPlace{i, rect}).second) kind = signature_kind(ctx, doc, a);
        }
        if (kind < 0) {
          if (a_parsed) mu::release(ctx, doc, a_parsed);
          continue;
        }
        // The field answered is the list's element (the widget itself when it is written
        // inside the list, else the list's reference to it): the list stays.
        keep_list = true;
        SigField f;
        f.field = a;
        f.page = i;
        f.kind = kind;
        // A widget that is a kid of its field carries no name of its own: the field's is used.
        f.name = vemo_text_string(ctx, vemo_inherited(ctx, a, "T"));
        f.rect = rect;
        f.empty = !vemo_has_signature_value(ctx, a);
        if (!f.empty) {
          const int holder = signature_key(ctx, kind == kKindSeal ? a : signature_dict_holder(ctx, a));
          if (holder > 0 && !holders.insert(holder).second) continue;
        }
        add(std::move(f));
      }
      if (annots_parsed && !keep_list) mu::release(ctx, doc, annots_parsed);
    }
    // Every field of the form that holds a signature, whether or not a widget of it sits on
    // a page: invisible signatures and document time stamps are listed only here. The tree is
    // walked to its last level, however deep (a work list, not recursion; each field once).
    // A field of it that cannot be read may hide a signature: the caller is told.
    std::vector<pdf_obj*> todo;
    std::unordered_set<int> visited;
    auto note_unreadable = [&](pdf_obj* obj) {
      if (error && error->empty() && unreadable(ctx, doc, obj))
        *error = "object " + std::to_string(pdf_to_num(ctx, obj)) + " 0 R of the form's fields cannot be read";
    };
    pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
    pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
    note_unreadable(form);
    note_unreadable(fields);
    for (int i = pdf_array_len(ctx, fields) - 1; i >= 0; --i) todo.push_back(pdf_array_get(ctx, fields, i));
    while (!todo.empty()) {
      pdf_obj* const node = todo.back();
      todo.pop_back();
      if (!pdf_is_dict(ctx, node)) {
        note_unreadable(node);
        continue;
      }
      const int num = object_key(ctx, node);
      if (num > 0 && !visited.insert(num).second) continue;
      pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
      note_unreadable(kids);
      for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) todo.push_back(pdf_array_get(ctx, kids, i));
      const int kind = form_signature_kind(ctx, doc, node);
      if (kind < 0) continue;
      if (const int holder = signature_key(ctx, node); holder > 0 && !holders.insert(holder).second) continue;
      SigField f;
      f.field = node;
      f.kind = kind;
      f.from_form = true;
      f.name = vemo_text_string(ctx, vemo_inherited(ctx, node, "T"));
      // Placed where its own widget, or its first kid widget on a page, sits; else nowhere.
      f.page = -1;
      auto where = placed.find(num);
      for (int i = 0, n = pdf_array_len(ctx, kids); where == placed.end() && i < n; ++i)
        where = placed.find(object_key(ctx, pdf_array_get(ctx, kids, i)));
      if (where != placed.end()) {
        f.page = where->second.page;
        f.rect = where->second.rect;
      }
      add(std::move(f));
    }
  }
  std::stable_sort(signed_fields.begin(), signed_fields.end(),
                   [](const SigField& x, const SigField& y) { return x.covered_end < y.covered_end; });
  signed_fields.insert(signed_fields.end(), empty_fields.begin(), empty_fields.end());
  return signed_fields;
}

CheckResult verify_field(fz_context* ctx, pdf_document* doc, const std::vector<SigField>& fields, size_t index,
                         DocFile& file, const P7Checker& checker, bool change_test) {
  SignedContext sc;
  int total = 0, position = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty) continue;
    ++total;
    if (i == index) position = total;
    sc.covered_ends.push_back(fields[i].covered_end);
  }
  sc.position = position;
  sc.total = total;
  const SigField& f = fields[index];
  // The check reads the field and the file; the widget's loaded page adds nothing to it.
  CheckResult r = check_signature(ctx, doc, nullptr, f.field, f.kind, file, checker, change_test ? &sc : nullptr);
  return r;
}

namespace {

std::string answer_key(const std::vector<RangePair>& pairs, const unsigned char* p7, int p7_length) {
  std::string key;
  for (const RangePair& p : pairs) {
    key.append(reinterpret_cast<const char*>(&p.offset), sizeof p.offset);
    key.append(reinterpret_cast<const char*>(&p.length), sizeof p.length);
  }
  key.append(reinterpret_cast<const char*>(p7), static_cast<size_t>(p7_length));
  return key;
}

bool inside(const std::vector<RangePair>& pairs, int64_t size) {
  for (const RangePair& p : pairs)
    if (p.offset < 0 || p.length < 0 || p.offset > size || p.length > size - p.offset) return false;
  return true;
}

}  // namespace

P7Checker with_answers_in_parallel(fz_context* ctx, const std::vector<SigField>& fields,
                                   const std::vector<size_t>& which, DocFile& file, const P7Checker& base) {
  if (!base.verify_ranges || which.size() < 2) return base;
  struct Job {
    std::vector<RangePair> pairs;
    std::vector<unsigned char> p7;
    int answer = 0;
    bool done = false;
  };
  std::vector<Job> jobs;
  const Bytes bytes = file.bytes();
  for (size_t i : which) {
    if (i >= fields.size() || fields[i].empty) continue;
    // A document time stamp is checked as a time-stamp token, never by the library.
    if (fields[i].kind != kKindSeal && is_document_timestamp(ctx, signature_dict(ctx, fields[i].field))) continue;
    try {
      Job job;
      job.pairs = read_pairs(ctx, fields[i].field, fields[i].kind);
      if (job.pairs.empty() || !inside(job.pairs, file.size())) continue;
      job.p7 = signature_bytes(job.pairs, bytes);
      if (job.p7.empty()) continue;
      jobs.push_back(std::move(job));
    } catch (...) {
      // This one is simply checked in its turn.
    }
  }
  if (jobs.size() < 2) return base;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < jobs.size();) {
      try {
        Job& j = jobs[k];
        j.answer = base.verify_ranges(bytes, j.pairs, j.p7.data(), static_cast<int>(j.p7.size()));
        j.done = true;
      } catch (...) {
      }
    }
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (size_t t = 1; t < std::min(cores, jobs.size()); ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  auto answers = std::make_shared<std::map<std::string, int>>();
  for (const Job& j : jobs)
    if (j.done) (*answers)[answer_key(j.pairs, j.p7.data(), static_cast<int>(j.p7.size()))] = j.answer;
  P7Checker checker = base;
  checker.verify_ranges = [answers, ask = base.verify_ranges](Bytes data, const std::vector<RangePair>& pairs,
                                                              const unsigned char* p7, int p7_length) {
    auto it = answers->find(answer_key(pairs, p7, p7_length));
    return it != answers->end() ? it->second : ask(data, pairs, p7, p7_length);
  };
  return checker;
}

std::vector<SigVerdict> verify_document(fz_context* ctx, pdf_document* doc, DocFile& file, const P7Checker& base) {
  std::vector<SigVerdict> out;
  std::vector<SigField> fields = list_signature_fields(ctx, doc);
  std::vector<size_t> all(fields.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  const P7Checker checker = with_answers_in_parallel(ctx, fields, all, file, base);
  int position = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty) continue;
    SigVerdict v;
    v.field = fields[i];
    v.position = ++position;
    v.result = verify_field(ctx, doc, fields, i, file, checker, true);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace vemo::verify
