// Verifying every seal of a document with ten seals, against hashing the file once with an
// outside tool (sha256sum). Each seal covers almost the whole file, so a check costs at
// least one hash of the file; the counters give the time per seal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "update_maker.h"
#include "verify_diff.h"
#include "verify_doc.h"

using namespace vemo::verify;

namespace {

constexpr int kSeals = 10;

// A fresh folder under $TMPDIR, removed when the program ends.
std::string bench_dir() {
  static std::vector<std::string> made;
  if (made.empty()) std::atexit([] {
    for (const std::string& d : made) std::filesystem::remove_all(d);
  });
  made.push_back(kvf::temp_dir());
  return made.back();
}

struct Doc {
  std::string dir, path;
  size_t size = 0;
};

// A document with a large incompressible stream and ten signature fields, each signed in
// its own incremental update by the certificate library.
const Doc& ten_seals(size_t payload) {
  static std::map<size_t, Doc> docs;
  auto it = docs.find(payload);
  if (it != docs.end()) return it->second;
  Doc d;
  d.dir = bench_dir();
  setenv("XDG_RUNTIME_DIR", d.dir.c_str(), 1);
  static std::string device;
  if (device.empty()) {
    device = kvf::make_device(d.dir + "/dev");
    setenv("VEMO_DEVICE", device.c_str(), 1);
  }
  std::string pdf = kvf::base_pdf();
  kvf::Update fields;
  std::string annots = "4 0 R 6 0 R";
  for (int i = 0; i < kSeals; ++i) {
    int num = 20 + i;
    annots += " " + std::to_string(num) + " 0 R";
    fields.objects[num] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Seal" + std::to_string(i) +
                          ") /Rect [" + std::to_string(40 + 50 * i) + " 100 " + std::to_string(80 + 50 * i) +
                          " 140] /F 4 /P 3 0 R >>";
  }
  std::string noise(payload, '\0');
  std::mt19937_64 rng(42);
  for (char& c : noise) c = static_cast<char>(rng());
  fields.objects[19] = "<< /Length " + std::to_string(noise.size()) + " >>\nstream\n" + noise + "\nendstream";
  fields.objects[3] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
      "/Contents 5 0 R /Annots [" + annots + "] /PieceInfo << /Data 19 0 R >> >>";
  pdf = kvf::append_update(pdf, fields, nullptr);
  for (int i = 0; i < kSeals; ++i) {
    kvf::Update u;
    u.sign_widget = 20 + i;
    u.widget = "/Type /Annot /Subtype /Widget /FT /Sig /T (Seal" + std::to_string(i) + ") /Rect [" +
               std::to_string(40 + 50 * i) + " 100 " + std::to_string(80 + 50 * i) + " 140] /F 4 /P 3 0 R";
    u.sign = kvf::library_signer();
    pdf = kvf::append_update(pdf, u, nullptr);
  }
  d.path = d.dir + "/ten.pdf";
  kvf::write_file(d.path, pdf);
  d.size = pdf.size();
  return docs[payload] = d;
}

void BM_VerifyTenSeals(benchmark::State& state) {
  const Doc& d = ten_seals(static_cast<size_t>(state.range(0)));
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  fz_set_warning_callback(ctx, nullptr, nullptr);
  pdf_document* doc = mu::open_document(ctx, d.path.c_str());
  int verified = 0;
  for (auto _ : state) {
    auto file = DocFile::open(d.path);
    auto verdicts = verify_document(ctx, doc, *file, library_checker());
    verified = 0;
    for (auto& v : verdicts) verified += v.result.code == 0;
    benchmark::DoNotOptimize(verified);
  }
  if (verified != kSeals) state.SkipWithError("not every seal verified");
  state.counters["file_MB"] = static_cast<double>(d.size) / 1e6;
  state.counters["per_seal"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeals,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
}

void BM_OutsideSha256(benchmark::State& state) {
  const Doc& d = ten_seals(static_cast<size_t>(state.range(0)));
  std::string cmd = "sha256sum " + d.path + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.counters["file_MB"] = static_cast<double>(d.size) / 1e6;
}

// The cost of starting the outside tool, to read the figures above without it.
void BM_OutsideSha256EmptyFile(benchmark::State& state) {
  std::string dir = bench_dir();
  kvf::write_file(dir + "/empty", "");
  std::string cmd = "sha256sum " + dir + "/empty > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
}

// The revision scan of a 1 MB signed file followed by 2 MB of "startxref N %%EOF" records
// that all name an "xref" without a trailer (a damaged or hostile tail): one pass over the file.
void BM_RevisionScanHostileTail(benchmark::State& state) {
  std::string doc = ten_seals(1 << 20).path;
  doc = kvf::read_file(doc);
  const std::string record = "startxref\n" + std::to_string(doc.size()) + "\n%%EOF\n";
  doc += "xref\n0 1\n0000000000 65535 f \n";
  const size_t signed_size = doc.size();
  while (doc.size() < signed_size + (2 << 20)) doc += record;
  const Bytes bytes(reinterpret_cast<const unsigned char*>(doc.data()), doc.size());
  for (auto _ : state) benchmark::DoNotOptimize(scan_revisions(bytes));
  state.counters["file_MB"] = static_cast<double>(doc.size()) / 1e6;
}

// A document of many pages (about 5 KB of content each) and then ten revisions, each
// signing one more field on the first page: every later signature rewrites the page and
// the form, so each of the ten checks compares states of the whole document.
struct Revised {
  std::string path;
  size_t size = 0;
};
const Revised& ten_revisions(size_t bytes) {
  static std::map<size_t, Revised> docs;
  auto it = docs.find(bytes);
  if (it != docs.end()) return it->second;
  static std::unique_ptr<kvf::Identity> id = kvf::make_identity("Bench Signer", bench_dir());
  const int pages = static_cast<int>(bytes / 5000) + 1;
  std::mt19937_64 rng(7);
  std::vector<std::string> objs(3);
  std::string kids, fields;
  for (int i = 0; i < kSeals; ++i) fields += std::to_string(4 + i) + " 0 R ";
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>";
  auto widget = [](int i) {
    return "/Type /Annot /Subtype /Widget /FT /Sig /T (Seal" + std::to_string(i) + ") /Rect [" +
           std::to_string(40 + 50 * i) + " 100 " + std::to_string(80 + 50 * i) + " 140] /F 4 /P 20 0 R";
  };
  for (int i = 0; i < kSeals; ++i) objs.push_back("<< " + widget(i) + " >>");
  objs[2] = "<< >>";
  while (objs.size() < 18) objs.push_back("<< >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");  // 19
  for (int p = 0; p < pages; ++p) {
    const int page = 20 + 2 * p, content = page + 1;
    kids += std::to_string(page) + " 0 R ";
    std::string text = "BT /F1 9 Tf 36 760 Td ";
    while (text.size() < 4900) text += "(" + std::to_string(rng()) + " " + std::to_string(rng()) + ") Tj T* ";
    text += "ET";
    std::string annots = p == 0 ? " /Annots [" + fields + "]" : "";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 19 0 R >> >> "
                   "/Contents " + std::to_string(content) + " 0 R" + annots + " >>");
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string pdf = kvf::pdf_of_objects(objs);
  size_t x = pdf.rfind("\nxref\n") + 1;  // the table's offset
  long long size = static_cast<long long>(objs.size()) + 1;
  for (int i = 0; i < kSeals; ++i) {
    kvf::RawUpdate u;
    u.prev = static_cast<long long>(x);
    u.size = size;
    u.root = "1 0 R";
    const int sig = static_cast<int>(size), ap = sig + 1;
    u.objects[sig] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + kvf::sig_placeholder() + " >>";
    u.objects[ap] = "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length 0 >>\nstream\n\nendstream";
    u.objects[4 + i] = "<< " + widget(i) + " /V " + std::to_string(sig) + " 0 R /AP << /N " + std::to_string(ap) +
                       " 0 R >> >>";
    // The page and the form are rewritten as other signers do.
    u.objects[20] = objs[19];
    u.objects[1] = objs[0];
    u.sig = sig;
    size += 2;
    pdf = kvf::append_raw(pdf, u, id.get());
    x = pdf.rfind("startxref\n");
    x = std::stoull(pdf.substr(x + 10));
  }
  Revised d;
  d.path = bench_dir() + "/revised.pdf";
  kvf::write_file(d.path, pdf);
  d.size = pdf.size();
  return docs[bytes] = d;
}

// Verifying the ten signatures of ten_revisions(): each check hashes its covered bytes and
// compares its signed state with the last one. The time should grow with the file size
// alone (5 MB and 50 MB).
void BM_VerifyTenLaterRevisions(benchmark::State& state) {
  const Revised& d = ten_revisions(static_cast<size_t>(state.range(0)));
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  fz_set_warning_callback(ctx, nullptr, nullptr);
  pdf_document* doc = mu::open_document(ctx, d.path.c_str());
  int verified = 0;
  for (auto _ : state) {
    auto file = DocFile::open(d.path);
    auto verdicts = verify_document(ctx, doc, *file, library_checker());
    verified = 0;
    for (auto& v : verdicts) verified += v.result.code == 0;
    benchmark::DoNotOptimize(verified);
  }
  if (verified != kSeals) state.SkipWithError("not every signature verified");
  state.counters["file_MB"] = static_cast<double>(d.size) / 1e6;
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
}

// The comparison alone: the first signed state against the last one.
void BM_ChangeAnalysisFirstAgainstLast(benchmark::State& state) {
  const Revised& d = ten_revisions(static_cast<size_t>(state.range(0)));
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_warning_callback(ctx, nullptr, nullptr);
  auto file = DocFile::open(d.path);
  const RevisionMap& revs = file->revisions();
  const int64_t first = revs.revisions[1].end, last = revs.revisions.back().end;
  bool changed = true;
  for (auto _ : state) {
    changed = analyse_changes(ctx, file->bytes(), first, last).changed;
    benchmark::DoNotOptimize(changed);
  }
  if (changed) state.SkipWithError("the honest revisions were judged a change");
  state.counters["file_MB"] = static_cast<double>(d.size) / 1e6;
  fz_drop_context(ctx);
}

// A document of 100,000 objects (50,000 small pages and their contents) signed 50 times,
// each signature in its own revision that rewrites the page and the form: verifying every
// signature (as PDF_Client_Verify with n = 0 does) judges each revision once for all of them.
const Revised& fifty_revisions() {
  static Revised d;
  if (!d.path.empty()) return d;
  static std::unique_ptr<kvf::Identity> id = kvf::make_identity("Bench Signer", bench_dir());
  constexpr int kSigs = 50, kPages = 50000;
  std::vector<std::string> objs(3);
  std::string fields;
  for (int i = 0; i < kSigs; ++i) fields += std::to_string(4 + i) + " 0 R ";
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>";
  auto widget = [](int i) {
    return "/Type /Annot /Subtype /Widget /FT /Sig /T (Sig" + std::to_string(i) + ") /Rect [0 0 0 0] /F 132 /P " +
           std::to_string(4 + kSigs + 1) + " 0 R";
  };
  objs[2] = "<< >>";
  for (int i = 0; i < kSigs; ++i) objs.push_back("<< " + widget(i) + " >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");  // 4 + kSigs
  const int first_page = static_cast<int>(objs.size()) + 1;
  std::string kids;
  for (int p = 0; p < kPages; ++p) {
    const int page = first_page + 2 * p, content = page + 1;
    kids += std::to_string(page) + " 0 R ";
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
    const std::string annots = p == 0 ? " /Annots [" + fields + "]" : "";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                   std::to_string(4 + kSigs) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R" + annots + " >>");
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  std::string pdf = kvf::pdf_of_objects(objs);
  size_t x = pdf.rfind("\nxref\n") + 1;  // the table's offset
  long long size = static_cast<long long>(objs.size()) + 1;
  for (int i = 0; i < kSigs; ++i) {
    kvf::RawUpdate u;
    u.prev = static_cast<long long>(x);
    u.size = size;
    u.root = "1 0 R";
    const int sig = static_cast<int>(size);
    u.objects[sig] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + kvf::sig_placeholder() + " >>";
    u.objects[4 + i] = "<< " + widget(i) + " /V " + std::to_string(sig) + " 0 R >>";
    u.objects[first_page] = objs[static_cast<size_t>(first_page - 1)];
    u.objects[1] = objs[0];
    u.sig = sig;
    size += 1;
    pdf = kvf::append_raw(pdf, u, id.get());
    x = std::stoull(pdf.substr(pdf.rfind("startxref\n") + 10));
  }
  d.path = bench_dir() + "/fifty.pdf";
  kvf::write_file(d.path, pdf);
  d.size = pdf.size();
  return d;
}

// Goal: under 2 s for the 50 signatures.
void BM_VerifyFiftyRevisionsOf100kObjects(benchmark::State& state) {
  const Revised& d = fifty_revisions();
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_register_document_handlers(ctx);
  fz_set_warning_callback(ctx, nullptr, nullptr);
  pdf_document* doc = mu::open_document(ctx, d.path.c_str());
  int verified = 0;
  for (auto _ : state) {
    auto file = DocFile::open(d.path);
    auto verdicts = verify_document(ctx, doc, *file, library_checker());
    verified = 0;
    for (auto& v : verdicts) verified += v.result.code == 0;
    benchmark::DoNotOptimize(verified);
  }
  if (verified != 50) state.SkipWithError("not every signature verified");
  state.counters["file_MB"] = static_cast<double>(d.size) / 1e6;
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
}

// The change analysis alone over the same file.
void BM_ChangeHistoryFiftyRevisions(benchmark::State& state) {
  const Revised& d = fifty_revisions();
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_warning_callback(ctx, nullptr, nullptr);
  auto file = DocFile::open(d.path);
  std::vector<int64_t> ends;
  for (const Revision& r : file->revisions().revisions) ends.push_back(r.end);
  bool changed = true;
  for (auto _ : state) {
    ChangeHistory history(file->bytes(), ends);
    changed = false;
    for (size_t k = 1; k < ends.size(); ++k) changed = changed || history.changes_after(ctx, ends[k]).changed;
    benchmark::DoNotOptimize(changed);
  }
  if (changed) state.SkipWithError("the honest revisions were judged a change");
  fz_drop_context(ctx);
}

}  // namespace

BENCHMARK(BM_VerifyFiftyRevisionsOf100kObjects)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChangeHistoryFiftyRevisions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyTenLaterRevisions)->Arg(5 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeAnalysisFirstAgainstLast)->Arg(5 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RevisionScanHostileTail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideSha256EmptyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyTenSeals)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideSha256)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
