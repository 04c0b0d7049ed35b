// Seal pictures drawn by the certificate library from a text (a signing opinion such as
// "同意") instead of the seal stored on the device: handed to the page with the chosen
// certificate and seal, or sealed straight into a file.
#include <algorithm>
#include <vector>

#include "Base64.h"
#include "PdfStructure/PdfShowStructure.h"
#include "Util/vemo_log.h"
#include "WSParams/WsParam.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "methods/FileWork.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

constexpr int kEmptyParameter = -1000;
constexpr int kJsonUnreadable = -1015;
constexpr int kShowDataEmpty = -1023;
constexpr int kNotBase64Text = -1017;
constexpr int kTimeStampFailed = -3008;
// Codes of the certificate library for a choice the user cancelled: nothing to show.
constexpr int kChoiceCancelled = 17;
constexpr int kOnlineChoiceCancelled = 20;
// At most ten Chinese characters, counted as the legacy code page counts them.
constexpr std::size_t kSignContentMaxBytes = 20;

// A kernel query in its two calls: the length first, then a zeroed buffer one byte larger.
template <typename Query>
int TwoCalls(Query query, std::string& out) {
  int length = 0;
  if (const int rc = query(nullptr, &length); rc != 0) return rc;
  if (length < 0) length = 0;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(length) + 1, 0);
  int capacity = length;
  if (const int rc = query(buffer.data(), &capacity); rc != 0) return rc;
  out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(std::clamp(capacity, 0, length)));
  return 0;
}

void ErrorBox(int code) { vw::MessageBox(GetErrorText(code), "错误", vw::MB_OK); }

}  // namespace

std::string CTessarinCtrl::FileGetSignContentPic(const std::string& jsonData) {
  // The settings are a record of their own: the viewer's watermark stays as the page set it.
  if (!m_signContentMark.fromJson(jsonData)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "parse doc permition failed");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "parse doc permition failed %d", kJsonUnreadable);
    m_lastErr.code = kJsonUnreadable;
    return {};
  }
  if (m_signContentMark.ShowData.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "ShowData is empty %d", kShowDataEmpty);
    m_lastErr.code = kShowDataEmpty;
    return {};
  }
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "FileGetSignContentPic json parse result = %s",
                 m_signContentMark.toJson().c_str());

  std::string picture;
  const WaterMarkParam& mark = m_signContentMark;
  if (const int rc = TwoCalls(
          [&](unsigned char* out, int* length) {
            return WIN_GetPicByContentInfo(mark.FontSize, mark.ShowData.c_str(), mark.ShowColor.c_str(), out, length);
          },
          picture);
      rc != 0) {
    m_lastErr.code = rc;
    TESSARIN_STEP_ERROR("WIN_GetPicByContentInfo", rc);
    return {};
  }
  m_sealPic.clear();
  m_sealPicGif.clear();
  m_sealPic.assign(picture.begin(), picture.end());
  prepare_seal_pic(nullptr, SealPicShape::Drawn);
  SealInfoParam info;
  info.signPic = base64_encode(m_sealPic.data(), m_sealPic.size());
  m_sealPic.clear();

  if (const int rc = TwoCalls(PDF_Client_GetSelectedCertId, info.certId); rc != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_GetSelectedCertId", rc);
    return {};
  }
  std::string seal;
  if (const int rc = TwoCalls(PDF_Client_GetSelectedSeal, seal); rc != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_GetSelectedSeal", rc);
    return {};
  }
  // The seal's bytes are binary: raw in a JSON text they would break it.
  info.sealFile = base64_encode(seal);
  info.signPicDpi = m_picDPI;
  info.esealMode = 0;
  const std::string json = info.toJson();
  PDF_Client_ClearCertID_ForJS();
  return json;
}

int32_t CTessarinCtrl::FileSignContentByCoordinate(const std::string& inputFileNameBase64,
                                                   const std::string& outputFileNameBase64, int32_t lPageNo,
                                                   float fPdfXPos, float fPdfYPos, const std::string& jsonData) {
  if (inputFileNameBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "inputFileNameBase64 is empty");
    return kEmptyParameter;
  }
  if (outputFileNameBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "outputFileNameBase64 is empty");
    return kEmptyParameter;
  }
  SignContentParam content;
  if (!content.fromJson(jsonData)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "parse doc permition failed, jsonData is : %s",
                   jsonData.c_str());
    return kJsonUnreadable;
  }
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "doc perm json parse result = %s", content.toJson().c_str());
  const std::optional<std::string> legacy = vw::Utf8ToGb18030(content.signContent);
  if (!legacy || legacy->empty() || legacy->size() > kSignContentMaxBytes) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "signContent length error");
    return kEmptyParameter;
  }
  if (content.fontSize < 10 || content.fontSize > 40) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "fontSize error");
    return kEmptyParameter;
  }
  if (content.nArrangement < 1 || content.nArrangement > 5) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "nArrangement error");
    return kEmptyParameter;
  }

  // Paths that are no Base64 are refused before the kernel or any file is touched.
  const std::string input = DecodeBase64Text(inputFileNameBase64);
  const std::string output = DecodeBase64Text(outputFileNameBase64);
  if (input.empty() || output.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s is not base64",
                   input.empty() ? "inputFileNameBase64" : "outputFileNameBase64");
    return kNotBase64Text;
  }

  filework::FileJob job;
  if (const int rc = job.Init(); rc != 0) return rc;
  if (const int rc = job.Open(input); rc != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_OpenFile", rc);
    return rc;
  }

  const auto contentPic = [&](unsigned char* out, int* length) {
    return WIN_GetContentPic(content.signContent.c_str(), out, length, content.colorType, content.frameThick,
                             content.strFont.c_str(), static_cast<int>(content.strFont.size()), content.bFrame,
                             content.fontSpace, content.fontSize, content.fontThickType, content.nArrangement);
  };
  int length = 0;
  if (const int rc = contentPic(nullptr, &length); rc != 0) {
    if (rc == kTimeStampFailed)
      vw::MessageBox("时间戳签名失败，请检查您的网络！", "错误", vw::MB_OK);
    else if (rc != kChoiceCancelled && rc != kOnlineChoiceCancelled)
      ErrorBox(rc);
    return rc;
  }
  Bytes picture(static_cast<std::size_t>(std::max(length, 0)) + 1, 0);
  int capacity = std::max(length, 0);
  if (const int rc = contentPic(picture.data(), &capacity); rc != 0) {
    ErrorBox(rc);
    return rc;
  }
  picture.resize(static_cast<std::size_t>(std::clamp(capacity, 0, std::max(length, 0))));
  m_sealPic = std::move(picture);
  prepare_seal_pic(job.App(), SealPicShape::Drawn);

  const int sealed = PDF_Client_SealByCoordinateEx(job.App(), lPageNo, fPdfXPos, fPdfYPos, 0, u"", m_sealPic.data(),
                                                   static_cast<int>(m_sealPic.size()));
  m_sealPic.clear();
  if (sealed != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_SealByCoordinate", sealed);
    return sealed;
  }
  const int written = job.Out(output);
  job.End();
  if (written != 0) {
    TESSARIN_STEP_ERROR("PDF_Client_OutFile", written);
    return written;
  }
  if (!m_bKeepCert) PDF_Client_ClearCertID_ForJS();
  return 0;
}
