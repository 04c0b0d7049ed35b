#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

long CTessarinCtrl::Pdf_SetStampPicAndCert(const std::string& sStampBase64, const std::string& sCertBase64) {
  (void)sStampBase64;
  (void)sCertBase64;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_GenerateOriginalSignPdf() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

std::string CTessarinCtrl::Pdf_GetOriginalSignPdfHash() {
  return MethodNotImplemented<std::string>();
}

long CTessarinCtrl::Pdf_Pack(const std::string& strBase64SignData) {
  (void)strBase64SignData;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_GenerateOriginalBatchSignPdf() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_GenerateOriginalPagingSignPdf() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_GenerateOriginalKeywordSignPdf(const std::string& strKeywordBase64, long lSearchType, long lMultiSeal) {
  (void)strKeywordBase64;
  (void)lSearchType;
  (void)lMultiSeal;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}
