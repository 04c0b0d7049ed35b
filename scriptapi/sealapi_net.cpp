// The two network functions: the form post to a business server and the download of a
// document into a local file.
#include "sealapi.h"

#include "local_files.h"
#include "verify_submit.h"

#include "Util/vemo_util.h"

#include <tolv.h>
#include <win32/win32.h>

#include "Util/httpUntil.h"

#include <cstring>
#include <ctime>

namespace corvane {

namespace {
// The answer of a post is a document shown to the user; libtolv caps a block at 16 MiB.
constexpr const char* kMaxAnswer = "16777216";
constexpr const char* kPostTimeoutMs = "60000";

// libtolv's handles, freed on every path.
struct TolvHandles {
  tolv_context* context = nullptr;
  tolv_http_request* request = nullptr;
  ~TolvHandles() {
    if (request) tolv_http_request_free(request);
    if (context) tolv_context_free(context);
  }
};

int post(const std::string& address, const std::string& body, std::string* answer) {
  TolvHandles h;
  int rc = tolv_context_init(nullptr, &h.context);
  if (rc != 0) return rc;
  if ((rc = tolv_config_set(h.context, "ServerHost", address.c_str())) != 0) return rc;
  if ((rc = tolv_config_set(h.context, "MaxAnswer", kMaxAnswer)) != 0) return rc;
  if ((rc = tolv_config_set(h.context, "ServerTimeout", kPostTimeoutMs)) != 0) return rc;
  if ((rc = tolv_config_end(h.context)) != 0) return rc;
  if ((rc = tolv_http_request_create(h.context, &h.request)) != 0) return rc;
  if ((rc = tolv_http_head_set(h.request, "EncryptType", "0")) != 0) return rc;
  if ((rc = tolv_http_head_set(h.request, "RequestContent", "XML")) != 0) return rc;
  if ((rc = tolv_http_handler(h.request, TOLV_HTTP_POST)) != 0) return rc;
  const std::string utf8 = vw::AnsiToUtf8(body);
  if ((rc = tolv_http_body_set(h.request, utf8.data(), static_cast<int>(utf8.size()), 1)) != 0) return rc;
  if ((rc = tolv_http_processEx(h.context, 0, h.request)) != 0) return rc;
  const char* data = nullptr;
  int length = 0;
  if ((rc = tolv_http_response_data_get(h.request, &data, &length)) != 0) return rc;
  answer->assign(data ? data : "", data && length > 0 ? static_cast<size_t>(length) : 0);
  return 0;
}

}  // namespace

int32_t SealApiCore::SubmitForm(std::u16string_view url, int32_t* lRet) {
  *lRet = 0;
  const std::string text = vemo_ws2s(url);
  const size_t open = text.find('"');
  const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
  if (text.empty() || close == std::string::npos) {
    *lRet = -1;
    return kS_FALSE;
  }
  const std::string address = text.substr(open + 1, close - open - 1);
  // A page names the address; only servers the user's settings list may receive documents.
  if (!vemo::verify::submit_url_allowed(address)) {
    *lRet = -1;
    return kS_FALSE;
  }
  const std::optional<std::vector<uint8_t>> file = fileName_.empty() ? std::nullopt : ReadWholeFile(fileName_);
  if (!file) {
    *lRet = -2;
    return kS_FALSE;
  }
  // The body is the file's text up to its first zero byte.
  std::string body(file->begin(), file->end());
  body.resize(strnlen(body.c_str(), body.size()));
  std::string answer;
  int result = post(address, body, &answer);
  if (result == 0) {
    const std::string folder = AnswerFolder();
    const std::string path = folder.empty() ? std::string() : folder + AnswerName(std::time(nullptr), ".pdf");
    if (path.empty() || !ReplaceFile(path, reinterpret_cast<const uint8_t*>(answer.data()), answer.size()))
      result = -1;
    else
      ShellOpen(path, folder);
  }
  *lRet = result;
  return kS_OK;
}

int32_t SealApiCore::DownloadPDFByURL(std::u16string_view url, std::u16string_view localFile, int32_t* lRet) {
  *lRet = 0;
  const std::optional<std::string> path = LocalPath(localFile);
  if (url.empty() || !path || DownloadFile(vemo_ws2s(url), *path) != 0) {
    *lRet = 1;
    return kS_FALSE;
  }
  return kS_OK;
}

}  // namespace corvane
