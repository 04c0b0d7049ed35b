// INI files: reading a file of any content, and a key written into it reading back as
// written (values are read trimmed of spaces and tabs and without one pair of surrounding
// quotes; a key that could not read back must be refused).
//
// Input: the file, then (after bytes 0x01) a section, a key and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "win32/win32.h"

namespace {
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}
// What reading gives for a value written.
std::string as_read(const std::string& value) {
  std::string v = trim(value);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::vector<std::string> part = vfuzz::split(data, size, 4);
  const std::string path = vfuzz::folder() + "/file.ini";
  vfuzz::write_file(path, part[0]);
  const std::string& section = part[1];
  const std::string& key = part[2];
  const std::string& value = part[3];
  (void)vw::GetPrivateProfileString(section, key, "", path);
  (void)vw::GetPrivateProfileInt(section, key, 7, path);
  const std::string missing = "\x02 not in the file";
  const bool was_there = vw::GetPrivateProfileString(section, key, missing, path) != missing;
  if (vw::WritePrivateProfileString(section, key, value, path)) {
    if (vw::GetPrivateProfileString(section, key, missing, path) != as_read(value)) abort();
    // A key that was new is gone again once deleted.
    if (!was_there && vw::WritePrivateProfileString(section, key, std::nullopt, path) &&
        vw::GetPrivateProfileString(section, key, missing, path) != missing)
      abort();
  }
  return 0;
}
