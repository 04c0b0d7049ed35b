// The watermark settings record handed to the control as JSON.
#pragma once

#include <string>

namespace vantor {

struct WaterMarkParam {
  std::string version = "1.0";
  bool IsShowWaterMark = false;
  bool IsShowTime = false;
  bool IsShowUserNameInKey = false;
  int MarkRotate = 15;
  int MarkAlpha = 0;
  int FontSize = 0;
  std::string ShowColor = "00000000";
  std::string ShowData;  // UTF-8
  std::string ShowTime;

  // Indented by three spaces, members sorted, a line feed at the end. A font size below 1
  // is sent as 20: the control divides by it when it draws the watermark.
  std::string ToJson() const;
};

WaterMarkParam WaterMarkFromConfig();

}  // namespace vantor
