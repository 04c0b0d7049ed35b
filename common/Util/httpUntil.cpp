/*
 * Sends documents to a business server and fetches files from an address. PostData and
 * UploadSignedPdf fill an ExchangeBuffers and hand it to ServerRequest, which checks the
 * configured server and runs the TCP or the HTTP exchange; the answer's text then decides success.
 * DownloadFile works apart from them through libcurl: the body goes into a randomly named part
 * file beside the target, which is renamed over it only after a complete transfer, a mode change
 * and a sync. These three turn exceptions into result codes.
 */
#include "Util/httpUntil.h"

#include "Util/output_mode.h"

#include "Util/vemo_log.h"
#include "Util/vemo_util.h"
#include "Util/server_list.h"
#include "win32/win32.h"

#include "curl_calls.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <json/json.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

#define HTTP_LOG(...) vemo_log_write("httpUntil.cpp", __LINE__, VEMO_LOG_ERROR, 0, __VA_ARGS__)

// The system code page is UTF-8: a valid answer converts to itself.
int Utf8ToAnsi(const std::string& utf8, std::string* out) {
  if (utf8.empty()) return -1;
  std::string converted = vemo_utf8_to_ansi(utf8);
  if (converted != utf8) return -1;
  *out = std::move(converted);
  return 0;
}

// An empty answer, or one that does not convert to itself, gives an empty text, because Utf8ToAnsi
// then leaves its output alone; both callers count that as a refusal.
std::string AnswerText(const ExchangeBuffers& b) {
  std::string text;
  Utf8ToAnsi(std::string(b.answer.begin(), b.answer.end()), &text);
  return text;
}

// Frees the request on each return of HttpExchange, the early ones included.
struct HttpRequest {
  tolv_http_request* handle = nullptr;
  ~HttpRequest() {
    if (handle) tolv_http_request_free(handle);
  }
};

// Reads a four-byte length and then that many bytes. A negative length becomes a huge size_t, so
// assign throws and TcpExchange returns TOLV_ERR_MEMORY.
int ReceiveBlock(tolv_conn* conn, std::vector<unsigned char>* block) {
  unsigned char head[4];
  int rc = tolv_comm_recv(conn, head, 4);
  if (rc != 0) return rc;
  int length = 0;
  rc = tolv_util_b2i(head, &length);
  if (rc != 4) return rc;
  block->assign(static_cast<size_t>(length), 0);
  return tolv_comm_recv(conn, block->data(), length);
}

// Runs as the callback of tolv_worker_run, with the buffers behind the void pointer. Both blocks
// must be read in this order, since the second one is the answer the callers judge.
int TcpExchange(tolv_conn* conn, void* arg) {
  auto* b = static_cast<ExchangeBuffers*>(arg);
  try {
    int rc = tolv_comm_send(conn, b->request.data(), static_cast<int>(b->request.size()));
    if (rc != 0) return rc;
    if ((rc = ReceiveBlock(conn, &b->first)) != 0) return rc;
    return ReceiveBlock(conn, &b->answer);
  } catch (...) {
    return TOLV_ERR_MEMORY;
  }
}

int HttpExchange(tolv_context* ctx, ExchangeBuffers* b) {
  HttpRequest req;
  int rc = tolv_http_request_create(ctx, &req.handle);
  if (rc != 0) return rc;
  // The boundary must be the one the body was built with, or the server cannot split the parts.
  // PostData's bytes go out under this header too, with the default boundary.
  const std::string type = "multipart/form-data;boundary=" + b->boundary;
  tolv_http_head_set(req.handle, "Accept-Language", "zh-CN");
  tolv_http_head_set(req.handle, "Content-Type", type.c_str());
  tolv_http_head_set(req.handle, "Connection", "keep-alive");
  tolv_http_handler(req.handle, TOLV_HTTP_POST);
  tolv_http_body_set(req.handle, b->request.data(), static_cast<int>(b->request.size()), 1);
  if ((rc = tolv_http_processEx(ctx, 0, req.handle)) != 0) return rc;
  const char* data = nullptr;
  int length = 0;
  if ((rc = tolv_http_response_data_get(req.handle, &data, &length)) != 0) return rc;
  // Copied out before req is freed at the return; a length of zero or less gives an empty answer.
  b->answer.assign(data, data + (length > 0 ? length : 0));
  return 0;
}

// A whole word of letters, digits, '_', '.' or '-': "200" is not found in "2000" or "-200".
bool HasToken(const std::string& text, const std::string& token) {
  // In {"code":200,"ok":true} the words are code, 200, ok and true, as quotes, colons and commas
  // separate them.
  auto part = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '-'; };
  size_t i = 0;
  while (i < text.size()) {
    if (!part(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && part(static_cast<unsigned char>(text[j]))) ++j;
    if (text.compare(i, j - i, token) == 0 && j - i == token.size()) return true;
    // Goes on after the whole word; starting again at i + 1 would find 200 inside -200.
    i = j;
  }
  return false;
}

// Null data counts as not holding the needle, which covers an upload without extra text.
bool Holds(const unsigned char* data, size_t length, const std::string& needle) {
  if (!data || length < needle.size()) return false;
  const auto* end = data + length;
  return std::search(data, end, needle.begin(), needle.end()) != end;
}

// 27 hyphens and 32 random digits, drawn again in the rare case the payload holds them too.
std::string FreeBoundary(const unsigned char* file, size_t fileLength, const char* extra, size_t extraLength) {
  std::string boundary = kUploadBoundary;
  const auto* extraBytes = reinterpret_cast<const unsigned char*>(extra);
  while (Holds(file, fileLength, boundary) || Holds(extraBytes, extraLength, boundary)) {
    unsigned char random[32];
    // Empty makes UploadSignedPdf give up: a boundary that also occurs in the payload would cut a
    // part short at the receiver.
    if (RAND_bytes(random, sizeof random) != 1) return {};
    boundary.assign(27, '-');
    // The remainder makes a digit of each byte, 137 giving '7'. The result has 59 characters,
    // within the 70 that multipart allows.
    for (unsigned char r : random) boundary.push_back(static_cast<char>('0' + r % 10));
  }
  return boundary;
}

void Append(std::vector<unsigned char>* v, const std::string& s) { v->insert(v->end(), s.begin(), s.end()); }

}  // namespace

int ServerRequest(tolv_context* ctx, ExchangeBuffers* buffers) {
  if (!ctx || !buffers) return kHttpErrArgument;
  const char* host = nullptr;
  int rc = tolv_config_get(ctx, "ServerHost", &host);
  if (rc != 0) return rc;
  const std::string address = host ? host : "";
  // The first three characters choose the route, and case counts. An unset or empty address
  // matches neither kind and ends as kHttpErrArgument.
  const bool tcp = address.compare(0, 3, "tcp") == 0;
  if (!tcp && address.compare(0, 3, "htt") != 0) return kHttpErrArgument;
  // Both exchanges pass the size on as an int, which a larger request would overflow.
  if (buffers->request.size() > static_cast<size_t>(INT_MAX)) return kHttpErrArgument;
  // Checked before either exchange starts, so a refused server receives nothing.
  if (!vemo::verify::document_server_allowed(address)) {
    HTTP_LOG("server not allowed by the settings");
    return kHttpErrServer;
  }
  // An exchange that fails midway must not leave an earlier answer in reused buffers.
  buffers->first.clear();
  buffers->answer.clear();
  if (tcp) return tolv_worker_run(ctx, buffers, TcpExchange);
  return HttpExchange(ctx, buffers);
}

int PostData(tolv_context* ctx, const unsigned char* data, size_t length) {
  if (length == 0 || !data) return kHttpErrArgument;
  try {
    ExchangeBuffers b;
    b.request.assign(data, data + length);
    int rc = ServerRequest(ctx, &b);
    if (rc != 0) return rc;
    std::string text = AnswerText(b);
    // Lower-casing lets True and TRUE pass. The whole answer is compared, so "true" followed by a
    // line feed is refused here, though UploadSignedPdf would accept it.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text == "true" ? 0 : kHttpErrRefused;
  } catch (...) {
    return TOLV_ERR_MEMORY;
  }
}

int UploadSignedPdf(tolv_context* ctx, const unsigned char* file, size_t fileLength, const char* extra,
                    size_t extraLength) {
  if (fileLength == 0 || !file || (!extra && extraLength > 0)) return kHttpErrArgument;
  try {
    ExchangeBuffers b;
    b.boundary = FreeBoundary(file, fileLength, extra, extraLength);
    if (b.boundary.empty()) return TOLV_ERR_MEMORY;
    const std::string delimiter = "--" + b.boundary;
    // The delimiters and part headers take less than 400 bytes even with a 59-character boundary,
    // so the buffer does not grow again while the file is copied in.
    b.request.reserve(fileLength + extraLength + 512);
    Append(&b.request, delimiter + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"signed.pdf\"\r\n" +
                           "Content-Type: application/pdf\r\n\r\n");
    b.request.insert(b.request.end(), file, file + fileLength);
    // The line break before a delimiter belongs to the delimiter and not to the part, so the
    // file's bytes arrive unchanged.
    Append(&b.request, "\r\n" + delimiter + "\r\n" + "Content-Disposition: form-data; name=\"extraParam\"\r\n\r\n");
    if (extraLength > 0) b.request.insert(b.request.end(), extra, extra + extraLength);
    Append(&b.request, "\r\n" + delimiter + "--\r\n");
    int rc = ServerRequest(ctx, &b);
    if (rc != 0) return rc;
    const std::string text = AnswerText(b);
    // Searching for words lets JSON answers such as {"code":200} pass. Case counts here: TRUE
    // alone is refused.
    return HasToken(text, "true") || HasToken(text, "200") ? 0 : kHttpErrRefused;
  } catch (...) {
    return TOLV_ERR_MEMORY;
  }
}

namespace {

// Links OnData to DownloadFile: the open part file and the byte count go in, the reason for a stop
// comes out. tooLarge is set only together with failed, so an oversized body can be told from a
// disk error.
struct Download {
  int fd = -1;
  long long received = 0;
  long long cap = kDownloadCap;
  bool failed = false;
  bool tooLarge = false;
};

// libcurl calls this for each piece of the body; returning less than n makes it end the transfer.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t n = size * count;
  d->received += static_cast<long long>(n);
  // A body without a length (or with a false one) is stopped here, before it reaches the disk.
  if (d->received > d->cap) {
    d->failed = true;
    d->tooLarge = true;
    return 0;
  }
  size_t done = 0;
  // write may take only a part: of 16384 bytes with 4096 taken, the next pass writes the other
  // 12288 from data + 4096.
  while (done < n) {
    ssize_t w = ::write(d->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      d->failed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  return n;
}

// Refers to the loaded function table, which must outlive it, and closes the handle on each way
// out of DownloadFile.
struct CurlHandle {
  const vemo::curl::Calls& c;
  CURL* curl = nullptr;
  ~CurlHandle() {
    if (curl) c.easy_cleanup(curl);
  }
};

// The download's file beside the target; removed unless it was renamed into place.
struct PartFile {
  // Set only once the file has been created, so a failed Open never removes a file that belongs to
  // someone else.
  std::string path;
  int fd = -1;
  bool kept = false;
  ~PartFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty() && !kept) ::unlink(path.c_str());
  }
  bool Open(const std::string& target) {
    // Only a name already taken leads to another draw; a missing folder or a denied permission
    // fails at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
      unsigned char r[8];
      if (RAND_bytes(r, sizeof r) != 1) return false;
      // The suffix needs 22 bytes: ".part", 16 hex digits and the terminator.
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".part%02x%02x%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4],
                    r[5], r[6], r[7]);
      std::string candidate = target + suffix;
      // O_EXCL refuses an existing name, even a link, instead of writing into it. The final mode
      // is set later, just before the rename.
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        path = candidate;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
};

// What the progress callback serves: the caller's progress sink and its cancel flag.
struct Watch {
  // Both pointers are borrowed: the caller's function and flag must last until DownloadFile
  // returns.
  const DownloadProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  const auto* watch = static_cast<const Watch*>(user);
  // Tested before the sink is called, so a cancelled transfer reports no further progress.
  if (watch->cancel && watch->cancel->load()) return 1;  // ends the transfer
  // A download given only a cancel flag may pass an empty function, and calling that would throw.
  if (!watch->progress || !*watch->progress) return 0;
  // An exception must not unwind through libcurl's C frames: it ends the transfer instead.
  try {
    (*watch->progress)(static_cast<long long>(dlnow), static_cast<long long>(dltotal));
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

DownloadLimits ReadDownloadLimits() {
  DownloadLimits limits;
  const std::string key = vemo::verify::kSubmitKey;
  // A zero must not get through, as libcurl reads it as no deadline or as its own default. The cap
  // of one day is applied before the cast: 4294967295 becomes 86400, which fits a 32-bit long.
  if (auto v = vw::reg::GetDword(key, kDownloadConnectValue); v && *v > 0) limits.connectSeconds = static_cast<long>(std::min<uint32_t>(*v, 86400));
  if (auto v = vw::reg::GetDword(key, kDownloadStallValue); v && *v > 0) limits.stallSeconds = static_cast<long>(std::min<uint32_t>(*v, 86400));
  if (auto v = vw::reg::GetDword(key, kDownloadTotalValue); v && *v > 0) limits.totalSeconds = static_cast<long>(std::min<uint32_t>(*v, 86400));
  // Has no cap of its own, so the setting can raise the limit to just under 4 GiB.
  if (auto v = vw::reg::GetDword(key, kDownloadMaxSizeValue); v && *v > 0) limits.maxBytes = *v;
  return limits;
}

std::string AddressForLog(const std::string& url) {
  const std::optional<vemo::verify::Origin> o = vemo::verify::parse_origin(url);
  if (!o) return {};
  // An IPv6 host holds colons itself, so brackets keep the port apart from it.
  const bool v6 = o->host.find(':') != std::string::npos;
  return o->scheme + "://" + (v6 ? "[" + o->host + "]" : o->host) + ":" + std::to_string(o->port);
}

int DownloadFile(std::string url, std::string localPath) { return DownloadFile(std::move(url), std::move(localPath), {}); }

int DownloadFile(std::string url, std::string localPath, const DownloadProgress& progress,
                 const std::atomic<bool>* cancel) {
  try {
    std::string why;
    const vemo::curl::Calls* calls = vemo::curl::calls(why);
    if (!calls) {
      HTTP_LOG("%s", why.c_str());
      return CURLE_FAILED_INIT;
    }
    const vemo::curl::Calls& c = *calls;
    CURLcode rc = CURLE_OK;
    CurlHandle h{c};
    h.curl = c.easy_init();
    if (!h.curl) {
      HTTP_LOG("curl_easy_init failed");
      return CURLE_FAILED_INIT;
    }
    const DownloadLimits limits = ReadDownloadLimits();
    Download download;
    download.cap = limits.maxBytes;
    // The first failing option leaves its code in rc and the later ones are skipped, so one check
    // covers the list. The value's type goes through unchanged, which the variadic
    // curl_easy_setopt depends on; hence the L on the numbers.
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = c.easy_setopt(h.curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    // Request lines and headers (with any token in the address) never go to the host's output.
    set(CURLOPT_VERBOSE, 0L);
    const Watch watch{&progress, cancel};
    // libcurl calls OnProgress only while CURLOPT_NOPROGRESS is 0, so a cancel flag alone needs it
    // switched on too.
    if (progress || cancel) {
      set(CURLOPT_NOPROGRESS, 0L);
      set(CURLOPT_XFERINFOFUNCTION, OnProgress);
      set(CURLOPT_XFERINFODATA, &watch);
    } else {
      set(CURLOPT_NOPROGRESS, 1L);
    }
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The same trust store as libtolv: the system's, or the one OpenSSL's variables name.
    if (const char* file = std::getenv("SSL_CERT_FILE")) set(CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR")) set(CURLOPT_CAPATH, dir);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    set(CURLOPT_NOSIGNAL, 1L);
    // A server that accepts and never answers, or stops sending, ends the download instead of
    // holding the caller for good: less than one byte a second over the stall time.
    set(CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    // A server that keeps sending a trickle ends at the overall deadline.
    set(CURLOPT_TIMEOUT, limits.totalSeconds);
    set(CURLOPT_WRITEFUNCTION, OnData);
    // A libcurl that rejects the protocol, certificate or limit options must not fetch without
    // them.
    if (rc != CURLE_OK) {
      HTTP_LOG("curl_easy_setopt failed, %d", rc);
      return rc;
    }
    // Through a link the file it leads to is replaced and the link stays; a device, a FIFO, a
    // socket, a folder or a loop of links is never replaced (nothing is fetched for it).
    const vemo_output_place place = vemo_output_place_of(localPath);
    if (!localPath.empty() && place.error != 0) {
      HTTP_LOG("%s", vemo_output_refusal(localPath, place.error).c_str());
      return CURLE_WRITE_ERROR;
    }
    // The part file is made beside the end of the link chain, so the rename stays within one
    // folder even when the link lies elsewhere.
    const std::string& target = place.file;
    PartFile part;
    if (localPath.empty() || !part.Open(target)) {
      HTTP_LOG("cannot create the local file");
      return CURLE_WRITE_ERROR;
    }
    download.fd = part.fd;
    set(CURLOPT_WRITEDATA, &download);
    if (rc == CURLE_OK) rc = c.easy_perform(h.curl);
    // A stop by OnData reaches libcurl as a plain write error, so the real cause is put back here.
    if (download.tooLarge) rc = CURLE_FILESIZE_EXCEEDED;
    if (rc == CURLE_OK && download.failed) rc = CURLE_WRITE_ERROR;
    if (rc != CURLE_OK) {
      HTTP_LOG("download from %s failed, %d", AddressForLog(url).c_str(), rc);
      return rc;
    }
    // A file it replaces keeps its mode (a new one gets 0666 less the umask), and the bytes are
    // on the disk before the name moves to them.
    const int fd = part.fd;
    // part gives the descriptor up, or its destructor would close the same number again, by then
    // perhaps another thread's file.
    part.fd = -1;
    const bool stored = ::fchmod(fd, vemo_output_mode(target)) == 0 && ::fsync(fd) == 0;
    // close comes first in the test so that it also runs after a failed fchmod or fsync; its own
    // result counts because some file systems report a lost write only then.
    if (::close(fd) != 0 || !stored) {
      HTTP_LOG("cannot put the downloaded file in place");
      return CURLE_WRITE_ERROR;
    }
    // A node swapped in while the body came is not replaced either.
    if (!vemo_output_still_replaceable(target)) {
      HTTP_LOG("%s", vemo_output_refusal(localPath, errno).c_str());
      return CURLE_WRITE_ERROR;
    }
    // The name moves in one step, so a reader opens either the old file or the complete new one.
    if (::rename(part.path.c_str(), target.c_str()) != 0) {
      HTTP_LOG("cannot put the downloaded file in place");
      return CURLE_WRITE_ERROR;
    }
    // Set any sooner, a failed rename would leave the part file behind.
    part.kept = true;
    // The file is already in place, so a failed folder sync does not turn the download into an
    // error.
    vemo_sync_parent_folder(target);
    return 0;
  } catch (...) {
    // Stands for any exception; the part file and the curl handle were already released while
    // unwinding.
    return CURLE_OUT_OF_MEMORY;
  }
}

std::string MapToJsonString(std::map<std::string, std::string> values) {
  // The explicit object type makes an empty map give {} and not null.
  Json::Value root(Json::objectValue);
  for (const auto& [key, value] : values) root[key] = value;
  Json::StreamWriterBuilder builder;
  // Without indentation the writer puts everything on one line: a=1 and b=2 give
  // {"a":"1","b":"2"}.
  builder["indentation"] = "";
  return Json::writeString(builder, root) + "\n";
}
