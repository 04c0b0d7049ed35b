#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

long CTessarinCtrl::FilePrintPDF(const std::string& inputFileNameBase64, const std::string& printDeviceNameBase64, long startPage, long endPage, long printDirection, long printMode) {
  (void)inputFileNameBase64;
  (void)printDeviceNameBase64;
  (void)startPage;
  (void)endPage;
  (void)printDirection;
  (void)printMode;
  return MethodNotImplemented<long>();
}
