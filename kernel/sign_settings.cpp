/*
 * Looks up both signature texts anew at each call, using the built-in text when the lookup yields
 * no value.
 */
#include "sign_settings.h"

#include <win32/win32.h>

namespace {
const char* const kSettingsKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Kernel";
}

std::string SignContactInfo() {
  return vw::reg::GetString(kSettingsKey, "SignContactInfo").value_or("https://www.vemo-seal.cn");
}

std::string SignLocation() { return vw::reg::GetString(kSettingsKey, "SignLocation").value_or("Beijing"); }
