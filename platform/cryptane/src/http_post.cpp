/*
 * Posts a body with libcurl in one blocking call and gathers the answer in memory. curl_write
 * holds the answer to the caller's capacity while it arrives, and the caller's buffer and length
 * are written only after both the transfer and the HTTP status have passed. Exceptions caught in
 * the function become CRY_ERR_GENERAL, so the C caller sees a code.
 */
#include "http_post.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cryptane.h"

namespace {

using Answer = std::pair<std::vector<unsigned char>, std::size_t>;  // bytes so far, capacity

// Called once for each piece that arrives. Returning less than k makes libcurl end the transfer
// with CURLE_WRITE_ERROR: with a capacity of 10 and 8 bytes held, a piece of 2 fits and a piece of
// 3 is refused.
size_t curl_write(char* p, size_t size, size_t n, void* u) {
  auto* b = static_cast<Answer*>(u);
  std::size_t k = size * n;
  if (b->first.size() + k > b->second) return 0;  // over the caller's capacity: stop the transfer
  b->first.insert(b->first.end(), p, p + k);
  return k;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vemo_cryptane_http_post(const char* url,
                                                                              const unsigned char* body, int length,
                                                                              unsigned char* answer,
                                                                              int* answerLength) {
  try {
    static std::once_flag once;
    // Global setup must come before the first handle and run once, even when several threads post
    // at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) return CRY_ERR_NETWORK;
    // On entry *answerLength is the size of the answer buffer; on success it becomes the number of
    // bytes copied.
    Answer got{{}, static_cast<std::size_t>(*answerLength)};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust store downloads use: the system's, or the one OpenSSL's variables name.
    if (const char* file = std::getenv("SSL_CERT_FILE")) curl_easy_setopt(c, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR")) curl_easy_setopt(c, CURLOPT_CAPATH, dir);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which could disturb other threads of the
    // host process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so body must stay valid until the transfer ends.
    // The explicit size below allows zero bytes inside it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? reinterpret_cast<const char*>(body) : "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, curl_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    CURLcode r = curl_easy_perform(c);
    long status = 0;
    if (r == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to the header list during the transfer, so the list is freed only
    // afterwards.
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    // A write error comes from curl_write refusing a piece, so it is told apart from network
    // failures.
    if (r == CURLE_WRITE_ERROR) return CRY_ERR_BUFFER_TOO_SMALL;
    if (r != CURLE_OK) return CRY_ERR_NETWORK;
    // Redirects are not followed and errors fail the transfer above: only a success took the
    // body, and only its answer is the server's.
    if (status < 200 || status > 299) return CRY_ERR_NETWORK;
    if (!got.first.empty()) std::memcpy(answer, got.first.data(), got.first.size());
    *answerLength = static_cast<int>(got.first.size());
    return CRY_OK;
  } catch (...) {
    return CRY_ERR_GENERAL;
  }
}
