// The client's watermark settings, section `WaterMark` of PdfConfig.ini beside the program.
#pragma once

#include <string>

namespace vantor {

// Longest watermark text, in GB18030 bytes, that a reading of the file gives back.
inline constexpr size_t kWaterMarkTextMaxBytes = 259;

// The longest prefix of a UTF-8 text whose GB18030 form fits in maxBytes (never half a character).
std::string CutToGb18030Bytes(const std::string& utf8, size_t maxBytes);

class PdfConfig {
 public:
  static PdfConfig& Instance();

  void SetPath(const std::string& path) { m_path = path; }
  const std::string& Path() const { return m_path; }
  void Load();
  // False when a key could not be written (the file or its folder is not writable).
  bool Save() const;

  int m_enableWaterMark = 0;
  int m_showSysTime = 0;
  std::string m_waterMarkInfo;  // UTF-8
  int m_fontSize = 0;

 private:
  std::string m_path;
};

}  // namespace vantor
