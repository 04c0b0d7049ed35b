// 5,000 recorded points drawn at once by each device family's renderer, beside a plain
// QPainter polyline through the same points (the cost of drawing without the renderers' pens
// per step and circles per curve).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "QuilletRender.h"

namespace {

constexpr int kPoints = 5000, kWidth = 600, kHeight = 300;

// Builds the one input that all the benchmarks draw, so their times compare work on the same 5,000
// points. The same values come out on each call, since nothing here is random.
quillet::RenderSettings Settings(int family) {
  quillet::RenderSettings s;
  s.family = family;
  s.clientWidth = kWidth;
  s.clientHeight = kHeight;
  s.transparent = false;
  s.penLevel = 2;
  s.widthRatio = 1;
  for (int i = 0; i < kPoints; ++i) {
    const double t = i / 40.0;
    // Steps 7 pixels to the right and wraps at 560: i = 79 gives 20 + 553 = 573, and i = 80 is
    // back at 20. The path therefore stays 20 pixels inside both sides.
    const int x = 20 + (i * 7) % (kWidth - 40);
    const int y = kHeight / 2 + static_cast<int>(100 * std::sin(t));
    // The last of each 200 points (i = 199, 399, ...) has pressure 0; the others cycle through 2
    // to 6.
    const int pressure = i % 200 == 199 ? 0 : 2 + (i % 5);
    s.points.push_back({x, y, pressure, 1, i * 5});
  }
  return s;
}

void Renderer(benchmark::State& state, int family) {
  const quillet::RenderSettings s = Settings(family);
  // Made once, outside the timed loop, so later iterations draw over what earlier ones left.
  vg::HDC dc = vg::CreateSurfaceDC(kWidth, kHeight);
  quillet::RenderRun run;
  run.wait = [](int) {};  // the ios renderer's first wait is not drawing
  for (auto _ : state) {
    quillet::DrawScript(s, dc, run);
    benchmark::ClobberMemory();
  }
  vg::DeleteDC(dc);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_PcRenderer(benchmark::State& state) { Renderer(state, quillet::kFamilyPc); }
void BM_AndroidRenderer(benchmark::State& state) { Renderer(state, quillet::kFamilyAndroid); }
void BM_IosRenderer(benchmark::State& state) { Renderer(state, quillet::kFamilyIos); }

void BM_QPainterPolyline(benchmark::State& state) {
  const quillet::RenderSettings s = Settings(quillet::kFamilyPc);
  QPolygon poly;
  for (const auto& p : s.points) poly << QPoint(p.x, p.y);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawPolyline(poly);
    // Ends painting inside the timed iteration, before the memory barrier and before the next fill
    // of the image.
    painter.end();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(BM_PcRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AndroidRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IosRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterPolyline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication, which picks its platform when constructed. The final 0 keeps
  // a value the caller has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
