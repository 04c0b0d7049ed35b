// A signature of 5,000 points: the pad's PNG picture and pen data, and the capture dialog's
// drawing and BMP export.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <cmath>

#include "HandWriteDlg.h"
#include "HandWriterStatic.h"
#include "SigPadCapture.h"

namespace {

constexpr int kPoints = 5000;
// 5,000 points over 50 strokes give 100 points each.
constexpr int kStrokes = 50;

// Loops across the area, 100 points a stroke.
QPoint At(int i, QSize area) {
  // The two different frequencies keep the path from retracing a simple ellipse. The factor 0.45
  // around 0.5 keeps points between 5% and 95% of the area: for a width of 1260, x runs from 63 to
  // 1197.
  const double t = i * 0.05;
  return QPoint(static_cast<int>(area.width() * (0.5 + 0.45 * std::sin(t * 1.3))),
                static_cast<int>(area.height() * (0.5 + 0.45 * std::cos(t * 0.7))));
}

sigpad::Capture FiveThousandPoints() {
  sigpad::Capture c;
  c.area = QSize(1260, 740);
  for (int s = 0; s < kStrokes; ++s) {
    c.strokes.emplace_back();
    for (int i = 0; i < kPoints / kStrokes; ++i) {
      // Numbers points across strokes, so each stroke goes on where the last one ended: s = 2, i =
      // 5 is point 205, with a last field of 1435.
      const int n = s * (kPoints / kStrokes) + i;
      const QPoint p = At(n, c.area);
      // Pressure cycles from 1 to kPressMax and is never 0.
      c.strokes.back().push_back({p.x(), p.y(), 1 + n % sigpad::kPressMax, n * 7});
    }
  }
  return c;
}

void BM_PadPngPicture(benchmark::State& state) {
  const sigpad::Capture c = FiveThousandPoints();
  for (auto _ : state) benchmark::DoNotOptimize(sigpad::PngBase64(sigpad::Picture(c)));
}
BENCHMARK(BM_PadPngPicture)->Unit(benchmark::kMillisecond);

void BM_PadPenData(benchmark::State& state) {
  const sigpad::Capture c = FiveThousandPoints();
  for (auto _ : state) benchmark::DoNotOptimize(sigpad::ScriptJson(c));
}
BENCHMARK(BM_PadPenData)->Unit(benchmark::kMillisecond);

// sendEvent delivers at once and returns after the widget has handled the event, so the event can
// live on the stack.
void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Each iteration builds and destroys a whole dialog, and both are part of the time.
void BM_DialogCaptureToBmp(benchmark::State& state) {
  for (auto _ : state) {
    CHandWriteDlg dlg;
    CHandWriterStatic* pad = dlg.Pad();
    const QSize area = pad->size();
    Send(pad, QEvent::MouseButtonPress, At(0, area), Qt::LeftButton, Qt::LeftButton);
    // As Qt does for a drag, a move names no button of its own but reports the left one as held.
    for (int i = 1; i < kPoints; ++i) Send(pad, QEvent::MouseMove, At(i, area), Qt::NoButton, Qt::LeftButton);
    Send(pad, QEvent::MouseButtonRelease, At(kPoints - 1, area), Qt::LeftButton, Qt::NoButton);
    std::vector<uint8_t> bmp;
    pad->ExportPicture(&bmp);
    benchmark::DoNotOptimize(bmp);
  }
}
BENCHMARK(BM_DialogCaptureToBmp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt is told of the program name alone; the benchmark flags are left for Initialize.
  int qargc = 1;
  QApplication app(qargc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
