// A submit button of the page: the working copy goes to the address its script names when the
// settings allow that server; the answer is opened as the new document. The wait ends when the
// worker is done, whatever the kernel answered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "win32/win32.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace {

// A one-shot HTTP server on 127.0.0.1: records the request body, answers with a document.
struct TinyServer {
  int fd = -1;
  int port = 0;
  std::string body;
  std::string answer;
  std::thread th;
  std::atomic<bool> got{false};
  explicit TinyServer(std::string reply) : answer(std::move(reply)) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd, 1);
    th = std::thread([this] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[65536];
      size_t want = std::string::npos;
      while (true) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
        size_t h = req.find("\r\n\r\n");
        if (h != std::string::npos && want == std::string::npos) {
          size_t cl = req.find("Content-Length:");
          if (cl == std::string::npos) cl = req.find("content-length:");
          want = h + 4 + (cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 15)));
        }
        if (want != std::string::npos && req.size() >= want) break;
      }
      size_t h = req.find("\r\n\r\n");
      if (h != std::string::npos) body = req.substr(h + 4);
      got = true;
      std::string ans = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
                        "\r\nConnection: close\r\n\r\n" + answer;
      send(c, ans.data(), ans.size(), 0);
      close(c);
    });
  }
  ~TinyServer() {
    shutdown(fd, SHUT_RDWR);
    close(fd);
    if (th.joinable()) th.join();
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

void Allow(const std::string& origin) {
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SubmitServers", origin));
}

// The button of the submit form, in window coordinates.
QPoint Button(const wfx::Shown& s) {
  const int* r = s.ctrl->m_pageRect;
  const double scale = (r[2] - r[0]) / 600.0;
  return QPoint(r[0] + static_cast<int>(175 * scale), r[1] + static_cast<int>((450 - 130) * scale));
}

std::string Text(const ctl::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(Submission, AnAllowedServerGetsTheWorkingCopyAndItsAnswerIsOpened) {
  wfx::Shown s;
  const std::string reply = Text(wfx::Read(wfx::WritePages(s.dir, "reply.pdf", 3)));
  TinyServer server(reply);
  Allow(server.Origin());
  ASSERT_EQ(s.Open(wfx::WriteSubmitForm(s.dir, "form.pdf", server.Origin() + "/archive", false)), 0);
  const std::string sent = Text(wfx::Read(s.ctrl->m_tmpPath));
  QTest::mouseClick(s.Window(), Qt::LeftButton, {}, Button(s));
  EXPECT_TRUE(server.got);
  EXPECT_EQ(server.body, sent);
  EXPECT_EQ(s.ctrl->m_submitResult, 0);
  EXPECT_TRUE(s.BoxTexts().empty());
  EXPECT_EQ(s.ctrl->m_filePath, s.ctrl->m_submitOutPath);
  EXPECT_EQ(Text(wfx::Read(s.ctrl->m_submitOutPath)), reply);
  EXPECT_EQ(WIN_GetPageCount(s.ctrl->m_app), 3) << "the answer is the shown document";
}

// Failures leave the document and its working copy as they were and tell the user: the
// kernel's refusal of unsigned fields as a notice, everything else as an upload failure.
TEST(Submission, FailuresShowTheirNoticeAndKeepTheDocument) {
  struct Case {
    const char* name;
    bool allow;
    bool emptyField;
    const char* text;
    const char* caption;
    int code;
  };
  const Case cases[] = {
      {"server not in the settings", false, false, "上传pdf文档失败！", "错误", -2032},
      {"unsigned field in the document", true, true, "无法提交，文档包含未签名的签名域！", "提示", -2044},
  };
  for (const Case& c : cases) {
    wfx::Shown s;
    TinyServer server("%PDF-1.7\n");
    if (c.allow) Allow(server.Origin());
    ASSERT_EQ(s.Open(wfx::WriteSubmitForm(s.dir, "form.pdf", server.Origin() + "/archive", c.emptyField)), 0);
    const std::string copy = s.ctrl->m_tmpPath, path = s.ctrl->m_filePath;
    QTest::mouseClick(s.Window(), Qt::LeftButton, {}, Button(s));
    EXPECT_FALSE(server.got) << c.name;
    EXPECT_EQ(s.ctrl->m_submitResult, c.code) << c.name;
    ASSERT_EQ(s.BoxTexts().size(), 1u) << c.name;
    EXPECT_EQ(s.BoxTexts()[0], c.text) << c.name;
    EXPECT_EQ(s.answers->boxes[0].caption, c.caption) << c.name;
    EXPECT_EQ(s.ctrl->m_tmpPath, copy) << c.name;
    EXPECT_EQ(s.ctrl->m_filePath, path) << c.name;
    EXPECT_EQ(s.ctrl->m_bOpen, 1) << c.name;
  }
}

// -1000 is also an answer of the kernel: the wait ends on the worker's completion, not on the
// answer's value. The stand-in kernel call answers -1000 after a moment.
TEST(Submission, AKernelAnswerOfMinus1000EndsTheWait) {
  wfx::Shown s;
  ASSERT_EQ(s.Open(wfx::WriteSubmitForm(s.dir, "form.pdf", "http://127.0.0.1:9/archive", false)), 0);
  static std::atomic<int> calls{0};
  calls = 0;
  s.ctrl->m_submitFn = [](void*, const char* url, const char*, const char*) {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::string(url) == "http://127.0.0.1:9/archive" ? -1000 : -1;
  };
  QTest::mouseClick(s.Window(), Qt::LeftButton, {}, Button(s));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.ctrl->m_submitResult, -1000);
  ASSERT_EQ(s.BoxTexts().size(), 1u);
  EXPECT_EQ(s.BoxTexts()[0], "上传pdf文档失败！");
}
