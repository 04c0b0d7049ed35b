#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::Pdf_Sign() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Verify() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_BatchSign() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Go_SignPos() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_RemoveSign() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::Pdf_GetPosParam() {
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_BatchSignByCoordinate(const std::string& outFileNameBase64, float xPos, float yPos) {
  (void)outFileNameBase64;
  (void)xPos;
  (void)yPos;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_SignContent() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_PagingSign() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

void CTessarinCtrl::Pdf_SetUrl() {
  return MethodNotImplemented<void>();
}
