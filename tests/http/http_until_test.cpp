// The control's server exchanges against servers on 127.0.0.1: a length-prefixed TCP peer,
// plain HTTP and HTTPS with a CA made by openssl for the test run.
#include "Util/httpUntil.h"
#include "Util/vemo_log.h"
#include "test_servers.h"
#include "Util/server_list.h"

#include <win32/win32.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (::pclose(f) != 0) out += "<failed>";
  }
  return out;
}

// A document with every byte value, zeros, line ends of all kinds and "--" runs.
std::string Document() {
  std::string d = "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\n";
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) d.push_back(static_cast<char>(b));
  d += std::string(5, '\0') + "\r\n--\r\n\r---\n%%EOF\n";
  return d;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A temporary root with its own registry store, HOME and trust store for the whole run.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "vemo-http-XXXXXX").string();
    root = ::mkdtemp(t.data());
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("VEMO_REGISTRY", (root + "/registry").c_str(), 1);
    // The test CA, a server certificate it issued for 127.0.0.1, and a self-signed one.
    const std::string q = "'" + root + "/";
    const std::string cmds[] = {
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=VemoTestCA -days 2 -keyout " + q + "ca.key' -out " + q +
            "ca.pem'",
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + q + "srv.key' -out " + q + "srv.csr'",
        "printf 'subjectAltName=IP:127.0.0.1\\n' > " + q + "ext.cnf'",
        "openssl x509 -req -in " + q + "srv.csr' -CA " + q + "ca.pem' -CAkey " + q + "ca.key' -CAcreateserial -days 2 " +
            "-extfile " + q + "ext.cnf' -out " + q + "srv.pem'",
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -days 2 "
        "-keyout " + q + "self.key' -out " + q + "self.pem'",
    };
    for (const std::string& c : cmds) ASSERT_EQ(0, std::system((c + " >/dev/null 2>&1").c_str())) << c;
    // OpenSSL's default store, which libtolv and the download use, becomes the test CA alone.
    setenv("SSL_CERT_FILE", (root + "/ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (root + "/nocerts").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  static inline std::string root;
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

// An HTTP or HTTPS server: each request's head and body are recorded and answered by `answer`.
class HttpServer {
 public:
  using Answer = std::function<std::string(const std::string& head, const std::string& body)>;
  HttpServer(Answer answer, const std::string& certName = "")  // certName: "srv" or "self"
      : answer_(std::move(answer)) {
    // A client that gives up mid-answer (an aborted download) closes the socket under the
    // server's TLS write; that must be an error for the server, not a signal for the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (!certName.empty()) {
      tls_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_file(tls_, (Env::root + "/" + certName + ".pem").c_str(), SSL_FILETYPE_PEM);
      SSL_CTX_use_PrivateKey_file(tls_, (Env::root + "/" + certName + ".key").c_str(), SSL_FILETYPE_PEM);
    }
    server_ = std::make_unique<testsrv::Server>([this](int fd) { Serve(fd); });
  }
  ~HttpServer() {
    server_.reset();
    if (tls_) SSL_CTX_free(tls_);
  }
  std::string url(const std::string& path = "/up") const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port()) + path;
  }
  int connections() const { return server_->connections(); }
  testsrv::Seen seen;

 private:
  void Serve(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
      }
    }
    auto read = [&](char* p, size_t n) -> long {
      return ssl ? SSL_read(ssl, p, static_cast<int>(n)) : ::recv(fd, p, n, 0);
    };
    auto write = [&](const std::string& out) {
      for (size_t off = 0; off < out.size();) {
        long w = ssl ? SSL_write(ssl, out.data() + off, static_cast<int>(out.size() - off))
                     : ::send(fd, out.data() + off, out.size() - off, MSG_NOSIGNAL);
        if (w <= 0) break;
        off += static_cast<size_t>(w);
      }
    };
    std::string buf;
    char chunk[65536];
    size_t headEnd;
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      long n = read(chunk, sizeof chunk);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
    }
    if (headEnd != std::string::npos) {
      std::string head = buf.substr(0, headEnd + 4);
      std::string lower = head;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t length = 0;
      if (size_t p = lower.find("content-length:"); p != std::string::npos) length = std::stoul(head.substr(p + 15));
      if (lower.find("expect: 100-continue") != std::string::npos) write("HTTP/1.1 100 Continue\r\n\r\n");
      while (buf.size() < headEnd + 4 + length) {
        long n = read(chunk, sizeof chunk);
        if (n <= 0) break;
        buf.append(chunk, static_cast<size_t>(n));
      }
      std::string body = buf.substr(headEnd + 4);
      seen.Add(body, head);
      write(answer_(head, body));
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }
  Answer answer_;
  SSL_CTX* tls_ = nullptr;
  std::unique_ptr<testsrv::Server> server_;
};

// A TCP peer that answers every framed request with two blocks, the second `answer`.
struct TcpServer {
  explicit TcpServer(std::string answer)
      : server([this, answer](int fd) {
          std::string req;
          if (!testsrv::ReadFramed(fd, &req)) return;
          seen.Add(req);
          testsrv::WriteAll(fd, testsrv::Framed("first block", answer));
        }) {}
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(server.port()); }
  testsrv::Seen seen;
  testsrv::Server server;
};

void AllowServers(const std::vector<std::string>& urls) {
  std::string list;
  for (const auto& u : urls) list += u + ";";
  ASSERT_TRUE(vw::reg::SetString(vemo::verify::kSubmitKey, vemo::verify::kSubmitValue, list));
}

// The context as the callers set it up.
struct Context {
  tolv_context* ctx = nullptr;
  explicit Context(const std::string& host) {
    EXPECT_EQ(0, tolv_context_init(nullptr, &ctx));
    EXPECT_EQ(0, tolv_config_set(ctx, "ServerHost", host.c_str()));
    EXPECT_EQ(0, tolv_config_set(ctx, "ServerTimeout", "500"));
    EXPECT_EQ(0, tolv_config_set(ctx, "LogLevel", "error"));
    EXPECT_EQ(0, tolv_config_end(ctx));
  }
  ~Context() { tolv_context_free(ctx); }
};

std::string OkAnswer(const std::string& body) { return testsrv::HttpAnswer(200, body, "text/plain"); }

std::string ContentType(const std::string& head) {
  size_t p = head.find("Content-Type: ");
  return p == std::string::npos ? "" : head.substr(p + 14, head.find("\r\n", p) - p - 14);
}

// Bodies received by the servers, parsed together by Python's email package (one start-up).
struct MultipartBatch {
  struct Item {
    std::string expectFile, expectExtra, label;
    fs::path dir;
  };
  std::vector<Item> items;
  std::string args;
  void Add(const std::string& body, const std::string& type, const std::string& file, const std::string& extra,
           const std::string& label) {
    const fs::path dir = fs::path(Env::root) / ("parts" + std::to_string(items.size()));
    fs::create_directories(dir);
    WriteFile(dir / "body", body);
    args += " '" + (dir / "body").string() + "' '" + type + "' '" + dir.string() + "'";
    items.push_back({file, extra, label, dir});
  }
  // Runs the parser and checks every body: two parts, the file's and the extra text's bytes.
  void Check() {
    const std::string out = Run("python3 '" VEMO_SOURCE_DIR "/tests/http/multipart.py'" + args + " 2>&1");
    ASSERT_EQ("", out);
    for (const Item& item : items) {
      SCOPED_TRACE(item.label);
      EXPECT_EQ("file signed.pdf application/pdf\nextraParam - text/plain\n", ReadFile(item.dir / "parts.txt"));
      EXPECT_TRUE(ReadFile(item.dir / "0.bin") == item.expectFile) << "file part differs";
      EXPECT_EQ(item.expectExtra, ReadFile(item.dir / "1.bin"));
      fs::remove_all(item.dir);
    }
  }
};

TEST(HttpUntilPost, DocumentReachesTcpAndHttpsServersByteForByte) {
  const std::string doc = Document();
  TcpServer tcp("true");
  HttpServer https([](const std::string&, const std::string&) { return OkAnswer("TRUE"); }, "srv");
  AllowServers({tcp.url(), https.url("")});
  {
    Context c(tcp.url());
    EXPECT_EQ(0, PostData(c.ctx, Bytes(doc), doc.size()));
    EXPECT_EQ(doc, tcp.seen.Last());
  }
  {
    Context c(https.url());
    EXPECT_EQ(0, PostData(c.ctx, Bytes(doc), doc.size()));
    EXPECT_EQ(doc, https.seen.Last());
    const std::string head = https.seen.LastHead();
    EXPECT_EQ(0u, head.rfind("POST /up HTTP/1.1\r\n", 0)) << head;
    for (const char* h : {"Accept-Language: zh-CN\r\n",
                          "Content-Type: multipart/form-data;boundary=---------------------------216882564114908\r\n",
                          "Connection: keep-alive\r\n"})
      EXPECT_NE(std::string::npos, head.find(h)) << h;
  }
}

TEST(HttpUntilUpload, PythonParsesTheBodyOverTcpAndHttps) {
  const std::string doc = Document();
  const std::string withBoundary = doc + "\r\n--" + kUploadBoundary + "\r\n" + doc;
  TcpServer tcp("200");
  HttpServer https([](const std::string&, const std::string&) { return OkAnswer("{\"code\":200}"); }, "srv");
  AllowServers({tcp.url(), https.url("")});
  struct Case {
    const char* name;
    std::string file, extra;
  };
  const Case cases[] = {
      {"binary document and extra text", doc, "{\"docId\":\"7\",\"user\":\"\xE5\xBC\xA0\"}"},
      {"empty extra text", doc, ""},
      {"document holding the fixed boundary", withBoundary, std::string("x--") + kUploadBoundary},
  };
  MultipartBatch batch;
  for (const Case& k : cases) {
    for (const std::string& url : {tcp.url(), https.url()}) {
      SCOPED_TRACE(std::string(k.name) + " to " + url);
      Context c(url);
      ASSERT_EQ(0, UploadSignedPdf(c.ctx, Bytes(k.file), k.file.size(), k.extra.data(), k.extra.size()));
      const bool overTcp = url.rfind("tcp", 0) == 0;
      const std::string body = overTcp ? tcp.seen.Last() : https.seen.Last();
      // The TCP exchange carries no header: the boundary is read from the body's first line.
      const std::string type = overTcp ? "multipart/form-data;boundary=" + body.substr(2, body.find("\r\n") - 2)
                                       : ContentType(https.seen.LastHead());
      const bool fixed = k.file.find(kUploadBoundary) == std::string::npos &&
                         k.extra.find(kUploadBoundary) == std::string::npos;
      EXPECT_EQ(fixed, type == std::string("multipart/form-data;boundary=") + kUploadBoundary) << type;
      batch.Add(body, type, k.file, k.extra, std::string(k.name) + " to " + url);
    }
  }
  batch.Check();
}

// What each rule makes of an answer: the post wants exactly "true" in any case; the upload a
// whole word "true" or a whole number 200, case kept.
TEST(HttpUntilAnswers, PostAndUploadRulesOverTcpAndHttp) {
  struct Case {
    std::string answer;
    int post, upload;
  };
  const int no = kHttpErrRefused;
  const Case cases[] = {
      {"true", 0, 0},
      {"True", 0, no},
      {"TRUE", 0, no},
      {"true ", no, 0},
      {"200", no, 0},
      {"{\"code\":200}", no, 0},
      {"{\"code\":200,\"msg\":\"ok\"}", no, 0},
      {"{\"result\":true}", no, 0},
      {"size 2000", no, no},
      {"1200", no, no},
      {"{\"code\":-200}", no, no},
      {"untrue", no, no},
      {"false", no, no},
      {"", no, no},
      {"tr\xFFue", no, no},
  };
  const std::string doc = Document();
  for (const Case& k : cases) {
    TcpServer tcp(k.answer);
    HttpServer http([&](const std::string&, const std::string&) { return OkAnswer(k.answer); });
    AllowServers({tcp.url(), http.url("")});
    for (const std::string& url : {tcp.url(), http.url()}) {
      Context c(url);
      EXPECT_EQ(k.post, PostData(c.ctx, Bytes(doc), doc.size())) << "post, answer '" << k.answer << "' " << url;
      EXPECT_EQ(k.upload, UploadSignedPdf(c.ctx, Bytes(doc), doc.size(), "e", 1))
          << "upload, answer '" << k.answer << "' " << url;
    }
  }
}

TEST(HttpUntilAddresses, TransportIsChosenByTheAddressAndOnlyListedServersAreReached) {
  const std::string doc = Document();
  TcpServer tcp("true");
  HttpServer http([](const std::string&, const std::string&) { return OkAnswer("true"); });
  HttpServer https([](const std::string&, const std::string&) { return OkAnswer("true"); }, "srv");
  const std::string tcpPort = tcp.url().substr(tcp.url().rfind(':'));
  AllowServers({tcp.url(), http.url(""), https.url("")});
  struct Case {
    std::string url;
    int expect;
    const testsrv::Seen* reached;
  };
  const Case cases[] = {
      {tcp.url(), 0, &tcp.seen},
      {http.url(), 0, &http.seen},
      {https.url(), 0, &https.seen},
      {"TCP://127.0.0.1" + tcpPort, kHttpErrArgument, nullptr},
      {"ftp://127.0.0.1" + tcpPort + "/x", kHttpErrArgument, nullptr},
      {"file:///etc/passwd", kHttpErrArgument, nullptr},
      {"", kHttpErrArgument, nullptr},
      // A server of a known kind that the settings do not list.
      {"tcp://localhost" + tcpPort, kHttpErrServer, nullptr},
      {"http://127.0.0.1:1/", kHttpErrServer, nullptr},
      {"https://127.0.0.1" + tcpPort + "/", kHttpErrServer, nullptr},
  };
  for (const Case& k : cases) {
    const size_t before[] = {tcp.seen.requests.size(), http.seen.requests.size(), https.seen.requests.size()};
    const int connections = tcp.server.connections() + http.connections() + https.connections();
    Context c(k.url);
    EXPECT_EQ(k.expect, PostData(c.ctx, Bytes(doc), doc.size())) << k.url;
    const size_t after[] = {tcp.seen.requests.size(), http.seen.requests.size(), https.seen.requests.size()};
    const testsrv::Seen* all[] = {&tcp.seen, &http.seen, &https.seen};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(before[i] + (all[i] == k.reached ? 1 : 0), after[i]) << k.url;
    if (!k.reached) {
      EXPECT_EQ(connections, tcp.server.connections() + http.connections() + https.connections()) << k.url;
    }
  }
  // Empty payloads are refused before any network access.
  Context c(tcp.url());
  const int connections = tcp.server.connections();
  EXPECT_EQ(kHttpErrArgument, PostData(c.ctx, Bytes(doc), 0));
  EXPECT_EQ(kHttpErrArgument, UploadSignedPdf(c.ctx, Bytes(doc), 0, "e", 1));
  EXPECT_EQ(connections, tcp.server.connections());
}

TEST(HttpUntilAddresses, TransportFailuresKeepTheLibraryCode) {
  const std::string doc = Document();
  HttpServer error([](const std::string&, const std::string&) { return testsrv::HttpAnswer(500, "true"); });
  HttpServer untrusted([](const std::string&, const std::string&) { return OkAnswer("true"); }, "self");
  testsrv::Server closing([](int fd) {
    std::string r;
    testsrv::ReadFramed(fd, &r);
  });
  const std::string tcpUrl = "tcp://127.0.0.1:" + std::to_string(closing.port());
  AllowServers({error.url(""), untrusted.url(""), tcpUrl});
  struct Case {
    std::string url;
    int expect;
  };
  for (const Case& k : {Case{error.url(), TOLV_ERR_HTTP}, Case{untrusted.url(), TOLV_ERR_HTTP},
                        Case{tcpUrl, TOLV_ERR_IO}}) {
    Context c(k.url);
    EXPECT_EQ(k.expect, PostData(c.ctx, Bytes(doc), doc.size())) << k.url;
    EXPECT_EQ(k.expect, UploadSignedPdf(c.ctx, Bytes(doc), doc.size(), "", 0)) << k.url;
  }
}

class HttpUntilDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(Env::root) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

TEST_F(HttpUntilDownload, TwoDownloadsOverHttpsWriteTheirOwnFiles) {
  const std::string doc = Document();
  HttpServer https(
      [&](const std::string& head, const std::string&) {
        return testsrv::HttpAnswer(200, head.find("GET /b ") == 0 ? doc + "b" : doc, "application/pdf");
      },
      "srv");
  EXPECT_EQ(0, DownloadFile(https.url("/a"), (dir / "a.pdf").string()));
  EXPECT_EQ(0, DownloadFile(https.url("/b"), (dir / "b.pdf").string()));
  EXPECT_TRUE(ReadFile(dir / "a.pdf") == doc);
  EXPECT_TRUE(ReadFile(dir / "b.pdf") == doc + "b");
  EXPECT_EQ((std::vector<std::string>{"a.pdf", "b.pdf"}), Files());
}

// A download that replaces the user's file keeps that file's mode (a private 0600 file stays
// private); a new one gets 0666 less the umask.
TEST_F(HttpUntilDownload, AReplacedFileKeepsItsMode) {
  const std::string doc = Document();
  HttpServer https([&](const std::string&, const std::string&) { return OkAnswer(doc); }, "srv");
  const std::string kept = (dir / "private.pdf").string();
  WriteFile(kept, "the user's own");
  ASSERT_EQ(0, ::chmod(kept.c_str(), 0600));
  const mode_t mask = ::umask(022);
  const int replaced = DownloadFile(https.url("/doc"), kept);
  const int made = DownloadFile(https.url("/doc"), (dir / "new.pdf").string());
  ::umask(mask);
  ASSERT_EQ(0, replaced);
  ASSERT_EQ(0, made);
  struct stat st {};
  ASSERT_EQ(0, ::stat(kept.c_str(), &st));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(ReadFile(dir / "private.pdf") == doc);
  ASSERT_EQ(0, ::stat((dir / "new.pdf").c_str(), &st));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(HttpUntilDownload, FailuresLeaveNoFile) {
  HttpServer https(
      [](const std::string& head, const std::string&) {
        if (head.find("GET /missing ") == 0) return testsrv::HttpAnswer(404, "<html>not found</html>", "text/html");
        if (head.find("GET /tofile ") == 0)
          return std::string("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
        // A body announced above the cap.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 600000000\r\n\r\nxxxx");
      },
      "srv");
  HttpServer untrusted([](const std::string&, const std::string&) { return OkAnswer("document"); }, "self");
  struct Case {
    std::string url;
    int expect;
  };
  const Case cases[] = {
      {https.url("/missing"), CURLE_HTTP_RETURNED_ERROR},
      {untrusted.url("/doc"), CURLE_PEER_FAILED_VERIFICATION},
      {https.url("/huge"), CURLE_FILESIZE_EXCEEDED},
      {https.url("/tofile"), CURLE_UNSUPPORTED_PROTOCOL},
      {"ftp://127.0.0.1:1/doc.pdf", CURLE_UNSUPPORTED_PROTOCOL},
      {"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.expect, DownloadFile(k.url, (dir / "out.pdf").string())) << k.url;
    EXPECT_TRUE(Files().empty()) << k.url;
  }
  EXPECT_EQ(CURLE_WRITE_ERROR, DownloadFile(https.url("/missing"), (dir / "no" / "such" / "out.pdf").string()));
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// A disk that fills during the transfer: the download stops at the failed write and leaves
// no file. The file-size limit of the process stands in for the full disk.
TEST_F(HttpUntilDownload, FailedWriteAbortsAndLeavesNoFile) {
  const std::string doc(1 << 20, 'd');
  HttpServer https([&](const std::string&, const std::string&) { return OkAnswer(doc); }, "srv");
  rlimit old{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  const int rc = DownloadFile(https.url("/doc"), (dir / "out.pdf").string());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(CURLE_WRITE_ERROR, rc);
  EXPECT_TRUE(Files().empty());
}

TEST(HttpUntilJson, OneLineInKeyOrderWithStringValues) {
  struct Case {
    std::map<std::string, std::string> map;
    std::string json;
  };
  const Case cases[] = {
      {{}, "{}\n"},
      {{{"posx", "10.5"}, {"pageno", "1"}}, "{\"pageno\":\"1\",\"posx\":\"10.5\"}\n"},
      {{{"posy", "3"}, {"posx", "2"}, {"pageno", "12"}}, "{\"pageno\":\"12\",\"posx\":\"2\",\"posy\":\"3\"}\n"},
      {{{"a", "say \"hi\"\n"}}, "{\"a\":\"say \\\"hi\\\"\\n\"}\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.json, MapToJsonString(k.map));
}

}  // namespace

// The progress reported during a download climbs to the whole body and its announced size.
TEST_F(HttpUntilDownload, ProgressClimbsToTheAnnouncedSize) {
  const std::string doc(3 << 20, 'p');
  HttpServer http([&](const std::string&, const std::string&) { return OkAnswer(doc); });
  std::vector<std::pair<long long, long long>> steps;
  ASSERT_EQ(0, DownloadFile(http.url("/doc"), (dir / "out.pdf").string(),
                            [&](long long now, long long total) { steps.emplace_back(now, total); }));
  ASSERT_FALSE(steps.empty());
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1].first, steps[i].first);
  EXPECT_EQ(steps.back(), std::make_pair(static_cast<long long>(doc.size()), static_cast<long long>(doc.size())));
  EXPECT_TRUE(ReadFile(dir / "out.pdf") == doc);

  // A sink that throws ends the transfer; nothing is left behind.
  EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK,
            DownloadFile(http.url("/doc"), (dir / "again.pdf").string(),
                         [](long long now, long long) {
                           if (now > 0) throw std::runtime_error("stop");
                         }));
  EXPECT_EQ((std::vector<std::string>{"out.pdf"}), Files());
}

namespace {

// Everything written to the process's stderr while it lives (libcurl's own output goes there).
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : path_(file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string Text() {
    Restore();
    return ReadFile(path_);
  }
  ~StderrCapture() { Restore(); }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path path_;
  int saved_ = -1;
};

// A server that reads the request and then sends nothing until the client hangs up (or 20 s).
void HoldWithoutAnswering(int fd) {
  std::string head, body;
  testsrv::ReadHttp(fd, &head, &body);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
  }
}

}  // namespace

// The settings' limits: a server that accepts and never answers is given up after the stall
// time, a body over the size limit is stopped before it reaches the disk, whether announced or
// not; none of it leaves a file, and nothing of the request reaches stderr.
TEST_F(HttpUntilDownload, SettingsLimitStalledAndOversizedTransfers) {
  const std::string key = vemo::verify::kSubmitKey;
  ASSERT_TRUE(vw::reg::SetDword(key, kDownloadStallValue, 1));
  ASSERT_TRUE(vw::reg::SetDword(key, kDownloadMaxSizeValue, 64 * 1024));
  EXPECT_EQ(ReadDownloadLimits().stallSeconds, 1);
  EXPECT_EQ(ReadDownloadLimits().connectSeconds, 30);
  EXPECT_EQ(ReadDownloadLimits().maxBytes, 64 * 1024);

  testsrv::Server silent(HoldWithoutAnswering);
  const std::string big(1 << 20, 'b');
  HttpServer http([&](const std::string& head, const std::string&) {
    if (head.find("GET /announced") == 0)
      return testsrv::HttpAnswer(200, std::string(100 * 1024, 'a'), "application/pdf");
    if (head.find("GET /small") == 0) return OkAnswer(std::string(60 * 1024, 's'));
    // No length: the body ends when the server closes.
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/pdf\r\n\r\n" + big;
  });
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/doc.pdf?token=SILENTSECRET";

  // A written byte over the limit would fail the write (CURLE_WRITE_ERROR) instead: the body
  // is cut before the disk sees it.
  rlimit old{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024 + 1;
  struct Case {
    std::string url;
    int expect;
  };
  const Case cases[] = {
      {silentUrl, CURLE_OPERATION_TIMEDOUT},
      {http.url("/announced?token=ANNOUNCEDSECRET"), CURLE_FILESIZE_EXCEEDED},
      {http.url("/unannounced?token=STREAMSECRET"), CURLE_FILESIZE_EXCEEDED},
  };
  std::string errors;
  {
    StderrCapture capture(dir.parent_path() / "stderr.txt");
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    for (const Case& k : cases) {
      EXPECT_EQ(k.expect, DownloadFile(k.url, (dir / "out.pdf").string())) << k.url;
      EXPECT_TRUE(Files().empty()) << k.url;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(0, DownloadFile(http.url("/small?token=GOODSECRET"), (dir / "out.pdf").string()));
    errors = capture.Text();
  }
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ((std::vector<std::string>{"out.pdf"}), Files());
  for (const char* leak : {"SECRET", "GET ", "Host:", "HTTP/1.1", "User-Agent", "Content-Length"})
    EXPECT_EQ(errors.find(leak), std::string::npos) << leak << " in:\n" << errors;
  ASSERT_TRUE(vw::reg::SetDword(key, kDownloadStallValue, 0));
  ASSERT_TRUE(vw::reg::SetDword(key, kDownloadMaxSizeValue, 0));
  EXPECT_EQ(ReadDownloadLimits().stallSeconds, 30);
  EXPECT_EQ(ReadDownloadLimits().maxBytes, kDownloadCap);
}

namespace {

// A server that announces 1000 bytes and sends two a second, above the stall limit's one byte
// a second; it ends when the client hangs up, or after a minute.
void Trickle(int fd) {
  std::string head, body;
  if (!testsrv::ReadHttp(fd, &head, &body)) return;
  testsrv::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: application/pdf\r\n\r\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;
    pollfd p{fd, POLLIN, 0};
    char c;
    if (::poll(&p, 1, 500) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A trickle that never stalls still ends: at the settings' overall deadline, or as soon as the
// owner's cancel flag is set. Either way no file is left, and the minute-long trickle is cut
// short (the bound only tells the two ends apart).
TEST_F(HttpUntilDownload, OverallDeadlineAndCancelEndATrickle) {
  const std::string key = vemo::verify::kSubmitKey;
  EXPECT_EQ(ReadDownloadLimits().totalSeconds, 300);
  ASSERT_TRUE(vw::reg::SetDword(key, kDownloadTotalValue, 2));
  EXPECT_EQ(ReadDownloadLimits().totalSeconds, 2);
  testsrv::Server trickle(Trickle);
  const std::string url = "http://127.0.0.1:" + std::to_string(trickle.port()) + "/doc.pdf";

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, DownloadFile(url, (dir / "out.pdf").string()));
  EXPECT_LT(SecondsSince(start), 30.0);
  EXPECT_TRUE(Files().empty());

  ASSERT_TRUE(vw::reg::SetDword(key, kDownloadTotalValue, 0));
  EXPECT_EQ(ReadDownloadLimits().totalSeconds, 300);
  std::atomic<bool> cancel{false};
  std::atomic<long long> received{0};
  std::atomic<bool> finished{false};
  std::thread owner([&] {
    while (received < 2 && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel = true;
  });
  start = std::chrono::steady_clock::now();
  const int rc = DownloadFile(
      url, (dir / "out.pdf").string(), [&](long long now, long long) { received = std::max<long long>(received, now); },
      &cancel);
  const double took = SecondsSince(start);
  finished = true;
  owner.join();
  EXPECT_GE(received, 2);
  EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, rc);
  EXPECT_LT(took, 30.0);
  EXPECT_TRUE(Files().empty());
}

TEST(HttpUntilAddresses, TracesHoldTheServerOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://intranet.example/doc.pdf?token=abc", "https://intranet.example:443"},
      {"HTTP://User:pw@host/doc", ""},
      {"http://[::1]:8080/a?b#c", "http://[::1]:8080"},
      {"/home/user/doc.pdf", ""},
  };
  for (const auto& [url, expect] : cases) EXPECT_EQ(AddressForLog(url), expect) << url;
}

// Each entry of the server list is a bare origin, scheme://host[:port] and nothing else.
// Anything more is refused with a log line naming it, never read as some other origin: a
// bracketed name is no IPv6 literal, a path does not widen to the whole site, and what follows
// '#', '?' or '@' never picks the host. Real origins, IPv6 literals and ports keep working.
TEST(HttpUntilAddresses, ServerListEntriesMustBeBareOrigins) {
  const fs::path log = fs::path(Env::root) / "allowlist.log";
  vemo_log_set_path(log.string());
  vemo_log_set_level(VEMO_LOG_TRACE);
  struct Case {
    const char* entry;
    const char* url;  // an address a document or page may come from
    bool allowed;
  };
  const Case cases[] = {
      {"https://trusted.example", "https://trusted.example/in", true},
      {"HTTPS://Trusted.Example:8443", "https://trusted.example:8443/in?x=1", true},
      {"http://[::1]:8080", "http://[::1]:8080/in", true},
      {"https://[2001:DB8::1]", "https://[2001:db8::1]/in", true},
      {"tcp://127.0.0.1:9000", "tcp://127.0.0.1:9000", true},
      {"https://[trusted.example]", "https://trusted.example/in", false},
      {"https://[trusted.example]", "https://[trusted.example]/in", false},
      {"https://trusted.example/path", "https://trusted.example/other", false},
      {"https://trusted.example/path", "https://trusted.example/path", false},
      {"https://trusted.example/", "https://trusted.example/in", false},
      {"https://evil.com#@trusted.example", "https://evil.com/in", false},
      {"https://evil.com#@trusted.example", "https://trusted.example/in", false},
      {"https://evil.com?@trusted.example", "https://evil.com/in", false},
      {"https://user:pw@trusted.example", "https://trusted.example/in", false},
      {"https://trusted.example?x=1", "https://trusted.example/in", false},
      {"https://trusted.example#top", "https://trusted.example/in", false},
      {"https://trusted.example:", "https://trusted.example/in", false},
      {"https://trusted.example:0", "https://trusted.example/in", false},
      {"https://trusted.example\\evil.com", "https://trusted.example/in", false},
      {"https://[::1", "https://[::1]/in", false},
      {"https://[::1]x", "https://[::1]/in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " -> " + c.url);
    fs::remove(log);
    AllowServers({c.entry});
    const bool allowed = std::string(c.url).rfind("tcp:", 0) == 0 ? vemo::verify::document_server_allowed(c.url)
                                                                  : vemo::verify::submit_url_allowed(c.url);
    EXPECT_EQ(allowed, c.allowed);
    if (std::string(c.url).rfind("tcp:", 0) != 0) {
      EXPECT_EQ(vemo::verify::page_may_script(c.url), c.allowed);
    }
    const std::string logged = ReadFile(log);
    const bool named = logged.find(std::string("not a bare origin: ") + c.entry + "\n") != std::string::npos;
    // The list is read only for an address that has an origin.
    const bool read = vemo::verify::parse_origin(c.url) || std::string(c.url).rfind("tcp:", 0) == 0;
    EXPECT_EQ(named, !c.allowed && read) << logged;
  }
  // A refused entry spoils nothing else on the list.
  AllowServers({"https://trusted.example/path", "https://other.example"});
  EXPECT_TRUE(vemo::verify::submit_url_allowed("https://other.example/in"));
  EXPECT_FALSE(vemo::verify::submit_url_allowed("https://trusted.example/in"));
  vemo_log_set_path("");
}

// libcurl is loaded when the first transfer starts; without it a download fails with
// CURLE_FAILED_INIT and writes nothing, an HTTP exchange with libtolv's transfer failure, and no
// server is reached. libcurl is loaded once a process, so the check runs in a fresh one.
TEST_F(HttpUntilDownload, WithoutLibcurlTransfersFailWithTheirCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string doc = Document();
  HttpServer http([&](const std::string&, const std::string&) { return OkAnswer(doc); });
  AllowServers({http.url("")});
  const std::string out = (dir / "out.pdf").string();
  EXPECT_EXIT(
      {
        setenv("VEMO_TEST", "1", 1);
        setenv("VEMO_TEST_CURL_LIBRARY", "/nowhere/libcurl.so.4", 1);
        Context c(http.url());
        const int download = DownloadFile(http.url("/doc"), out);
        const int post = PostData(c.ctx, Bytes(doc), doc.size());
        std::exit(download == CURLE_FAILED_INIT && !fs::exists(out) && post == TOLV_ERR_HTTP &&
                          http.connections() == 0
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The same process with libcurl in place.
  EXPECT_EQ(0, DownloadFile(http.url("/doc"), out));
}
