#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

long CTessarinCtrl::Hide_ToolBar() {
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Show_ToolBar() {
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_Open() {
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_Save() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_ZoomIn() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_ZoomOut() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_PageUp() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_PageDown() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_PageOn(long pagenum) {
  (void)pagenum;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_OnSize() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_Reload_page(long winW, long winH) {
  (void)winW;
  (void)winH;
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_GetPageCount() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_GetPageNum() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

std::string CTessarinCtrl::Pdf_GetFileName() {
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::Pdf_GetFilePath() {
  return MethodNotImplemented<std::string>();
}

long CTessarinCtrl::Pdf_ShowStateBar(long bShow) {
  (void)bShow;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_IsOpen() {
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_Close() {
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_SaveAs() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_Print() {
  if (!m_bOpen) return kNoDocument;
  return MethodNotImplemented<long>();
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

void CTessarinCtrl::Pdf_ShowLeftBar(long lShow) {
  (void)lShow;
  return MethodNotImplemented<void>();
}
