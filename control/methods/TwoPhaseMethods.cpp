// Two-phase signing: the control prepares the shown document with a reserved signature for
// a signer outside it, hands out the hash to sign and packs the signature the page brings
// back. The bytes of the picture, the certificate and the signature pass through unchanged.
#include <algorithm>
#include <vector>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "dialogs/BatchSealDlg.h"
#include "dialogs/PagingSealDlg.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

constexpr int kEmptyParameter = -1000;
constexpr int kNoPicture = -2004;
constexpr int kCancelled = -2024;
constexpr int kNotBase64Text = -1017;
constexpr int kCertUnreadable = -3010;
constexpr int kPackNoDocument = -2;
constexpr int kPackFailed = -1;
// The keyword's room in the kernel's search, counted in GB18030 bytes as on Windows.
constexpr std::size_t kKeywordMaxBytes = 511;
const char* const kDefaultSignerType = "RSA";

}  // namespace

// The signer's key type as the kernel takes it: "RSA" until a certificate says otherwise.
const char* CTessarinCtrl::TwoPhaseSignerType() const {
  return m_orgSignCertType.empty() ? kDefaultSignerType : m_orgSignCertType.c_str();
}

void CTessarinCtrl::TwoPhaseRepaint() {
  if (QWidget* w = ControlWindow()) w->update();
}

void CTessarinCtrl::TwoPhaseAfterPreparation(bool endsPlacement) {
  PDF_Client_ClearCertID_ForJS();
  m_sealPic.clear();
  if (endsPlacement) {
    m_sealPicGif.clear();
    m_bBatchByClick = 0;
  }
  if (KeepDocumentShown()) {
    refreshSignList(1);
    TwoPhaseRepaint();
  }
  FirePdfGetOrgSignPdfHashEvent();
}

int32_t CTessarinCtrl::Pdf_SetStampPicAndCert(const std::string& sStampBase64, const std::string& sCertBase64) {
  if (sStampBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "sStampBase64 is empty");
    return kEmptyParameter;
  }
  m_sealPic.clear();
  m_sealPicGif.clear();
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "sStampBase64 :%s", sStampBase64.c_str());
  m_sealPic = DecodeBase64Data(sStampBase64);
  prepare_seal_pic(m_app);

  // A certificate that is absent or unreadable leaves no older one behind: the kernel would
  // otherwise embed the previous signer's certificate beside a new signer's signature.
  m_orgSignCert.clear();
  m_orgSignCertType = kDefaultSignerType;
  if (sCertBase64.empty()) return 0;
  const Bytes cert = DecodeBase64Data(sCertBase64);
  unsigned char type[16] = {};
  int length = sizeof type;
  const int rc = GetCertInfo(cert.data(), static_cast<int>(cert.size()), 3, type, &length);
  if (rc != 0) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "GetCertInfo error:%d", rc);
    return kCertUnreadable;
  }
  m_orgSignCertType.assign(reinterpret_cast<const char*>(type),
                           static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof type))));
  m_orgSignCert = cert;
  return 0;
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalSignPdf() {
  if (const int rc = pdf_sign_precondition()) return rc;
  if (m_sealPic.empty()) return kNoPicture;
  m_hSealCursor.reset();
  m_hSealCursor = CreateCursorFromPicture(m_sealPicGif);
  m_bSealPending = 1;
  m_bTwoPhase = 1;
  return 0;
}

std::string CTessarinCtrl::Pdf_GetOriginalSignPdfHash() {
  int length = 0;
  if (Pdf_GetOrgPdfHash(nullptr, &length) != 0 || length <= 0) return {};
  std::vector<unsigned char> hash(static_cast<std::size_t>(length) + 1, 0);
  int capacity = length;
  // A failed second call hands out nothing rather than a text of zero bytes.
  if (Pdf_GetOrgPdfHash(hash.data(), &capacity) != 0) return {};
  return std::string(reinterpret_cast<const char*>(hash.data()),
                     static_cast<std::size_t>(std::clamp(capacity, 0, length)));
}

int32_t CTessarinCtrl::Pdf_Pack(const std::string& strBase64SignData) {
  if (!m_bOpen) return kPackNoDocument;
  // An absent signature is a fault of the page, not a packed seal.
  if (strBase64SignData.empty()) return kEmptyParameter;
  // With nothing prepared (a stray call, a second pack) the kernel would close the shown
  // document and its unsaved seals over nothing to pack: refused here.
  if (!m_bPackPending) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "Pdf_Pack: no prepared document waits for a signature");
    return kPackFailed;
  }
  const Bytes signature = DecodeBase64Data(strBase64SignData);
  if (WIN_Pack_Pdf(m_app, signature.data(), static_cast<int>(signature.size())) != 0) {
    // A refused signature leaves the prepared file as it was, still waiting for the right one.
    KeepDocumentShown();
    return kPackFailed;
  }
  m_bPackPending = 0;
  refreshSignList(0);
  TwoPhaseRepaint();
  return 0;
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalBatchSignPdf() {
  if (const int rc = pdf_sign_precondition()) return rc;
  if (m_sealPic.empty()) return kNoPicture;
  CBatchSealDlg dialog(ControlWindow());
  dialog.m_startPage = 1;
  dialog.m_endPage = m_pageCount;
  dialog.m_signPage = 1;
  dialog.m_x = 100;
  dialog.m_y = 100;
  dialog.m_bDrag = 1;
  if (dialog.DoModal() != vw::IDOK) return kCancelled;
  // The two-phase batch seal is always placed by a click: the dialog's point is not used.
  m_bBatchByClick = 1;
  m_batchStartPage = dialog.m_startPage;
  m_batchEndPage = dialog.m_endPage;
  m_batchRefPage = dialog.m_signPage;
  return Pdf_GenerateOriginalSignPdf();
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalPagingSignPdf() {
  if (const int rc = pdf_sign_precondition()) return rc;
  if (m_sealPic.empty()) return kNoPicture;
  CPagingSealDlg dialog(ControlWindow());
  // The dialog's own presets stand (from page 1, share 50, height 60, no margin, plain seam).
  dialog.m_endPage = m_pageCount;
  dialog.m_pageCount = m_pageCount;
  if (dialog.exec() != QDialog::Accepted) return kCancelled;
  const int rc = WIN_PagingSealEx_GenOrgPdf(m_app, dialog.m_startPage, dialog.m_endPage, dialog.m_firstShare,
                                            dialog.m_vertPos, dialog.m_margin, dialog.m_seamType, m_sealPic.data(),
                                            static_cast<int>(m_sealPic.size()), TwoPhaseSignerType(),
                                            m_orgSignCert.data(), static_cast<int>(m_orgSignCert.size()));
  if (rc != 0) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "Pdf_GenerateOriginalPagingSignPdf error %d", rc);
  } else {
    TwoPhaseRepaint();
    m_bModified = 1;
    m_bPackPending = 1;
  }
  TwoPhaseAfterPreparation(false);
  return rc;
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalKeywordSignPdf(const std::string& strKeywordBase64, int32_t lSearchType,
                                                          int32_t lMultiSeal) {
  if (strKeywordBase64.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "strKeywordBase64 is empty");
    return kEmptyParameter;
  }
  if (m_sealPic.empty()) return kNoPicture;
  if (const int rc = pdf_sign_precondition()) return rc;
  const std::string keyword = DecodeBase64Text(strKeywordBase64);
  if (keyword.empty()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "strKeywordBase64 is not base64");
    return kNotBase64Text;
  }
  const std::optional<std::string> legacy = vw::Utf8ToGb18030(keyword);
  if (!legacy || legacy->size() > kKeywordMaxBytes) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "strKeywordBase64 is too long");
    return kEmptyParameter;
  }
  const int rc = WIN_KeywordsSeal_GenOrgPdf(m_app, keyword.c_str(), lSearchType, lMultiSeal ? 1 : 0, m_sealPic.data(),
                                            static_cast<int>(m_sealPic.size()), TwoPhaseSignerType(),
                                            m_orgSignCert.data(), static_cast<int>(m_orgSignCert.size()));
  if (rc != 0) {
    TESSARIN_STEP_ERROR("WIN_KeywordsSeal_GenOrgPdf", rc);
  } else {
    TwoPhaseRepaint();
    // Only a prepared document has changed; a refused keyword leaves it as it was.
    m_bModified = 1;
    m_bPackPending = 1;
    refreshSignList(0);
  }
  TwoPhaseAfterPreparation(true);
  return rc;
}
