// libtolv over POSIX sockets (framed TCP exchange) and libcurl (HTTP).
#include "tolv.h"

#include "curl_calls.h"
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The numbers must grow with the detail, because Log prints a message whose level is not above the
// one configured.
enum Level { kNone = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4 };

// Matching is exact and case-sensitive: "Error" gives -1, which tolv_config_end turns into
// TOLV_ERR_CONFIG.
int LevelOf(const std::string& text) {
    if (text == "none") return kNone;
    if (text == "error") return kError;
    if (text == "warn") return kWarn;
    if (text == "info") return kInfo;
    if (text == "debug") return kDebug;
    return -1;
}

// Accepts plain decimal digits for 1..maxValue; a sign, a blank or a unit makes it fail, and *out
// is then left alone. The 12-digit cap keeps the sum below 10^12, so v cannot overflow before the
// range check.
bool ParseCount(const std::string& text, long long maxValue, long long* out) {
    if (text.empty() || text.size() > 12) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v <= 0 || v > maxValue) return false;
    *out = v;
    return true;
}

}  // namespace

// Holds each setting twice: as the text given, and as typed fields that tolv_config_end fills from
// that text. The initial keys of the map are the full set of accepted ones, since tolv_config_set
// changes existing entries and adds none.
struct tolv_context {
    std::map<std::string, std::string> settings{
        {"ServerHost", ""}, {"ServerTimeout", "5000"}, {"LogLevel", "error"},
        {"MaxAnswer", "4194304"}};
    // True only between a successful tolv_config_end and the next tolv_config_set; tolv_worker_run
    // and tolv_http_processEx refuse the context otherwise.
    bool complete = false;
    // These defaults repeat the text defaults above and must change with them. Log already uses
    // level before tolv_config_end has run, for example for an unknown key.
    int level = kError;
    long long timeoutMs = 5000;
    long long maxAnswer = 4194304;

    void Log(int lvl, const char* what, const char* detail) const {
        if (lvl <= level && lvl != kNone)
            std::fprintf(stderr, "tolv: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    }
};

// Lives on the stack of tolv_worker_run, so a worker must not keep the pointer after it returns.
struct tolv_conn {
    int fd = -1;
    long long stallMs = 5000;  // longest wait for any progress
};

// Headers, kind and body are input and survive a run, so the same request can be sent again.
// Answer, status and overflow are results, which tolv_http_processEx resets before each transfer.
struct tolv_http_request {
    // Not owned: the context has to outlive the transfers, and tolv_http_processEx accepts only
    // this same one.
    tolv_context* ctx = nullptr;
    std::vector<std::pair<std::string, std::string>> headers;
    int kind = TOLV_HTTP_POST;
    std::string body;
    std::string answer;
    long status = 0;
    // Set by CollectAnswer so that an answer above the cap can be told from other write errors,
    // for which curl returns the same code.
    bool overflow = false;
};

extern "C" {

int tolv_context_init(void* reserved, tolv_context** ctx) {
    if (!ctx || reserved) return TOLV_ERR_ARG;
    *ctx = new (std::nothrow) tolv_context;
    return *ctx ? 0 : TOLV_ERR_MEMORY;
}

int tolv_config_set(tolv_context* ctx, const char* key, const char* value) {
    if (!ctx || !key || !value) return TOLV_ERR_ARG;
    try {
        auto it = ctx->settings.find(key);
        if (it == ctx->settings.end()) {
            ctx->Log(kError, "unknown setting", key);
            return TOLV_ERR_CONFIG;
        }
        it->second = value;
        // The typed fields keep their former values until tolv_config_end reads the new text, so
        // the context is closed for use even when the value did not change.
        ctx->complete = false;
        return 0;
    } catch (...) {
        return TOLV_ERR_MEMORY;
    }
}

int tolv_config_end(tolv_context* ctx) {
    if (!ctx) return TOLV_ERR_ARG;
    int level = LevelOf(ctx->settings["LogLevel"]);
    // Values are parsed into locals first and stored only when all are valid, so a refused setting
    // leaves the typed fields as they were. The limits are one hour (3600000 ms) and 16 MiB, which
    // keeps both numbers within an int for poll and for the answer length. ServerHost is not
    // checked here; a bad address shows up when an exchange starts.
    long long timeout = 0, maxAnswer = 0;
    if (level < 0 || !ParseCount(ctx->settings["ServerTimeout"], 3600LL * 1000, &timeout) ||
        !ParseCount(ctx->settings["MaxAnswer"], TOLV_MAX_BLOCK, &maxAnswer)) {
        ctx->Log(kError, "invalid settings", nullptr);
        return TOLV_ERR_CONFIG;
    }
    ctx->level = level;
    ctx->timeoutMs = timeout;
    ctx->maxAnswer = maxAnswer;
    ctx->complete = true;
    return 0;
}

int tolv_config_get(tolv_context* ctx, const char* key, const char** value) {
    if (!ctx || !key || !value) return TOLV_ERR_ARG;
    // Gives the text as last set, whether or not tolv_config_end has accepted it.
    auto it = ctx->settings.find(key);
    if (it == ctx->settings.end()) return TOLV_ERR_CONFIG;
    *value = it->second.c_str();
    return 0;
}

void tolv_context_free(tolv_context* ctx) { delete ctx; }

}  // extern "C"

namespace {

// "tcp://host:port" or "tcp://[v6]:port".
bool SplitTcpAddress(const std::string& address, std::string* host, std::string* port) {
    const std::string prefix = "tcp://";
    if (address.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = address.substr(prefix.size());
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t colon;
    // Brackets keep the colons of an IPv6 address apart from the one before the port. For
    // "[::1]:8080" close is 4, the host is the 3 characters "::1", colon is 5 and the port is
    // "8080".
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        *host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        // The last colon separates the port, so "host:9000" gives "host" and "9000".
        colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        *host = rest.substr(0, colon);
    }
    *port = rest.substr(colon + 1);
    if (host->empty() || port->empty() || port->size() > 5) return false;
    for (char c : *port)
        if (c < '0' || c > '9') return false;
    return true;
}

// Waits until fd is ready for the events; the time limit bounds a wait without progress,
// so a large transfer that keeps moving is never cut off.
int WaitFor(const tolv_conn* c, short events) {
    // The deadline is fixed once per call, so a wait interrupted by signals resumes with the time
    // left and does not start over. Callers call again after each partial transfer, which gives
    // every wait a fresh limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(c->stallMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return TOLV_ERR_TIMEOUT;
        pollfd p{c->fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        // A positive result also covers an error or hang-up on the socket. The caller's next send,
        // recv or SO_ERROR query then reports what happened.
        if (r > 0) return 0;
        if (r == 0) return TOLV_ERR_TIMEOUT;
        if (errno != EINTR) return TOLV_ERR_IO;
    }
}

// Tries the resolved addresses in order until one connects. On success c->fd is open and the
// caller must close it; on failure it is -1 and the last attempt's code is returned.
int ConnectTcp(const std::string& host, const std::string& port, tolv_conn* c) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return TOLV_ERR_CONNECT;
    int result = TOLV_ERR_CONNECT;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Non-blocking mode makes connect, send and recv return at once, so that WaitFor alone
        // decides how long to wait. SOCK_CLOEXEC keeps the descriptor out of programs started by
        // exec.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // WaitFor polls c->fd, so it must be set before the connection is complete.
        c->fd = fd;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            r = WaitFor(c, POLLOUT);
            if (r == 0) {
                int err = 0;
                socklen_t len = sizeof err;
                // Writability only says that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) r = TOLV_ERR_CONNECT;
            }
        } else if (r != 0) {
            r = TOLV_ERR_CONNECT;
        }
        if (r == 0) {
            result = 0;
            break;
        }
        result = r;
        ::close(fd);
        c->fd = -1;
        // A refused address lets the next one be tried, but a timeout ends the search, so that the
        // full limit is not spent again on each remaining address.
        if (r == TOLV_ERR_TIMEOUT) break;
    }
    ::freeaddrinfo(list);
    return result;
}

// Loops because send may take only part of the bytes: with n = 1000 and 600 taken, p moves on by
// 600 and 400 remain. With n = 0 it succeeds without touching p.
int SendAll(tolv_conn* c, const unsigned char* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise
        // SIGPIPE could end the process.
        ssize_t w = ::send(c->fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int r = WaitFor(c, POLLOUT);
            if (r) return r;
            continue;
        }
        return TOLV_ERR_IO;
    }
    return 0;
}

}  // namespace

extern "C" {

int tolv_worker_run(tolv_context* ctx, void* arg, tolv_worker_fn worker) {
    if (!ctx || !worker) return TOLV_ERR_ARG;
    if (!ctx->complete) return TOLV_ERR_CONFIG;
    try {
        std::string host, port;
        if (!SplitTcpAddress(ctx->settings["ServerHost"], &host, &port)) {
            ctx->Log(kError, "address is not tcp://host:port", nullptr);
            return TOLV_ERR_ADDRESS;
        }
        tolv_conn conn;
        conn.stallMs = ctx->timeoutMs;
        int r = ConnectTcp(host, port, &conn);
        if (r != 0) {
            ctx->Log(kError, "connection failed", nullptr);
            return r;
        }
        // Closes the socket on every way out of the worker, including an exception, which the
        // handler below turns into TOLV_ERR_MEMORY.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{conn.fd};
        // The worker's result is passed on unchanged, so a worker that returns negative codes of
        // its own cannot be told from a connection error.
        return worker(&conn, arg);
    } catch (...) {
        return TOLV_ERR_MEMORY;
    }
}

int tolv_comm_send(tolv_conn* conn, const void* data, int len) {
    if (!conn || conn->fd < 0 || len < 0 || len > TOLV_MAX_BLOCK || (!data && len > 0)) return TOLV_ERR_ARG;
    // Most significant byte first: a len of 300 becomes 0, 0, 1, 44. tolv_util_b2i reverses this.
    unsigned char head[4] = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                             static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    // The header and the data go out separately. If the second send fails, the peer has been
    // promised more bytes than it got, so the connection cannot carry another block.
    int r = SendAll(conn, head, 4);
    if (r) return r;
    return SendAll(conn, static_cast<const unsigned char*>(data), static_cast<size_t>(len));
}

int tolv_comm_recv(tolv_conn* conn, void* buf, int len) {
    if (!conn || conn->fd < 0 || len < 0 || len > TOLV_MAX_BLOCK || (!buf && len > 0)) return TOLV_ERR_ARG;
    auto* p = static_cast<unsigned char*>(buf);
    size_t n = static_cast<size_t>(len);
    // The stream has no message boundaries, so recv may return fewer bytes than asked for; the
    // loop goes on until the count is reached. After an error buf may be partly filled, and the
    // number of bytes read is not reported. A len of 0 succeeds without reading.
    while (n > 0) {
        ssize_t got = ::recv(conn->fd, p, n, 0);
        if (got > 0) {
            p += got;
            n -= static_cast<size_t>(got);
            continue;
        }
        if (got == 0) return TOLV_ERR_IO;  // peer closed before the count arrived
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            int r = WaitFor(conn, POLLIN);
            if (r) return r;
            continue;
        }
        return TOLV_ERR_IO;
    }
    return 0;
}

int tolv_util_b2i(const void* bytes, int* out) {
    if (!bytes || !out) return -1;
    const auto* b = static_cast<const unsigned char*>(bytes);
    // The bytes are read as unsigned and widened before the shift, so a first byte of 128 or more
    // does not produce a negative value. For example 0, 0, 1, 44 gives 256 + 44 = 300.
    unsigned long v = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
                      (static_cast<unsigned long>(b[2]) << 8) | b[3];
    // Exactly 16 MiB still passes. A larger length leaves *out unset, so callers must check for
    // the result 4 before using it.
    if (v > TOLV_MAX_BLOCK) return -1;
    *out = static_cast<int>(v);
    return 4;
}

int tolv_http_request_create(tolv_context* ctx, tolv_http_request** req) {
    if (!ctx || !req) return TOLV_ERR_ARG;
    *req = new (std::nothrow) tolv_http_request;
    if (!*req) return TOLV_ERR_MEMORY;
    (*req)->ctx = ctx;
    return 0;
}

int tolv_http_head_set(tolv_http_request* req, const char* name, const char* value) {
    if (!req || !name || !value) return TOLV_ERR_ARG;
    // A header line may not carry line breaks: they would start a header of their own.
    for (const char* p : {name, value})
        if (std::strpbrk(p, "\r\n")) return TOLV_ERR_ARG;
    // A colon ends the name in a header line, so one inside the name would shift the rest into the
    // value.
    if (!*name || std::strchr(name, ':')) return TOLV_ERR_ARG;
    try {
        // Header names are case-insensitive in HTTP, so setting "content-type" after
        // "Content-Type" replaces the value and keeps the first spelling; no duplicate line is
        // sent.
        for (auto& h : req->headers)
            if (strcasecmp(h.first.c_str(), name) == 0) {
                h.second = value;
                return 0;
            }
        req->headers.emplace_back(name, value);
        return 0;
    } catch (...) {
        return TOLV_ERR_MEMORY;
    }
}

int tolv_http_handler(tolv_http_request* req, int kind) {
    if (!req || (kind != TOLV_HTTP_GET && kind != TOLV_HTTP_POST)) return TOLV_ERR_ARG;
    // A request on which this is never called is sent as POST, the default of the field.
    req->kind = kind;
    return 0;
}

int tolv_http_body_set(tolv_http_request* req, const void* data, int len, int copy) {
    if (!req || len < 0 || (!data && len > 0) || copy != 1) return TOLV_ERR_ARG;
    try {
        // Replaces the whole former body. It is sent for POST only; a GET request keeps it unused.
        req->body.assign(static_cast<const char*>(data), static_cast<size_t>(len));
        return 0;
    } catch (...) {
        return TOLV_ERR_MEMORY;
    }
}

}  // extern "C"

namespace {

// Curl calls this for each piece of the answer, and a return value other than the piece's size
// ends the transfer. The cap is checked before appending: with a cap of 4194304 and 4194000 bytes
// held, a piece of 304 still fits and one of 305 sets overflow.
size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
    auto* req = static_cast<tolv_http_request*>(user);
    size_t n = size * count;
    if (req->answer.size() + n > static_cast<size_t>(req->ctx->maxAnswer)) {
        req->overflow = true;
        return 0;  // makes curl stop the transfer with a write error
    }
    try {
        req->answer.append(data, n);
    } catch (...) {
        // An exception must not pass through curl's C code. Overflow stays false here, so the run
        // ends as a failed transfer and not as an answer that is too big.
        return 0;
    }
    return n;
}

// Runs the transfer and ends it with CURLE_OPERATION_TIMEDOUT once no byte has moved in
// either direction for stallMs: a bound on a stalled peer, never on a long transfer.
CURLcode PerformWithStallLimit(const vemo::curl::Calls& c, CURL* curl, long long stallMs) {
    // The multi interface returns control between steps, which lets this loop measure progress
    // itself; easy_perform would block until the end.
    CURLM* multi = c.multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (c.multi_add_handle(multi, curl) != CURLM_OK) {
        c.multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode result = CURLE_OK;
    // No real total is -1, so the first pass counts as progress and starts the clock.
    curl_off_t lastMoved = -1;
    Clock::time_point lastProgress = Clock::now();
    for (;;) {
        int running = 0;
        if (c.multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        // This is the only handle, so zero running means that it has ended, and its result is in
        // the completion message.
        if (!running) {
            int left = 0;
            CURLMsg* msg = c.multi_info_read(multi, &left);
            result = msg && msg->msg == CURLMSG_DONE ? msg->data.result : CURLE_RECV_ERROR;
            break;
        }
        curl_off_t up = 0, down = 0;
        c.easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
        c.easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
        const Clock::time_point now = Clock::now();
        // Compares the total of both directions with the previous pass. Connecting and waiting for
        // the server to answer move no body bytes, so they count as stall time too.
        if (up + down != lastMoved) {
            lastMoved = up + down;
            lastProgress = now;
        } else if (now - lastProgress >= std::chrono::milliseconds(stallMs)) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Returns on socket activity or after 50 ms at the latest, so a silent peer is noticed
        // soon after stallMs has passed.
        if (c.multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    // The easy handle has to be detached before the multi handle is cleaned up, and it stays with
    // the caller, who still reads the status from it. The result was copied out earlier because
    // the message does not outlive the handles.
    c.multi_remove_handle(multi, curl);
    c.multi_cleanup(multi);
    return result;
}

}  // namespace

extern "C" {

int tolv_http_processEx(tolv_context* ctx, int flags, tolv_http_request* req) {
    if (!ctx || !req || flags != 0 || req->ctx != ctx) return TOLV_ERR_ARG;
    if (!ctx->complete) return TOLV_ERR_CONFIG;
    try {
        const std::string& url = ctx->settings["ServerHost"];
        if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) {
            ctx->Log(kError, "address is not http(s)", nullptr);
            return TOLV_ERR_ADDRESS;
        }
        std::string why;
        const vemo::curl::Calls* calls = vemo::curl::calls(why);
        if (!calls) {
            ctx->Log(kError, "transfer failed", why.c_str());
            return TOLV_ERR_HTTP;
        }
        const vemo::curl::Calls& c = *calls;
        CURL* curl = c.easy_init();
        if (!curl) return TOLV_ERR_MEMORY;
        curl_slist* headers = nullptr;
        for (auto& h : req->headers) {
            std::string line = h.first + ": " + h.second;
            // On failure slist_append returns null and leaves the existing list alone. Keeping the
            // result in next preserves the old head, so that it can still be freed.
            curl_slist* next = c.slist_append(headers, line.c_str());
            if (!next) {
                c.slist_free_all(headers);
                c.easy_cleanup(curl);
                return TOLV_ERR_MEMORY;
            }
            headers = next;
        }
        req->answer.clear();
        req->status = 0;
        req->overflow = false;
        c.easy_setopt(curl, CURLOPT_URL, url.c_str());
        c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        c.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are not followed: a 302 is the final answer and fails the 2xx check below.
        c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // The system's trust store, or the one OpenSSL's variables name instead.
        if (const char* file = std::getenv("SSL_CERT_FILE")) c.easy_setopt(curl, CURLOPT_CAINFO, file);
        if (const char* dir = std::getenv("SSL_CERT_DIR")) c.easy_setopt(curl, CURLOPT_CAPATH, dir);
        // Keeps curl from using signals for its timeouts, which would disturb a host process with
        // several threads.
        c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ctx->timeoutMs));
        // Stops a transfer early when the server announces a size above the cap. CollectAnswer
        // covers answers whose size is not announced.
        c.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ctx->maxAnswer));
        c.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectAnswer);
        c.easy_setopt(curl, CURLOPT_WRITEDATA, req);
        if (req->kind == TOLV_HTTP_POST) {
            c.easy_setopt(curl, CURLOPT_POST, 1L);
            // Curl keeps this pointer and does not copy the bytes, so the body must stay unchanged
            // until the transfer ends. The explicit size below lets it contain zero bytes.
            c.easy_setopt(curl, CURLOPT_POSTFIELDS, req->body.data());
            c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req->body.size()));
        } else {
            c.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        CURLcode rc = PerformWithStallLimit(c, curl, ctx->timeoutMs);
        // Must come before easy_cleanup, which destroys the handle. The status stays 0 when no
        // response arrived.
        c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &req->status);
        c.slist_free_all(headers);
        c.easy_cleanup(curl);
        // Overflow is tested before the general error branch, because curl reports it as a plain
        // write error, which would otherwise become TOLV_ERR_HTTP.
        if (req->overflow || rc == CURLE_FILESIZE_EXCEEDED) {
            req->answer.clear();
            ctx->Log(kError, "answer too large", nullptr);
            return TOLV_ERR_TOO_BIG;
        }
        // Reached both by the stall limit and by curl's own connect timeout.
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            req->answer.clear();
            ctx->Log(kError, "time limit reached", nullptr);
            return TOLV_ERR_TIMEOUT;
        }
        if (rc != CURLE_OK) {
            req->answer.clear();
            ctx->Log(kError, "transfer failed", c.easy_strerror(rc));
            return rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ? TOLV_ERR_CONNECT
                                                                                   : TOLV_ERR_HTTP;
        }
        // The answer is dropped, but the status stays readable through tolv_http_response_status,
        // so a caller can tell a 404 from a 500.
        if (req->status < 200 || req->status > 299) {
            req->answer.clear();
            ctx->Log(kError, "HTTP status outside 2xx", nullptr);
            return TOLV_ERR_HTTP;
        }
        return 0;
    } catch (...) {
        return TOLV_ERR_MEMORY;
    }
}

// After a failed transfer this succeeds with a length of 0, so the result of tolv_http_processEx
// has to be checked first. The cast cannot overflow, since MaxAnswer is at most 16 MiB.
int tolv_http_response_data_get(tolv_http_request* req, const char** data, int* len) {
    if (!req || !data || !len) return TOLV_ERR_ARG;
    *data = req->answer.data();
    *len = static_cast<int>(req->answer.size());
    return 0;
}

int tolv_http_response_status(tolv_http_request* req) { return req ? static_cast<int>(req->status) : 0; }

// Does not touch the context, so the two may be freed in either order; null is allowed.
void tolv_http_request_free(tolv_http_request* req) { delete req; }

}  // extern "C"
