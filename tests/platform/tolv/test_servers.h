// Small servers on 127.0.0.1 for exchange tests: each accepts connections on a thread
// and hands every connection to a scripted handler.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsrv {

// The time limit bounds each wait, not the whole read, so a peer that sends a byte every two
// seconds never runs into the default of 3000 ms. False covers a timeout, a socket error and a
// peer that closed early; bytes that came before it stay in buf. With n == 0 it returns true
// without touching the socket.
inline bool ReadExact(int fd, void* buf, size_t n, int timeoutMs = 3000) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, timeoutMs) <= 0) return false;
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// send may take part of the bytes, so off moves on until all are gone. MSG_NOSIGNAL matters
// because a client that has already hung up would otherwise raise SIGPIPE and end the test
// process; here the write just stops.
inline void WriteAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (w <= 0) return;
        off += static_cast<size_t>(w);
    }
}

// Each cast keeps the low eight bits, so 258 becomes the bytes 0, 0, 1, 2.
inline std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
}

// Two answer blocks as the TCP peer sends them.
inline std::string Framed(const std::string& first, const std::string& second) {
    // An empty block still takes its four length bytes: Framed("", "ab") is ten bytes long.
    return Be32(static_cast<uint32_t>(first.size())) + first + Be32(static_cast<uint32_t>(second.size())) + second;
}

inline std::string HttpAnswer(int status, const std::string& body, const std::string& type = "application/json") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class Server {
public:
    using Handler = std::function<void(int fd)>;

    // Listening starts before the constructor returns, so a client may connect at once and waits
    // in the backlog until Loop accepts it.
    explicit Server(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back for port().
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    // The order matters: Loop must have ended before fd_ is closed, or it could poll a descriptor
    // number already given to something else. The join also waits for a running handler, so
    // whatever a handler captures by reference must be declared before the Server.
    ~Server() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    void Loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit is how long an idle loop takes to notice stop_.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            // Handlers run here one at a time and must not close the descriptor, since the loop
            // does so next. A handler that returns early therefore looks to the client like a
            // dropped connection.
            handler_(c);
            ::close(c);
        }
    }
    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Reads one framed request (4-byte big-endian length and the bytes).
inline bool ReadFramed(int fd, std::string* out) {
    unsigned char h[4];
    if (!ReadExact(fd, h, 4)) return false;
    uint32_t n = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    // Checked before the string grows: 1048576 bytes pass, one more is refused.
    if (n > (1u << 20)) return false;
    out->assign(n, '\0');
    return n == 0 || ReadExact(fd, out->data(), n);
}

// Reads one HTTP request with a Content-Length body; head gets the request line and headers.
inline bool ReadHttp(int fd, std::string* head, std::string* body) {
    std::string buf;
    char c;
    // The head is read byte by byte so that no body bytes are swallowed with it.
    while (buf.find("\r\n\r\n") == std::string::npos) {
        if (!ReadExact(fd, &c, 1)) return false;
        buf.push_back(c);
        if (buf.size() > 65536) return false;
    }
    *head = buf;
    size_t n = 0;
    std::string lower;
    for (char ch : buf) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    size_t p = lower.find("content-length:");
    // Lowering keeps every position, so p also fits buf. 15 is the length of "content-length:",
    // and stoul skips the blank after it and stops at the line end.
    if (p != std::string::npos) n = std::stoul(buf.substr(p + 15));
    body->assign(n, '\0');
    return n == 0 || ReadExact(fd, body->data(), n);
}

// Records what the handlers saw, for assertions on the test thread.
struct Seen {
    std::mutex m;
    std::vector<std::string> requests;
    std::vector<std::string> heads;
    void Add(const std::string& r, const std::string& h = {}) {
        std::lock_guard<std::mutex> l(m);
        requests.push_back(r);
        heads.push_back(h);
    }
    std::string Last() {
        std::lock_guard<std::mutex> l(m);
        return requests.empty() ? std::string() : requests.back();
    }
    std::string LastHead() {
        std::lock_guard<std::mutex> l(m);
        return heads.empty() ? std::string() : heads.back();
    }
};

}  // namespace testsrv
