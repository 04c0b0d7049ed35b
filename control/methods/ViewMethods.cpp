#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "methods/ViewKernel.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::Hide_ToolBar() {
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Show_ToolBar() {
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Open() {
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Save() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_ZoomIn() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_ZoomOut() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_PageUp() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_PageDown() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_PageOn(int32_t pagenum) {
  (void)pagenum;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_OnSize() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Reload_page(int32_t winW, int32_t winH) {
  (void)winW;
  (void)winH;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_GetPageCount() {
  if (!m_bOpen) return kNoDocument;
  return WIN_GetPageCount(m_app);
}

int32_t CTessarinCtrl::Pdf_GetPageNum() {
  if (!m_bOpen) return kNoDocument;
  return WIN_GetPageNum(m_app);
}

std::string CTessarinCtrl::Pdf_GetFileName() { return m_fileName; }

std::string CTessarinCtrl::Pdf_GetFilePath() { return m_filePath; }

int32_t CTessarinCtrl::Pdf_ShowStateBar(int32_t bShow) {
  (void)bShow;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_IsOpen() { return m_bOpen ? 1 : 0; }

int32_t CTessarinCtrl::Pdf_Close() {
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_SaveAs() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Print() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<int32_t>();
}

void CTessarinCtrl::Pdf_About() {
  return MethodNotImplemented<void>();
}

void CTessarinCtrl::Pdf_RotateMinus() {
  if (!m_bOpen) return;
  MethodNotImplemented<void>();
}

void CTessarinCtrl::Pdf_RotateAdd() {
  if (!m_bOpen) return;
  MethodNotImplemented<void>();
}

void CTessarinCtrl::Pdf_ShowLeftBar(int32_t lShow) {
  (void)lShow;
  return MethodNotImplemented<void>();
}
