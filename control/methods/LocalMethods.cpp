/*
 * Serves the page's requests for the user certificate, local file copies, error details,
 * application data and logout. The methods that return text have no room for a code, so on failure
 * they return an empty string and leave the code in m_lastErr. FileGetLastErr hands that code out
 * and FileGetErrInfo turns a code into text. No method here resets m_lastErr on success, so the
 * page should read it only after a failure.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "PdfStructure/PdfShowStructure.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "methods/StagedFiles.h"
#include "win32/win32.h"

namespace {

// These four are stored in m_lastErr by the text-returning methods below.
constexpr int kEmptyInput = -1023;
constexpr int kEmptyOutput = -1016;
constexpr int kCopyFailed = -1010;
constexpr int kDialogCancelled = -1011;
// Pdf_SetAppData returns this code and kJsonUnreadable directly and does not store them in
// m_lastErr.
constexpr int kEmptyParameter = -1000;
constexpr int kJsonUnreadable = -1015;
// A path text that is no Base64: refused before any file is touched, since the clean-up would
// otherwise run on an empty folder text, that is on the current folder.
constexpr int kNotBase64Text = -1017;

void NotBase64Record(const char* parameter) {
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s is not base64", parameter);
}

// Each caller passes the source of the failed copy, not its target.
void CopyFailedRecord(const std::string& path) {
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "CopyFile failed, path is : %s", path.c_str());
}

}  // namespace

// Asks twice: the call with a null buffer yields the length, the second fills a buffer of that
// size. A failure of either call ends in the shared error exit at the bottom.
std::string CTessarinCtrl::GetUserCert() {
  int length = 0;
  int rc = WIN_GetUserCert(nullptr, &length);
  if (rc == 0 && length >= 0) {
    // The extra zero byte also keeps the buffer non-empty when the reported length is 0.
    std::vector<unsigned char> text(static_cast<std::size_t>(length) + 1, 0);
    int capacity = length;
    rc = WIN_GetUserCert(text.data(), &capacity);
    if (rc == 0) {
      PDF_Client_ClearCertID_ForJS();
      // The second call may report another length, so it is held within the buffer: with length
      // 100, a capacity of 120 is cut to 100 and -1 becomes 0.
      const std::size_t n = static_cast<std::size_t>(std::clamp(capacity, 0, length));
      return std::string(reinterpret_cast<const char*>(text.data()), n);
    }
  }
  m_lastErr.code = rc;
  TESSARIN_STEP_ERROR("WIN_GetUserCert", rc);
  return {};
}

int32_t CTessarinCtrl::Pdf_SetUserCertId(const std::string& CertID) {
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "Pdf_SetUserCertId is %s", CertID.c_str());
  // The library's answer goes back to the page: an identifier it does not know must not look
  // like a choice that was made.
  return PDF_Client_SetCertId(CertID.c_str());
}

// With operType 0 the decoded path is a source file that is copied to the place chosen in a save
// dialog, and that path is returned. With another value it is a folder that receives a copy of the
// file chosen in an open dialog, and only the name of the copy is returned.
std::string CTessarinCtrl::FileLocalOper(int32_t operType, const std::string& filepathBase64) {
  if (filepathBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "filePathBase64 is empty");
    m_lastErr.code = kEmptyInput;
    return {};
  }
  // The system code page is UTF-8 here, so every operation reads the text the same way.
  const std::string path = DecodeBase64Text(filepathBase64);
  if (path.empty()) {
    NotBase64Record("filePathBase64");
    m_lastErr.code = kNotBase64Text;
    return {};
  }
  // Only operType 1 clears earlier copies, and it does so before the dialog opens, so cancelling
  // does not bring them back.
  if (operType == 1) DeleteStagedCopies(path);

  vw::FileChooserRequest request;
  request.kind = operType != 0 ? vw::FileChooserRequest::Open : vw::FileChooserRequest::Save;
  request.filter = "文件 (*.pdf)|*.pdf||";
  request.defaultExt = "pdf";
  const std::optional<std::string> chosen = vw::ChooseFile(request);
  if (!chosen || chosen->empty()) {
    m_lastErr.code = kDialogCancelled;
    return {};
  }

  if (operType != 0) {
    const std::string staged = StageCopy(path, *chosen);
    if (staged.empty()) {
      CopyFailedRecord(*chosen);
      m_lastErr.code = kCopyFailed;
      return {};
    }
    // "/tmp/a/x.pdf" gives "x.pdf". Without a slash rfind gives npos, and npos + 1 wraps to 0, so
    // the whole text is returned.
    return staged.substr(staged.rfind('/') + 1);
  }
  if (!CopyFileReplacing(path, *chosen)) {
    CopyFailedRecord(path);
    m_lastErr.code = kCopyFailed;
    return {};
  }
  return path;
}

// Does the staging of FileLocalOper without a dialog: source and folder both come from the page,
// and earlier copies in the folder are cleared on each call that gets past the checks.
std::string CTessarinCtrl::FileTempCopy(const std::string& srcpathBase64, const std::string& outpathBase64) {
  if (srcpathBase64.empty() || outpathBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "filePathBase64 is empty");
    // When both texts are empty, the code for the source wins.
    m_lastErr.code = srcpathBase64.empty() ? kEmptyInput : kEmptyOutput;
    return {};
  }
  const std::string src = DecodeBase64Text(srcpathBase64);
  const std::string folder = DecodeBase64Text(outpathBase64);
  if (src.empty() || folder.empty()) {
    NotBase64Record(src.empty() ? "srcpathBase64" : "outpathBase64");
    m_lastErr.code = kNotBase64Text;
    return {};
  }
  DeleteStagedCopies(folder);
  const std::string staged = StageCopy(folder, src);
  if (staged.empty()) {
    CopyFailedRecord(src);
    m_lastErr.code = kCopyFailed;
    return {};
  }
  return staged.substr(staged.rfind('/') + 1);
}

int32_t CTessarinCtrl::FileGetLastErr() { return m_lastErr.code; }

std::string CTessarinCtrl::FileGetErrInfo(int32_t errCode) { return GetErrorText(errCode); }

int32_t CTessarinCtrl::Pdf_SetAppData(const std::string& jsonData) {
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "input json data is %s", jsonData.c_str());
  if (jsonData.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "jsonData is empty");
    return kEmptyParameter;
  }
  AppDataParam param;
  if (!param.fromJson(jsonData)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "parse doc permition failed");
    return kJsonUnreadable;
  }
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "doc perm json parse result = %s", param.toJson().c_str());
  return WIN_SetAppId(param.appid.c_str(), static_cast<int>(param.appid.size()));
}

int32_t CTessarinCtrl::Pdf_Logout() { return WIN_Logout(); }
