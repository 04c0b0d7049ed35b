/*
 * Times opening a large PDF from Base64 text and getting it back as Base64 through the control's
 * numbered methods, beside the base64 command doing the same conversions. All four benchmarks
 * share one Setup, built on first use, which holds the private folder, the Qt application, the
 * control and the document. The open benchmark leaves its document in the control, and the export
 * benchmark opens it only if none is there. Each reports throughput in bytes of Base64 text, so
 * the rates can be compared directly.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Base64.h"
#include "orbisk/orbisk.h"
#include "pdf_objects.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodCall.h"

namespace {

namespace fs = std::filesystem;

// A private home for the working copies, and the document: one page showing a 4096 x 4268
// RGB picture of noise, stored uncompressed (about 50 MiB).
struct Setup {
  std::string root, pdf, base64;
  QApplication* app = nullptr;
  CTessarinCtrl* ctrl = nullptr;

  // The order is fixed: the folder first, then the environment that points into it, then Qt and at
  // last the control, so that both start with the private paths in place.
  Setup() {
    std::string t = (fs::temp_directory_path() / "vemo-vm-bench-XXXXXX").string();
    root = ::mkdtemp(t.data());
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("VEMO_REGISTRY", (root + "/registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to the count and uses the array for its whole life, so these
    // can't be plain locals of the constructor.
    static int argc = 1;
    static char name[] = "viewmethods_bench";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);

    pdf = root + "/big.pdf";
    const int w = 4096, h = 4268;
    // 4096 * 4268 * 3 = 52,445,184 bytes.
    std::string pixels(static_cast<std::size_t>(w) * h * 3, '\0');
    // The fixed seed gives the same picture, and so the same file, on every run.
    std::mt19937 rng(7);
    for (char& c : pixels) c = static_cast<char>(rng());
    // An image fills a unit square, so the matrix stretches it to the full 595 x 842 page.
    const std::string content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
    // References go by position in this list: 3 0 R is the third entry, the page, and 5 0 R the
    // fifth, the image. Moving an entry means renumbering them.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R "
        ">> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(pixels.size()) + " >>\nstream\n" +
            pixels + "\nendstream",
    };
    const std::string out = vtest::PdfFromObjects(objects);
    std::ofstream(pdf, std::ios::binary) << out;
    base64 = base64_encode(out);

    ctrl = new CTessarinCtrl();
    ctrl->CreateControlWindow(nullptr);
    // Opens a viewer handle only if creating the window left none.
    if (!ctrl->m_app) WIN_Open(&ctrl->m_app);
  }
  ~Setup() {
    // Released before its folder is deleted, so its working files are still there while it shuts
    // down.
    ctrl->Release();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Setup& S() {
  // Built during the first call, which each benchmark makes before its timed loop.
  static Setup s;
  return s;
}

void BM_Pdf_OpenBase64(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    const tessarin::CallResult r = tessarin::CallMethod(*s.ctrl, 34, {s.base64});
    // The call's own result is checked first, so the value is read only after a successful call.
    if (r.hr != 0 || std::get<std::int32_t>(r.value) != 0) state.SkipWithError("Pdf_OpenBase64 failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.base64.size()));
}
BENCHMARK(BM_Pdf_OpenBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pdf_GetFileBase64(benchmark::State& state) {
  Setup& s = S();
  // Lets this benchmark run alone under a filter, without the open benchmark before it.
  if (!s.ctrl->m_bOpen) tessarin::CallMethod(*s.ctrl, 34, {s.base64});
  std::size_t length = 0;
  for (auto _ : state) {
    const tessarin::CallResult r = tessarin::CallMethod(*s.ctrl, 24, {});
    length = std::get<std::string>(r.value).size();
    if (length == 0) state.SkipWithError("Pdf_GetFileBase64 answered nothing");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(length));
}
BENCHMARK(BM_Pdf_GetFileBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

// coreutils on the same bytes: decoding the Base64 text into a file, and encoding the file.
void BM_CoreutilsBase64Decode(benchmark::State& state) {
  Setup& s = S();
  const std::string text = s.root + "/big.b64";
  std::ofstream(text, std::ios::binary) << s.base64;
  const std::string cmd = "base64 -d '" + text + "' > '" + s.root + "/decoded.pdf'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("base64 -d failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.base64.size()));
}
// Wall-clock time is needed here, because the work happens in a child process whose CPU time isn't
// counted as this one's.
BENCHMARK(BM_CoreutilsBase64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreutilsBase64Encode(benchmark::State& state) {
  Setup& s = S();
  // -w0 turns off line wrapping, so the output is one unbroken line of text.
  const std::string cmd = "base64 -w0 '" + s.pdf + "' > '" + s.root + "/encoded.b64'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("base64 failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.base64.size()));
}
BENCHMARK(BM_CoreutilsBase64Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
