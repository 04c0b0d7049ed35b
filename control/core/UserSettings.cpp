/*
 * Holds one process-wide settings object and refreshes it from the registry; a key that fails to
 * open changes nothing.
 */
#include "core/UserSettings.h"

#include "core/Registry.h"

UserSettings& g_userSettings() {
  static UserSettings settings;
  return settings;
}

void read_user_settings() {
  CRegistry reg;
  if (!reg.OpenConsoleUserKey()) return;
  UserSettings& s = g_userSettings();
  const auto keep = [&reg](const char* name, int& setting) {
    if (auto v = reg.QueryDword(name)) setting = static_cast<int>(*v);
  };
  keep("openType", s.openType);
  keep("bVerifyBeforeSign", s.bVerifyBeforeSign);
  keep("customToolBar", s.customToolBar);
  keep("picDPI", s.picDPI);
  // A value of 5 sets verifyTimeStamp and exportSignMenu and leaves verifyCertFlag as it was; a
  // missing value counts as 0.
  const std::uint32_t tools = reg.QueryDword("verifyToolType").value_or(0);
  if (tools & 1) s.verifyTimeStamp = true;
  if (tools & 2) s.verifyCertFlag = true;
  if (tools & 4) s.exportSignMenu = true;
}
