// libtolv against servers on 127.0.0.1: framing, caps, time limits, HTTP rules.
#include "tolv.h"
#include "test_servers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A context that is ready for use: the settings are stored first and tolv_config_end then
// completes them. Declare it before any Http that uses it, so that the request is freed before its
// context.
struct Ctx {
    tolv_context* c = nullptr;
    explicit Ctx(const std::string& host, const char* timeout = "500", const char* maxAnswer = nullptr) {
        EXPECT_EQ(0, tolv_context_init(nullptr, &c));
        EXPECT_EQ(0, tolv_config_set(c, "ServerHost", host.c_str()));
        EXPECT_EQ(0, tolv_config_set(c, "ServerTimeout", timeout));
        EXPECT_EQ(0, tolv_config_set(c, "LogLevel", "none"));
        // Without a value the key is not set at all, which leaves the library's own cap in force.
        if (maxAnswer) {
            EXPECT_EQ(0, tolv_config_set(c, "MaxAnswer", maxAnswer));
        }
        EXPECT_EQ(0, tolv_config_end(c));
    }
    ~Ctx() { tolv_context_free(c); }
};

// Travels through tolv_worker_run as the untyped argument: request goes in, first and answer come
// out.
struct Exchange {
    std::string request;
    std::string first, answer;
};

// The worker the callers run: send the request, read two length-prefixed blocks.
int TwoBlocks(tolv_conn* conn, void* arg) {
    // The cast holds only if the caller passed an Exchange to tolv_worker_run. The request is
    // handed over bare, and the servers still read a length before it, so tolv_comm_send adds the
    // prefix itself; on the way back the worker has to take the prefixes apart.
    auto* ex = static_cast<Exchange*>(arg);
    int r = tolv_comm_send(conn, ex->request.data(), static_cast<int>(ex->request.size()));
    if (r) return r;
    for (std::string* block : {&ex->first, &ex->answer}) {
        unsigned char h[4];
        int n = 0;
        if ((r = tolv_comm_recv(conn, h, 4)) != 0) return r;
        // b2i answers 4 for a length it accepts. -100 is this worker's own code, and
        // tolv_worker_run passes it on to the caller. Leaving here also keeps a refused length
        // from reaching the allocation below.
        if (tolv_util_b2i(h, &n) != 4) return -100;
        block->assign(static_cast<size_t>(n), '\0');
        // An empty block asks for 0 bytes, and that call has to succeed for the second block to be
        // read.
        if ((r = tolv_comm_recv(conn, block->data(), n)) != 0) return r;
    }
    return 0;
}

TEST(TolvConfig, SettingsAreCheckedAndReadBack) {
    tolv_context* c = nullptr;
    ASSERT_EQ(0, tolv_context_init(nullptr, &c));
    // An unknown key fails when it is set, while a bad value for a known key is stored and is
    // found only by tolv_config_end.
    EXPECT_NE(0, tolv_config_set(c, "NoSuchKey", "1"));
    const char* v = nullptr;
    ASSERT_EQ(0, tolv_config_set(c, "ServerHost", "tcp://127.0.0.1:1"));
    ASSERT_EQ(0, tolv_config_get(c, "ServerHost", &v));
    EXPECT_STREQ("tcp://127.0.0.1:1", v);
    // These cover an empty value, zero, a negative number, digits with a tail, and a number too
    // large for 32 bits. Each one overwrites the last, so the same context also shows that
    // completion can be tried again after a failure.
    for (const char* bad : {"", "0", "-5", "12ab", "99999999999"}) {
        ASSERT_EQ(0, tolv_config_set(c, "ServerTimeout", bad));
        EXPECT_EQ(TOLV_ERR_CONFIG, tolv_config_end(c)) << bad;
    }
    // The time limit is put right first, which leaves LogLevel as the one setting that can fail.
    ASSERT_EQ(0, tolv_config_set(c, "ServerTimeout", "500"));
    ASSERT_EQ(0, tolv_config_set(c, "LogLevel", "loud"));
    EXPECT_EQ(TOLV_ERR_CONFIG, tolv_config_end(c));
    ASSERT_EQ(0, tolv_config_set(c, "LogLevel", "error"));
    EXPECT_EQ(0, tolv_config_end(c));
    // A context changed after completion must be completed again before use.
    ASSERT_EQ(0, tolv_config_set(c, "LogLevel", "none"));
    Exchange ex;
    // The address is well formed, so any other error here would mean that the worker run got past
    // the configuration check.
    EXPECT_EQ(TOLV_ERR_CONFIG, tolv_worker_run(c, &ex, TwoBlocks));
    tolv_context_free(c);
    // The first argument has to be null; any other pointer is refused.
    EXPECT_NE(0, tolv_context_init(reinterpret_cast<void*>(1), &c));
}

TEST(TolvUtil, B2iIsBigEndianAndCapped) {
    int n = -1;
    // 1 * 256 + 2 = 258; read in the other byte order it would be a different number.
    const unsigned char a[4] = {0, 0, 1, 2};
    EXPECT_EQ(4, tolv_util_b2i(a, &n));
    EXPECT_EQ(258, n);
    // As a signed int this is still positive, so it takes the cap to refuse it. The value with all
    // bits set would turn negative instead. On refusal the output keeps its old value, which is
    // why n goes back to -1 first.
    const unsigned char huge[4] = {0x7f, 0xff, 0xff, 0xff};
    n = -1;
    EXPECT_NE(4, tolv_util_b2i(huge, &n));
    EXPECT_EQ(-1, n);
    const unsigned char top[4] = {0xff, 0xff, 0xff, 0xff};
    EXPECT_NE(4, tolv_util_b2i(top, &n));
    EXPECT_NE(4, tolv_util_b2i(nullptr, &n));
}

TEST(TolvTcp, RequestIsFramedAndBothBlocksAreRead) {
    // Declared before the server, so it is destroyed after the server's thread has been joined.
    testsrv::Seen seen;
    testsrv::Server srv([&](int fd) {
        std::string req;
        if (!testsrv::ReadFramed(fd, &req)) return;
        seen.Add(req);
        testsrv::WriteAll(fd, testsrv::Framed("", "answer:" + req));
    });
    Ctx ctx("tcp://127.0.0.1:" + std::to_string(srv.port()));
    Exchange ex;
    // The explicit length keeps the zero byte in the middle; a plain literal would end after "a".
    // It has to survive the way out and the way back.
    ex.request = std::string("a\0b", 3);
    ASSERT_EQ(0, tolv_worker_run(ctx.c, &ex, TwoBlocks));
    // The handler records the request before it answers, so a finished exchange means the entry is
    // there.
    EXPECT_EQ(ex.request, seen.Last());
    EXPECT_EQ("", ex.first);
    EXPECT_EQ("answer:" + ex.request, ex.answer);
}

TEST(TolvTcp, FailuresAreReported) {
    struct Case {
        const char* name;
        std::function<void(int)> serve;
        int expect;
    };
    // Each script reads the whole request first, so the failure falls into the answer phase.
    // Returning from a script closes the connection.
    const Case cases[] = {
        {"closes before the length",
         [](int fd) { std::string r; testsrv::ReadFramed(fd, &r); }, TOLV_ERR_IO},
        {"closes inside the second block",
         [](int fd) {
             std::string r;
             testsrv::ReadFramed(fd, &r);
             // Ten bytes are announced and three arrive before the close. A short block must come
             // back as an error, not as a success with fewer bytes.
             testsrv::WriteAll(fd, testsrv::Be32(0) + testsrv::Be32(10) + "abc");
         },
         TOLV_ERR_IO},
        {"stays silent",
         [](int fd) {
             std::string r;
             testsrv::ReadFramed(fd, &r);
             // The silence lasts three times the limit of 300 set below, so the client gives up
             // before the connection closes.
             std::this_thread::sleep_for(std::chrono::milliseconds(900));
         },
         TOLV_ERR_TIMEOUT},
        {"announces a huge block",
         [](int fd) {
             std::string r;
             testsrv::ReadFramed(fd, &r);
             // The length is 2147483647, which b2i turns down, so TwoBlocks returns its -100
             // without allocating.
             testsrv::WriteAll(fd, testsrv::Be32(0) + testsrv::Be32(0x7fffffff));
         },
         -100},
    };
    for (const Case& c : cases) {
        testsrv::Server srv(c.serve);
        Ctx ctx("tcp://127.0.0.1:" + std::to_string(srv.port()), "300");
        Exchange ex;
        ex.request = "x";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.expect, tolv_worker_run(ctx.c, &ex, TwoBlocks)) << c.name;
        // A generous bound that catches a time limit which is ignored; the longest script itself
        // sleeps for 900 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    }
}

TEST(TolvTcp, AddressesThatSelectNothingOrCannotConnect) {
    Exchange ex;
    // In turn: no port, no host, a port that is not a number, and a scheme that belongs to the
    // HTTP calls. They give an address error, distinct from the connect error below.
    for (const char* bad : {"tcp://127.0.0.1", "tcp://:80", "tcp://127.0.0.1:port", "http://127.0.0.1:80"}) {
        Ctx ctx(bad);
        EXPECT_EQ(TOLV_ERR_ADDRESS, tolv_worker_run(ctx.c, &ex, TwoBlocks)) << bad;
    }
    // A port nobody listens on: take one from a closed listener.
    int port;
    {
        // The destructor closes the listener at the end of this block, and the port number
        // outlives it.
        testsrv::Server srv([](int) {});
        port = srv.port();
    }
    Ctx ctx("tcp://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(TOLV_ERR_CONNECT, tolv_worker_run(ctx.c, &ex, TwoBlocks));
}

TEST(TolvTcp, SendRefusesLengthsAboveTheCap) {
    testsrv::Server srv([](int fd) { std::string r; testsrv::ReadFramed(fd, &r); });
    Ctx ctx("tcp://127.0.0.1:" + std::to_string(srv.port()));
    // The lambda captures nothing, so it converts to the plain function pointer the library takes.
    // One byte of buffer is enough because both lengths must be refused before the buffer is used.
    // The results 1 and 2 tell which check failed.
    auto worker = [](tolv_conn* conn, void*) -> int {
        static char byte = 0;
        if (tolv_comm_send(conn, &byte, TOLV_MAX_BLOCK + 1) != TOLV_ERR_ARG) return 1;
        if (tolv_comm_recv(conn, &byte, -1) != TOLV_ERR_ARG) return 2;
        return 0;
    };
    EXPECT_EQ(0, tolv_worker_run(ctx.c, nullptr, worker));
}

// The constructor runs a whole POST: create, header, method, body, process, and then copies the
// answer. The copy is needed because the data belongs to the request, which the destructor frees.
struct Http {
    tolv_http_request* req = nullptr;
    int rc = -99;
    std::string answer;
    Http(tolv_context* c, const std::string& body) {
        EXPECT_EQ(0, tolv_http_request_create(c, &req));
        tolv_http_head_set(req, "Content-Type", "application/json");
        tolv_http_handler(req, TOLV_HTTP_POST);
        tolv_http_body_set(req, body.data(), static_cast<int>(body.size()), 1);
        rc = tolv_http_processEx(c, 0, req);
        const char* d = nullptr;
        int n = 0;
        // The answer is fetched even after a failed exchange; the call still succeeds then, and
        // the failure cases expect an empty answer.
        EXPECT_EQ(0, tolv_http_response_data_get(req, &d, &n));
        answer.assign(d, static_cast<size_t>(n));
    }
    ~Http() { tolv_http_request_free(req); }
};

TEST(TolvHttp, PostCarriesHeaderAndBody) {
    testsrv::Seen seen;
    testsrv::Server srv([&](int fd) {
        std::string head, body;
        if (!testsrv::ReadHttp(fd, &head, &body)) return;
        seen.Add(body, head);
        testsrv::WriteAll(fd, testsrv::HttpAnswer(200, "{\"ok\":1}"));
    });
    Ctx ctx("http://127.0.0.1:" + std::to_string(srv.port()) + "/seal/status");
    // The line feed at the end has to reach the server, so a body that gets trimmed on the way
    // would show.
    Http h(ctx.c, "{\"a\":\"b\"}\n");
    EXPECT_EQ(0, h.rc);
    EXPECT_EQ("{\"ok\":1}", h.answer);
    EXPECT_EQ("{\"a\":\"b\"}\n", seen.Last());
    // rfind with position 0 can match only at the start, so 0 means that the head begins with this
    // line.
    EXPECT_EQ(0u, seen.LastHead().rfind("POST /seal/status HTTP/1.1\r\n", 0));
    EXPECT_NE(std::string::npos, seen.LastHead().find("Content-Type: application/json\r\n"));
    EXPECT_EQ(200, tolv_http_response_status(h.req));
}

TEST(TolvHttp, ErrorsStatusesCapsAndSchemes) {
    struct Case {
        const char* name;
        std::function<void(int)> serve;
        int expect;
    };
    // Apart from the last script, each reads the full request before it answers. Closing a socket
    // with unread data can reset the connection, and the client might then lose the answer and
    // report another error.
    const Case cases[] = {
        {"status 500", [](int fd) { std::string h, b; testsrv::ReadHttp(fd, &h, &b);
                                    // The 500 answer carries a body, yet the loop below expects an
                                    // empty answer: content of a failed status is not handed out.
                                    testsrv::WriteAll(fd, testsrv::HttpAnswer(500, "{\"code\":\"0\"}")); },
         TOLV_ERR_HTTP},
        {"status 302", [](int fd) { std::string h, b; testsrv::ReadHttp(fd, &h, &b);
                                    // A redirect counts as a failure like any other status here.
                                    testsrv::WriteAll(fd, testsrv::HttpAnswer(302, "")); },
         TOLV_ERR_HTTP},
        {"answer above the cap", [](int fd) { std::string h, b; testsrv::ReadHttp(fd, &h, &b);
                                              // 5000 bytes against the cap of 4096, announced up
                                              // front by Content-Length.
                                              testsrv::WriteAll(fd, testsrv::HttpAnswer(200, std::string(5000, 'x'))); },
         TOLV_ERR_TOO_BIG},
        {"answer above the cap without a length",
         [](int fd) { std::string h, b; testsrv::ReadHttp(fd, &h, &b);
                      // With no length given, the excess shows only while the body is arriving, so
                      // the cap has to hold there too.
                      testsrv::WriteAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'y')); },
         TOLV_ERR_TOO_BIG},
        {"silence", [](int fd) { std::string h, b; testsrv::ReadHttp(fd, &h, &b);
                                 std::this_thread::sleep_for(std::chrono::milliseconds(900)); },
         TOLV_ERR_TIMEOUT},
        {"closes at once", [](int) {}, TOLV_ERR_HTTP},
    };
    for (const Case& c : cases) {
        testsrv::Server srv(c.serve);
        Ctx ctx("http://127.0.0.1:" + std::to_string(srv.port()) + "/", "300", "4096");
        Http h(ctx.c, "{}");
        EXPECT_EQ(c.expect, h.rc) << c.name;
        EXPECT_EQ("", h.answer) << c.name;
    }
    for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/", "HTTP://127.0.0.1/", "tcp://127.0.0.1:1"}) {
        Ctx ctx(bad);
        Http h(ctx.c, "{}");
        EXPECT_EQ(TOLV_ERR_ADDRESS, h.rc) << bad;
    }
}

TEST(TolvHttp, HeaderInjectionIsRefused) {
    tolv_context* c = nullptr;
    ASSERT_EQ(0, tolv_context_init(nullptr, &c));
    tolv_http_request* r = nullptr;
    // Requests can be created and given headers on a context whose configuration was never
    // completed.
    ASSERT_EQ(0, tolv_http_request_create(c, &r));
    // A line break in the value would start a second header, and a colon in the name would end the
    // name early. The plain pair after them is accepted, so it is the characters that are refused,
    // not the name.
    EXPECT_NE(0, tolv_http_head_set(r, "X-A", "1\r\nX-B: 2"));
    EXPECT_NE(0, tolv_http_head_set(r, "X-A:", "1"));
    EXPECT_EQ(0, tolv_http_head_set(r, "X-A", "1"));
    tolv_http_request_free(r);
    tolv_context_free(c);
}

}  // namespace

namespace {

// The time limit bounds a wait without progress: an answer that keeps arriving for longer
// than the limit is read whole, over both transports.
TEST(TolvTimeLimit, SlowButSteadyAnswersAreReadWhole) {
    // Eight characters at 100 ms each take about 800 ms, well over the limit of 300, while each
    // single gap stays below it. A limit on the total time would fail both exchanges.
    const std::string answer(8, 'z');
    // The handlers use dribble and answer by reference from the server threads, so both are
    // declared before the servers.
    auto dribble = [&](int fd) {
        for (char c : answer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            testsrv::WriteAll(fd, std::string(1, c));
        }
    };
    testsrv::Server tcp([&](int fd) {
        std::string r;
        if (!testsrv::ReadFramed(fd, &r)) return;
        // The lengths go out at once; only the bytes of the second block are slow.
        testsrv::WriteAll(fd, testsrv::Be32(0) + testsrv::Be32(static_cast<uint32_t>(answer.size())));
        dribble(fd);
    });
    testsrv::Server http([&](int fd) {
        std::string h, b;
        if (!testsrv::ReadHttp(fd, &h, &b)) return;
        // Content-Length tells the client where the slow body ends, so it need not wait for the
        // close.
        testsrv::WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n");
        dribble(fd);
    });
    {
        Ctx ctx("tcp://127.0.0.1:" + std::to_string(tcp.port()), "300");
        Exchange ex;
        ex.request = "x";
        EXPECT_EQ(0, tolv_worker_run(ctx.c, &ex, TwoBlocks));
        EXPECT_EQ(answer, ex.answer);
    }
    {
        Ctx ctx("http://127.0.0.1:" + std::to_string(http.port()) + "/", "300");
        Http h(ctx.c, "{}");
        EXPECT_EQ(0, h.rc);
        EXPECT_EQ(answer, h.answer);
    }
}

}  // namespace
