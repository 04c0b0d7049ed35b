// Hashing a 256 MiB document through the panel's operation (the Nuv stand-in loaded by
// absolute path) beside OpenSSL's EVP over the same file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppOpt.h"
#include "win32/win32.h"

namespace {

// 256 MiB is 268,435,456 bytes, a whole multiple of the 1 MiB block in Fixture, so 256 writes give
// a file of exactly this size. The throughput figures below rely on that.
constexpr size_t kSize = 256u << 20;

struct Fixture {
  std::string dir, file;
  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("ambrel-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    // These are set before the registry write below and before a CAppOpt is made, so both run with
    // the private folder's paths in the environment.
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    vw::reg::SetString(NuvClassKey(), "", std::string(VEMO_BINARY_DIR) + "/bin/libNuvAppCOM.so");
    file = dir + "/doc.bin";
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The cast keeps the low eight bits: i = 0, 1, 2 give 7, 138 and 13 (269 - 256). As 131 is
    // odd, every run of 256 bytes holds each byte value once.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (size_t done = 0; done < kSize; done += block.size()) out.write(block.data(), std::streamsize(block.size()));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on the first call, by whichever benchmark runs first, and removed at exit, so the file is
// written once per run.
Fixture& Shared() {
  static Fixture f;
  return f;
}

const char* const kNames[] = {"SM3", "SHA256", "SHA1"};
// The order must match kNames, since one index picks both the label and the digest.
const EVP_MD* Md(int i) { return i == 0 ? EVP_sm3() : i == 1 ? EVP_sha256() : EVP_sha1(); }

void BM_HashFile(benchmark::State& state) {
  Fixture& f = Shared();
  ambrel::StartTraceLog();
  ambrel::CAppOpt opt;
  if (opt.NuvInitialize() != 0) {
    state.SkipWithError("the Nuv stand-in does not start");
    return;
  }
  for (auto _ : state) {
    unsigned char hash[32];
    // Reset each time round because HashFile receives it by pointer. The 32 bytes hold an SM3 or
    // SHA-256 digest, and SHA-1 needs 20.
    int len = sizeof hash;
    if (opt.HashFile(kNames[state.range(0)], f.file.c_str(), hash, &len) != 0) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  state.SetLabel(kNames[state.range(0)]);
}

void BM_OpensslEvp(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    FILE* in = std::fopen(f.file.c_str(), "rb");
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, Md(int(state.range(0))), nullptr);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) EVP_DigestUpdate(md, buf.data(), n);
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md, hash, &len);
    EVP_MD_CTX_free(md);
    std::fclose(in);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  state.SetLabel(kNames[state.range(0)]);
}

// DenseRange includes both ends, so the rows are 0, 1 and 2. With three fixed iterations, each row
// hashes 768 MiB.
BENCHMARK(BM_HashFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpensslEvp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
