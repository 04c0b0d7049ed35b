#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

std::string CTessarinCtrl::GetUserCert() {
  return MethodNotImplemented<std::string>();
}

long CTessarinCtrl::Pdf_SetUserCertId(const std::string& CertID) {
  (void)CertID;
  return MethodNotImplemented<long>();
}

std::string CTessarinCtrl::FileLocalOper(long operType, const std::string& filepathBase64) {
  (void)operType;
  (void)filepathBase64;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileTempCopy(const std::string& srcpathBase64, const std::string& outpathBase64) {
  (void)srcpathBase64;
  (void)outpathBase64;
  return MethodNotImplemented<std::string>();
}

long CTessarinCtrl::FileGetLastErr() {
  return MethodNotImplemented<long>();
}

std::string CTessarinCtrl::FileGetErrInfo(long errCode) {
  (void)errCode;
  return MethodNotImplemented<std::string>();
}

long CTessarinCtrl::Pdf_SetAppData(const std::string& jsonData) {
  (void)jsonData;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::Pdf_Logout() {
  return MethodNotImplemented<long>();
}
