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
  OneShotServer(std::string status, std::string body) : status_(std::move(status)), body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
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
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string req;
    char buf[4096];
    std::size_t want = std::string::npos;
    while (true) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, n);
      std::size_t h = req.find("\r\n\r\n");
      if (h != std::string::npos && want == std::string::npos) {
        std::size_t cl = req.find("Content-Length: ");
        want = h + 4 + (cl != std::string::npos ? std::stoul(req.substr(cl + 16)) : 0);
      }
      if (want != std::string::npos && req.size() >= want) break;
    }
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
  EXPECT_FALSE(libcurl_mapped());
  OneShotServer server("200 OK", "stored");
  std::string body = "%PDF-1.7 document bytes";
  unsigned char answer[64] = {0};
  int len = sizeof answer;
  ASSERT_EQ(HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>(body.data()),
                         static_cast<int>(body.size()), answer, &len),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), len), "stored");
  EXPECT_EQ(server.request().rfind("POST /submit", 0), 0u);
  EXPECT_NE(server.request().find(body), std::string::npos);
  EXPECT_TRUE(libcurl_mapped());
}

TEST(HttpPost, HttpErrorsAndOversizedAnswersFail) {
  {
    OneShotServer server("500 Internal Server Error", "broken");
    unsigned char answer[64];
    int len = sizeof answer;
    EXPECT_EQ(HttpPostData(server.url().c_str(), reinterpret_cast<const unsigned char*>("x"), 1, answer, &len),
              CRY_ERR_NETWORK);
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

// An https server whose certificate nobody trusts and that answers every request with
// 200: with TLS verification on, the post must fail.
TEST(HttpPost, UntrustedTlsCertificateIsRefused) {
  std::string t = (std::filesystem::temp_directory_path() / "vemo-tls-XXXXXX").string();
  std::string dir = mkdtemp(t.data());
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" + dir + "/k.pem' -out '" + dir +
                         "/c.pem' >/dev/null 2>&1")
                            .c_str()),
            0);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, (dir + "/c.pem").c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, (dir + "/k.pem").c_str(), SSL_FILETYPE_PEM), 1);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::atomic<bool> handshake{false};
  std::thread server([&] {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      handshake = true;
      char buf[4096];
      SSL_read(ssl, buf, sizeof buf);
      const char* answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      SSL_write(ssl, answer, static_cast<int>(std::strlen(answer)));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(c);
  });
  unsigned char answer[64];
  int alen = sizeof answer;
  int rc = HttpPostData(("https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/").c_str(),
                        reinterpret_cast<const unsigned char*>("x"), 1, answer, &alen);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  server.join();
  SSL_CTX_free(ctx);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(rc, CRY_ERR_NETWORK);
  EXPECT_FALSE(handshake);  // the client broke off the handshake
}

}  // namespace
