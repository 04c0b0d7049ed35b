// A 4 MB evidence record (pen data, fingerprint, photos) to the text the kernel stores:
// CertOid::toJsonText and Base64, beside jsoncpp's StyledWriter and Base64 of its text.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <random>
#include <string>

#include "Util/vemo_util.h"
#include "cert/OIDStructure.h"

namespace {

std::string RandomBase64(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string raw(bytes, '\0');
  for (char& c : raw) c = static_cast<char>(rng());
  return vemo_base64_encode(raw);
}

// About 4 MB of text: 2.4 MB of pen data, a 0.6 MB fingerprint, 40 photo hashes.
CertOid FourMegabytes() {
  CertOid r;
  r.RawHash = RandomBase64(32, 1);
  r.BioFeature.Script.Format = "zlib";
  r.BioFeature.Script.Count = "200000";
  r.BioFeature.Script.RefWidth = 1260;
  r.BioFeature.Script.RefHeight = 740;
  r.BioFeature.Script.Data = RandomBase64(1800 * 1024, 2);
  r.BioFeature.Script.Device.DeviceName = "ANDROID_VEMO_SIGPAD";
  r.BioFeature.FingerPrint = {"jpg", RandomBase64(450 * 1024, 3), {}};
  for (int i = 0; i < 40; ++i) {
    PhotoInfo p;
    p.Format = "jpg";
    p.Hash = RandomBase64(24 * 1024, 10 + static_cast<unsigned>(i));
    p.BioType = 1000 + i;
    p.Geoloca.Latitude = 39.9 + i * 0.001;
    r.BioFeature.PhotoArray.push_back(p);
  }
  r.ClientOS = {"", "", "Debian GNU/Linux 12 (bookworm)", "10.0.6001000", "64"};
  return r;
}

Json::Value AsValue(const CertOid& r) {
  Json::Value root;
  root["Version"] = r.Version;
  root["IDType"] = r.IDType;
  root["IDNumber"] = r.IDNumber;
  root["RawHash"] = r.RawHash;
  root["BioFeature"] = r.BioFeature.toJson();
  root["ClientOS"] = r.ClientOS.toJson();
  return root;
}

void BM_ToJsonTextAndBase64(benchmark::State& state) {
  const CertOid r = FourMegabytes();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = r.toJsonText();
    const std::string b64 = vemo_base64_encode(text);
    bytes = text.size();
    benchmark::DoNotOptimize(b64);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["text_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_ToJsonTextAndBase64)->Unit(benchmark::kMillisecond);

// The peer: the same record built as a jsoncpp value and written by StyledWriter (which
// escapes text above ASCII; the record here is ASCII, so the texts are equal).
void BM_StyledWriterAndBase64(benchmark::State& state) {
  const CertOid r = FourMegabytes();
  size_t bytes = 0;
  for (auto _ : state) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    const std::string text = writer.write(AsValue(r));
#pragma GCC diagnostic pop
    const std::string b64 = vemo_base64_encode(text);
    bytes = text.size();
    benchmark::DoNotOptimize(b64);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_StyledWriterAndBase64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
