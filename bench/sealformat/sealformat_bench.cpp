// Seals and seal signatures decoded and written again, per second, for each encoding.
#include <benchmark/benchmark.h>

#include "seal_fixtures.h"

using namespace zeph;
using namespace fixtures;

namespace {

struct Sample {
  Bytes seal, signature;
};

Sample MakeSample(SealEncoding e, int certificates) {
  // Static, so the signer is made once and shared by the samples of every encoding.
  static Signer maker = MakeSigner(true, "maker");
  auto obj = CreateSealObject(e);
  // The same certificate repeated, which is enough to vary the size of the list.
  std::vector<Bytes> certs(static_cast<size_t>(certificates), maker.cert);
  // For V3 the signers are given as digest entries set on the object, and the certificate list is
  // emptied before the seal is made.
  if (e == SealEncoding::V3) {
    std::vector<CertDigestEntry> digests(static_cast<size_t>(certificates),
                                         CertDigestEntry{"1.2.156.10197.1.401", Bytes(32, 'd')});
    static_cast<SESealImpl_V3&>(*obj).SetDigests(digests);
    certs.clear();
  }
  Sample s;
  s.seal = MakeSeal(*obj, maker, certs, {{"1.2.3.4", true, "ext"}});
  s.signature = MakeSignature(*obj, maker, Bytes(32, 'h'));
  return s;
}

// Decodes the sample into a new object and encodes it again from that object. The sample is built
// before the loop and isn't timed, while creating the object is.
void SealRoundTrip(benchmark::State& state, SealEncoding e, bool signature) {
  Sample sample = MakeSample(e, static_cast<int>(state.range(0)));
  const Bytes& input = signature ? sample.signature : sample.seal;
  for (auto _ : state) {
    auto obj = CreateSealObject(e);
    int r = signature ? obj->LoadSignature(input) : obj->LoadSeal(input);
    Bytes out;
    int w = signature ? obj->EncodeSignature(out) : obj->EncodeSeal(out);
    // A round trip passes when both calls return 0 and the output is as long as the input.
    if (r != 0 || w != 0 || out.size() != input.size()) state.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(out);
  }
  // kIsRate divides the count by the elapsed time. Runs with signature set report under this name
  // too.
  state.counters["seals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

// The argument is the number of certificates, here 1 and then 20.
BENCHMARK_CAPTURE(SealRoundTrip, V1_seal, SealEncoding::V1, false)->Arg(1)->Arg(20);
BENCHMARK_CAPTURE(SealRoundTrip, V1_old_seal, SealEncoding::V1_old, false)->Arg(1);
BENCHMARK_CAPTURE(SealRoundTrip, V3_seal, SealEncoding::V3, false)->Arg(1);
BENCHMARK_CAPTURE(SealRoundTrip, V4_seal, SealEncoding::V4, false)->Arg(1)->Arg(20);
BENCHMARK_CAPTURE(SealRoundTrip, V1_signature, SealEncoding::V1, true)->Arg(1);
BENCHMARK_CAPTURE(SealRoundTrip, V3_signature, SealEncoding::V3, true)->Arg(1);
BENCHMARK_CAPTURE(SealRoundTrip, V4_signature, SealEncoding::V4, true)->Arg(1);

BENCHMARK_MAIN();
