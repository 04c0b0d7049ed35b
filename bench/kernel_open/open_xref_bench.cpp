// Opening documents whose cross-reference stream promises more rows than the file holds (the
// exports harness's xref-stream-* regressions) against the same document with a valid stream:
// PDF_Client_OpenFile with the seal count, as seal_file opens a file, and the memory open with
// the page count, as render_page does. Counter: parses = documents the kernel parsed a job.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Util/vemo_log.h"
#include "open_xref.h"
#include "orbisk/orbisk.h"
#include "view_exports.h"
#include "win32/win32.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    // Under $TMPDIR, removed when the program ends; the user's folders inside it.
    static std::string d = (std::filesystem::temp_directory_path() / "vemo-bench-XXXXXX").string();
    if (!mkdtemp(d.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(d); });
    setenv("HOME", d.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
    setenv("VEMO_REGISTRY", (d + "/registry").c_str(), 1);
    vemo_log_set_level(VEMO_LOG_ERROR);
    PDF_Client_Init();
    return d;
  }();
  return dir;
}

const char* const kInputs[] = {"valid", "xref-stream-row-width-2g", "xref-stream-size-8m-rows",
                               "xref-stream-index-near-max"};

std::string input_bytes(int i) {
  const std::string regressions = std::string(VEMO_SOURCE_DIR) + "/fuzz/regressions/exports/";
  std::ifstream in(regressions + (i == 0 ? kInputs[1] : kInputs[i]), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (i == 0) {
    // The same document with the row width its rows have.
    const std::string bad = "/W [1 2147483647 1]";
    const size_t at = bytes.find(bad);
    if (at != std::string::npos) bytes.replace(at, bad.size(), "/W [1 2 1]");
  }
  return bytes;
}

void BM_OpenFileAndCount(benchmark::State& state) {
  const int i = static_cast<int>(state.range(0));
  state.SetLabel(kInputs[i]);
  const std::string in = folder() + "/" + kInputs[i] + ".pdf", out = folder() + "/out.pdf";
  std::ofstream(in, std::ios::binary) << input_bytes(i);
  const std::u16string in16 = vw::Utf8ToUtf16(in), out16 = vw::Utf8ToUtf16(out);
  const long before = vemo::open::documents_opened();
  for (auto _ : state) {
    void* app = nullptr;
    PDF_Client_InitFile(&app);
    if (PDF_Client_OpenFile(app, in16.c_str(), out16.c_str()) != 0 || PDF_Client_Seal_GetCount(app) != 0) {
      state.SkipWithError("open or count failed");
      PDF_Client_CloseFile(app);
      break;
    }
    PDF_Client_CloseFile(app);
  }
  state.counters["parses"] =
      static_cast<double>(vemo::open::documents_opened() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenFileAndCount)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_OpenStreamAndCountPages(benchmark::State& state) {
  const int i = static_cast<int>(state.range(0));
  state.SetLabel(kInputs[i]);
  folder();
  const std::string bytes = input_bytes(i);
  for (auto _ : state) {
    void* app = nullptr;
    PDF_Client_InitFile(&app);
    if (WIN_OpenStream(app, bytes.data(), static_cast<int>(bytes.size())) != 0 || WIN_GetPageCount(app) != 1) {
      state.SkipWithError("open or page count failed");
      PDF_Client_CloseFile(app);
      break;
    }
    PDF_Client_CloseFile(app);
  }
}
BENCHMARK(BM_OpenStreamAndCountPages)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
