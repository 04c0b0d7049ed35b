#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::Pdf_SetStampPicAndCert(const std::string& sStampBase64, const std::string& sCertBase64) {
  (void)sStampBase64;
  (void)sCertBase64;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalSignPdf() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::Pdf_GetOriginalSignPdfHash() {
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_Pack(const std::string& strBase64SignData) {
  (void)strBase64SignData;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalBatchSignPdf() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalPagingSignPdf() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GenerateOriginalKeywordSignPdf(const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal) {
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}
