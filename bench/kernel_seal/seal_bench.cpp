// Sealing benchmarks. Fixtures are generated at start-up into a private folder (the 200 MB
// file is never committed): a 1-page PDF, a PDF of about 200 MB (one page whose image stream
// holds the bulk), and a signed copy of the latter. Each sealing run opens the input, places
// one seal and writes the signed result to another path (a copy plus the completed update,
// signed through the certificate library with the RSA key of a demo device).
//
// In the same run the same inputs are signed by `pdfsig -add-signature` (poppler, NSS) and
// copied plus hashed by `cp` and `sha256sum` (the floor of any signer that writes a new file);
// the counters give our time over theirs and the peak resident memory of each.
#include "seal_fixtures.h"
#include "seal_place.h"
#include "sign_write.h"
#include "verify_core.h"
#include "verify_doc.h"

#include <cryptane.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string g_dir;
std::map<std::string, std::string> g_inputs;  // "small", "big", "big-signed"
std::map<std::string, double> g_pdfsig_s, g_copyhash_s;
std::map<std::string, long> g_pdfsig_kb;
bool g_have_pdfsig = false;
const char* const kPin = "246810";
const char* const kP12Pass = "bench";

struct ChildResult {
  int status = -1;
  double seconds = 0;
  long maxrss_kb = 0;
};

ChildResult run_child(const std::vector<std::string>& args, const std::string& stdout_path = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  ChildResult r;
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return r;
  }
  int st = 0;
  struct rusage ru {};
  wait4(pid, &st, 0, &ru);
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.maxrss_kb = ru.ru_maxrss;
  posix_spawn_file_actions_destroy(&fa);
  return r;
}

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// A PDF of one page whose image stream carries `bulk` bytes, written straight to the file so
// that making it takes no memory of its size.
void write_big_pdf(const std::string& path, int64_t bulk) {
  const int w = 4096;
  const int64_t h = bulk / w;
  std::ofstream f(path, std::ios::binary);
  std::vector<int64_t> ofs(7, 0);
  auto put = [&](const std::string& s) { f.write(s.data(), static_cast<std::streamsize>(s.size())); };
  put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  ofs[1] = f.tellp();
  put("1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
  ofs[2] = f.tellp();
  put("2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n");
  ofs[3] = f.tellp();
  put("3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</XObject<</Im1 5 0 R>>>>/Contents 4 0 R>>\nendobj\n");
  const std::string content = "q 400 0 0 300 100 100 cm /Im1 Do Q\n";
  ofs[4] = f.tellp();
  put("4 0 obj\n<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream\nendobj\n");
  ofs[5] = f.tellp();
  put("5 0 obj\n<</Type/XObject/Subtype/Image/Width " + std::to_string(w) + "/Height " + std::to_string(h) +
      "/ColorSpace/DeviceGray/BitsPerComponent 8/Length " + std::to_string(w * h) + ">>\nstream\n");
  std::vector<char> row(static_cast<size_t>(w) * 256);
  uint32_t x = 2463534242u;
  for (int64_t done = 0; done < w * h;) {
    for (auto& c : row) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    int64_t take = std::min<int64_t>(static_cast<int64_t>(row.size()), w * h - done);
    f.write(row.data(), take);
    done += take;
  }
  put("\nendstream\nendobj\n");
  int64_t xref = f.tellp();
  put("xref\n0 6\n0000000000 65535 f \n");
  for (int i = 1; i <= 5; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(ofs[i]));
    put(line);
  }
  put("trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

long peak_rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void reset_peak_rss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// One seal of input at a point, written to out; the certificate library signs.
int seal_once(const std::string& input, const std::string& out) {
  static const std::vector<unsigned char> gif = fx::make_gif(200, 100);
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  int rc = -1;
  fz_register_document_handlers(ctx);
  pdf_document* doc = nullptr;
  fz_try(ctx) doc = pdf_open_document(ctx, input.c_str());
  fz_catch(ctx) doc = nullptr;
  if (doc) {
    try {
      vemo_gif_palette pal{};
      auto pic = vemo_fz_new_image_from_buffer(ctx, gif.data(), gif.size(), &pal);
      pic->disp_w = 100;
      pic->disp_h = 100;
      vemo_seal_request req;
      req.pic = pic.get();
      req.cx = 300;
      req.cy = 400;
      req.name = "benchseal";
      if (vemo_seal_place(ctx, doc, req, nullptr) == 0)
        rc = vemo_write_incremental(ctx, doc, input, out, 0, vemo_cryptane_signer()).code;
    } catch (...) {
      rc = -1;
    }
    pdf_drop_document(ctx, doc);
  }
  fz_drop_context(ctx);
  return rc;
}

bool setup() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vemo-seal-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return false;
  g_dir = tmpl;
  setenv("HOME", g_dir.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", g_dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
  setenv("VEMO_REGISTRY", (g_dir + "/registry").c_str(), 1);
  setenv("VEMO_DEVICE", (g_dir + "/device").c_str(), 1);
  setenv("VEMO_PIN_FOR_NSS", kPin, 1);
  if (sh("bash '" VEMO_SOURCE_DIR "/scripts/make-device.sh' '" + g_dir + "/device' " + kPin + " --no-tsa >/dev/null") != 0)
    return false;
  if (InitNuvLib() != 0 || LoginIn("", kPin) != 0 || SetCurrentCertID("rsa-signer") != 0) return false;

  // Inputs.
  std::ofstream(g_dir + "/small.txt") << "%%MediaBox 0 0 595 842\n%%Font Helv Helvetica\nBT /Helv 24 Tf 72 760 Td (One page) Tj ET\n";
  if (sh("mutool create -o '" + g_dir + "/small.pdf' '" + g_dir + "/small.txt'") != 0) return false;
  g_inputs["small"] = g_dir + "/small.pdf";
  write_big_pdf(g_dir + "/big.pdf", 200LL * 1000 * 1000);
  g_inputs["big"] = g_dir + "/big.pdf";
  if (seal_once(g_dir + "/big.pdf", g_dir + "/big-signed.pdf") != 0) return false;
  g_inputs["big-signed"] = g_dir + "/big-signed.pdf";

  // The same RSA key and certificate in an NSS database for pdfsig.
  const std::string db = g_dir + "/nss";
  std::filesystem::create_directories(db);
  g_have_pdfsig =
      sh("certutil -N -d sql:" + db + " --empty-password >/dev/null 2>&1") == 0 &&
      sh("openssl pkcs12 -export -inkey '" + g_dir + "/device/certs/rsa-signer/key.p8' -passin env:VEMO_PIN_FOR_NSS -in '" +
         g_dir + "/device/certs/rsa-signer/cert.pem' -name vemo -out '" + g_dir + "/k.p12' -passout pass:" + kP12Pass +
         " >/dev/null 2>&1") == 0 &&
      sh("pk12util -i '" + g_dir + "/k.p12' -d sql:" + db + " -W " + kP12Pass + " >/dev/null 2>&1") == 0;

  // The outside runs, once per input.
  for (auto& [name, path] : g_inputs) {
    if (g_have_pdfsig) {
      auto r = run_child({"pdfsig", "-add-signature", "-nssdir", "sql:" + db, "-nick", "vemo", path,
                          g_dir + "/pdfsig-out.pdf"});
      if (r.status == 0) {
        g_pdfsig_s[name] = r.seconds;
        g_pdfsig_kb[name] = r.maxrss_kb;
      }
      std::filesystem::remove(g_dir + "/pdfsig-out.pdf");
    }
    auto c = run_child({"cp", path, g_dir + "/copy.pdf"});
    auto h = run_child({"sha256sum", g_dir + "/copy.pdf"});
    if (c.status == 0 && h.status == 0) g_copyhash_s[name] = c.seconds + h.seconds;
    std::filesystem::remove(g_dir + "/copy.pdf");
  }
  return true;
}

void BM_SealToNewFile(benchmark::State& state, const std::string& input) {
  const std::string path = g_inputs[input];
  const std::string out = g_dir + "/out.pdf";
  const double size_mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  double total = 0;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(out);
    reset_peak_rss();
    state.ResumeTiming();
    auto t0 = Clock::now();
    int rc = seal_once(path, out);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    peak = std::max(peak, peak_rss_kb());
    if (rc != 0) {
      state.SkipWithError("sealing failed");
      break;
    }
  }
  const double mean = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["file_MiB"] = size_mib;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  if (g_pdfsig_s.count(input)) {
    state.counters["pdfsig_s"] = g_pdfsig_s[input];
    state.counters["ratio_to_pdfsig"] = mean / g_pdfsig_s[input];
    state.counters["pdfsig_peak_MiB"] = static_cast<double>(g_pdfsig_kb[input]) / 1024.0;
  }
  if (g_copyhash_s.count(input)) {
    state.counters["copy_hash_s"] = g_copyhash_s[input];
    state.counters["ratio_to_copy_hash"] = mean / g_copyhash_s[input];
  }
}

// The check a seal passes before its output is written: the file with the seal judged by the
// change analysis for the earlier signature (here the 200 MB file sealed once, then again).
// Its time is part of Seal/200MB-signed; this row shows it alone.
void BM_EarlierSignatureCheck(benchmark::State& state) {
  const std::string before = g_inputs["big-signed"], after = g_dir + "/big-signed-twice.pdf";
  if (!std::filesystem::exists(after) && seal_once(before, after) != 0) {
    state.SkipWithError("sealing failed");
    return;
  }
  const int64_t before_size = static_cast<int64_t>(std::filesystem::file_size(before));
  std::vector<int64_t> ends;
  {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    pdf_document* doc = vemo::verify::mu::open_document(ctx, before.c_str());
    if (doc) {
      for (const auto& f : vemo::verify::list_signature_fields(ctx, doc))
        if (!f.empty) ends.push_back(f.covered_end);
      pdf_drop_document(ctx, doc);
    }
    fz_drop_context(ctx);
  }
  auto file = vemo::verify::DocFile::open(after);
  if (!file || ends.empty()) {
    state.SkipWithError("no earlier signature");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak_rss();
    state.ResumeTiming();
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    std::string why;
    const bool broken = vemo::verify::update_breaks_signature(ctx, file->bytes(), before_size, ends, &why);
    fz_drop_context(ctx);
    peak = std::max(peak, peak_rss_kb());
    if (broken) {
      state.SkipWithError(("the seal is judged to break the earlier signature: " + why).c_str());
      break;
    }
  }
  state.counters["file_MiB"] = static_cast<double>(file->size()) / (1 << 20);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setup()) {
    std::fprintf(stderr, "kernel_seal_bench: the fixtures could not be made in %s\n", g_dir.c_str());
    std::filesystem::remove_all(g_dir);
    return 1;
  }
  benchmark::RegisterBenchmark("Seal/one-page", BM_SealToNewFile, std::string("small"))
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("Seal/200MB-unsigned", BM_SealToNewFile, std::string("big"))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("Seal/200MB-signed", BM_SealToNewFile, std::string("big-signed"))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("Seal/200MB-signed-earlier-signature-check", BM_EarlierSignatureCheck)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Logout();
  std::filesystem::remove_all(g_dir);
  return 0;
}
