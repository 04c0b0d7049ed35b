// The seal-status query against a TCP and an HTTP seal server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "../platform/tolv/test_servers.h"
#include "ModuleFrame.h"
#include "scratch_home.h"
#include "SkvChecks.h"

namespace {

using zeph::Config;

// Thirteen ASCII digits. The code goes to the module by pointer and length, and the expected
// request texts below are built from it too.
const std::string kCode = "1101000000001";
const std::string kName = "\xe5\x90\x88\xe5\x90\x8c\xe7\xab\xa0";  // a UTF-8 seal name

// Writes the address into the module's shared configuration, which stays set after the call;
// TearDown puts the old one back. Lengths are passed explicitly, so an empty time arrives as a
// non-null pointer with length 0, a different input from the null time tested further down.
int Query(const std::string& host, const std::string& time = "2026-01-02 03:04:05") {
  Config().serverHost = host;
  return SKV_Request_Eseal_Status(kCode.data(), static_cast<int>(kCode.size()), kName.data(),
                                  static_cast<int>(kName.size()), time.data(), static_cast<int>(time.size()));
}

// How the server answers: the answer text, or a raw behaviour.
struct Answer {
  // Printed when an expectation fails, since the table rows share one EXPECT_EQ and its line
  // number alone would not tell which row broke.
  const char* label;
  std::string json;
  int expect;
};

// Both transports run this one table, so the same text must give the same code over TCP and HTTP.
// A zero code with a zero status gives 0, with any other whole-number status 203, and what cannot
// be read that way 204. A nonzero server code gives 204 even beside a good status: code 5 with
// status 0 is 204, not 0. Numbers count the same as text or as JSON integers. The row with \xff is
// an ordinary literal because a raw string would keep the backslash as text.
const std::vector<Answer>& AnswerTable() {
  static const std::vector<Answer> table = {
      {"usable", R"({"code":"0","sealStatus":"0"})", 0},
      {"integers", R"({"code":0,"sealStatus":0})", 0},
      {"seal not usable", R"({"code":"0","sealStatus":"1"})", 203},
      {"seal status negative", R"({"code":"0","sealStatus":"-2"})", 203},
      {"server code 5", R"({"code":"5","sealStatus":"0"})", 204},
      {"no sealStatus", R"({"code":"0"})", 204},
      {"no code", R"({"sealStatus":"0"})", 204},
      {"null code", R"({"code":null,"sealStatus":"0"})", 204},
      {"boolean status", R"({"code":"0","sealStatus":false})", 204},
      {"array status", R"({"code":"0","sealStatus":["0"]})", 204},
      {"object code", R"({"code":{},"sealStatus":"0"})", 204},
      {"code with letters", R"({"code":"0abc","sealStatus":"0"})", 204},
      {"code empty text", R"({"code":"","sealStatus":"0"})", 204},
      {"fraction", R"({"code":"0","sealStatus":0.5})", 204},
      {"not JSON", "<html>busy</html>", 204},
      {"truncated JSON", R"({"code":"0","sealStat)", 204},
      {"JSON array", R"(["0","0"])", 204},
      {"empty answer", "", 204},
      {"not UTF-8", "{\"code\":\"0\",\"sealStatus\":\"0\",\"x\":\"\xff\"}", 204},
      {"nested 5000 deep", R"({"code":"0","sealStatus":"0","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
       204},
  };
  return table;
}

// Tests here overwrite the module's configuration, which outlives a single test. The copy taken
// before the test body is written back after it, so a server address set in one test does not leak
// into the next.
class SealStatus : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Config(); }
  void TearDown() override { Config() = saved_; }
  zeph::ModuleConfig saved_;
};

// Calls the request builder directly, without a server. Member order, the missing spaces and the
// closing newline are compared byte for byte, and an empty time still produces a timestamp member.
TEST_F(SealStatus, RequestBytesAreOneCompactJsonLine) {
  EXPECT_EQ("{\"sealCode\":\"1101000000001\",\"sealName\":\"" + kName + "\",\"timestamp\":\"\"}\n",
            zeph::BuildStatusRequest(kCode, kName, ""));
  // Bytes in another code page go out unchanged; quotes and control characters are escaped.
  EXPECT_EQ(std::string("{\"sealCode\":\"a\\\"b\\\\c\",\"sealName\":\"\xba\xcf\\n\\u0001\",\"timestamp\":\"t\"}\n"),
            zeph::BuildStatusRequest("a\"b\\c", std::string("\xba\xcf\n\x01"), "t"));
}

TEST_F(SealStatus, TcpAnswerTable) {
  testsrv::Seen seen;
  std::string reply;
  // The handler holds reply by reference, so one server can serve the whole table: the loop stores
  // the next text before Query connects, and Query waits for the answer before the loop moves on.
  testsrv::Server srv([&](int fd) {
    std::string req;
    if (!testsrv::ReadFramed(fd, &req)) return;
    seen.Add(req);
    // The JSON travels as the second block of the frame; the first is empty here. The "empty
    // answer" row therefore still sends a complete frame, just with no text in it.
    testsrv::WriteAll(fd, testsrv::Framed("", reply));
  });
  const std::string host = "tcp://127.0.0.1:" + std::to_string(srv.port());
  for (const Answer& a : AnswerTable()) {
    reply = a.json;
    EXPECT_EQ(a.expect, Query(host)) << a.label;
  }
  // Checks the request of the last row: the default time of Query must arrive unchanged in the
  // timestamp.
  EXPECT_EQ("{\"sealCode\":\"" + kCode + "\",\"sealName\":\"" + kName + "\",\"timestamp\":\"2026-01-02 03:04:05\"}\n",
            seen.Last());
}

TEST_F(SealStatus, HttpAnswerTable) {
  testsrv::Seen seen;
  std::string reply;
  testsrv::Server srv([&](int fd) {
    std::string head, body;
    if (!testsrv::ReadHttp(fd, &head, &body)) return;
    seen.Add(body, head);
    testsrv::WriteAll(fd, testsrv::HttpAnswer(200, reply));
  });
  const std::string host = "http://127.0.0.1:" + std::to_string(srv.port()) + "/status";
  for (const Answer& a : AnswerTable()) {
    reply = a.json;
    // Passes an empty time, so the body checked after the loop must hold an empty timestamp.
    EXPECT_EQ(a.expect, Query(host, "")) << a.label;
  }
  EXPECT_EQ("{\"sealCode\":\"" + kCode + "\",\"sealName\":\"" + kName + "\",\"timestamp\":\"\"}\n", seen.Last());
  // rfind with start position 0 can match at the very beginning only, so 0 means the head starts
  // with this request line. The path comes from the configured address.
  EXPECT_EQ(0u, seen.LastHead().rfind("POST /status HTTP/1.1\r\n", 0));
  EXPECT_NE(std::string::npos, seen.LastHead().find("Content-Type: application/json\r\n"));
}

// None of these exchanges may count as a usable seal. Several servers send a good code and status
// on purpose, so that 0 would come back if the transport fault were overlooked.
TEST_F(SealStatus, TransportFailuresFailClosed) {
  const std::string ok = R"({"code":"0","sealStatus":"0"})";
  struct Case {
    const char* label;
    bool http;
    std::function<void(int)> serve;
  };
  const Case cases[] = {
      {"tcp closes before answering", false, [](int fd) { std::string r; testsrv::ReadFramed(fd, &r); }},
      {"tcp closes inside the answer", false,
       [&](int fd) {
         std::string r;
         testsrv::ReadFramed(fd, &r);
         // Announces 29 bytes, the size of ok, but sends 5 of them.
         testsrv::WriteAll(fd, testsrv::Be32(0) + testsrv::Be32(static_cast<uint32_t>(ok.size())) + ok.substr(0, 5));
       }},
      {"tcp silence", false,
       [](int fd) {
         std::string r;
         testsrv::ReadFramed(fd, &r);
         // Stays silent well past the 500 ms limit, so the query has to give up by itself before
         // the handler returns.
         std::this_thread::sleep_for(std::chrono::milliseconds(1200));
       }},
      {"tcp huge length", false,
       [](int fd) {
         std::string r;
         testsrv::ReadFramed(fd, &r);
         // Announces 2147483632 bytes and sends none. The value is 15 below the largest signed
         // 32-bit number, so a test for negative lengths would not catch it.
         testsrv::WriteAll(fd, testsrv::Be32(0) + testsrv::Be32(0x7ffffff0u));
       }},
      {"tcp answer above the cap", false,
       [](int fd) {
         std::string r;
         testsrv::ReadFramed(fd, &r);
         // Well-formed JSON with good members and a 70000-byte filler, so the refusal is due to
         // its size and not to its content.
         testsrv::WriteAll(fd, testsrv::Framed("", "{\"code\":\"0\",\"sealStatus\":\"0\",\"p\":\"" +
                                                      std::string(70000, 'x') + "\"}"));
       }},
      {"http 500 with a good body", true,
       [&](int fd) {
         std::string h, b;
         testsrv::ReadHttp(fd, &h, &b);
         // The body alone would give 0; the HTTP status has to decide first.
         testsrv::WriteAll(fd, testsrv::HttpAnswer(500, ok));
       }},
      {"http 404", true,
       [&](int fd) {
         std::string h, b;
         testsrv::ReadHttp(fd, &h, &b);
         testsrv::WriteAll(fd, testsrv::HttpAnswer(404, ok));
       }},
      {"http silence", true,
       [](int fd) {
         std::string h, b;
         testsrv::ReadHttp(fd, &h, &b);
         std::this_thread::sleep_for(std::chrono::milliseconds(1200));
       }},
      {"http early close", true, [](int) {}},
      {"http answer above the cap", true,
       [](int fd) {
         std::string h, b;
         testsrv::ReadHttp(fd, &h, &b);
         testsrv::WriteAll(fd, testsrv::HttpAnswer(200, "{\"code\":\"0\",\"sealStatus\":\"0\",\"p\":\"" +
                                                            std::string(70000, 'x') + "\"}"));
       }},
  };
  for (const Case& c : cases) {
    // A new server for each case, because the handler is fixed when the server is built.
    testsrv::Server srv(c.serve);
    std::string host = (c.http ? "http://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(srv.port()) + (c.http ? "/" : "");
    // A steady clock, so a change of the system time cannot distort the measured wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(204, Query(host)) << c.label;
    // The 500 ms limit holds: no query hangs on a silent server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.label;
  }
}

TEST_F(SealStatus, AnswerWithFirstBlockAndAddressRules) {
  testsrv::Server srv([](int fd) {
    std::string r;
    if (!testsrv::ReadFramed(fd, &r)) return;
    testsrv::WriteAll(fd, testsrv::Framed("first block, not read", R"({"code":"0","sealStatus":"1"})"));
  });
  // 203 can only come from the status in the second block, which shows that the text in the first
  // was skipped and not parsed.
  EXPECT_EQ(203, Query("tcp://127.0.0.1:" + std::to_string(srv.port())));
  // No address configured has its own code, 201, while an address with an unsupported scheme gives
  // 204 like a failed exchange.
  EXPECT_EQ(201, Query(""));
  EXPECT_EQ(204, Query("ftp://127.0.0.1:21"));
  EXPECT_EQ(204, Query("HTTP://127.0.0.1:1/"));  // the prefix test is case-sensitive
  EXPECT_EQ(204, Query("file:///etc/passwd"));
  // The explicit length 19 keeps the zero byte and the x behind it; without it the string would
  // end after 17 characters and be an ordinary address. An address with a zero byte inside gives
  // 4200.
  EXPECT_EQ(4200, Query(std::string("tcp://127.0.0.1:1\0x", 19)));
  // Seal code or name missing.
  Config().serverHost = "tcp://127.0.0.1:" + std::to_string(srv.port());
  // The address works again and this server's answer leads to 203, so 204 here and in the next
  // call comes from the missing code or name, not from the connection.
  EXPECT_EQ(204, SKV_Request_Eseal_Status(nullptr, 0, kName.data(), static_cast<int>(kName.size()), nullptr, 0));
  EXPECT_EQ(204, SKV_Request_Eseal_Status(kCode.data(), static_cast<int>(kCode.size()), "", 0, nullptr, 0));
  // A null time is sent as an empty timestamp member.
  EXPECT_EQ(203, SKV_Request_Eseal_Status(kCode.data(), static_cast<int>(kCode.size()), kName.data(),
                                          static_cast<int>(kName.size()), nullptr, 0));
}

TEST_F(SealStatus, ConfiguredThroughTheExports) {
  testsrv::Server srv([](int fd) {
    std::string r;
    if (!testsrv::ReadFramed(fd, &r)) return;
    testsrv::WriteAll(fd, testsrv::Framed("", R"({"code":"0","sealStatus":"0"})"));
  });
  const std::string host = "tcp://127.0.0.1:" + std::to_string(srv.port());
  // Sets the address through the exported call instead of writing the configuration directly as
  // Query does. Item 1 is the server address in both SKV_SetConfig and SKV_SetConfigEx.
  ASSERT_EQ(0, SKV_SetConfig(1, host.data(), static_cast<int>(host.size()), 0));
  EXPECT_EQ(0, SKV_Request_Eseal_Status(kCode.data(), static_cast<int>(kCode.size()), kName.data(),
                                        static_cast<int>(kName.size()), nullptr, 0));
  // An empty value clears the address, so the next query reports 201 although the server is still
  // running.
  ASSERT_EQ(0, SKV_SetConfigEx(1, "", 0));
  EXPECT_EQ(201, SKV_Request_Eseal_Status(kCode.data(), static_cast<int>(kCode.size()), kName.data(),
                                          static_cast<int>(kName.size()), nullptr, 0));
}

}  // namespace
