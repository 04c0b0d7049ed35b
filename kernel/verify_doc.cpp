#include "verify_doc.h"

#include "vemo_widgets.h"
#include "verify_diff.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <cmath>
#include <cstring>

namespace vemo::verify {

namespace {

pdf_obj* inherited(fz_context* ctx, pdf_obj* field, const char* key) {
  for (int depth = 0; field && depth < 32; ++depth) {
    pdf_obj* v = pdf_dict_gets(ctx, field, key);
    if (v) return v;
    field = pdf_dict_get(ctx, field, PDF_NAME(Parent));
  }
  return nullptr;
}

bool is_widget_subtype(fz_context* ctx, pdf_obj* annot) {
  pdf_obj* st = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
  const char* n = pdf_to_name(ctx, st);
  return strcmp(n, "Widget") == 0 || strcmp(n, "VEMO:Annot") == 0;
}

}  // namespace

int signature_kind(fz_context* ctx, pdf_document* doc, pdf_obj* field) {
  pdf_obj* form = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm));
  pdf_obj* ft = inherited(ctx, field, "FT");
  if (!ft) ft = pdf_dict_get(ctx, form, PDF_NAME(FT));
  if (ft) {
    const char* n = pdf_to_name(ctx, ft);
    if (strcmp(n, "Sig") == 0) return kKindSignature;
    if (strcmp(n, "ParallelSig") == 0) return kKindParallel;
    return -1;
  }
  pdf_obj* attr = inherited(ctx, field, "SigAttr");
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

std::vector<SigField> list_signature_fields(fz_context* ctx, pdf_document* doc, std::string* error) {
  std::vector<SigField> signed_fields, empty_fields;
  std::vector<int> seen;  // object numbers already listed
  vemo_page_map map(ctx, doc);
  int pages = mu::count_pages(ctx, doc);
  if (pages < 0) {
    if (error) *error = "cannot count the pages";
    return {};
  }
  for (int i = 0; i < pages; ++i) {
    pdf_obj* page = mu::lookup_page_obj(ctx, doc, i);
    if (!page) continue;
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    for (int k = 0; k < n; ++k) {
      pdf_obj* a = pdf_array_get(ctx, annots, k);
      if (!pdf_is_dict(ctx, a) || !is_widget_subtype(ctx, a)) continue;
      int kind = signature_kind(ctx, doc, a);
      if (kind < 0) continue;
      int num = pdf_to_num(ctx, a);
      if (num > 0 && std::find(seen.begin(), seen.end(), num) != seen.end()) continue;
      if (num > 0) seen.push_back(num);
      SigField f;
      f.field = a;
      f.page = i;
      f.kind = kind;
      // A widget that is a kid of its field carries no name of its own: the field's is used.
      f.name = vemo_text_string(ctx, inherited(ctx, a, "T"));
      f.rect = pdf_to_rect(ctx, pdf_dict_get(ctx, a, PDF_NAME(Rect)));
      f.empty = !vemo_has_signature_value(ctx, a);
      if (f.empty) {
        empty_fields.push_back(f);
        continue;
      }
      std::vector<RangePair> pairs = read_pairs(ctx, a, kind);
      f.covered_end = pairs.empty() ? 0 : pairs.back().end();
      signed_fields.push_back(f);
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
  pdf_page* page = mu::load_page(ctx, doc, f.page);
  pdf_annot* widget = page ? find_annot(ctx, page, f.field) : nullptr;
  CheckResult r = check_signature(ctx, doc, widget, f.field, f.kind, file, checker, change_test ? &sc : nullptr);
  fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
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

namespace {
int page_number_of(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj) {
  volatile int n = -1;
  fz_try(ctx) { n = pdf_lookup_page_number(ctx, doc, page_obj); }
  fz_catch(ctx) { n = -1; }
  return n;
}
}  // namespace

pdf_annot* find_widget_annot(fz_context* ctx, pdf_document* doc, pdf_obj* field, pdf_page** page) {
  *page = nullptr;
  pdf_obj* p = pdf_dict_get(ctx, field, PDF_NAME(P));
  int number = p ? page_number_of(ctx, doc, p) : -1;
  if (number >= 0) {
    pdf_page* pg = mu::load_page(ctx, doc, number);
    pdf_annot* a = pg ? find_annot(ctx, pg, field) : nullptr;
    if (a) {
      *page = pg;
      return a;
    }
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(pg));
  }
  int pages = mu::count_pages(ctx, doc);
  for (int i = 0; i < pages; ++i) {
    pdf_obj* po = mu::lookup_page_obj(ctx, doc, i);
    pdf_obj* annots = pdf_dict_get(ctx, po, PDF_NAME(Annots));
    bool listed = false;
    for (int k = 0, n = pdf_array_len(ctx, annots); k < n && !listed; ++k)
      listed = pdf_objcmp(ctx, pdf_array_get(ctx, annots, k), field) == 0;
    if (!listed) continue;
    pdf_page* pg = mu::load_page(ctx, doc, i);
    pdf_annot* a = pg ? find_annot(ctx, pg, field) : nullptr;
    if (a) {
      *page = pg;
      return a;
    }
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(pg));
  }
  return nullptr;
}

}  // namespace vemo::verify
