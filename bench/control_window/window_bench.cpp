// Painting the control's window (the kernel's blit into the window's surface, the surface shown
// as a QImage without a copy, drawn by Qt) against the kernel's bare blit of the same page into
// a surface of the same size: the difference is what the window adds to a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "fixtures.h"
#include "qthost/qthost.h"
#include "orbisk/orbisk.h"
#include "gdi/gdi.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1000;

struct Setup {
  std::string dir;
  QApplication* app = nullptr;
  Setup() {
    dir = (std::filesystem::temp_directory_path() / "vemo-winbench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      setenv(v, dir.c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "control_window_bench";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    vemo_log_set_level(VEMO_LOG_ERROR);  // trace records would dominate the timing
    std::vector<vfix::Page> pages(2);
    for (auto& p : pages) {
      p.w = 1100;
      p.h = 1400;
      p.texts.push_back({60, 1300, 28, "Benchmark page"});
    }
    vfix::write_pages(dir + "/page.pdf", pages);
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Setup& Env() {
  static Setup s;
  return s;
}

void BM_ControlPaint(benchmark::State& state) {
  Setup& env = Env();
  vqt::ScriptedAnswerer answers;
  QWidget host;
  host.resize(kWidth, kHeight);
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  ctrl->SetExtent(kWidth, kHeight);
  ctrl->CreateControlWindow(&host);
  answers.chooserAnswers.push_back(env.dir + "/page.pdf");
  if (ctrl->pdf_open() != 0) {
    state.SkipWithError("cannot open the page");
    return;
  }
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&target);
    ctrl->OnPaint(painter);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["pixels"] = kWidth * kHeight;
}
BENCHMARK(BM_ControlPaint)->Unit(benchmark::kMillisecond);

// The watermark picture made again for the view of the same client area: what a resize costs
// while the watermark is shown.
void BM_WatermarkForTheView(benchmark::State& state) {
  Setup& env = Env();
  vqt::ScriptedAnswerer answers;
  QWidget host;
  host.resize(kWidth, kHeight);
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  ctrl->SetExtent(kWidth, kHeight);
  ctrl->CreateControlWindow(&host);
  answers.chooserAnswers.push_back(env.dir + "/page.pdf");
  if (ctrl->pdf_open() != 0) {
    state.SkipWithError("cannot open the page");
    return;
  }
  ctrl->m_waterMark.IsShowWaterMark = true;
  ctrl->m_waterMark.MarkRotate = 15;
  for (auto _ : state) ctrl->DrawWaterMarkWithCertInfo();
  const QSize view = ctrl->PageViewRect(ctrl->m_app).size();
  state.counters["pixels"] = 4.0 * view.width() * view.height();
}
BENCHMARK(BM_WatermarkForTheView)->Unit(benchmark::kMillisecond);

void BM_KernelBareBlit(benchmark::State& state) {
  Setup& env = Env();
  void* app = nullptr;
  if (WIN_Open(&app) != 0 || WIN_OpenFile(app, vw::Utf8ToUtf16(env.dir + "/page.pdf").c_str()) != 0) {
    state.SkipWithError("cannot open the page");
    return;
  }
  // The view the control sizes for the same client area: less the vertical bar and the toolbars.
  WIN_SetWinSize(app, kWidth - 17, kHeight - 64);
  WIN_ShowPage(app);
  vg::HDC dc = vg::CreateSurfaceDC(kWidth, kHeight);
  vg::HBRUSH bg = vg::CreateSolidBrush(vg::RGB(216, 216, 216)), shadow = vg::CreateSolidBrush(vg::RGB(64, 64, 64));
  for (auto _ : state) WIN_Blit(app, dc, 64, nullptr, bg, shadow);
  state.counters["pixels"] = kWidth * kHeight;
  vg::DeleteObject(bg);
  vg::DeleteObject(shadow);
  vg::DeleteDC(dc);
  WIN_Close(app);
}
BENCHMARK(BM_KernelBareBlit)->Unit(benchmark::kMillisecond);

// A document of `pages` pages, each with one line of text in its own content stream, written
// as one classic revision.
void write_many_pages(const std::string& path, int pages) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = 4 + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    const std::string text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(page + 1) + " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    offs.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offs) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(pdf.data(), 1, pdf.size(), f) != pdf.size()) std::abort();
  fclose(f);
}

// Opening a 100,000-page document in the control as a user does (the file chooser's answer),
// up to the first page shown in the window: the control's working copy, the kernel's open
// and rewrite, the seal list and the first paint.
void BM_ControlOpenManyPages(benchmark::State& state) {
  Setup& env = Env();
  constexpr int kPages = 100000;
  const std::string path = env.dir + "/many.pdf";
  if (!std::filesystem::exists(path)) write_many_pages(path, kPages);
  vqt::ScriptedAnswerer answers;
  QWidget host;
  host.resize(kWidth, kHeight);
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  ctrl->SetExtent(kWidth, kHeight);
  ctrl->CreateControlWindow(&host);
  QImage target(kWidth, kHeight, QImage::Format_RGB32);
  int rc = 0;
  for (auto _ : state) {
    answers.chooserAnswers.push_back(path);
    rc = ctrl->pdf_open();
    QPainter painter(&target);
    ctrl->OnPaint(painter);
    benchmark::DoNotOptimize(target.constBits());
  }
  if (rc != 0) state.SkipWithError("cannot open the document");
  state.counters["pages"] = kPages;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_ControlOpenManyPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
