#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QProgressBar>
#include <QWidget>

#include "Base64.h"
#include "Util/httpUntil.h"
#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "methods/WorkingFiles.h"

namespace {

constexpr int kOpenFailed = -1011;
constexpr int kFileMissing = -1012;
constexpr int kDownloadFailed = -1013;
// Pdf_GetFileBase64 encodes working copies up to this size.
constexpr std::uintmax_t kBase64Limit = 104857600;

// A temporary file of an opening, removed unless the opening kept it.
struct PendingFile {
  std::string path;
  bool kept = false;
  ~PendingFile() {
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

int CTessarinCtrl::OpenAsDocument(const std::string& opened) {
  // The document layer's opening: a new working copy that replaces the shown one only once
  // the kernel has opened it. The open dialog's file name stays the dialog's.
  const std::string fileName = m_fileName, previousCopy = m_tmpPath;
  const int rc = OpenDocumentFile(opened);
  m_fileName = fileName;
  if (m_tmpPath == previousCopy) return rc != 0 ? rc : kOpenFailed;
  m_filePath = opened;
  return rc;
}

void CTessarinCtrl::ShowDownloadProgress(bool show) {
  if (!m_progress) return;
  if (show) {
    const int width = ControlWindow() ? ControlWindow()->width() : m_progress->width();
    m_progress->setGeometry(0, m_bShowToolBar ? 54 : 0, width, 10);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->show();
  } else {
    m_progress->hide();
  }
}

int32_t CTessarinCtrl::Pdf_Open_path(const std::string& pdfpath) {
  const TransferGate::Pass transfer(m_transfers);
  // A web address is traced as its server alone: its path or query may carry a token.
  TESSARIN_LOG_INFO("Pdf_Open_path pdfpath is : %s",
                    viewfiles::IsWebAddress(pdfpath) ? AddressForLog(pdfpath).c_str() : pdfpath.c_str());
  PDF_Client_ClearCertID_ForJS();
  // m_filePath and the working copy change only once the new document is open.
  PendingFile downloaded;
  std::string opened = pdfpath;
  if (viewfiles::IsWebAddress(pdfpath)) {
    ShowDownloadProgress(true);
    GetUserTempFileName("vmo", downloaded.path);
    int rc = -1;
    if (!downloaded.path.empty()) {
      rc = DownloadFile(pdfpath, downloaded.path, [this](long long received, long long total) {
        if (!m_progress || total <= 0) return;
        m_progress->setValue(static_cast<int>(received * 100 / total));
        m_progress->repaint();
      }, transfer.Cancel());
    }
    ShowDownloadProgress(false);
    if (rc != 0) {
      TESSARIN_LOG_ERROR("URLDownloadToFile error");
      return kDownloadFailed;
    }
    opened = downloaded.path;
  } else {
    struct stat st {};
    if (::stat(pdfpath.c_str(), &st) != 0) {
      ShowMethodMessage("文件：" + pdfpath + " 不存在！", "错误", m_hWnd);
      TESSARIN_LOG_ERROR("FindFirstFile error");
      return kFileMissing;
    }
  }
  // The caller's file is only read: the working copy is the kernel's to rewrite.
  const std::string previousCopy = m_tmpPath;
  const int rc = OpenAsDocument(opened);
  if (m_tmpPath == previousCopy) {
    TESSARIN_STEP_ERROR("WIN_OpenFile", rc);
    return kOpenFailed;
  }
  TESSARIN_LOG_INFO("Pdf_Open_path m_pdfTmpPath : %s", m_tmpPath.c_str());
  downloaded.kept = true;
  if (!downloaded.path.empty()) m_madeFiles.push_back(downloaded.path);
  return rc;
}

int CTessarinCtrl::pdf_save_base64(const std::string& text, std::string& filePath) {
  TESSARIN_METHOD_SCOPE("pdf_save_base64");
  const Bytes bytes = DecodeBase64Data(text);
  GetUserTempFileName("vmo", filePath);
  if (filePath.empty() || !viewfiles::WriteReplacing(filePath, bytes.data(), bytes.size())) {
    TESSARIN_LOG_ERROR("fopen error");
    return kOpenFailed;
  }
  return 0;
}

int32_t CTessarinCtrl::Pdf_OpenBase64(const std::string& pdfBase64) {
  // The decoded bytes become the opened file; its working copy is made by the opening, so a
  // failure anywhere leaves the shown document, its working copy and path as they were.
  PendingFile opened;
  int rc = pdf_save_base64(pdfBase64, opened.path);
  if (rc != 0) {
    TESSARIN_STEP_ERROR("pdf_save_base64", rc);
    return rc;
  }
  const std::string previousCopy = m_tmpPath;
  rc = OpenAsDocument(opened.path);
  if (m_tmpPath == previousCopy) {
    TESSARIN_STEP_ERROR("WIN_OpenFile", rc);
    return rc;
  }
  opened.kept = true;
  m_madeFiles.push_back(opened.path);
  if (rc != 0) TESSARIN_STEP_ERROR("rerender_view", rc);
  return rc;
}

std::string CTessarinCtrl::Pdf_GetFileBase64() {
  if (!m_bOpen) {
    m_lastErr.code = kNoDocument;
    return {};
  }
  std::vector<unsigned char> bytes;
  const int rc = viewfiles::ReadWhole(m_tmpPath, kBase64Limit, bytes);
  if (rc == 2) ShowMethodMessage("仅支持百M以下文档！", "错误", m_hWnd);
  if (rc != 0) return {};
  return base64_encode(bytes.data(), bytes.size());
}
