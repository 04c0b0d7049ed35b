// Signing and verification speed of the soft device over document-sized inputs, and the
// seal-picture conversion.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cryptane.h"
#include "stampwerk.h"

namespace {

const char* kPin = "bench-pin";

struct Device {
  std::string root;
  Device() {
    std::string t = (std::filesystem::temp_directory_path() / "vemo-bench-XXXXXX").string();
    root = mkdtemp(t.data());
    std::string cmd = std::string("bash ") + VEMO_SOURCE_DIR + "/scripts/make-device.sh '" + root + "/dev' " + kPin +
                      " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
    setenv("VEMO_DEVICE", (root + "/dev").c_str(), 1);
    setenv("VEMO_REGISTRY", (root + "/registry").c_str(), 1);
    InitNuvLib();
    LoginIn("", kPin);
  }
  ~Device() { std::filesystem::remove_all(root); }
};

Device& device() {
  static Device d;
  return d;
}

void Sign(benchmark::State& state, const char* certId) {
  device();
  SetCurrentCertID(certId);
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  std::vector<unsigned char> sig(16384);
  for (auto _ : state) {
    int len = 0;
    P7SignData(data.data(), static_cast<int>(data.size()), "0,1", 3, nullptr, &len);
    int cap = static_cast<int>(sig.size());
    if (P7SignData(data.data(), static_cast<int>(data.size()), "0,1", 3, sig.data(), &cap) != 0)
      state.SkipWithError("signing failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Verify(benchmark::State& state, const char* certId) {
  device();
  SetCurrentCertID(certId);
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x33);
  std::vector<unsigned char> sig(16384);
  int len = 0;
  P7SignData(data.data(), static_cast<int>(data.size()), "0,1", 3, nullptr, &len);
  int cap = static_cast<int>(sig.size());
  P7SignData(data.data(), static_cast<int>(data.size()), "0,1", 3, sig.data(), &cap);
  for (auto _ : state) {
    if (P7VerifyData(data.data(), static_cast<int>(data.size()), sig.data(), cap) != 0)
      state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK_CAPTURE(Sign, rsa, "rsa-signer")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sign, sm2, "sm2-signer")->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Verify, rsa, "rsa-signer")->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Verify, sm2, "sm2-signer")->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// A login as a seal makes it in a fresh process: the certificate chosen first (seal_file
// --cert, a host's chooser), then the PIN; "none" logs in before any choice. The device holds
// three keys under the PIN (RSA, SM2, the time-stamp authority's), each behind PBKDF2 with
// 100,000 rounds, opened on threads of their own: the process's CPU time is the cost.
void Login(benchmark::State& state, const char* certId) {
  device();
  for (auto _ : state) {
    Logout();
    SetCurrentCertID(certId);  // "" clears the choice
    if (LoginIn("", kPin) != 0) state.SkipWithError("login failed");
  }
  Logout();
  LoginIn("", kPin);  // every key open again for the rows that follow
}
BENCHMARK_CAPTURE(Login, chosen, "rsa-signer")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Login, none, "")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void SealPicture(benchmark::State& state) {
  device();
  int len = 0;
  GetSealInfo(nullptr, &len);
  std::vector<unsigned char> gif(len + 1);
  GetSealInfo(gif.data(), &len);
  std::vector<unsigned char> out(1 << 20);
  for (auto _ : state) {
    int cap = static_cast<int>(out.size());
    if (SealCrop(25.0f, 50.0f, gif.data(), len, out.data(), &cap) != 0) state.SkipWithError("crop failed");
  }
}
BENCHMARK(SealPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
