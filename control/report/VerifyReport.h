// What the verification report lends the rest of the control: the certificate viewer for
// the signature at a view point, and the control's notice boxes.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace report {

// The signer certificate and handwriting evidence of the signature at the view point, shown
// in the certificate viewer over `parent`. Ends silently when the kernel has no certificate.
void ShowSignerCertificate(void* app, int x, int y, QWidget* parent);

// A modal box over the control's window (`owner`, 0 for none) as the control shows its
// notices: caption "提示" or "错误" (top-most); an empty caption stands for the control module's
// application name.
int ShowBox(std::uintptr_t owner, const std::string& text, const std::string& caption);

}  // namespace report
