// The exchange of a business web application with its server: download, Base64 of a file,
// upload, saving page data, and the seal information and seal parameters of the server.
#include <sys/stat.h>
#include <tolv.h>

#include <limits>
#include <memory>

#include "Util/httpUntil.h"
#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "methods/FileKernel.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"

namespace {

constexpr int kBadParameter = -1000;
constexpr int kContextFailed = -1008;
constexpr int kCopyFailed = -1010;
constexpr int kOpenFailed = -1011;
constexpr int kDownloadFailed = -1013;
constexpr int kEmptyInput = -1023;

void LogError(const char* text) { vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s", text); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

struct TolvContext {
  tolv_context* ctx = nullptr;
  ~TolvContext() {
    if (ctx) tolv_context_free(ctx);
  }
};

}  // namespace

std::string CTessarinCtrl::FileDownload(const std::string& urlBase64, const std::string& localpathBase64) {
  if (urlBase64.empty()) {
    LogError("urlBase64 is empty");
    m_lastErr.code = kEmptyInput;
    return {};
  }
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "urlBase64 is : %s", urlBase64.c_str());
  const std::string source = DecodeBase64Text(urlBase64);
  std::string local;
  if (!localpathBase64.empty())
    local = DecodeBase64Text(localpathBase64);
  else
    GetUserTempFileName("vmo", local);

  // The local file is replaced only by a complete new one: a failed transfer keeps what was
  // there, and a source that is the local file itself is never lost.
  if (source.compare(0, 7, "http://") == 0 || source.compare(0, 8, "https://") == 0) {
    if (DownloadFile(source, local) != 0) {
      LogError("DownloadToFile error");
      m_lastErr.code = kDownloadFailed;
      return {};
    }
    return local;
  }
  if (SameFile(source, local)) return local;
  if (!filework::CopyFileReplacing(source, local)) {
    LogError("CopyFile error");
    m_lastErr.code = kCopyFailed;
    return {};
  }
  return local;
}

std::string CTessarinCtrl::FileBase64Encode(const std::string& filepathBase64) {
  if (filepathBase64.empty()) {
    LogError("filepath is empty");
    m_lastErr.code = kEmptyInput;
    return {};
  }
  std::string bytes;
  if (!filework::ReadRegularFile(DecodeBase64Text(filepathBase64), bytes, std::numeric_limits<std::size_t>::max()))
    return {};
  return vemo_base64_encode(bytes);
}

int32_t CTessarinCtrl::FileUpLoad(const std::string& localpathBase64, const std::string& text,
                                  const std::string& urlBase64) {
  if (localpathBase64.empty() || urlBase64.empty()) {
    LogError("pathBase64 is empty");
    return kBadParameter;
  }
  const std::string local = DecodeBase64Text(localpathBase64);
  const std::string url = DecodeBase64Text(urlBase64);
  std::string file;
  if (!filework::ReadRegularFile(local, file, std::numeric_limits<int>::max())) {
    LogError("fopen error");
    return kOpenFailed;
  }
  if (url.empty()) return kBadParameter;
  TolvContext tolv;
  if (tolv_context_init(nullptr, &tolv.ctx) != 0 || !tolv.ctx || tolv_config_set(tolv.ctx, "ServerHost", url.c_str()) != 0 ||
      tolv_config_set(tolv.ctx, "ServerTimeout", "500") != 0 || tolv_config_set(tolv.ctx, "LogLevel", "error") != 0 ||
      tolv_config_end(tolv.ctx) != 0)
    return kContextFailed;
  // The address is checked against the servers the settings allow before anything is sent.
  return UploadSignedPdf(tolv.ctx, reinterpret_cast<const unsigned char*>(file.data()), file.size(), text.c_str(),
                         text.size());
}

int32_t CTessarinCtrl::FileSaveBase64(const std::string& savePathBase64, const std::string& pdfBase64) {
  const std::string path = DecodeBase64Text(savePathBase64);
  const Bytes data = DecodeBase64Data(pdfBase64);
  // Written beside and renamed over: a failed write keeps the old file and says so.
  switch (filework::WriteFileReplacing(path, data.data(), data.size())) {
    case filework::kWritten:
      return 0;
    case filework::kCannotCreate:
      LogError("fopen error");
      return kOpenFailed;
    default:
      LogError("fwrite error");
      return kCopyFailed;
  }
}

std::string CTessarinCtrl::FileGetSealInfo() { return MethodNotImplemented<std::string>(); }

int32_t CTessarinCtrl::FileConfirmSign(const std::string& srcpathBase64, const std::string& outpathBase64,
                                       const std::string& params) {
  (void)srcpathBase64;
  (void)outpathBase64;
  (void)params;
  return MethodNotImplemented<int32_t>();
}
