// Private-profile (INI) files: sections and keys compared without case, values trimmed,
// one pair of surrounding quotes removed on reading. Writes keep every other line of the
// file as it was and replace the file atomically.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "fileio.h"
#include "win32/win32.h"

namespace vw {
namespace {

std::mutex g_ini_mutex;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

struct Lines {
  std::vector<std::string> lines;  // without their line ends
  std::string eol = "\n";
  bool final_eol = true;
};

Lines Split(const std::string& text) {
  Lines out;
  if (text.empty()) return out;
  size_t first = text.find('\n');
  if (first != std::string::npos && first > 0 && text[first - 1] == '\r') out.eol = "\r\n";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      out.final_eol = false;
      end = text.size();
    }
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.lines.push_back(line);
    pos = end + 1;
  }
  return out;
}

// The section named by a "[name]" line, or nullopt for any other line.
std::optional<std::string> SectionOf(const std::string& line) {
  std::string t = Trim(line);
  if (t.size() < 2 || t[0] != '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// The key of a "key=value" line (empty for comments and other lines).
std::string KeyOf(const std::string& line, std::string* value = nullptr) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return {};
  size_t eq = t.find('=');
  if (eq == std::string::npos) return {};
  if (value) *value = Trim(t.substr(eq + 1));
  return Trim(t.substr(0, eq));
}

std::optional<std::string> Lookup(const std::string& section, const std::string& key, const std::string& path) {
  auto text = detail::ReadWholeFile(path);
  if (!text) return std::nullopt;
  Lines file = Split(*text);
  std::string want_section = detail::FoldCase(Trim(section)), want_key = detail::FoldCase(Trim(key));
  bool inside = false;
  for (const std::string& line : file.lines) {
    if (auto s = SectionOf(line)) {
      inside = detail::FoldCase(*s) == want_section;
      continue;
    }
    if (!inside) continue;
    std::string value;
    std::string k = KeyOf(line, &value);
    if (!k.empty() && detail::FoldCase(k) == want_key) {
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& path) {
  std::lock_guard<std::mutex> lock(g_ini_mutex);
  return Lookup(section, key, path).value_or(def);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& path) {
  std::optional<std::string> value;
  {
    std::lock_guard<std::mutex> lock(g_ini_mutex);
    value = Lookup(section, key, path);
  }
  if (!value) return def;
  // The leading decimal number of the value; a value without digits reads as 0.
  const char* s = value->c_str();
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s, &end, 10);
  if (end == s) return 0;
  if (errno == ERANGE || n > INT_MAX || n < INT_MIN) return n < 0 ? INT_MIN : INT_MAX;
  return static_cast<int>(n);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& path) {
  std::string s = Trim(section), k = Trim(key);
  if (path.empty() || s.empty() || k.empty()) return false;
  if (s.find_first_of(std::string("]\r\n\0", 4)) != std::string::npos) return false;
  // A key must read back as itself: a line starting with ";" or "#" is a comment, one
  // starting with "[" a section header, and "=" would end the key early.
  if (k.find_first_of(std::string("=\r\n\0", 4)) != std::string::npos || k[0] == ';' || k[0] == '#' || k[0] == '[')
    return false;
  if (value && value->find_first_of("\r\n") != std::string::npos) return false;
  std::lock_guard<std::mutex> lock(g_ini_mutex);
  auto text = detail::ReadWholeFile(path);
  if (!text && errno != ENOENT) return false;
  Lines file = Split(text.value_or(std::string()));
  std::string want_section = detail::FoldCase(s), want_key = detail::FoldCase(k);

  bool inside = false, section_found = false, done = false;
  size_t insert_at = 0;  // after the last non-blank line of the section
  for (size_t i = 0; i < file.lines.size() && !done; ++i) {
    if (auto name = SectionOf(file.lines[i])) {
      if (inside) break;  // the key was not in the section
      inside = detail::FoldCase(*name) == want_section;
      if (inside && !section_found) {
        section_found = true;
        insert_at = i + 1;
      } else {
        inside = false;  // only the first section of that name is used
      }
      continue;
    }
    if (!inside) continue;
    if (!Trim(file.lines[i]).empty()) insert_at = i + 1;
    std::string found = KeyOf(file.lines[i]);
    if (!found.empty() && detail::FoldCase(found) == want_key) {
      if (value)
        file.lines[i] = k + "=" + *value;
      else
        file.lines.erase(file.lines.begin() + static_cast<long>(i));
      done = true;
    }
  }
  if (!done) {
    if (!value) return true;  // nothing to delete
    if (section_found) {
      file.lines.insert(file.lines.begin() + static_cast<long>(insert_at), k + "=" + *value);
    } else {
      file.lines.push_back("[" + s + "]");
      file.lines.push_back(k + "=" + *value);
    }
  }
  std::string out;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    out += file.lines[i];
    if (i + 1 < file.lines.size() || file.final_eol || !done) out += file.eol;
  }
  return detail::WriteFileAtomically(path, out, 0644);
}

}  // namespace vw
