// Keyword sealing walks every page of a document and paging seals place a slice on every page
// of a range: both grow with the page count. Documents of 50 and 200 pages (one "SEALHERE" on
// each page) are generated at start-up into a private folder.
#include "batch_fixtures.h"
#include "keyword_search.h"
#include "paging_slices.h"
#include "pdfapp.h"
#include "view_exports.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Times the keyword walk and the paging seal on documents made on first use. Both benchmarks get a
// path from doc_of, open it through the kernel's exports and close it again. The folder must be
// set before doc_of runs, which holds because main sets it before running the registered
// benchmarks.
std::string g_dir;
std::map<int, std::string> g_docs;

// The library may call a benchmark several times to settle its iteration count, so each document
// is made once and its path kept. The returned reference stays valid, as a map does not move its
// entries when others are added.
const std::string& doc_of(int pages) {
  auto it = g_docs.find(pages);
  if (it != g_docs.end()) return it->second;
  std::vector<bx::PageSpec> specs;
  for (int i = 0; i < pages; ++i)
    specs.push_back({595, 842, (i % 4) * 90, {{{100.0f + (i % 7) * 40, 300}, "SEALHERE"}}, {}});
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  const std::string path = g_dir + "/doc" + std::to_string(pages) + ".pdf";
  bx::make_pdf(ctx, path, specs);
  fz_drop_context(ctx);
  return g_docs[pages] = path;
}

pdfapp_t* open(const std::string& path) {
  void* app = nullptr;
  PDF_Client_InitFile(&app);
  const std::string out = path + ".work.pdf";
  // Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
  std::u16string in16(path.begin(), path.end()), out16(out.begin(), out.end());
  PDF_Client_OpenFile(app, in16.c_str(), out16.c_str());
  return static_cast<pdfapp_t*>(app);
}

void BM_KeywordWalk(benchmark::State& state) {
  const std::string& path = doc_of(static_cast<int>(state.range(0)));
  pdfapp_t* app = open(path);
  // The walk takes its keyword from the handle, so this must come before the loop.
  std::strcpy(app->search, "SEALHERE");
  size_t hits = 0;
  for (auto _ : state) hits = vemo_keyword_walk(app, 1, true).size();
  state.counters["hits"] = static_cast<double>(hits);
  // The rate divides by elapsed time: 200 pages over 10 passes in 0.5 s gives 4,000.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  PDF_Client_CloseFile(app);
}
BENCHMARK(BM_KeywordWalk)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PagingSlices(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const std::string& path = doc_of(pages);
  const auto gif = bx::band_gif(300, 300);
  for (auto _ : state) {
    // Each pass gets a newly opened handle, so slices do not pile up on one from pass to pass;
    // opening and closing stay outside the timed part.
    state.PauseTiming();
    pdfapp_t* app = open(path);
    state.ResumeTiming();
    const int rc = vemo_batch_add_inform(app, gif.data(), static_cast<int>(gif.size()), 1, pages, 20, 50, 0);
    benchmark::DoNotOptimize(rc);
    state.PauseTiming();
    PDF_Client_CloseFile(app);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PagingSlices)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_dir = fx::make_temp_dir();
  setenv("HOME", g_dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", g_dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_dir + "/data").c_str(), 1);
  setenv("VEMO_REGISTRY", (g_dir + "/registry").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fx::remove_tree(g_dir);
  return 0;
}
