// The cost of documents with many objects, pages or signatures, through the kernel's exports
// as a user meets them:
// - PDF_Client_Verify(n = 0) of 50 signed revisions over 100,000 objects (goal: under 2 s);
// - PDF_Client_Verify(n = 0) of a signed document followed by 5,000 or 20,000 updates that
//   each rewrite the information dictionary (goal: 20,000 under 2 s);
// - opening a 100,000-page document and counting its seals, as the viewer control does on
//   opening (goal: under 1 s);
// - a one-page document whose page tree claims 9,999,999,999 pages: opened, counted and
//   verified; the counter peak_MB is the process's peak resident memory (goal: no more
//   than the objects the file holds);
// - PDF_Client_Verify(n = 0) after an update that adds a signature widget under a chain of
//   2,500 or 10,000 fields, or a ring of 25,000 or 100,000 signature fields (goal: each near
//   linear, 10,000 and 100,000 under 2 s).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "orbisk/orbisk.h"
#include "update_maker.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

const std::string& bench_dir() {
  static std::string dir;
  if (dir.empty()) {
    dir = kvf::temp_dir();
    std::atexit([] { std::filesystem::remove_all(dir); });
    kvf::use_private_home(dir, /*with_device=*/false);
    PDF_Client_Init();
  }
  return dir;
}

// A classic first revision from object bodies numbered from 1.
std::string first_revision(const std::vector<std::string>& objs, long long* xref) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  *xref = static_cast<long long>(pdf.size());
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offs) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(*xref) + "\n%%EOF\n";
  return pdf;
}

// `pages` pages, each with its own small content stream (two objects a page), and
// `fields` signature fields on the first page (objects 3 ...).
std::vector<std::string> paged_objects(int pages, int fields, const std::string& count_claim = "") {
  std::vector<std::string> objs(2);
  std::string field_refs;
  for (int i = 0; i < fields; ++i) field_refs += std::to_string(3 + i) + " 0 R ";
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + field_refs + "] /SigFlags 3 >> >>";
  const int first_page = 3 + fields + 1;  // after the fields and the font
  for (int i = 0; i < fields; ++i)
    objs.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig" + std::to_string(i) + ") /Rect [" +
                   std::to_string(10 + 11 * (i % 50)) + " 10 " + std::to_string(20 + 11 * (i % 50)) + " 20] /F 4 /P " +
                   std::to_string(first_page) + " 0 R >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int font = first_page - 1;
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = first_page + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                   std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R" +
                   (p == 0 && fields ? " /Annots [" + field_refs + "]" : "") + " >>");
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + (count_claim.empty() ? std::to_string(pages) : count_claim) +
            " >>";
  return objs;
}

// 50 signed revisions over a document of 100,000 objects: each revision signs one more field.
const std::string& fifty_revisions() {
  static std::string path;
  if (!path.empty()) return path;
  constexpr int kRevisions = 50;
  static std::unique_ptr<kvf::Identity> id = kvf::make_identity("Bench Signer", bench_dir());
  std::vector<std::string> objs = paged_objects(49970, kRevisions);
  long long x = 0;
  std::string pdf = first_revision(objs, &x);
  long long size = static_cast<long long>(objs.size()) + 1;
  for (int i = 0; i < kRevisions; ++i) {
    kvf::RawUpdate u;
    u.prev = x;
    u.size = size;
    u.root = "1 0 R";
    const int sig = static_cast<int>(size);
    u.objects[sig] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " +
                     kvf::sig_placeholder(4096) + " >>";
    std::string w = objs[static_cast<size_t>(2 + i)];
    w.insert(w.size() - 2, "/V " + std::to_string(sig) + " 0 R ");
    u.objects[3 + i] = w;
    u.sig = sig;
    size += 1;
    pdf = kvf::append_raw(pdf, u, id.get());
    x = std::stoll(pdf.substr(pdf.rfind("startxref\n") + 10));
  }
  path = bench_dir() + "/fifty.pdf";
  kvf::write_file(path, pdf);
  return path;
}

// A document signed in its field Sig1, then `updates` unsigned updates, each writing the
// information dictionary anew (an allowed change).
const std::string& info_updates_path(int updates) {
  static std::map<int, std::string> made;
  std::string& path = made[updates];
  if (!path.empty()) return path;
  static std::unique_ptr<kvf::Identity> id = kvf::make_identity("Bench Signer", bench_dir());
  kvf::Update sign;
  sign.sign_widget = 4;
  std::string pdf = kvf::append_update(kvf::base_pdf(), sign, id.get());
  long long x = kvf::last_int(pdf, R"(startxref\s+(\d+))");
  const long long size = kvf::last_int(pdf, R"(/Size\s*(\d+))");
  const int info = static_cast<int>(size);
  for (int k = 1; k <= updates; ++k)
    x = kvf::append_object(pdf, info, "<< /Title (Update " + std::to_string(k) + ") >>", x, size + 1, "1 0 R",
                           std::to_string(info) + " 0 R");
  path = bench_dir() + "/info" + std::to_string(updates) + ".pdf";
  kvf::write_file(path, pdf);
  return path;
}

const std::string& many_pages() {
  static std::string path;
  if (!path.empty()) return path;
  long long x = 0;
  path = bench_dir() + "/pages.pdf";
  kvf::write_file(path, first_revision(paged_objects(100000, 0), &x));
  return path;
}

const std::string& claimed_pages() {
  static std::string path;
  if (!path.empty()) return path;
  long long x = 0;
  path = bench_dir() + "/claim.pdf";
  kvf::write_file(path, first_revision(paged_objects(1, 1, "9999999999"), &x));
  return path;
}

// A one-page document signed in its field Sig0 (object 3), then one update that adds `n`
// fields: a chain, each the only kid of the one before, whose last is a new signed signature
// widget on the page (ring false); or a ring of empty signature fields, each listed in the
// form's fields, the last one's kid being the first (ring true), and no new signature.
const std::string& field_shape_path(int n, bool ring) {
  static std::map<std::pair<int, bool>, std::string> made;
  std::string& path = made[{n, ring}];
  if (!path.empty()) return path;
  static std::unique_ptr<kvf::Identity> id = kvf::make_identity("Bench Signer", bench_dir());
  std::vector<std::string> objs = paged_objects(1, 1);
  long long x = 0;
  std::string pdf = first_revision(objs, &x);
  kvf::RawUpdate first;
  first.root = "1 0 R";
  first.objects[7] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + kvf::sig_placeholder(4096) + " >>";
  std::string w = objs[2];
  w.insert(w.size() - 2, "/V 7 0 R ");
  first.objects[3] = w;
  first.sig = 7;
  pdf = kvf::append_raw(pdf, first, id.get());
  kvf::RawUpdate u;
  u.root = "1 0 R";
  const int top = 10, last = top + n - 1, sig = last + 1;
  std::string listed = std::to_string(top) + " 0 R";
  if (ring)
    for (int i = top + 1; i <= last; ++i) listed += " " + std::to_string(i) + " 0 R";
  u.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [3 0 R " + listed + "] /SigFlags 3 >> >>";
  for (int i = top; i <= last; ++i) {
    const std::string parent = i > top ? " /Parent " + std::to_string(i - 1) + " 0 R" : "";
    const int kid = i < last ? i + 1 : top;
    if (ring)
      u.objects[i] = "<< /FT /Sig /T (r" + std::to_string(i) + ")" + parent + " /Kids [" + std::to_string(kid) + " 0 R] >>";
    else if (i < last)
      u.objects[i] = "<< /T (c" + std::to_string(i) + ")" + parent + " /Kids [" + std::to_string(kid) + " 0 R] >>";
    else
      u.objects[i] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (last)" + parent + " /Rect [100 100 200 150] /F 4 /P 5 0 R /V " +
                     std::to_string(sig) + " 0 R >>";
  }
  if (!ring) {
    u.objects[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 6 0 R "
                   "/Annots [3 0 R " + std::to_string(last) + " 0 R] >>";
    u.objects[sig] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + kvf::sig_placeholder(4096) + " >>";
    u.sig = sig;
  }
  pdf = kvf::append_raw(pdf, u, id.get());
  path = bench_dir() + "/shape" + std::to_string(n) + (ring ? "r" : "c") + ".pdf";
  kvf::write_file(path, pdf);
  return path;
}

void* open_app(const std::string& path, int k) {
  void* app = nullptr;
  PDF_Client_InitFile(&app);
  const std::string work = bench_dir() + "/work" + std::to_string(k) + ".pdf";
  if (PDF_Client_OpenFile(app, u16(path).c_str(), u16(work).c_str()) != 0) {
    PDF_Client_CloseFile(app);
    return nullptr;
  }
  return app;
}

double peak_mb() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Verifies every signature of the file at `path` (opened in `slot`) each iteration; false,
// with the benchmark marked as failed, unless all `signatures` verify.
bool verify_all(benchmark::State& state, const std::string& path, int slot, int signatures) {
  void* app = open_app(path, slot);
  if (!app) {
    state.SkipWithError("cannot open");
    return false;
  }
  int count = 0, rc = 0;
  for (auto _ : state) {
    rc = PDF_Client_Verify(app, 0, &count);
    benchmark::DoNotOptimize(rc);
  }
  PDF_Client_CloseFile(app);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  if (rc == 0 && count == signatures) return true;
  state.SkipWithError("the signatures do not all verify");
  return false;
}

void BM_VerifyFiftyRevisions(benchmark::State& state) {
  if (verify_all(state, fifty_revisions(), 1, 50)) state.counters["signatures"] = 50;
}

void BM_VerifyAfterManyUpdates(benchmark::State& state) {
  if (verify_all(state, info_updates_path(static_cast<int>(state.range(0))), 4, 1))
    state.counters["updates"] = static_cast<double>(state.range(0));
}

// Verification of a new signature widget under a chain of `n` fields, and of a ring of `n`
// new signature fields: the field tree is walked once per revision, each node once.
void BM_VerifyFieldChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (verify_all(state, field_shape_path(n, false), 5, 2)) state.counters["fields"] = n;
}

void BM_VerifyFieldRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (verify_all(state, field_shape_path(n, true), 6, 1)) state.counters["fields"] = n;
}

void BM_OpenAndCountSealsManyPages(benchmark::State& state) {
  const std::string& path = many_pages();
  int seals = -1;
  for (auto _ : state) {
    void* app = open_app(path, 2);
    seals = app ? PDF_Client_Seal_GetCount(app) : -1;
    PDF_Client_CloseFile(app);
  }
  if (seals != 0) state.SkipWithError("open or count failed");
  state.counters["pages"] = 100000;
}

void BM_ClaimedBillionsOfPages(benchmark::State& state) {
  const std::string& path = claimed_pages();
  int seals = -1, rc = 0;
  for (auto _ : state) {
    void* app = open_app(path, 3);
    seals = app ? PDF_Client_Seal_GetCount(app) : -1;
    int count = 0;
    rc = app ? PDF_Client_Verify(app, 0, &count) : -1;
    PDF_Client_CloseFile(app);
  }
  if (seals != 0 || rc != -2010) state.SkipWithError("unexpected answers");
  state.counters["peak_MB"] = peak_mb();
  state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e3;
}

}  // namespace

// The claimed pages first: its peak memory is read before the larger documents are made.
BENCHMARK(BM_ClaimedBillionsOfPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyFiftyRevisions)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VerifyAfterManyUpdates)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(5000)->Arg(20000);
BENCHMARK(BM_OpenAndCountSealsManyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyFieldChain)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(2500)->Arg(10000);
BENCHMARK(BM_VerifyFieldRing)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(25000)->Arg(100000);

BENCHMARK_MAIN();
