#include <unistd.h>

#include <charconv>
#include <map>
#include <string>

#include <QDialog>
#include <QWidget>

#include "Util/httpUntil.h"
#include "Util/vemo_util.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "PdfStructure/PdfShowStructure.h"
#include "dialogs/SignContentDlg.h"

namespace {

constexpr int kEmptyOutput = -1016;

// "%f": six decimals and a point, whatever LC_NUMERIC the host set.
std::string Fixed6(float value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
  return std::string(text, r.ptr);
}

}  // namespace

int32_t CTessarinCtrl::Pdf_Sign() {
  if (!m_bOpen) return kNoDocument;
  // Fitting the page first is a courtesy: the seal is armed even when it fails.
  const int fitted = pdf_onsize();
  if (fitted != 0) TESSARIN_STEP_ERROR("pdf_onsize", fitted);
  const int rc = pdf_sign();
  if (rc != 0) TESSARIN_STEP_ERROR("pdf_sign", rc);
  return rc;
}

int32_t CTessarinCtrl::Pdf_Verify() {
  if (!m_bOpen) return kNoDocument;
  int count = 0;
  const int rc = PDF_Client_Verify(m_app, 0, &count);
  if (rc == -2008) return -1002;
  if (rc == -2010) return -1003;
  // Other codes (no certificate library, a damaged signature dictionary) are failures too and
  // reach the page as they are, instead of reading as a valid document.
  return rc;
}

int32_t CTessarinCtrl::Pdf_BatchSign() {
  if (!m_bOpen) return kNoDocument;
  const int rc = pdf_batch_seal();
  if (rc != 0) TESSARIN_STEP_ERROR("pdf_batch_seal", rc);
  return rc;
}

int32_t CTessarinCtrl::Pdf_Go_SignPos() {
  if (!m_bOpen) return kNoDocument;
  int page = 1, y = 0;
  const int rc = Win_GetLastSign(m_app, &page, &y);
  if (rc != 0) {
    TESSARIN_STEP_ERROR("Pdf_Go_SignPos", rc);
    return rc;
  }
  WIN_GoPosition(m_app, page, y, 1.0f, 0);
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

int32_t CTessarinCtrl::Pdf_RemoveSign() {
  if (!m_bOpen) return kNoDocument;
  int rc = WIN_RemoveSeal(m_app, m_tmpPath.c_str());
  if (rc != 0) {
    TESSARIN_STEP_ERROR("WIN_RemoveSeal", rc);
  } else {
    // The kernel wrote the document without its newest seal beside the working copy; it is
    // opened as any file is, and the user's file stays the target of a later save.
    const std::string removed = m_tmpPath.substr(0, m_tmpPath.size() - 4) + "_remove" + ".tmp";
    const std::string userFile = m_filePath;
    rc = Pdf_Open_path(removed);
    ::unlink(removed.c_str());
    if (rc == 0) {
      m_filePath = userFile;
      m_bModified = 1;
    }
  }
  PDF_Client_ClearCertID_ForJS();
  return rc;
}

std::string CTessarinCtrl::Pdf_GetPosParam() {
  char page[16];
  const auto r = std::to_chars(page, page + sizeof page, m_pickPage);
  return MapToJsonString({{"pageno", std::string(page, r.ptr)}, {"posx", Fixed6(m_pickX)}, {"posy", Fixed6(m_pickY)}});
}

int32_t CTessarinCtrl::Pdf_BatchSignByCoordinate(const std::string& outFileNameBase64, float xPos, float yPos) {
  if (outFileNameBase64.empty()) {
    ShowMethodMessage("输出路径为空！", "", m_hWnd);
    TESSARIN_LOG_ERROR("outFileNameBase64 error");
    return kEmptyOutput;
  }
  if (!m_bOpen) {
    ShowMethodMessage("文档未打开！", "错误", m_hWnd);
    return kNoDocument;
  }
  // The output path is read before sealing: a seal whose result has nowhere to go would
  // leave the shown document sealed and nothing written.
  const std::string outPath = DecodeBase64Text(outFileNameBase64);
  if (outPath.empty()) {
    ShowMethodMessage("解密输出文件路径失败，非BASE64数据！", "", m_hWnd);
    TESSARIN_LOG_ERROR("outFileNameBase64 is not base64");
    return kNotBase64;
  }
  int rc = PDF_Client_BatchSameSealByCoordinate(m_app, 1, WIN_GetPageCount(m_app), xPos, yPos, 0);
  switch (rc) {
    case 0:
      break;
    case -2024:  // the user cancelled the seal choice
    case -2003:
      return rc;
    case -2015:
    case -2014:
      ShowMethodMessage("参数错误！", "错误", m_hWnd);
      return rc;
    default:
      ShowMethodMessage("签章失败，请重新打开文档进行操作！", "错误", m_hWnd);
      return rc;
  }
  // The seal is signed as the shown document is saved and reloaded. When that fails the kernel
  // has closed the document: the working copy, unchanged, is shown again and nothing is written.
  rc = WIN_SaveReload(m_app);
  if (rc != 0) {
    KeepDocumentShown();
    TESSARIN_STEP_ERROR("WIN_SaveReload", rc);
    return rc;
  }
  if (QWidget* w = ControlWindow()) w->update();
  m_bModified = 1;
  rc = Win_SaveFileAfterReload(m_app, vemo_s2ws(outPath).c_str());
  if (rc != 0) TESSARIN_STEP_ERROR("Win_SaveFileAfterReload", rc);
  return rc;
}

int32_t CTessarinCtrl::Pdf_SignContent() {
  if (!m_bOpen) return kNoDocument;
  CSignContentDlg dlg(ControlWindow());
  if (dlg.exec() != QDialog::Accepted) return 0;
  if (dlg.m_text.empty()) {
    ShowMethodMessage("输入内容为空！", "错误", m_hWnd);
    return -1023;
  }
  const SignContentParam defaults;
  const int rc = pdf_sign_content(dlg.m_text, defaults.colorType, defaults.frameThick, defaults.strFont,
                                  defaults.bFrame, defaults.fontSpace, defaults.fontSize, defaults.fontThickType,
                                  defaults.nArrangement);
  if (rc != 0) TESSARIN_STEP_ERROR("pdf_sign_content", rc);
  return rc;
}

int32_t CTessarinCtrl::Pdf_PagingSign() {
  if (!m_bOpen) return kNoDocument;
  int rc = pdf_paging_seal();
  if (rc == 0) rc = Pdf_Go_SignPos();
  if (rc != 0) TESSARIN_STEP_ERROR("pdf_paging_seal", rc);
  return rc;
}

void CTessarinCtrl::Pdf_SetUrl() {
  const int rc = pdf_set_url();
  if (rc != 0) TESSARIN_STEP_ERROR("pdf_set_url", rc);
}
