/*
 * Measures printing from end to end: a generated PDF goes through the control to a printer that
 * writes to a file, and time and memory growth are reported. main makes a private folder, points
 * the home, configuration and registry paths into it, and only then starts Qt and the PDF client.
 * Each benchmark has its pages built by the external mutool program and is skipped if that fails.
 * The printer catalogue and the dialog hook are process-wide, so each benchmark sets the catalogue
 * it needs and the one that installs a hook takes it out again.
 */
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "com/unknown.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "print/PrinterCatalogue.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir;

// Peak resident memory of the process in bytes (VmHWM), reset to the current size first.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Scans for the line's six-character label and parses the number after it, which the kernel gives
// in kB: 2048 becomes 2,097,152 bytes. Returns 0 if the line isn't found.
double PeakBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return 0;
}
double CurrentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return 0;
}

// Writes one mutool page description per page and joins them into a PDF. The blue bar is 50 + 10 *
// i wide, 60 on page 1 and 250 on page 20, so no two pages are alike. Returns an empty string when
// mutool fails, which callers must check.
std::string Pages(int count) {
  std::string args;
  for (int i = 1; i <= count; ++i) {
    const std::string page = g_dir + "/p" + std::to_string(i) + ".txt";
    std::ofstream(page) << "%%MediaBox 0 0 595 842\n%%Font F1 Helvetica\n0 0 1 rg 50 600 " << 50 + 10 * i
                        << " 150 re f\n0 g BT /F1 48 Tf 200 300 Td (Page " << i << ") Tj ET\n";
    args += " '" + page + "'";
  }
  const std::string pdf = g_dir + "/pages" + std::to_string(count) + ".pdf";
  if (std::system(("mutool create -o '" + pdf + "'" + args + " >/dev/null 2>&1").c_str()) != 0) return "";
  return pdf;
}

void BM_PrintTwentyPagesAt300Dpi(benchmark::State& state) {
  const std::string pdf = Pages(20);
  if (pdf.empty()) {
    state.SkipWithError("mutool create failed");
    return;
  }
  vprint::SetPrinterCatalogue({{"Bench", g_dir + "/printed.pdf", 300, 300}});
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  void* app = nullptr;
  PDF_Client_InitFile(&app);
  const std::u16string path(pdf.begin(), pdf.end());
  PDF_Client_OpenFile(app, path.c_str(), path.c_str());
  double peak = 0, base = 0;
  for (auto _ : state) {
    // Read before the peak is reset, so that peak minus base is the growth during this one print.
    // Both are overwritten each time, and the counters below describe the last iteration.
    base = CurrentBytes();
    ResetPeak();
    const int rc = ctrl->printPDFByDeviceName(app, "Bench,drv,port", 1, 20, 1, 2);
    peak = PeakBytes();
    if (rc != 0) state.SkipWithError("printing failed");
  }
  PDF_Client_CloseFile(app);
  // One A4 page image at 300 dpi, 4 bytes a pixel.
  const double page = 2481.0 * 3508.0 * 4.0;
  // The page is 34,813,392 bytes, about 34.8 MB. Growth is also given in pages, which shows
  // whether memory use follows one page or all twenty.
  state.counters["page_image_MB"] = page / 1e6;
  state.counters["peak_growth_MB"] = (peak - base) / 1e6;
  state.counters["peak_growth_pages"] = (peak - base) / page;
  state.counters["pages"] = 20;
}
BENCHMARK(BM_PrintTwentyPagesAt300Dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

// The user's road: the shown document through 打印 and the print dialog (answered: all pages)
// onto the system's printer as Qt offers it where no printing system answers (a PDF file at
// Qt's own resolution), one page and ten.
void BM_PrintShownDocument(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string pdf = Pages(count);
  if (pdf.empty()) {
    state.SkipWithError("mutool create failed");
    return;
  }
  // Empties the catalogue, which may still hold the printer of the other benchmark.
  vprint::SetPrinterCatalogue({});
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  void* app = nullptr;
  WIN_Open(&app);
  const std::u16string path(pdf.begin(), pdf.end());
  WIN_OpenFile(app, path.c_str());
  WIN_SetWinSize(app, 800, 1000);
  WIN_ShowPage(app);
  ctrl->m_app = app;
  ctrl->m_bOpen = 1;
  const std::string out = g_dir + "/shown.pdf";
  // Answers in place of the dialog, so no one has to click. It holds a reference to the local path
  // and must be removed before this function returns.
  vprint::SetPrintDialogHook([&out](QPrinter& printer, int pages, int& from, int& to) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out));
    from = 1;
    to = pages;
    return true;
  });
  for (auto _ : state) {
    if (ctrl->pdf_print() != 0) state.SkipWithError("printing failed");
  }
  vprint::SetPrintDialogHook(nullptr);
  // The control lets go of the handle before it is closed, as the control itself lives on until
  // the end of the function.
  ctrl->m_app = nullptr;
  ctrl->m_bOpen = 0;
  WIN_Close(app);
  state.counters["pages"] = count;
}
BENCHMARK(BM_PrintShownDocument)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X characters in place, hence the writable string.
  std::string t = (fs::path(tmp ? tmp : "/tmp") / "vemo-print-bench-XXXXXX").string();
  g_dir = mkdtemp(t.data());
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) setenv(v, g_dir.c_str(), 1);
  setenv("VEMO_REGISTRY", (g_dir + "/registry").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt gets its own argument list, leaving the real one to the benchmark library. QApplication
  // keeps a reference to the count, so these variables must outlive it.
  int qargc = 1;
  char name[] = "print_bench";
  char* qargv[] = {name, nullptr};
  QApplication qapp(qargc, qargv);
  PDF_Client_Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code, a failed removal doesn't throw.
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
