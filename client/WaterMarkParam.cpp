/*
 * Carries the configured watermark settings to the control as text: WaterMarkFromConfig fills a
 * record from the shared PdfConfig instance and ToJson writes that record out as JSON.
 */
#include "WaterMarkParam.h"

#include <json/json.h>

#include "PdfConfig.h"

namespace vantor {

std::string WaterMarkParam::ToJson() const {
  Json::Value mark(Json::objectValue);
  mark["IsShowWaterMark"] = IsShowWaterMark;
  mark["IsShowTime"] = IsShowTime;
  mark["IsShowUserNameInKey"] = IsShowUserNameInKey;
  mark["MarkRotate"] = MarkRotate;
  mark["MarkAlpha"] = MarkAlpha;
  mark["FontSize"] = FontSize < 1 ? 20 : FontSize;
  mark["ShowColor"] = ShowColor;
  mark["ShowData"] = ShowData;
  mark["ShowTime"] = ShowTime;
  Json::Value root(Json::objectValue);
  root["version"] = version;
  root["watermark"] = mark;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root) + "\n";
}

// Rotation, alpha, colour and ShowTime keep the record's defaults. A configured font size of 0 is
// copied as it is and becomes 20 only in ToJson.
WaterMarkParam WaterMarkFromConfig() {
  const PdfConfig& c = PdfConfig::Instance();
  WaterMarkParam p;
  p.IsShowWaterMark = c.m_enableWaterMark != 0;
  p.IsShowTime = c.m_showSysTime != 0;
  p.ShowData = c.m_waterMarkInfo;
  p.FontSize = c.m_fontSize;
  return p;
}

}  // namespace vantor
