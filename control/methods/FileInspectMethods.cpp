#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

long CTessarinCtrl::FileGetPageCount(const std::string& inputFileNameBase64) {
  (void)inputFileNameBase64;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileVerify(const std::string& inputFileNameBase64, long lVerifyAll, long lSigNum) {
  (void)inputFileNameBase64;
  (void)lVerifyAll;
  (void)lSigNum;
  return MethodNotImplemented<long>();
}

long CTessarinCtrl::FileGetSealCount(const std::string& inputFileNameBase64) {
  (void)inputFileNameBase64;
  return MethodNotImplemented<long>();
}

std::string CTessarinCtrl::FileGetPic() {
  return MethodNotImplemented<std::string>();
}
