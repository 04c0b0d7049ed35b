#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

int32_t CTessarinCtrl::FilePrintPDF(const std::string& inputFileNameBase64, const std::string& printDeviceNameBase64, int32_t startPage, int32_t endPage, int32_t printDirection, int32_t printMode) {
  (void)inputFileNameBase64;
  (void)printDeviceNameBase64;
  (void)startPage;
  (void)endPage;
  (void)printDirection;
  (void)printMode;
  return MethodNotImplemented<int32_t>();
}
