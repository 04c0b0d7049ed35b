// The control's file methods against the kernel alone. Fixtures are made at start-up in a
// private folder with a demo device (RSA key):
//   - MultiFileSealByCoordinate over a folder of 50 small PDFs, beside 50 runs of the
//     `seal_file` tool on the same files (a process each: the floor of a script that seals
//     file by file);
//   - FileDataSealByCoordinate (Base64 in, stage, seal, read back, Base64 out) beside
//     FileSealByCoordinate on the same 20 MiB PDF: what handing data instead of a path costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "orbisk/orbisk.h"
#include "Util/vemo_util.h"
#include "core/TessarinCtrl.h"
#include "pdf_objects.h"

namespace {

namespace fs = std::filesystem;

// Used both to make the input files and to compute files per second, so the two stay in step.
constexpr int kFiles = 50;
std::string g_dir;
std::string g_bigData;  // Base64 of big.pdf

std::string B64(const std::string& s) { return vemo_base64_encode(s); }

// Object numbers are positions in the list plus one: 1 is the catalog, 2 the page tree, 3 the
// font, then a page and its content in turn. Two pages give pages 4 and 6 with contents 5 and 7,
// and a filler would be 8. Inserting an object before the pages would break every reference.
void WritePdf(const std::string& path, int pages, std::size_t filler) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    const std::string text = "BT /F1 24 Tf 100 760 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  // Slot 1 was left empty above because the list of kids is known only after the loop.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  if (filler) {
    std::string junk(filler, 'x');
    // 7919 leaves 15 modulo 26, so the letters run a, p, e, t and repeat after 26 bytes. No page
    // refers to this stream; it only adds size.
    for (std::size_t k = 0; k < filler; ++k) junk[k] = static_cast<char>('a' + (k * 7919) % 26);
    objects.push_back("<< /Length " + std::to_string(filler) + " >>\nstream\n" + junk + "\nendstream");
  }
  const std::string out = vtest::PdfFromObjects(objects);
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << out;
}

// Stops at the first failing step and returns false. The environment comes first because the
// device script and the kernel start after it and are meant to see the private paths.
bool Setup() {
  char tmpl[] = "/tmp/vemo-filemethods-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  // Assigned only once mkdtemp has succeeded, so until then the folder name is empty.
  g_dir = tmpl;
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    setenv(v, (g_dir + "/" + v).c_str(), 1);
  setenv("HOME", g_dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", g_dir.c_str(), 1);
  setenv("VEMO_REGISTRY", (g_dir + "/registry").c_str(), 1);
  setenv("VEMO_DEVICE", (g_dir + "/device").c_str(), 1);
  // The PIN has to be the same here, in the device script's arguments and in the login at the end
  // of this function.
  setenv("VEMO_PIN", "246810", 1);
  if (std::system(("bash '" VEMO_SOURCE_DIR "/scripts/make-device.sh' '" + g_dir + "/device' 246810 --no-tsa >/dev/null 2>&1")
                      .c_str()) != 0)
    return false;
  fs::create_directories(g_dir + "/in");
  fs::create_directories(g_dir + "/out");
  for (int i = 0; i < kFiles; ++i) WritePdf(g_dir + "/in/f" + std::to_string(i) + ".pdf", 2, 0);
  WritePdf(g_dir + "/big.pdf", 3, 20u << 20);
  std::ifstream in(g_dir + "/big.pdf", std::ios::binary);
  const std::string big((std::istreambuf_iterator<char>(in)), {});
  // Encoded once here, so that preparing the input is not part of the timing of the data method.
  g_bigData = B64(big);
  return PDF_Client_Init() == 0 && UkeyLoginIn("user", "246810") == 0;
}

void BM_MultiFileSealByCoordinate(benchmark::State& state) {
  CTessarinCtrl ctrl;
  for (auto _ : state) {
    const std::string json = ctrl.MultiFileSealByCoordinate(B64(g_dir + "/in"), B64(g_dir + "/out"), 1, 150, 150, "");
    // Looks for a JSON string value that begins with a minus sign: "a":"-1" matches and "a":"0"
    // does not. The match depends on there being no space after the colon.
    if (json.find("\":\"-") != std::string::npos) state.SkipWithError("a file failed");
  }
  // The rate counter divides by elapsed time: three iterations make 150 files over the total
  // seconds.
  state.counters["files/s"] = benchmark::Counter(kFiles * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SealFileTool50(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "/f" + std::to_string(i) + ".pdf";
      const std::string cmd = "'" SEAL_FILE "' seal '" + g_dir + "/in" + name + "' '" + g_dir + "/out" + name +
                              "' --cert rsa-signer --page 1 --x 150 --y 150 >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) state.SkipWithError("seal_file failed");
    }
  }
  state.counters["files/s"] = benchmark::Counter(kFiles * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FileSealByCoordinate20MiB(benchmark::State& state) {
  CTessarinCtrl ctrl;
  for (auto _ : state) {
    // Every iteration names the same output path, and the input is left apart from it, so each
    // pass seals the same unsealed file.
    if (ctrl.FileSealByCoordinate(B64(g_dir + "/big.pdf"), B64(g_dir + "/big-out.pdf"), 1, 150, 150, "") != 0)
      state.SkipWithError("seal failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(g_dir + "/big.pdf")));
}

void BM_FileDataSealByCoordinate20MiB(benchmark::State& state) {
  CTessarinCtrl ctrl;
  for (auto _ : state) {
    const std::string sealed = ctrl.FileDataSealByCoordinate(g_bigData, 1, 150, 150, "");
    // An empty string is taken as failure, as this method returns the data itself and no status
    // code.
    if (sealed.empty()) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(sealed.data());
  }
  // Counts the size of the input PDF, not of its longer Base64 text, so the figure compares
  // directly with the row for the path method.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(g_dir + "/big.pdf")));
}

BENCHMARK(BM_MultiFileSealByCoordinate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Wall time is needed here: the work happens in child processes, whose CPU time does not count as
// this process's own.
BENCHMARK(BM_SealFileTool50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FileSealByCoordinate20MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileDataSealByCoordinate20MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Runs first so that the benchmark flags are taken out of argv before Qt sees it.
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    std::fprintf(stderr, "file_methods_bench: fixtures could not be made in %s\n", g_dir.c_str());
    return 1;
  }
  // After the set-up, so that Qt's runtime folder is the private one too.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform is set just above without overwriting, so a value given by the caller wins. It
  // has to be in place before this constructor reads it.
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Comes after the last benchmark, since they all read their inputs from this folder.
  fs::remove_all(g_dir);
  return 0;
}
