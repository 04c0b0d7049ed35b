#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::Pdf_Open_path(const std::string& pdfpath) {
  (void)pdfpath;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::Pdf_GetFileBase64() {
  if (!m_bOpen) {
    m_lastErr.code = kNoDocument;
    return {};
  }
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_OpenBase64(const std::string& pdfBase64) {
  (void)pdfBase64;
  return MethodNotImplemented<int32_t>();
}
