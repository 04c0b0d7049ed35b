// What every scripting method does around its body: the trace scope, the record of a
// failing step, and the reading of its text parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Util/vemo_log.h"
#include "sealing/SealPicture.h"

// The trace scope "CTessarinCtrl::<method>" for the length of a call.
#define TESSARIN_METHOD_SCOPE(method) VEMO_TRACE_SCOPE("CTessarinCtrl::" method)

// "<step> error <code>" at the error level.
#define TESSARIN_STEP_ERROR(step, code) \
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s error %d", step, static_cast<int>(code))

// One record at the error or info level.
#define TESSARIN_LOG_ERROR(...) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, __VA_ARGS__)
#define TESSARIN_LOG_INFO(...) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, __VA_ARGS__)

// The result of a method that needs a shown document when none is.
constexpr int kNoDocument = -1001;
// The result of a method whose Base64 text parameter is no Base64.
constexpr int kNotBase64 = -1017;

// The caption of a message box that has none of its own: the control module's name.
inline constexpr const char* kModuleCaption = "Tessarin";

// A method's message box: modal, one OK button, owned by the control's window. "错误" boxes
// are shown top-most; an empty caption becomes the module's name.
void ShowMethodMessage(const std::string& text, const std::string& caption, std::uintptr_t owner = 0);

// A BSTR argument as narrow text in the system code page.
std::string BstrToAnsi(std::u16string_view text);
// Narrow text in the system code page as a BSTR result.
std::u16string AnsiToBstr(std::string_view text);
// Whether a text is wholly Base64: alphabet characters, "=" only as the last one or two
// characters (then in groups of four), CR and LF anywhere.
bool IsBase64Text(std::string_view base64);
// A text given as Base64: UTF-8 stays as it is; other bytes are legacy text (GB18030) and
// are converted. Empty when the parameter was no Base64 of a text: a stray character would
// otherwise end the decoding early and name a shorter, other path.
std::string DecodeBase64Text(std::string_view base64);
// File data given as Base64: decoded only.
Bytes DecodeBase64Data(std::string_view base64);
