// The library's registry scripts as data: script 101 (the AppID) and script 102 (the class
// and its ProgIDs), run over the registry store for registration and removal.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane {

inline constexpr const char* kClsidSealApi = "{6D9BC9D1-9DDA-4A29-A6D0-DDB98E268191}";
inline constexpr const char* kIidISealApi = "{DB781082-7581-4DB0-B5C5-4C084D1E7081}";
inline constexpr const char* kLibidCorvane = "{60CBE59D-999B-4E7C-97F1-5F8D6DCE4BF8}";
inline constexpr const char* kAppIdCorvane = "{050AED0B-0CF1-4A3D-893F-A842AA8144F8}";
inline constexpr const char* kProgId = "Corvane.SealApi.1";
inline constexpr const char* kVersionIndependentProgId = "Corvane.SealApi";

// What removal does with a key: leave it (a shared parent such as CLSID), delete it when no
// other key lies below it, or delete it with everything below it.
enum class Removal { Keep, Remove, Whole };

struct RegKey {
  std::string path;  // from the root "HKCR", e.g. "HKCR\\AppID\\%APPID%"
  Removal removal;
  std::vector<std::pair<std::string, std::string>> values;  // (name, text); "" names the default value
};
struct RegScript {
  int id;
  std::vector<RegKey> keys;  // parents before children
};

const RegScript& AppIdScript();  // 101
const RegScript& ClassScript();  // 102

// Replacement names are matched without regard to case ("%APPID%", "%MODULE%").
using Replacements = std::vector<std::pair<std::string, std::string>>;
std::string Expand(const std::string& text, const Replacements& replacements);

// The store's key for a script path: "HKCR" becomes HKEY_CLASSES_ROOT, or in per-user mode
// HKEY_CURRENT_USER\Software\Classes.
std::string StoreKey(const std::string& scriptPath, bool perUser);

// Writes (install) or removes the script's keys. False when a write failed.
bool RunScript(const RegScript& script, const Replacements& replacements, bool perUser, bool install);

}  // namespace corvane
