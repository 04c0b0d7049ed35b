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

}  // namespace

BENCHMARK(BM_RevisionScanHostileTail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideSha256EmptyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyTenSeals)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideSha256)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
