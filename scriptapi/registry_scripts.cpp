#include "registry_scripts.h"

#include <win32/win32.h>

#include <algorithm>
#include <cctype>

namespace corvane {

const RegScript& AppIdScript() {
  static const RegScript script{101,
                                {
                                    {"HKCR\\AppID", Removal::Keep, {}},
                                    {"HKCR\\AppID\\%APPID%", Removal::Remove, {{"", "Corvane"}}},
                                    {"HKCR\\AppID\\Corvane.DLL", Removal::Remove, {{"AppID", "%APPID%"}}},
                                }};
  return script;
}

const RegScript& ClassScript() {
  const std::string clsid = kClsidSealApi;
  const std::string key = "HKCR\\CLSID\\" + clsid;
  static const RegScript script{
      102,
      {
          {"HKCR\\Corvane.SealApi.1", Removal::Remove, {{"", "SealApi Class"}}},
          {"HKCR\\Corvane.SealApi.1\\CLSID", Removal::Remove, {{"", clsid}}},
          {"HKCR\\Corvane.SealApi", Removal::Remove, {{"", "SealApi Class"}}},
          {"HKCR\\Corvane.SealApi\\CLSID", Removal::Remove, {{"", clsid}}},
          {"HKCR\\Corvane.SealApi\\CurVer", Removal::Remove, {{"", "Corvane.SealApi.1"}}},
          {"HKCR\\CLSID", Removal::Keep, {}},
          {key, Removal::Whole, {{"", "SealApi Class"}}},
          {key + "\\ProgID", Removal::Remove, {{"", "Corvane.SealApi.1"}}},
          {key + "\\VersionIndependentProgID", Removal::Remove, {{"", "Corvane.SealApi"}}},
          {key + "\\Programmable", Removal::Whole, {}},
          {key + "\\InprocServer32", Removal::Remove, {{"", "%MODULE%"}, {"ThreadingModel", "Apartment"}}},
          {key + "\\TypeLib", Removal::Remove, {{"", kLibidCorvane}}},
      }};
  return script;
}

std::string Expand(const std::string& text, const Replacements& replacements) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    const size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string name = text.substr(open + 1, close - open - 1);
    auto same = [&](const std::pair<std::string, std::string>& r) {
      return std::equal(r.first.begin(), r.first.end(), name.begin(), name.end(),
                        [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
    };
    const auto found = std::find_if(replacements.begin(), replacements.end(), same);
    if (found != replacements.end()) {
      out += found->second;
    } else {
      out.append(text, open, close - open + 1);
    }
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string StoreKey(const std::string& scriptPath, bool perUser) {
  const std::string rest = scriptPath.substr(4);  // after "HKCR"
  return (perUser ? "HKEY_CURRENT_USER\\Software\\Classes" : "HKEY_CLASSES_ROOT") + rest;
}

bool RunScript(const RegScript& script, const Replacements& replacements, bool perUser, bool install) {
  if (install) {
    for (const RegKey& k : script.keys) {
      const std::string key = StoreKey(Expand(k.path, replacements), perUser);
      if (!vw::reg::CreateKey(key)) return false;
      for (const auto& [name, value] : k.values)
        if (!vw::reg::SetString(key, name, Expand(value, replacements))) return false;
    }
    return true;
  }
  for (auto it = script.keys.rbegin(); it != script.keys.rend(); ++it) {
    const std::string key = StoreKey(Expand(it->path, replacements), perUser);
    if (it->removal == Removal::Keep || !vw::reg::KeyExists(key)) continue;
    // A key that still has keys of others below it stays, as the system's own removal does.
    if (it->removal == Removal::Whole || vw::reg::SubKeyNames(key).empty()) vw::reg::DeleteKey(key);
  }
  return true;
}

}  // namespace corvane
