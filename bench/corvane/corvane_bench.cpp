// The two array methods of the scripting object over 1 and 10 MiB files, beside a plain read
// of the same file into a script-like array (one element per byte).
#include "sealapi.h"

#include "Util/vemo_util.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A private environment: the object starts the kernel, which must not touch real folders.
struct Environment {
  std::string dir;
  Environment() {
    char tmpl[] = "/tmp/corvane-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(name, dir.c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
  }
  ~Environment() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Environment& env() {
  static Environment e;
  return e;
}

std::string file_of(size_t size) {
  const std::string path = env().dir + "/data-" + std::to_string(size);
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, size, f);
  std::fclose(f);
  return path;
}

// Stands in for a script array: each push appends one integer element.
class ScriptArray : public corvane::PushTarget {
 public:
  std::vector<int32_t> items;
  bool find_push() override { return true; }
  void push(int32_t v) override { items.push_back(v); }
};

void BM_GetLocalFileArray(benchmark::State& state) {
  corvane::SealApiCore api;
  const std::u16string path = vemo_s2ws(file_of(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    ScriptArray array;
    int32_t rc = 0;
    api.GetLocalFileArray(path, 0, &array, &rc);
    benchmark::DoNotOptimize(array.items.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_GetFileArray(benchmark::State& state) {
  corvane::SealApiCore api;
  const std::u16string path = vemo_s2ws(file_of(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    api.GetFileArray(path, &bytes);
    // The script sees one VT_I4 element per byte.
    std::vector<int32_t> elements(bytes.begin(), bytes.end());
    benchmark::DoNotOptimize(elements.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PlainReadIntoArray(benchmark::State& state) {
  const std::string path = file_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<int32_t> items;
    FILE* f = std::fopen(path.c_str(), "rb");
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) items.insert(items.end(), block, block + n);
    std::fclose(f);
    benchmark::DoNotOptimize(items.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_GetLocalFileArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadIntoArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
