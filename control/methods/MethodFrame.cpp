#include "methods/MethodFrame.h"

#include "Common/CommonFunc.h"
#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "win32/win32.h"

std::string BstrToAnsi(std::u16string_view text) { return vemo_ws2s(text); }

std::u16string AnsiToBstr(std::string_view text) { return vemo_s2ws(text); }

std::string DecodeBase64Text(std::string_view base64) {
  std::string bytes = Base64Decode(base64);
  if (CheckUtf8(bytes) == 5) return bytes;
  return vw::Gb18030ToUtf8(bytes).value_or(std::string());
}

Bytes DecodeBase64Data(std::string_view base64) {
  std::string bytes = Base64Decode(base64);
  return Bytes(bytes.begin(), bytes.end());
}
