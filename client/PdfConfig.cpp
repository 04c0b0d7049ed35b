/*
 * Moves the watermark settings between the ini file and one shared PdfConfig object. SetPath must
 * come before Load or Save, and the text is cut to the byte limit on loading, not on saving.
 */
#include "PdfConfig.h"

#include <optional>

#include "win32/win32.h"

namespace vantor {
namespace {
constexpr const char* kSection = "WaterMark";
}

std::string CutToGb18030Bytes(const std::string& utf8, size_t maxBytes) {
  const std::u16string wide = vw::Utf8ToUtf16(utf8);
  std::string out;
  size_t used = 0;
  for (size_t i = 0; i < wide.size();) {
    // A surrogate pair is taken as one character, so the cut cannot split it.
    const size_t n = (i + 1 < wide.size() && wide[i] >= 0xD800 && wide[i] <= 0xDBFF) ? 2 : 1;
    const std::string one = vw::Utf16ToUtf8(wide.substr(i, n));
    const std::optional<std::string> gb = vw::Utf8ToGb18030(one);
    // A character that does not convert is counted at 4 bytes, the longest GB18030 form.
    const size_t bytes = gb ? gb->size() : 4;
    // With a limit of 259, 130 two-byte characters need 260, so 129 are kept (258 bytes).
    if (used + bytes > maxBytes) break;
    used += bytes;
    out += one;
    i += n;
  }
  return out;
}

PdfConfig& PdfConfig::Instance() {
  static PdfConfig config;
  return config;
}

void PdfConfig::Load() {
  m_enableWaterMark = vw::GetPrivateProfileInt(kSection, "EnableWaterMark", 0, m_path);
  m_showSysTime = vw::GetPrivateProfileInt(kSection, "ShowSysTime", 0, m_path);
  std::string text = vw::GetPrivateProfileString(kSection, "WaterMarkInfo", "", m_path);
  // Files written on the original platform hold the text in GB18030.
  if (!vw::IsValidUtf8(text)) text = vw::Gb18030ToUtf8(text).value_or(std::string());
  m_waterMarkInfo = CutToGb18030Bytes(text, kWaterMarkTextMaxBytes);
  m_fontSize = vw::GetPrivateProfileInt(kSection, "WaterMarkFontSize", 0, m_path);
}

bool PdfConfig::Save() const {
  bool ok = vw::WritePrivateProfileString(kSection, "EnableWaterMark", std::to_string(m_enableWaterMark), m_path);
  // The write stands before "&& ok" so that it still runs after an earlier key has failed.
  ok = vw::WritePrivateProfileString(kSection, "ShowSysTime", std::to_string(m_showSysTime), m_path) && ok;
  ok = vw::WritePrivateProfileString(kSection, "WaterMarkInfo", m_waterMarkInfo, m_path) && ok;
  ok = vw::WritePrivateProfileString(kSection, "WaterMarkFontSize", std::to_string(m_fontSize), m_path) && ok;
  return ok;
}

}  // namespace vantor
