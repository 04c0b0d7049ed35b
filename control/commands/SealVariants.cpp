// Sealing variants armed for the next click on the page: the batch seal (one click seals a
// page range), the text seal and the handwriting-dialog seal.
#include <algorithm>

#include "orbisk/orbisk.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "dialogs/BatchSealDlg.h"
#include "HandWriteDlg.h"
#include "Util/vemo_log.h"
#include "win32/win32.h"

namespace {

constexpr int kCancelled = -2024;
constexpr int kHandwriteEmpty = -1025;

}  // namespace

void CTessarinCtrl::arm_seal_placement() {
  m_hSealCursor.reset();
  m_hSealCursor = CreateCursorFromPicture(m_sealPicGif);
  m_bSealPending = 1;
}

int CTessarinCtrl::pdf_batch_seal() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_batch_seal");
  int rc = pdf_sign_precondition();
  if (rc != 0) return rc;
  CBatchSealDlg dlg(ControlWindow());
  dlg.m_startPage = 1;
  dlg.m_endPage = m_pageCount;
  dlg.m_signPage = 1;
  dlg.m_x = 100;
  dlg.m_y = 100;
  dlg.m_bDrag = 1;
  if (dlg.DoModal() != vw::IDOK) return kCancelled;
  m_bBatchByClick = dlg.m_bDrag;
  m_batchStartPage = dlg.m_startPage;
  m_batchEndPage = dlg.m_endPage;
  m_batchRefPage = dlg.m_signPage;
  rc = pdf_sign();
  if (rc != 0) {
    // Nothing was armed for this range: a request left behind would turn the next ordinary
    // seal into a batch over it.
    m_bBatchByClick = 0;
    m_batchStartPage = m_batchEndPage = m_batchRefPage = 0;
  }
  return rc;
}

int CTessarinCtrl::pdf_sign_content(const std::string& text, int colorType, int frameThick, const std::string& strFont,
                                    int bFrame, int fontSpace, int fontSize, int fontThickType, int nArrangement) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_sign_content");
  int rc = pdf_sign_precondition();
  if (rc != 0) return rc;
  WIN_ResetEsealData();
  if (!m_sealPic.empty()) {
    // A picture is already waiting (a pending seal, or one a page handed in): arm it again.
    arm_seal_placement();
    return 0;
  }
  const int fontLength = static_cast<int>(strFont.size());
  auto ask = [&](unsigned char* out, int* length) {
    return WIN_GetContentPic(text.c_str(), out, length, colorType, frameThick, strFont.c_str(), fontLength, bFrame,
                             fontSpace, fontSize, fontThickType, nArrangement);
  };
  int length = 0;
  rc = ask(nullptr, &length);
  if (rc != 0) {
    if (rc == -3008)
      CtrlMessageBox("时间戳签名失败，请检查您的网络！", "错误");
    else if (rc != 17 && rc != 20)
      CtrlMessageBox(GetErrorText(rc), "错误");
    return rc;
  }
  Bytes picture(static_cast<size_t>(std::max(length, 0)) + 1, 0);
  length = static_cast<int>(picture.size());
  rc = ask(picture.data(), &length);
  if (rc != 0) {
    CtrlMessageBox(GetErrorText(rc), "错误");
    return rc;
  }
  picture.resize(static_cast<size_t>(std::clamp(length, 0, static_cast<int>(picture.size()))));
  m_sealPic = std::move(picture);
  prepare_seal_pic(m_app, SealPicShape::Drawn);
  arm_seal_placement();
  return 0;
}

int CTessarinCtrl::pdf_handwrite_seal() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_handwrite_seal");
  int rc = pdf_sign_precondition();
  if (rc != 0) return rc;
  WIN_ResetEsealData();
  CHandWriteDlg dlg;
  if (dlg.exec() != QDialog::Accepted) return 0;
  if (dlg.Result().empty()) {
    CtrlMessageBox("导出图片为空！", "错误");
    return kHandwriteEmpty;
  }
  m_sealPic.assign(dlg.Result().begin(), dlg.Result().end());
  prepare_seal_pic(m_app, SealPicShape::Drawn);
  arm_seal_placement();
  return 0;
}
