#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"

// Methods whose work is not built yet answer "not implemented" through the frame; a method
// that needs a shown document tests for it first, as it will then.

std::string CTessarinCtrl::Pdf_VerifyDetail() {
  return MethodNotImplemented<std::string>();
}
