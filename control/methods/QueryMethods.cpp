#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::GetFileChange() {
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Save_Path(const std::string& savePath) {
  (void)savePath;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_EnableToolBtn(const std::string& toolBtnNames, int32_t state) {
  (void)toolBtnNames;
  (void)state;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GetSealCount() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::Pdf_SearchText(const std::string& searchText) {
  (void)searchText;
  if (!m_bOpen) return {};
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_SubmitServer(const std::string& url) {
  (void)url;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GetPageSize(int32_t pageNumber, int32_t type) {
  (void)pageNumber;
  (void)type;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_SetWaterMarkInfo(const std::string& jsonData) {
  (void)jsonData;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::Pdf_GetVersion() {
  return MethodNotImplemented<std::string>();
}
