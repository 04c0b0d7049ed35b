// The control's exchanges with a business server: a document posted or uploaded through
// libtolv (a length-prefixed TCP exchange or an HTTP request, chosen by the address in the
// context's "ServerHost"), a download into a local file through libcurl, and a string map as
// one line of JSON. Plain functions: no state between calls, no messages shown.
//
// Documents go only to servers listed in the kernel's "SubmitServers" setting.
#pragma once

#include <tolv.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The multipart boundary of uploads, unless the payload itself holds it.
inline constexpr const char* kUploadBoundary = "---------------------------216882564114908";

// Result codes of this unit (their texts are in the control's error table).
inline constexpr int kHttpErrArgument = -1000;   // empty payload, address of no known kind
inline constexpr int kHttpErrServer = -1004;     // address not allowed by the settings
inline constexpr int kHttpErrRefused = -1009;    // the server's answer is not a success

// The bytes of one post or upload; released with the object on every path.
struct ExchangeBuffers {
  std::vector<unsigned char> request;
  std::vector<unsigned char> first;   // the TCP exchange's first answer block, not used further
  std::vector<unsigned char> answer;
  std::string boundary = kUploadBoundary;  // goes into the HTTP Content-Type header
};

// Sends buffers->request to the context's "ServerHost" and fills buffers->answer.
// 0; -1000 for an address that begins neither "tcp" nor "htt"; -1004 for a server the
// settings do not list; otherwise the failing libtolv call's result.
int ServerRequest(tolv_context* ctx, ExchangeBuffers* buffers);

// Posts the bytes as they are. 0 when the answer, lower-cased, is exactly "true"; -1009 for
// any other answer; -1000 for no bytes; otherwise ServerRequest's result.
int PostData(tolv_context* ctx, const unsigned char* data, size_t length);

// Uploads the file as the multipart part "file" (signed.pdf, application/pdf) and the extra
// text as the part "extraParam". 0 when the answer holds the whole word "true" or the whole
// number 200; -1009 otherwise; -1000 for an empty file; otherwise ServerRequest's result.
int UploadSignedPdf(tolv_context* ctx, const unsigned char* file, size_t fileLength, const char* extra,
                    size_t extraLength);

// The limits of a download, from the user's settings under "HKEY_CURRENT_USER\Software\Vemo\Kernel"
// (REG_DWORD values; a missing or zero value keeps the default):
//   DownloadConnectTimeout  seconds to reach the server (30)
//   DownloadStallTimeout    seconds without a byte received before the transfer is given up (30)
//   DownloadTotalTimeout    seconds the whole transfer may take, however steadily bytes come (300)
//   DownloadMaxSize         the largest body in bytes (kDownloadCap, 512 MiB)
inline constexpr long long kDownloadCap = 512LL * 1024 * 1024;
inline constexpr const char* kDownloadConnectValue = "DownloadConnectTimeout";
inline constexpr const char* kDownloadStallValue = "DownloadStallTimeout";
inline constexpr const char* kDownloadTotalValue = "DownloadTotalTimeout";
inline constexpr const char* kDownloadMaxSizeValue = "DownloadMaxSize";
struct DownloadLimits {
  long connectSeconds = 30;
  long stallSeconds = 30;
  long totalSeconds = 300;
  long long maxBytes = kDownloadCap;
};
DownloadLimits ReadDownloadLimits();

// The part of an address a trace may hold: scheme, host and port, never the path, the query
// or user information ("" when the address has no such parts).
std::string AddressForLog(const std::string& url);

// Downloads an http or https address into localPath. The file appears whole or not at all:
// HTTP errors, a body larger than the size limit, a server that sends nothing for the stall
// time, a transfer past the overall deadline, a failed write or an address of another scheme
// leave no file. A link at localPath is written through (the file it leads to is replaced);
// a device, a FIFO, a socket, a folder or a loop of links there is never replaced and nothing
// is fetched for it. 0, or libcurl's code of the failing step (CURLE_WRITE_ERROR when the local
// file cannot be made or may not be replaced, CURLE_OPERATION_TIMEDOUT for a stalled or unreachable server or the
// deadline, CURLE_FILESIZE_EXCEEDED for a body over the limit, CURLE_ABORTED_BY_CALLBACK when
// cancelled).
int DownloadFile(std::string url, std::string localPath);
// The same, reporting the bytes received so far and the size the server announced (0 while
// unknown) as the transfer goes on, on the calling thread. When cancel is given, setting it
// (from any thread) ends the transfer within about a second: libcurl's progress callback, which
// runs at least that often, watches it.
using DownloadProgress = std::function<void(long long received, long long total)>;
int DownloadFile(std::string url, std::string localPath, const DownloadProgress& progress,
                 const std::atomic<bool>* cancel = nullptr);

// The map as one compact JSON object (members in key order, values as strings) and a line feed.
std::string MapToJsonString(std::map<std::string, std::string> values);
