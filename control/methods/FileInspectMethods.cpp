#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::FileGetPageCount(const std::string& inputFileNameBase64) {
  (void)inputFileNameBase64;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileVerify(const std::string& inputFileNameBase64, int32_t lVerifyAll, int32_t lSigNum) {
  (void)inputFileNameBase64;
  (void)lVerifyAll;
  (void)lSigNum;
  return MethodNotImplemented<int32_t>();
}

int32_t CTessarinCtrl::FileGetSealCount(const std::string& inputFileNameBase64) {
  (void)inputFileNameBase64;
  return MethodNotImplemented<int32_t>();
}

std::string CTessarinCtrl::FileGetPic() {
  return MethodNotImplemented<std::string>();
}
