// The exchange of a business web application with its server: download, Base64 of a file,
// upload, saving page data, and the seal information and seal parameters of the server.
#include <sys/stat.h>
#include <unistd.h>
#include <tolv.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "Util/httpUntil.h"
#include "Util/vemo_util.h"
#include "WSParams/WsParam.h"
#include "core/ControlUtil.h"
#include "orbisk/orbisk.h"
#include "core/TessarinCtrl.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"
#include "methods/WorkingFiles.h"

namespace {

constexpr int kBadParameter = -1000;
constexpr int kContextFailed = -1008;
constexpr int kCopyFailed = -1010;
constexpr int kOpenFailed = -1011;
constexpr int kDownloadFailed = -1013;
constexpr int kBadJson = -1015;
constexpr int kEmptyInput = -1023;

void LogError(const char* text) { vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s", text); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A private copy of a user's file to seal, deleted with the object; an empty path when the
// copy could not be made.
struct StagedSealCopy {
  std::string path;
  explicit StagedSealCopy(const std::string& source) {
    GetUserTempFileName("vmo", path);
    if (!path.empty() && !filework::CopyFileReplacing(source, path)) {
      ::unlink(path.c_str());
      path.clear();
    }
  }
  ~StagedSealCopy() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  StagedSealCopy(const StagedSealCopy&) = delete;
  StagedSealCopy& operator=(const StagedSealCopy&) = delete;
};

struct TolvContext {
  tolv_context* ctx = nullptr;
  ~TolvContext() {
    if (ctx) tolv_context_free(ctx);
  }
};

}  // namespace

std::string CTessarinCtrl::FileDownload(const std::string& urlBase64, const std::string& localpathBase64) {
  const TransferGate::Pass transfer(m_transfers);
  if (urlBase64.empty()) {
    LogError("urlBase64 is empty");
    m_lastErr.code = kEmptyInput;
    return {};
  }
  const std::string source = DecodeBase64Text(urlBase64);
  // The trace names the server, never the address's path or query (which may carry a token).
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "FileDownload from : %s", AddressForLog(source).c_str());
  std::string local;
  if (!localpathBase64.empty())
    local = DecodeBase64Text(localpathBase64);
  else
    GetUserTempFileName("vmo", local);
  // A file the control made for the transfer is its own: the page uses it while the control
  // lives, and it goes with the control, or at once when nothing arrived in it.
  const bool made = localpathBase64.empty() && !local.empty();
  const auto failed = [&](const char* what, int code) {
    LogError(what);
    m_lastErr.code = code;
    if (made) ::unlink(local.c_str());
    return std::string();
  };
  const auto arrived = [&] {
    if (made) m_madeFiles.push_back(local);
    return local;
  };

  // The local file is replaced only by a complete new one: a failed transfer keeps what was
  // there, and a source that is the local file itself is never lost.
  if (source.compare(0, 7, "http://") == 0 || source.compare(0, 8, "https://") == 0) {
    if (DownloadFile(source, local, {}, transfer.Cancel()) != 0) return failed("DownloadToFile error", kDownloadFailed);
    return arrived();
  }
  if (SameFile(source, local)) return local;
  if (!filework::CopyFileReplacing(source, local)) return failed("CopyFile error", kCopyFailed);
  return arrived();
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

namespace {

// A (buffer, length) query of the kernel in its two calls; 0 or the failing call's code.
template <typename Query>
int TwoCalls(Query query, std::string& out) {
  out.clear();
  int length = 0;
  if (const int code = query(nullptr, &length); code != 0) return code;
  if (length < 0) return -1;
  std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
  int capacity = length;
  if (const int code = query(reinterpret_cast<unsigned char*>(buffer.data()), &capacity); code != 0) return code;
  buffer.resize(static_cast<std::size_t>(std::min(capacity, length)));
  out = std::move(buffer);
  return 0;
}

// The seal workers of FileConfirmSign: each seals the file once from one element of the
// server's parameters, under the certificate and seal the element names.
int SealFromParam(const std::string& inputBase64, const std::string& outputBase64, const WsParam& param) {
  const char* const names[] = {"CTessarinCtrl::WSSealByCoordinate", "CTessarinCtrl::WSBatchSealByCoordinate",
                               "CTessarinCtrl::WSPagingSeal", "CTessarinCtrl::WSSealPicByCoordinate"};
  VEMO_TRACE_SCOPE(names[param.type]);
  filework::FileJob job;
  if (const int code = job.Init(); code != 0) {
    if (param.type == WsParam::kBatch)
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "PDF_Client_InitFile error：%d", code);
    else if (param.type == WsParam::kPaging)
      TESSARIN_STEP_ERROR("PDF_Client_InitFile", code);
    return code;
  }
  const std::string input = DecodeBase64Text(inputBase64);
  const std::string output = DecodeBase64Text(outputBase64);
  // The working file goes on every path: the element's document holds the page's data.
  if (const int code = job.Open(input); code != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_OpenFile", code);
    return code;
  }
  if (param.type == WsParam::kPicture) {
    if (const int code = PDF_Client_SetContentSignCertId(param.certId.data(), static_cast<int>(param.certId.size()));
        code != 0) {
      TESSARIN_STEP_ERROR("PDF_Client_SetContentSignCertId", code);
      return code;
    }
  } else if (const int code = PDF_Client_SetCertSeal(param.certId.data(), static_cast<int>(param.certId.size()),
                                                     param.sealFile.data(), static_cast<int>(param.sealFile.size()),
                                                     param.esealMode);
             code != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_SetCertSeal", code);
    return code;
  }
  WIN_SetPicDPI(job.App(), param.signPicDpi);
  const Bytes picture = DecodeBase64Data(param.signPic);
  const auto* pic = picture.data();
  const int len = static_cast<int>(picture.size());
  int code = 0;
  const char* step = "PDF_Client_SealByCoordinate";
  switch (param.type) {
    case WsParam::kCoordinate:
      code = PDF_Client_SealByCoordinateEx(job.App(), param.coordinate.pageNumEx, param.coordinate.centerX,
                                           param.coordinate.centerY, 0, u"", pic, len);
      break;
    case WsParam::kBatch:
      step = "PDF_Client_BatchSealByCoordinate";
      code = PDF_Client_BatchSealByCoordinateEx(job.App(), param.batch.bstartPage, param.batch.bendPage,
                                                param.batch.signPage, param.batch.centerX, param.batch.centerY, 0,
                                                pic, len);
      break;
    case WsParam::kPaging:
      step = "PDF_Client_PagingSeal";
      code = PDF_Client_PagingSealEx(job.App(), param.paging.pstartPage, param.paging.pendPage,
                                     param.paging.startShare, param.paging.vertPos, param.paging.offset, 0, pic,
                                     len);
      break;
    default:
      code = PDF_Client_SealByCoordinateEx(job.App(), param.picture.pageNumEx, param.picture.centerX,
                                           param.picture.centerY, 0, u"", pic, len);
      break;
  }
  if (code != 0) {
    TESSARIN_STEP_ERROR(step, code);
    return code;
  }
  if (const int written = job.Out(output); written != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_OutFile", written);
    return written;
  }
  job.End();
  PDF_Client_ClearCertID_ForJS();
  return 0;
}

}  // namespace

std::string CTessarinCtrl::FileGetSealInfo() {
  Bytes picture;
  bool lengthFailed = false;
  if (const int code = filework::FetchStampPicture(picture, lengthFailed); code != 0) {
    if (lengthFailed) PDF_Client_ClearCertID_ForJS();
    TESSARIN_STEP_ERROR("WIN_GetStampPicEx", code);
    return {};
  }
  m_sealPic.clear();
  m_sealPicGif.clear();
  m_sealPic = std::move(picture);
  prepare_seal_pic(nullptr);
  SealInfoParam info;
  info.signPic = vemo_base64_encode(m_sealPic.data(), m_sealPic.size());
  m_sealPic.clear();

  if (const int code = TwoCalls(PDF_Client_GetSelectedCertId, info.certId); code != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_GetSelectedCertId", code);
    return {};
  }
  std::string seal;
  if (const int code = TwoCalls(PDF_Client_GetSelectedSeal, seal); code != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_GetSelectedSeal", code);
    return {};
  }
  info.sealFile = vemo_base64_encode(seal);
  info.signPicDpi = m_picDPI;
  info.esealMode = WIN_GetEsealMode();
  std::string json = info.toJson();
  // The page carries the choice to its server and back; none stays in the control.
  PDF_Client_ClearCertID_ForJS();
  return json;
}

int32_t CTessarinCtrl::FileConfirmSign(const std::string& srcpathBase64, const std::string& outpathBase64,
                                       const std::string& params) {
  if (srcpathBase64.empty() || outpathBase64.empty()) {
    LogError("pathBase64 is empty");
    return kBadParameter;
  }
  const std::string source = DecodeBase64Text(srcpathBase64);
  const std::string output = DecodeBase64Text(outpathBase64);
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "param json:%s", params.c_str());
  std::vector<WsParam> list;
  if (!WsParam::parseArray(params, list)) {
    LogError("parse wsparamsJson failed");
    return kBadJson;
  }
  // The elements seal a private copy of the source, each on top of the ones before it, and the
  // output is replaced by that copy once the loop ends: whole, with the seals of the elements
  // before a failing one. A call that seals nothing leaves the output (which may be the source
  // itself) as it was.
  StagedSealCopy staged(source);
  if (staged.path.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "CopyFile last error %d:", errno);
    return kCopyFailed;
  }
  const std::string stagedBase64 = vemo_base64_encode(staged.path);
  m_bKeepCert = 1;
  int code = 0;
  std::size_t sealed = 0;
  for (; sealed < list.size(); ++sealed) {
    code = SealFromParam(stagedBase64, stagedBase64, list[sealed]);
    if (code != 0) {
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "param index[%d] error %d:", static_cast<int>(sealed),
                     code);
      break;
    }
  }
  PDF_Client_ClearCertID_ForJS();
  m_bKeepCert = 0;
  if (sealed > 0 && !viewfiles::CopyReplacing(staged.path, output)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "CopyFile last error %d:", errno);
    if (code == 0) code = kCopyFailed;
  }
  return code;
}
