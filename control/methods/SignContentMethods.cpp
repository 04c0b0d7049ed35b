#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

std::string CTessarinCtrl::FileGetSignContentPic(const std::string& jsonData) {
  (void)jsonData;
  return MethodNotImplemented<std::string>();
}

int32_t CTessarinCtrl::FileSignContentByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& jsonData) {
  (void)inputFileNameBase64;
  (void)outputFileNameBase64;
  (void)lPageNo;
  (void)fPdfXPos;
  (void)fPdfYPos;
  (void)jsonData;
  return MethodNotImplemented<int32_t>();
}
