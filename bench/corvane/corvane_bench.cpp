// The two array methods of the scripting object over 1 and 10 MiB files, beside a plain read
// of the same file into a script-like array (one element per byte).
#include "sealapi.h"

#include "Util/vemo_util.h"

#include <com/com.h>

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
    // mkdtemp fills in the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/corvane-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(name, dir.c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
  }
  ~Environment() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The first call creates the folder and sets the variables for the whole process. The folder is
// removed at exit, so paths from file_of stay valid through every benchmark.
Environment& env() {
  static Environment e;
  return e;
}

// Returns the path of a test file of the given size, making it on the first request. The size is
// part of the name, so benchmarks asking for the same size read the same file. Byte i is i * 31
// modulo 256: 0, 31, 62 and so on, with i = 9 wrapping to 23.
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
  // Both overrides always report success, so the timing holds no failure path of the target, only
  // the appends.
  bool find_push() override { return true; }
  bool push(int32_t v) override {
    items.push_back(v);
    return true;
  }
};

void BM_GetLocalFileArray(benchmark::State& state) {
  corvane::SealApiCore api;
  const std::u16string path = vemo_s2ws(file_of(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    // A new array each time makes its growth from empty part of the cost: a 10 MiB file ends as
    // 10,485,760 elements, or 40 MiB of integers.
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
    // The bytes arrive as one block and are widened below within the timed loop, so this row ends
    // with the same kind of array as the others.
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
    // Unsigned, so that widening on insert keeps 0 to 255: a byte of 0xFF becomes 255 and not -1.
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) items.insert(items.end(), block, block + n);
    std::fclose(f);
    benchmark::DoNotOptimize(items.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same two methods as a page reaches them: the object of libCorvane.so made by ProgID, the
// calls going through its dispatch table, "push" through the array's IDispatch.
class DispatchArray final : public vcom::Object<DispatchArray, vcom::IDispatch> {
 public:
  vcom::HRESULT GetIDsOfNames(std::u16string_view, vcom::DISPID* id) override {
    *id = 1;
    return vcom::S_OK;
  }
  vcom::HRESULT Invoke(vcom::DISPID, uint16_t, vcom::DispParams& p, vcom::Variant*, vcom::ExcepInfo*) override {
    items.push_back(p.args[0].i4());
    return vcom::S_OK;
  }
  const vcom::TypeInfo* GetTypeInfo() override { return nullptr; }
  std::vector<int32_t> items;
};

vcom::ComPtr<vcom::IDispatch> registered_object() {
  // Called for its side effect: the registration tool started below inherits the private
  // variables, so they must be set first.
  env();
  // Being static, the tool runs once per process and its outcome is kept. After a failure each
  // call returns a null object, which the callers report as a skipped benchmark.
  static const bool registered =
      std::system("'" VEMO_BINARY_DIR "/bin/regsvr' -i user '" VEMO_BINARY_DIR "/bin/libCorvane.so' >/dev/null") == 0;
  vcom::ComPtr<vcom::IDispatch> object;
  if (registered) vcom::CreateObject("Corvane.SealApi.1", &object);
  return object;
}

void BM_DispatchGetLocalFileArray(benchmark::State& state) {
  vcom::ComPtr<vcom::IDispatch> api = registered_object();
  if (!api) return state.SkipWithError("libCorvane.so could not be registered");
  const std::u16string path = vemo_s2ws(file_of(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    // Held by its concrete type so that items can be read after the call, while the argument below
    // passes the same object as a plain IDispatch.
    vcom::ComPtr<DispatchArray> array = vcom::MakeObject<DispatchArray>();
    vcom::DispParams args{vcom::Variant(path), vcom::Variant(int32_t{0}),
                          vcom::Variant(vcom::ComPtr<vcom::IDispatch>(array.get()))};
    vcom::Variant result;
    // The method is called by its number, so no name lookup of the method is timed. The number has
    // to agree with the object's dispatch table.
    api->Invoke(16, vcom::DISPATCH_METHOD, args, &result, nullptr);
    benchmark::DoNotOptimize(array->items.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DispatchGetFileArray(benchmark::State& state) {
  vcom::ComPtr<vcom::IDispatch> api = registered_object();
  if (!api) return state.SkipWithError("libCorvane.so could not be registered");
  const std::u16string path = vemo_s2ws(file_of(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    vcom::DispParams args{vcom::Variant(path)};
    // Declared inside the loop, so releasing the returned value is timed along with producing it.
    vcom::Variant result;
    api->Invoke(23, vcom::DISPATCH_METHOD, args, &result, nullptr);
    benchmark::DoNotOptimize(&result);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The argument is the file size in bytes, 1,048,576 or 10,485,760. All five benchmarks use the
// same two sizes, so their rows can be compared pair by pair.
BENCHMARK(BM_GetLocalFileArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchGetLocalFileArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchGetFileArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadIntoArray)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
