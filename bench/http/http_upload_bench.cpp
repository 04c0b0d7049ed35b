// Uploading a 50 MB signed PDF to an HTTP server on 127.0.0.1 through UploadSignedPdf, beside
// `curl -F` posting the same file and extra text to the same server. The file is generated at
// start-up (one page whose image stream holds the bulk) and sealed by seal_file with a demo
// device, in a private folder removed at the end. The server reads each request whole and
// answers "true"; the counter "bytes" is the request body the server received.
#include "Util/httpUntil.h"
#include "test_servers.h"
#include "Util/server_list.h"

#include <win32/win32.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Everything hangs on the order in main: Setup fills g_dir and g_pdf once, and both benchmarks
// then only read them. Each benchmark starts its own server running Serve on a free port, sends
// the same document in a loop and checks each send for failure. Serve reports back through
// g_received alone, which is atomic because the benchmark thread reads it while Serve runs
// elsewhere.
std::string g_dir;
std::string g_pdf;  // the signed document's bytes
std::atomic<long long> g_received{0};

// Reads the request head and the Content-Length body without keeping it, then answers.
void Serve(int fd) {
  std::string head;
  char c;
  // The head is read byte by byte so that no body byte is taken with it: the body loop counts from
  // the first byte after the blank line.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!testsrv::ReadExact(fd, &c, 1, 10000)) return;
    head.push_back(c);
  }
  std::string lower;
  for (char ch : head) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  size_t p = lower.find("content-length:");
  // Lowering keeps every byte's position, so an offset found in lower also fits head; 15 is the
  // length of "content-length:", and stoll skips the blank after it. With no such header the body
  // counts as empty.
  long long left = p == std::string::npos ? 0 : std::stoll(head.substr(p + 15));
  // A client that sent this header may hold the body back until it sees the interim answer, and
  // that wait would be counted in its time.
  if (lower.find("expect: 100-continue") != std::string::npos) testsrv::WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  const long long total = left;
  std::vector<char> buf(1 << 20);
  while (left > 0) {
    size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(buf.size())));
    if (!testsrv::ReadExact(fd, buf.data(), n, 10000)) return;
    left -= static_cast<long long>(n);
  }
  g_received = total;
  testsrv::WriteAll(fd, testsrv::HttpAnswer(200, "true", "text/plain"));
}

// Writes the PDF straight to disk, noting each object's offset for the cross-reference table. The
// image height is rounded down to whole rows: 50,000,000 / 4096 gives 12,207 rows, so the stream
// holds 49,999,872 bytes.
void WriteBigPdf(const std::string& path, long long bulk) {
  const int w = 4096;
  const long long h = bulk / w;
  std::ofstream f(path, std::ios::binary);
  // Indexed by object number; entry 0 stays unused, as object 0 is the head of the free list.
  std::vector<long long> ofs(6, 0);
  auto put = [&](const std::string& s) { f.write(s.data(), static_cast<std::streamsize>(s.size())); };
  put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
  ofs[1] = f.tellp();
  put("1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
  ofs[2] = f.tellp();
  put("2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n");
  ofs[3] = f.tellp();
  put("3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Resources<</XObject<</Im1 5 0 R>>>>/Contents 4 0 R>>"
      "\nendobj\n");
  const std::string content = "q 400 0 0 300 100 100 cm /Im1 Do Q\n";
  ofs[4] = f.tellp();
  put("4 0 obj\n<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream\nendobj\n");
  ofs[5] = f.tellp();
  put("5 0 obj\n<</Type/XObject/Subtype/Image/Width " + std::to_string(w) + "/Height " + std::to_string(h) +
      "/ColorSpace/DeviceGray/BitsPerComponent 8/Length " + std::to_string(w * h) + ">>\nstream\n");
  std::vector<char> row(static_cast<size_t>(w) * 256);
  // A xorshift generator with a fixed seed, so the bytes are the same in each run and compress
  // badly. The seed must not be zero, or every byte would be zero.
  uint32_t x = 2463534242u;
  for (long long done = 0; done < w * h;) {
    for (auto& ch : row) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      ch = static_cast<char>(x);
    }
    // The last block is cut to match /Length: after 47 full blocks of 256 rows, 175 rows (716,800
    // bytes) remain.
    long long take = std::min<long long>(static_cast<long long>(row.size()), w * h - done);
    f.write(row.data(), take);
    done += take;
  }
  put("\nendstream\nendobj\n");
  const long long xref = f.tellp();
  put("xref\n0 6\n0000000000 65535 f \n");
  for (int i = 1; i <= 5; ++i) {
    char line[32];
    // A table entry must be exactly 20 bytes, line end included, hence the blank before the
    // newline.
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", ofs[i]);
    put(line);
  }
  put("trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

// The variables are set before the scripts and the library run, so that their settings and data
// land in the private folder. False at any step makes main remove the folder and exit with 1.
bool Setup() {
  char tmpl[] = "/tmp/vemo-http-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  g_dir = tmpl;
  setenv("HOME", g_dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (g_dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", g_dir.c_str(), 1);
  setenv("VEMO_REGISTRY", (g_dir + "/registry").c_str(), 1);
  setenv("VEMO_DEVICE", (g_dir + "/device").c_str(), 1);
  setenv("VEMO_PIN", "246810", 1);
  // Opens a shell quote that each use closes: q + "/device'" gives
  // '/tmp/vemo-http-bench-.../device'.
  const std::string q = "'" + g_dir;
  if (std::system(("bash '" VEMO_SOURCE_DIR "/scripts/make-device.sh' " + q + "/device' 246810 --no-tsa >/dev/null 2>&1")
                      .c_str()) != 0)
    return false;
  WriteBigPdf(g_dir + "/big.pdf", 50LL * 1000 * 1000);
  if (std::system(("'" SEAL_FILE "' seal " + q + "/big.pdf' " + q + "/signed.pdf' --cert rsa-signer >/dev/null 2>&1")
                      .c_str()) != 0)
    return false;
  // Held in memory, so the library's timed loop reads no file, whereas curl reads signed.pdf on
  // each run.
  std::ifstream in(g_dir + "/signed.pdf", std::ios::binary);
  g_pdf.assign(std::istreambuf_iterator<char>(in), {});
  return g_pdf.size() > 50LL * 1000 * 1000;
}

void BM_UploadSignedPdf(benchmark::State& state) {
  testsrv::Server server(Serve);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/upload";
  // Must be set before the first upload and again for each server, since the port differs.
  vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue,
                     "http://127.0.0.1:" + std::to_string(server.port()));  // the list names origins only
  const std::string extra = "{\"docId\":\"bench\"}";
  for (auto _ : state) {
    // The context is built and freed inside the loop, so its cost is part of each measured upload.
    tolv_context* ctx = nullptr;
    tolv_context_init(nullptr, &ctx);
    tolv_config_set(ctx, "ServerHost", url.c_str());
    tolv_config_set(ctx, "ServerTimeout", "500");
    tolv_config_set(ctx, "LogLevel", "error");
    tolv_config_end(ctx);
    int rc = UploadSignedPdf(ctx, reinterpret_cast<const unsigned char*>(g_pdf.data()), g_pdf.size(), extra.data(),
                             extra.size());
    tolv_context_free(ctx);
    if (rc != 0) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(g_received.load());
  // Throughput counts the PDF's bytes, not the form around them, in both benchmarks, which keeps
  // the two rates comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_pdf.size()));
}

void BM_CurlForm(benchmark::State& state) {
  testsrv::Server server(Serve);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/upload";
  // The single quotes keep the shell from eating the JSON's double quotes and from ending the
  // command at the semicolons.
  const std::string cmd = "curl -sS -o /dev/null -F 'file=@" + g_dir +
                          "/signed.pdf;filename=signed.pdf;type=application/pdf' -F 'extraParam={\"docId\":\"bench\"}' '" +
                          url + "'";
  for (auto _ : state) {
    // The time includes starting a shell and curl. Serve answers 200 to any request it reads
    // whole, so a non-zero status points to the transfer or the start of curl.
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(g_received.load());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_pdf.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    std::fprintf(stderr, "http_upload_bench: the signed 50 MB document could not be made in %s\n", g_dir.c_str());
    std::filesystem::remove_all(g_dir);
    return 1;
  }
  // Wall time is used because much of the work happens in the server or in a child process, which
  // this thread's CPU time would miss.
  benchmark::RegisterBenchmark("Upload/UploadSignedPdf-50MB", BM_UploadSignedPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Upload/curl-F-50MB", BM_CurlForm)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);
  return 0;
}
