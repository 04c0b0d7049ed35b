/*
 * Holds an open key as nothing more than its full path: no handle is kept, and reads and writes
 * pass that path with a value name to the vw::reg functions. Open and Create drop the former path
 * first, so a failed call leaves the object closed. While it is closed, reads and writes fail
 * without reaching the store.
 */
#include "Registry.h"

#include <cstring>

#include "win32/win32.h"

namespace {
std::string UserKey(const std::string& subKey) { return "HKEY_CURRENT_USER\\" + subKey; }
}  // namespace

bool CRegistry::Open(const std::string& subKey) {
  Close();
  std::string key = UserKey(subKey);
  if (!vw::reg::KeyExists(key)) return false;
  m_key = key;
  return true;
}

bool CRegistry::Create(const std::string& subKey) {
  Close();
  std::string key = UserKey(subKey);
  if (!vw::reg::CreateKey(key)) return false;
  m_key = key;
  return true;
}

void CRegistry::Close() { m_key.clear(); }

int CRegistry::ReadValue(char* buffer, const char* name, unsigned* length) const {
  if (m_key.empty() || !name) return 0;
  auto text = vw::reg::GetString(m_key, name);
  // The limit counts the terminator: 199 characters make 200 bytes and pass, 200 make 201 and are
  // refused before either output is touched.
  if (!text || text->size() + 1 > kMaxValueBytes) return 0;
  if (buffer) std::memcpy(buffer, text->c_str(), text->size() + 1);
  if (length) *length = static_cast<unsigned>(text->size() + 1);
  return 1;
}

bool CRegistry::ReadDword(const char* name, uint32_t* value) const {
  if (m_key.empty() || !name) return false;
  auto v = vw::reg::GetDword(m_key, name);
  if (!v) return false;
  *value = *v;
  return true;
}

bool CRegistry::WriteDword(const char* name, uint32_t value) {
  return !m_key.empty() && vw::reg::SetDword(m_key, name, value);
}

bool CRegistry::WriteString(const char* name, const std::string& text) {
  if (m_key.empty() || text.size() > 65535) return false;
  return vw::reg::SetString(m_key, name, text);
}
