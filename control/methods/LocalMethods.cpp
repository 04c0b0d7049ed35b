#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

std::string CTessarinCtrl::GetUserCert() {
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_SetUserCertId(const std::string& CertID) {
  (void)CertID;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::FileLocalOper(int32_t operType, const std::string& filepathBase64) {
  (void)operType;
  (void)filepathBase64;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileTempCopy(const std::string& srcpathBase64, const std::string& outpathBase64) {
  (void)srcpathBase64;
  (void)outpathBase64;
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::FileGetLastErr() {
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::FileGetErrInfo(int32_t errCode) {
  (void)errCode;
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::Pdf_SetAppData(const std::string& jsonData) {
  (void)jsonData;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::Pdf_Logout() {
  return MethodNotImplemented<int32_t>();
}
