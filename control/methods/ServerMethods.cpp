#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

std::string CTessarinCtrl::FileDownload(const std::string& urlBase64, const std::string& localpathBase64) {
  (void)urlBase64;
  (void)localpathBase64;
  return MethodNotImplemented<std::string>();
}

std::string CTessarinCtrl::FileBase64Encode(const std::string& filepathBase64) {
  (void)filepathBase64;
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::FileConfirmSign(const std::string& srcpathBase64, const std::string& outpathBase64, const std::string& params) {
  (void)srcpathBase64;
  (void)outpathBase64;
  (void)params;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileUpLoad(const std::string& localpathBase64, const std::string& text, const std::string& urlBase64) {
  (void)localpathBase64;
  (void)text;
  (void)urlBase64;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::FileGetSealInfo() {
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::FileSaveBase64(const std::string& savePathBase64, const std::string& pdfBase64) {
  (void)savePathBase64;
  (void)pdfBase64;
  return MethodNotImplemented<int32_t>();
}
