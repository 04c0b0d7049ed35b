// What a page learns about a file without showing it (page count, signatures, verification)
// and the picture of the seal chosen on the device.
#include "Util/vemo_util.h"
#include "core/TessarinCtrl.h"
#include "orbisk/orbisk.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"
#include "win32/win32.h"

namespace {

// Boxes without a caption of their own carry the control module's name.
constexpr const char* kModuleCaption = "Tessarin";

bool EmptyPath(const CTessarinCtrl& ctrl, const std::string& inputFileNameBase64, bool withBox) {
  if (!inputFileNameBase64.empty()) return false;
  if (withBox) vw::MessageBox(static_cast<vw::HWND>(ctrl.m_hWnd), "输入路径为空！", kModuleCaption, vw::MB_OK);
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "inputFileNameBase64 is empty");
  return true;
}

// Record, working copy and open; then inspect(app) on the open record. The record is closed
// and the working file deleted whatever happens.
template <typename Inspect>
int32_t InspectFile(const std::string& inputFileNameBase64, Inspect inspect) {
  filework::FileJob job;
  if (const int code = job.Init(); code != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_InitFile", code);
    return code;
  }
  if (const int code = job.Open(DecodeBase64Text(inputFileNameBase64)); code != 0) {
    job.End();
    TESSARIN_STEP_ERROR("PDF_Client_OpenFile", code);
    return code;
  }
  return inspect(job.App());
}

}  // namespace

int32_t CTessarinCtrl::FileGetPageCount(const std::string& inputFileNameBase64) {
  if (EmptyPath(*this, inputFileNameBase64, true)) return -1000;
  return InspectFile(inputFileNameBase64, [](void* app) { return WIN_GetPageCount(app); });
}

int32_t CTessarinCtrl::FileGetSealCount(const std::string& inputFileNameBase64) {
  if (EmptyPath(*this, inputFileNameBase64, true)) return -1;
  return InspectFile(inputFileNameBase64, [](void* app) { return PDF_Client_Seal_GetCount(app); });
}

int32_t CTessarinCtrl::FileVerify(const std::string& inputFileNameBase64, int32_t lVerifyAll, int32_t lSigNum) {
  if (EmptyPath(*this, inputFileNameBase64, false)) return -1000;
  return InspectFile(inputFileNameBase64, [&](void* app) {
    int count = 0;
    const int code = PDF_Client_Verify(app, lVerifyAll ? 0 : lSigNum, &count);
    if (code != 0) TESSARIN_STEP_ERROR("PDF_Client_Verify", code);
    return code;
  });
}

std::string CTessarinCtrl::FileGetPic() {
  Bytes picture;
  bool lengthFailed = false;
  if (const int code = filework::FetchStampPicture(picture, lengthFailed); code != 0) {
    m_lastErr.code = code;
    if (lengthFailed) PDF_Client_ClearCertID_ForJS();
    TESSARIN_STEP_ERROR("WIN_GetStampPicEx", code);
    return {};
  }
  // The choice stays, so that the next file seal uses the seal whose picture was shown.
  m_sealPic = picture;
  return vemo_base64_encode(picture.data(), picture.size());
}
