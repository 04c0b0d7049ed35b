/*
 * Times the making of a GIF from one generated picture in two ways, and the palette search on its
 * own. The picture is built once, on first use, and shared read-only by the three benchmarks. The
 * first reduces a copy to 16 colours and encodes it, the second hands the picture straight to the
 * image core, and the third lays it out as a 24-bit bitmap before timing starts. Each reports
 * pixels per second, so the rows compare directly.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "sealing/Quantizer.h"
#include "sealing/SealPicture.h"

namespace {

// 3264 x 2448 (8 megapixels): a red ring seal with soft edges on white, so the picture has
// many colours for the quantizer to reduce.
const vemo::image::Rgba& Picture() {
  static const vemo::image::Rgba img = [] {
    vemo::image::Rgba p;
    p.width = 3264;
    p.height = 2448;
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // Both axes are divided by half the height, so the ring is a true circle of radius 0.8 *
        // 1224, about 979 pixels.
        const double dx = (x - p.width / 2.0) / (p.height / 2.0), dy = (y - p.height / 2.0) / (p.height / 2.0);
        const double edge = std::fabs(std::sqrt(dx * dx + dy * dy) - 0.8);
        // Solid within 0.05 of the circle, then fading linearly to nothing at 0.1: a distance of
        // 0.075 gives ink 127, so green and blue become 128.
        const int ink = edge < 0.05 ? 255 : edge < 0.1 ? static_cast<int>(255 * (0.1 - edge) / 0.05) : 0;
        std::uint8_t* q = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
        q[0] = 255;
        q[1] = q[2] = static_cast<std::uint8_t>(255 - ink);
        q[3] = 255;
      }
    return p;
  }();
  return img;
}

void BM_SealGif16(benchmark::State& state) {
  for (auto _ : state) {
    SealImage image;
    // Assigned anew each time so that the conversion never starts from an image it has already
    // reduced.
    image.rgba = Picture();
    ConvertTo16ColorTransparent(image);
    Bytes gif;
    benchmark::DoNotOptimize(EncodeGif(image, gif));
    state.counters["bytes"] = static_cast<double>(gif.size());
  }
  state.SetItemsProcessed(state.iterations() * Picture().width * Picture().height);
}
BENCHMARK(BM_SealGif16)->Unit(benchmark::kMillisecond);

// The image core's own encoder on the same picture (up to 255 colours, no quantizer).
void BM_ImageCoreGif(benchmark::State& state) {
  for (auto _ : state) {
    Bytes gif;
    benchmark::DoNotOptimize(vemo::image::encode_gif(Picture(), gif));
    state.counters["bytes"] = static_cast<double>(gif.size());
  }
  state.SetItemsProcessed(state.iterations() * Picture().width * Picture().height);
}
BENCHMARK(BM_ImageCoreGif)->Unit(benchmark::kMillisecond);

void BM_QuantizerScan(benchmark::State& state) {
  const vemo::image::Rgba& p = Picture();
  // Bitmap rows are padded to four bytes. Here 3264 * 3 = 9792 is already a multiple of four, so
  // no padding arises.
  const std::size_t row = ((static_cast<std::size_t>(p.width) * 24 + 31) / 32) * 4;
  Bytes dib(40 + row * p.height, 0);
  dib[0] = 40;
  for (int i = 0; i < 4; ++i) {
    // Little-endian: 3264 is 0x0CC0, stored as C0 0C 00 00.
    dib[4 + i] = static_cast<std::uint8_t>(p.width >> (8 * i));
    dib[8 + i] = static_cast<std::uint8_t>(p.height >> (8 * i));
  }
  dib[12] = 1;
  dib[14] = 24;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* s = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * 4];
      std::uint8_t* d = &dib[40 + row * y + 3 * x];
      // Bitmaps store blue first, and alpha is dropped.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  for (auto _ : state) {
    // A new quantizer per pass keeps colours of earlier scans out of the result. Its 16 matches
    // the length of the table.
    CQuantizer q(16, 8);
    benchmark::DoNotOptimize(q.ScanDib(dib.data(), dib.size()));
    RgbQuad table[16] = {};
    benchmark::DoNotOptimize(q.BuildPalette(table));
  }
  state.SetItemsProcessed(state.iterations() * p.width * p.height);
}
BENCHMARK(BM_QuantizerScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
