// Painting the control's window (the kernel's blit into the window's surface, the surface shown
// as a QImage without a copy, drawn by Qt) against the kernel's bare blit of the same page into
// a surface of the same size: the difference is what the window adds to a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <filesystem>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
