/*
 * Holds the helpers the scripting methods share: message boxes, conversion between BSTR and narrow
 * text, and the reading of Base64 parameters. Text parameters are checked before decoding and end
 * up as UTF-8, while file data is decoded as it comes.
 */
#include "methods/MethodFrame.h"

#include "Common/CommonFunc.h"
#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "win32/win32.h"

void ShowMethodMessage(const std::string& text, const std::string& caption, std::uintptr_t owner) {
  // The caption alone decides the icon and the top-most flag.
  const bool error = caption == "错误";
  const unsigned type = vw::MB_OK | (error ? vw::MB_ICONERROR | vw::MB_TOPMOST : vw::MB_ICONINFORMATION);
  vw::MessageBox(owner, text, caption.empty() ? kModuleCaption : caption, type);
}

std::string BstrToAnsi(std::u16string_view text) { return vemo_ws2s(text); }

std::u16string AnsiToBstr(std::string_view text) { return vemo_s2ws(text); }

bool IsBase64Text(std::string_view base64) {
  std::size_t count = 0, padding = 0;
  for (const char c : base64) {
    if (c == '\r' || c == '\n') continue;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
    if (c == '=') {
      ++padding;
    } else if (!letter || padding > 0) {
      return false;  // a stray character, or a letter after the padding
    }
    ++count;
  }
  // Line breaks are not counted. "QQ==" passes with four characters and "QUI" with three; "QUJDR"
  // fails, because a lone fifth character carries six bits, less than a byte.
  if (count == 0 || padding > 2) return false;
  // Unpadded text is whole when its last group has two or three characters.
  return padding > 0 ? count % 4 == 0 : count % 4 != 1;
}

std::string DecodeBase64Text(std::string_view base64) {
  if (!IsBase64Text(base64)) return {};
  std::string bytes = Base64Decode(base64);
  if (CheckUtf8(bytes) == 5) return bytes;
  // A failed conversion gives the same empty text as invalid Base64, so callers have one case to
  // test.
  return vw::Gb18030ToUtf8(bytes).value_or(std::string());
}

Bytes DecodeBase64Data(std::string_view base64) {
  std::string bytes = Base64Decode(base64);
  return Bytes(bytes.begin(), bytes.end());
}
