// Page rendering of the kernel (page load, text extraction, drawing at 96 dpi, as the viewer
// shows a page) against `mutool draw -r 96` of the same pages of a large generated document.
// Counters: ms_per_page for each side and ratio = kernel / mutool (aim: 1.1 or better).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Util/vemo_log.h"
#include "fixtures.h"
#include "pdfapp.h"
#include "view_exports.h"

namespace {

constexpr int kPages = 20;

const std::string& large_document() {
  static const std::string path = [] {
    // Under $TMPDIR, removed when the program ends.
    static std::string dir = (std::filesystem::temp_directory_path() / "vemo-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(dir); });
    std::string p = dir + "/large.pdf";
    vemo_log_set_level(VEMO_LOG_ERROR);  // the trace records would dominate the timing
    vfix::write_large(p, kPages);
    return p;
  }();
  return path;
}

double mutool_ms_per_page(const std::string& file) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string cmd = "mutool draw -q -r 96 " + file + " 1-" + std::to_string(kPages) + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return 0;
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
  return d.count() / kPages;
}

void BM_RenderPagesAgainstMutool(benchmark::State& state) {
  const std::string& file = large_document();
  void* h = nullptr;
  PDF_Client_InitFile(&h);
  FILE* f = std::fopen(file.c_str(), "rb");
  std::string bytes;
  char buf[65536];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  if (f) std::fclose(f);
  if (WIN_OpenStream(h, bytes.data(), static_cast<int>(bytes.size())) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  auto* app = static_cast<pdfapp_t*>(h);
  double kernel_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int p = 1; p <= kPages; ++p) {
      app->pageno = p;
      pdfapp_showpage(app, 1, 1, 1, 0, 0);
      benchmark::DoNotOptimize(app->image);
    }
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
    kernel_ms += d.count();
  }
  kernel_ms /= static_cast<double>(state.iterations()) * kPages;
  const double mutool_ms = mutool_ms_per_page(file);
  state.counters["kernel_ms_per_page"] = kernel_ms;
  state.counters["mutool_ms_per_page"] = mutool_ms;
  state.counters["ratio"] = mutool_ms > 0 ? kernel_ms / mutool_ms : 0;
  PDF_Client_CloseFile(h);
}
BENCHMARK(BM_RenderPagesAgainstMutool)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
