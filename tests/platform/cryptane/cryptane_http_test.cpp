// HttpPostData against a one-shot server on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <string>
#include <thread>

#include "cryptane.h"

namespace {

// Accepts one connection, reads the request (headers and the announced body), and
// answers with the given status line and body.
class OneShotServer {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns; the backlog holds the connection until accept takes it.
  OneShotServer(std::string status, std::string body) : status_(std::move(status)), body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below for url().
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down wakes an accept still waiting for a client, so the join
  // ends even when nothing ever connected.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/submit"; }
  std::string request() const { return request_; }

 private:
  void serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    // A client that stalls for five seconds makes recv fail, which ends the read loop instead of
    // hanging the join.
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string req;
    char buf[4096];
    // npos means the end of the headers has not been seen yet; afterwards this holds the full
    // request size and is not computed again.
    std::size_t want = std::string::npos;
    while (true) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, n);
      std::size_t h = req.find("\r\n\r\n");
      if (h != std::string::npos && want == std::string::npos) {
        std::size_t cl = req.find("Content-Length: ");
        // The 16 skips "Content-Length: " and the 4 skips the blank line. With the headers ending
        // at h = 150 and a 23-byte body, want is 150 + 4 + 23 = 177. Without the header no body is
        // waited for.
        want = h + 4 + (cl != std::string::npos ? std::stoul(req.substr(cl + 16)) : 0);
      }
      if (want != std::string::npos && req.size() >= want) break;
    }
    // Stored before the answer goes out, so a test reads request() only after its post has
    // returned.
    request_ = req;
    std::string answer = "HTTP/1.1 " + status_ + "\r\nContent-Length: " + std::to_string(body_.size()) +
                         "\r\nConnection: close\r\n\r\n" + body_;
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }
  std::string status_, body_, request_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Looks for the library among the files mapped into this process, as Linux lists them; a library
// loaded at run time shows up here too.
bool libcurl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/libcurl") != std::string::npos) return true;
  return false;
}

// The transfer stack comes in with the first post, not with the certificate library: a
// program that never posts starts without it.
TEST(HttpPost, PostsTheBodyAndReturnsTheAnswer) {
  // Holds only while nothing in this process has posted yet, so this test has to run before the
  // other posting tests.
  EXPECT_FALSE(libcurl_mapped());
  OneShotServer server("200 OK", "stored");
  std::string body = "%PDF-1.7 document bytes";
  unsigned char answer[64] = {0};
  // Carries the buffer's capacity in and the answer's length out: 64 becomes 6 for "stored".
  int len = sizeof answer;
  ASSERT_EQ(HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>(body.data()),
                         static_cast<int>(body.size()), answer, &len),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), len), "stored");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(server.request().rfind("POST /submit", 0), 0u);
  EXPECT_NE(server.request().find(body), std::string::npos);
  EXPECT_TRUE(libcurl_mapped());
}

TEST(HttpPost, HttpErrorsAndOversizedAnswersFail) {
  // Only a success answer is one: a redirect (never followed) or an error took nothing, and
  // the caller's buffer and length stay as they were.
  for (const char* status : {"500 Internal Server Error", "404 Not Found", "301 Moved Permanently", "302 Found",
                             "303 See Other", "304 Not Modified", "307 Temporary Redirect", "308 Permanent Redirect",
                             "399 Odd"}) {
    // Each status needs its own server, since one server answers a single connection.
    OneShotServer server(status, "broken");
    // The marker shows a stray copy: writing "broken" into the buffer would turn 'k' into 'b' and
    // the length into 6.
    unsigned char answer[64] = {'k'};
    int len = sizeof answer;
    EXPECT_EQ(HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>("x"), 1, answer, &len),
              CRY_ERR_NETWORK)
        << status;
    EXPECT_EQ(len, static_cast<int>(sizeof answer)) << status;
    EXPECT_EQ(answer[0], 'k') << status;
  }
  {
    // An empty success is still a success: the length drops from 64 to 0.
    OneShotServer server("204 No Content", "");
    unsigned char answer[64];
    int len = sizeof answer;
    EXPECT_EQ(HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>("x"), 1, answer, &len), 0);
    EXPECT_EQ(len, 0);
  }
  {
    OneShotServer server("200 OK", std::string(100, 'a'));
    unsigned char answer[64];
    int len = 10;  // the caller's capacity
    EXPECT_EQ(HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>("x"), 1, answer, &len),
              CRY_ERR_BUFFER_TOO_SMALL);
  }
}

TEST(HttpPost, OnlyHttpAndHttps) {
  unsigned char answer[16];
  // The code for a bad argument, not the network one, shows that the URL itself was refused rather
  // than a transfer that failed.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "/etc/passwd"}) {
    int len = sizeof answer;
    EXPECT_EQ(HttpPostData(url, reinterpret_cast<const unsigned char*>("x"), 1, answer, &len), CRY_ERR_BAD_ARGUMENT)
        << url;
  }
  // Nothing listens there: a network failure, not a hang.
  int len = sizeof answer;
  EXPECT_EQ(HttpPostData("http://127.0.0.1:1/", reinterpret_cast<const unsigned char*>("x"), 1, answer, &len),
            CRY_ERR_NETWORK);
}

// An https server on 127.0.0.1 with a self-signed certificate that answers one request with
// 200 "ok".
class TlsServer {
 public:
  TlsServer() {
    std::string t = (std::filesystem::temp_directory_path() / "vemo-tls-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs the writable string.
    dir_ = mkdtemp(t.data());
    ok_ = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                       "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" + dir_ + "/k.pem' -out '" + dir_ +
                       "/c.pem' >/dev/null 2>&1")
                          .c_str()) == 0;
    ctx_ = SSL_CTX_new(TLS_server_method());
    // A failed step only clears the flag and the server starts anyway, so tests check ready()
    // before they post.
    ok_ = ok_ && SSL_CTX_use_certificate_file(ctx_, (dir_ + "/c.pem").c_str(), SSL_FILETYPE_PEM) == 1 &&
          SSL_CTX_use_PrivateKey_file(ctx_, (dir_ + "/k.pem").c_str(), SSL_FILETYPE_PEM) == 1;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Serve uses ctx_, so the thread must end before the context is freed.
    thread_.join();
    SSL_CTX_free(ctx_);
    std::filesystem::remove_all(dir_);
  }
  bool ready() const { return ok_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string certificate() const { return dir_ + "/c.pem"; }
  bool handshake() const { return handshake_; }

 private:
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    // Returns 1 only for a completed handshake; a client that rejects the certificate leaves the
    // flag false.
    if (SSL_accept(ssl) == 1) {
      handshake_ = true;
      char buf[4096];
      // The request's content does not matter here, so one read is enough.
      SSL_read(ssl, buf, sizeof buf);
      const char* answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      SSL_write(ssl, answer, static_cast<int>(std::strlen(answer)));
      SSL_shutdown(ssl);
    }
    // SSL_free leaves the descriptor given to SSL_set_fd open, hence the separate close.
    SSL_free(ssl);
    ::close(c);
  }
  std::string dir_;
  bool ok_ = false;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Atomic because the server thread writes it while the test's thread may read it.
  std::atomic<bool> handshake_{false};
};

// With TLS verification on, a certificate nobody trusts ends the post in the handshake.
TEST(HttpPost, UntrustedTlsCertificateIsRefused) {
  TlsServer server;
  ASSERT_TRUE(server.ready());
  unsigned char answer[64];
  int alen = sizeof answer;
  int rc = HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>("x"), 1, answer, &alen);
  EXPECT_EQ(rc, CRY_ERR_NETWORK);
  EXPECT_FALSE(server.handshake());  // the client broke off the handshake
}

// Posts trust what downloads trust: the store OpenSSL's SSL_CERT_FILE names.
TEST(HttpPost, TrustStoreNamedBySslCertFileIsHonoured) {
  TlsServer server;
  ASSERT_TRUE(server.ready());
  // Set only after the readiness check, whose early return would otherwise leave it behind.
  setenv("SSL_CERT_FILE", server.certificate().c_str(), 1);
  unsigned char answer[64];
  int alen = sizeof answer;
  int rc = HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>("x"), 1, answer, &alen);
  // The variable is process-wide, so it is removed before the checks to keep later posts from
  // trusting this certificate.
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), static_cast<size_t>(alen > 0 ? alen : 0)), "ok");
  EXPECT_TRUE(server.handshake());
}

}  // namespace
