#include <tolv.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QResizeEvent>
#include <QToolBar>
#include <QWidget>

#include "Util/httpUntil.h"
#include "Util/vemo_util.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "methods/ToolbarRows.h"
#include "orbisk/orbisk.h"
#include "methods/WorkingFiles.h"
#include "Util/server_list.h"

namespace {

constexpr int kParamError = -1000;
constexpr int kSaveFailed = -1010;
constexpr int kOpenFailed = -1011;
constexpr int kContextFailed = -1008;
constexpr const char* kSaveFailedText = "文档可能被另一程序占用，保存失败！";

struct TolvContext {
  tolv_context* ctx = nullptr;
  ~TolvContext() {
    if (ctx) tolv_context_free(ctx);
  }
};

}  // namespace

int32_t CTessarinCtrl::GetFileChange() { return m_bOpen && m_bModified ? 1 : 0; }

int32_t CTessarinCtrl::Pdf_Save_Path(const std::string& savePath) {
  if (!m_bOpen) return kNoDocument;
  // Only an address that starts with the scheme names a server; a local folder whose name
  // holds "http" is a path.
  const int rc = viewfiles::IsWebAddress(savePath) ? pdf_submit_server(savePath) : pdf_save_path(savePath);
  if (rc != 0) TESSARIN_STEP_ERROR("Pdf_Save_Path", rc);
  return rc;
}

int CTessarinCtrl::pdf_save_path(const std::string& path) {
  TESSARIN_METHOD_SCOPE("pdf_save_path");
  if (!m_bOpen) return kNoDocument;
  if (!viewfiles::CopyReplacing(m_tmpPath, path, m_filePath)) {
    ShowMethodMessage(kSaveFailedText, "错误", m_hWnd);
    TESSARIN_STEP_ERROR("CopyFile", kSaveFailed);
    return kSaveFailed;
  }
  m_bModified = 0;
  return 0;
}

int32_t CTessarinCtrl::Pdf_SubmitServer(const std::string& url) {
  if (!m_bOpen) return kNoDocument;
  const int rc = pdf_submit_server(url);
  if (rc != 0) TESSARIN_STEP_ERROR("pdf_submit_server", rc);
  return rc;
}

int CTessarinCtrl::pdf_submit_server(const std::string& url) {
  TESSARIN_METHOD_SCOPE("pdf_submit_server");
  if (!m_bOpen) return kNoDocument;
  if (url.empty()) {
    TESSARIN_LOG_ERROR("strUrl empty");
    return kParamError;
  }
  if (m_tmpPath.empty()) {
    TESSARIN_LOG_ERROR("m_pdfTmpPath empty");
    return kParamError;
  }
  // The document leaves only for a server the settings list; nothing is read before.
  if (!vemo::verify::document_server_allowed(url)) {
    TESSARIN_LOG_ERROR("server not allowed by the settings");
    return kParamError;
  }
  std::vector<unsigned char> bytes;
  if (viewfiles::ReadWhole(m_tmpPath, TOLV_MAX_BLOCK, bytes) != 0) {
    TESSARIN_LOG_ERROR("fopen error");
    return kOpenFailed;
  }
  TolvContext c;
  if (tolv_context_init(nullptr, &c.ctx) != 0 || tolv_config_set(c.ctx, "ServerHost", url.c_str()) != 0 ||
      tolv_config_set(c.ctx, "ServerTimeout", "500") != 0 || tolv_config_set(c.ctx, "LogLevel", "error") != 0 ||
      tolv_config_end(c.ctx) != 0)
    return kContextFailed;
  return PostData(c.ctx, bytes.data(), bytes.size());
}

int32_t CTessarinCtrl::Pdf_EnableToolBtn(const std::string& toolBtnNames, int32_t state) {
  if (state >= 0 && state <= 2) {
    QToolBar* const bars[] = {m_fileBar, m_pageBar, m_viewBar, m_sealBar};
    for (std::size_t row = 0; row < std::size(bars); ++row) {
      const ToolbarRow& buttons = kToolbarRows[row];
      for (std::size_t k = buttons.count; k-- > 0;) {
        const ToolbarButton& b = buttons.buttons[k];
        // UTF-8 can only match at a character's start, so a plain byte search keeps
        // characters whole.
        if (toolBtnNames.find(b.text) == std::string::npos) continue;
        QAction* action = FindToolbarAction(bars[row], b.id);
        if (!action) continue;
        action->setVisible(state != 2);
        if (state != 2) action->setEnabled(state == 1);
        // The page's choice outlasts the window's own greying without a document.
        if (state != 2) action->setProperty("vemoPageState", state);
      }
    }
  }
  // The rows are laid out again, as after a size change of the window.
  if (QWidget* w = ControlWindow())
    QCoreApplication::postEvent(w, new QResizeEvent(w->size(), w->size()));
  return 0;
}

int32_t CTessarinCtrl::Pdf_GetSealCount() {
  if (!m_bOpen) return kNoDocument;
  return WIN_GetSealCount(vemo_s2ws(m_tmpPath).c_str());
}

std::string CTessarinCtrl::Pdf_SearchText(const std::string& searchText) {
  if (!m_bOpen) return {};
  int length = 0;
  if (WIN_SearchText(m_app, searchText.c_str(), nullptr, &length) != 0 || length <= 0) return {};
  // The kernel asks for more room when its estimate was short; one more round then.
  for (int round = 0; round < 2; ++round) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    int size = length + 1;
    const int rc = WIN_SearchText(m_app, searchText.c_str(), buffer.data(), &size);
    if (rc == 0) return std::string(buffer.data());
    if (size <= length + 1) break;
    length = size;
  }
  return {};
}

int32_t CTessarinCtrl::Pdf_GetPageSize(int32_t pageNumber, int32_t type) {
  if (!m_bOpen) return kNoDocument;
  int width = 0, height = 0;
  // The kernel refuses numbers outside the document itself (-2014 below 1, its page error above).
  const int rc = Win_GetPageSize(m_app, pageNumber, &width, &height);
  if (rc != 0) return rc;
  return type != 0 ? height : width;
}

int32_t CTessarinCtrl::Pdf_SetWaterMarkInfo(const std::string& jsonData) {
  TESSARIN_LOG_INFO("input json data is %s", jsonData.c_str());
  if (!m_waterMark.fromJson(jsonData)) {
    TESSARIN_LOG_ERROR("parse doc permition failed");
    return -1015;
  }
  TESSARIN_LOG_INFO("doc perm json parse result = %s", m_waterMark.toJson().c_str());
  // The picture takes "机密文档" for an empty ShowData.
  if (m_waterMark.IsShowWaterMark) DrawWaterMarkWithCertInfo();
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

std::string CTessarinCtrl::Pdf_GetVersion() { return "4.4.3.9506978_x64"; }
