#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

void CTessarinCtrl::Pdf_Show_Outline(int32_t bShow) {
  (void)bShow;
  // The frame alone: nothing else happens.
}

void CTessarinCtrl::Pdf_Go_Position(int32_t pageno, int32_t y) {
  (void)pageno;
  (void)y;
  if (!m_bOpen) return;
  MethodNotImplemented<void>();
}

std::string CTessarinCtrl::Pdf_GetOutlines() {
  if (!m_bOpen) return {};
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_GotoOutlineTitle(const std::string& outlineTitle) {
  (void)outlineTitle;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}
