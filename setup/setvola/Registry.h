// The set-up tool's own registry class: one key under the current user's hive of the registry
// store. (The viewer control has its own class of the same name.)
#pragma once

#include <cstdint>
#include <string>

class CRegistry {
 public:
  CRegistry() = default;
  virtual ~CRegistry() { Close(); }
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // subKey below HKEY_CURRENT_USER ("Software\\Vemo"). Open needs the key to exist;
  // Create makes it when missing.
  bool Open(const std::string& subKey);
  bool Create(const std::string& subKey);
  void Close();
  bool IsOpen() const { return !m_key.empty(); }

  // A text value of at most kMaxValueBytes bytes with its terminating zero: 1 with the text in
  // buffer (when given, kMaxValueBytes bytes) and its byte count (terminator included) in
  // *length; 0 with buffer and length untouched when the value is missing or longer.
  static constexpr unsigned kMaxValueBytes = 200;
  int ReadValue(char* buffer, const char* name, unsigned* length) const;
  bool ReadDword(const char* name, uint32_t* value) const;
  bool WriteDword(const char* name, uint32_t value);
  // Written only when the text has at most 65535 characters.
  bool WriteString(const char* name, const std::string& text);

 private:
  std::string m_key;  // full key path of the open key, empty when none
};
