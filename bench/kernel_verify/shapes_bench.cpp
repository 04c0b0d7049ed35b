// Small signed files with hostile later updates (tests/kernel_verify/hostile_shapes.h), each
// opened, its seals counted and all its signatures verified through the kernel's exports, as
// `seal_file check` does, at three sizes or more: the time should grow with the size, not with
// its square. Counters: file_KB, the verdict (rc of PDF_Client_Verify, count) and peak_MB, the
// process's peak resident memory while the row ran (the file made before it not counted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fixture.h"
#include "hostile_shapes.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

const std::string& bench_dir() {
  static std::string dir;
  if (dir.empty()) {
    dir = kvf::temp_dir();
    std::atexit([] { std::filesystem::remove_all(dir); });
    kvf::use_private_home(dir, /*with_device=*/false);
    PDF_Client_Init();
  }
  return dir;
}

const kvf::Identity& signer() {
  static std::unique_ptr<kvf::Identity> id = kvf::make_identity("Shape Signer", bench_dir());
  return *id;
}

// The file of one shape and size, made once.
const std::string& shape_file(const std::string& name, int64_t n, const std::function<std::string()>& make) {
  static std::map<std::string, std::string> made;
  std::string& path = made[name + std::to_string(n)];
  if (path.empty()) {
    path = bench_dir() + "/" + name + "-" + std::to_string(n) + ".pdf";
    kvf::write_file(path, make());
  }
  return path;
}

// The process's peak resident memory since the last reset_peak(), in MB (VmHWM).
double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}
// Writing 5 to clear_refs sets the peak back to what the process holds now, so that a row's
// peak is its own and not its file's making.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Open and count only, or open, count and verify.
void open_count_verify(benchmark::State& state, const std::string& path, bool verify = true) {
  const std::u16string in = vw::Utf8ToUtf16(path), work = vw::Utf8ToUtf16(bench_dir() + "/work.pdf");
  int rc = 0, count = -1, seals = -1;
  reset_peak();
  for (auto _ : state) {
    void* app = nullptr;
    PDF_Client_InitFile(&app);
    if (PDF_Client_OpenFile(app, in.c_str(), work.c_str()) != 0) {
      PDF_Client_CloseFile(app);
      state.SkipWithError("cannot open");
      return;
    }
    seals = PDF_Client_Seal_GetCount(app);
    if (verify) rc = PDF_Client_Verify(app, 0, &count);
    PDF_Client_CloseFile(app);
  }
  state.counters["n"] = static_cast<double>(state.range(0));
  state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e3;
  state.counters["seals"] = seals;
  if (verify) {
    state.counters["rc"] = rc;
    state.counters["count"] = count;
  }
  state.counters["peak_MB"] = peak_mb();
}

void BM_FreeRows(benchmark::State& state) {
  const int64_t n = state.range(0);
  open_count_verify(state, shape_file("free", n, [n] { return kvf::shapes::free_rows(n, signer()); }));
}

void BM_FreeRowsInSignedRevision(benchmark::State& state) {
  const int64_t n = state.range(0);
  open_count_verify(state, shape_file("free-signed", n, [n] { return kvf::shapes::free_rows_signed_later(n, signer()); }));
}

void BM_ParentChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("chain", n, [n] { return kvf::shapes::parent_chain(n, signer()); }));
}

void BM_KidsRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("ring", n, [n] { return kvf::shapes::kids_ring(n, signer()); }));
}

void BM_OneObjectStream(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("objstm", n, [n] { return kvf::shapes::packed_objects(n, n, false, false, signer()); }));
}

void BM_AnnotationsInOneObjectStream(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("annots", n, [n] { return kvf::shapes::packed_objects(n, n, false, true, signer()); }));
}

void BM_RedefinedAndPacked(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("packed", n, [n] { return kvf::shapes::packed_objects(n, 10000, true, false, signer()); }));
}

void BM_FilledCertifiedForm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("form", n, [n] { return kvf::shapes::filled_form(n, signer()); }));
}

void BM_FilledCertifiedFormOpenAndCount(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("form", n, [n] { return kvf::shapes::filled_form(n, signer()); }), false);
}

void BM_TaggedNoteDeleted(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  open_count_verify(state, shape_file("notes", n, [n] { return kvf::shapes::tagged_notes(n, signer()); }));
}

}  // namespace

BENCHMARK(BM_FreeRows)->Unit(benchmark::kMillisecond)->Arg(1000000)->Arg(3000000)->Arg(8000000);
BENCHMARK(BM_FreeRowsInSignedRevision)->Unit(benchmark::kMillisecond)->Arg(1000000)->Arg(3000000)->Arg(8000000);
BENCHMARK(BM_ParentChain)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);
BENCHMARK(BM_KidsRing)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(30000)->Arg(100000);
BENCHMARK(BM_OneObjectStream)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->Arg(10000);
BENCHMARK(BM_AnnotationsInOneObjectStream)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->Arg(10000);
BENCHMARK(BM_RedefinedAndPacked)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(30000)->Arg(100000);
BENCHMARK(BM_FilledCertifiedForm)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);
BENCHMARK(BM_FilledCertifiedFormOpenAndCount)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);
BENCHMARK(BM_TaggedNoteDeleted)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000);

BENCHMARK_MAIN();
