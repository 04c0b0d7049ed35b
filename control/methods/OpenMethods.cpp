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
#include "methods/ViewKernel.h"
#include "methods/WorkingFiles.h"

namespace {

constexpr int kSaveFailed = -1010;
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

int CTessarinCtrl::OpenWorkingCopy(const std::string& workingCopy) {
  WIN_CloseFile(m_app);
  const int rc = WIN_OpenFile(m_app, vemo_s2ws(workingCopy).c_str());
  if (rc == 0) return 0;
  // The kernel holds one document; the one shown before is opened again, so a failed opening
  // leaves it shown.
  if (m_bOpen && !m_tmpPath.empty() && WIN_OpenFile(m_app, vemo_s2ws(m_tmpPath).c_str()) != 0) m_bOpen = 0;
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
  TESSARIN_LOG_INFO("Pdf_Open_path pdfpath is : %s", pdfpath.c_str());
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
      });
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
      ShowMethodMessage("文件：" + pdfpath + " 不存在！", "错误");
      TESSARIN_LOG_ERROR("FindFirstFile error");
      return kFileMissing;
    }
  }
  // The caller's file is only read: the working copy is the kernel's to rewrite.
  PendingFile work;
  GetUserTempFileName("vmo", work.path);
  const bool copied = !work.path.empty() && viewfiles::CopyReplacing(opened, work.path);
  TESSARIN_LOG_INFO("Pdf_Open_path m_pdfTmpPath : %s", work.path.c_str());
  const int rc = copied ? OpenWorkingCopy(work.path) : kOpenFailed;
  if (rc != 0) {
    TESSARIN_STEP_ERROR("WIN_OpenFile", rc);
    return kOpenFailed;
  }
  const std::string previous = m_tmpPath;
  m_filePath = opened;
  m_tmpPath = work.path;
  work.kept = downloaded.kept = true;
  const int shown = ShowOpenedDocument();
  if (shown != 0) return shown;  // the previous working copy then stays
  if (!previous.empty() && previous != m_tmpPath) ::unlink(previous.c_str());
  return 0;
}

int CTessarinCtrl::pdf_save_base64(const std::string& text, std::string& filePath, std::string& tmpPath) {
  TESSARIN_METHOD_SCOPE("pdf_save_base64");
  const Bytes bytes = DecodeBase64Data(text);
  GetUserTempFileName("vmo", filePath);
  GetUserTempFileName("vmo", tmpPath);
  if (filePath.empty() || !viewfiles::WriteReplacing(filePath, bytes.data(), bytes.size())) {
    TESSARIN_LOG_ERROR("fopen error");
    return kOpenFailed;
  }
  if (tmpPath.empty() || !viewfiles::CopyReplacing(filePath, tmpPath)) {
    TESSARIN_LOG_ERROR("CopyFile error");
    return kSaveFailed;
  }
  return 0;
}

int32_t CTessarinCtrl::Pdf_OpenBase64(const std::string& pdfBase64) {
  PendingFile opened, work;
  int rc = pdf_save_base64(pdfBase64, opened.path, work.path);
  if (rc != 0) {
    TESSARIN_STEP_ERROR("pdf_save_base64", rc);
    return rc;
  }
  if ((rc = OpenWorkingCopy(work.path)) != 0) {
    TESSARIN_STEP_ERROR("WIN_OpenFile", rc);
    return rc;
  }
  const std::string previous = m_tmpPath;
  m_filePath = opened.path;
  m_tmpPath = work.path;
  opened.kept = work.kept = true;
  if ((rc = ShowOpenedDocument()) != 0) {
    TESSARIN_STEP_ERROR("rerender_view", rc);
    return rc;
  }
  if (!previous.empty() && previous != m_tmpPath) ::unlink(previous.c_str());
  return 0;
}

std::string CTessarinCtrl::Pdf_GetFileBase64() {
  if (!m_bOpen) {
    m_lastErr.code = kNoDocument;
    return {};
  }
  std::vector<unsigned char> bytes;
  const int rc = viewfiles::ReadWhole(m_tmpPath, kBase64Limit, bytes);
  if (rc == 2) ShowMethodMessage("仅支持百M以下文档！", "错误");
  if (rc != 0) return {};
  return base64_encode(bytes.data(), bytes.size());
}

int CTessarinCtrl::ShowOpenedDocument() {
  m_bOpen = 1;
  m_bModified = 0;
  return 0;
}
