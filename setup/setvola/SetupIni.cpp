/*
 * Looks up settings in INI text by reading the file afresh for each key. IniReadString scans to
 * the first matching header and hands the same stream to IniReadKey, which carries on from the
 * line after it; IniReadInt adds number parsing on top. ReadSetupIni chains these lookups and
 * stops at the first that fails, so the caller's config may then be partly filled.
 */
#include "SetupIni.h"

#include <charconv>
#include <climits>
#include <fstream>

const char* const kDefaultServiceHost = "127.0.0.1:8080";

SetupConfig::SetupConfig()
    : onlineUrl(std::string("http://") + kDefaultServiceHost + "/morv/services/MorvServlet"),
      statusUrl(std::string("http://") + kDefaultServiceHost +
                "/pervo-brisa-server-service/publish/v1/searchSealStatus") {}

namespace {

size_t SkipBlanksTabs(const std::string& s, size_t at = 0) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  return at;
}

// The section name of a header line; false when the line is no header.
bool HeaderName(const std::string& line, std::string& name) {
  size_t at = SkipBlanksTabs(line);
  if (at >= line.size() || line[at] != '[') return false;
  at = SkipBlanksTabs(line, at + 1);
  size_t close = line.find(']', at);
  if (close == std::string::npos) return false;
  // For "[ SEAL_POS ]" at is 2 and close is 11; end steps back over the blank to 10, giving the 8
  // characters of the name. Text after the bracket is ignored.
  size_t end = close;
  while (end > at && line[end - 1] == ' ') --end;
  name = line.substr(at, end - at);
  return true;
}

bool EndsSection(const std::string& line) {
  return !line.empty() && line[0] == '[' && line.find(']') != std::string::npos;
}

}  // namespace

// Equality is kIniFound, which is 0, so the result must be compared with that constant and not
// used as a truth value.
int IniNameEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return kIniLengthDiffers;
  return a == b ? kIniFound : kIniTextDiffers;
}

int IniReadKey(std::istream& in, const std::string& key, std::string& result) {
  std::string line;
  while (std::getline(in, line)) {
    // The header line is consumed here, so the stream cannot be used afterwards to look for the
    // section that it opens.
    if (EndsSection(line)) break;
    size_t at = SkipBlanksTabs(line);
    if (at >= line.size() || line[at] == '\r' || line[at] == '\n' || line[at] == '#') continue;
    size_t eq = line.find('=', at);
    // Skips a line without "=" and one whose key is empty, such as "=5".
    if (eq == std::string::npos || eq == at) continue;
    size_t keyEnd = eq;
    while (keyEnd > at && (line[keyEnd - 1] == ' ' || line[keyEnd - 1] == '\t')) --keyEnd;
    if (IniNameEquals(line.substr(at, keyEnd - at), key) != kIniFound) continue;
    size_t value = SkipBlanksTabs(line, eq + 1);
    // getline removes only the LF, so a CRLF file still has its CR here. For "key=" the value
    // starts at the end of the line, where substr gives an empty string, and the key still counts
    // as found.
    size_t valueEnd = line.find_first_of("\r\n", value);
    result = line.substr(value, valueEnd == std::string::npos ? std::string::npos : valueEnd - value);
    // The first match wins; a later duplicate of the key is not read.
    return kIniFound;
  }
  return kIniNoKey;
}

int IniReadString(std::string& result, const std::string& path, const std::string& section,
                  const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kIniNoFile;
  std::string line, name;
  while (std::getline(in, line)) {
    if (HeaderName(line, name) && IniNameEquals(name, section) == kIniFound) return IniReadKey(in, key, result);
  }
  return kIniNoSection;
}

bool ParseIniInt(const std::string& text, int& value) {
  size_t at = SkipBlanksTabs(text);
  const char* p = text.data() + at;
  const char* end = text.data() + text.size();
  long long v = 0;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    unsigned long long u = 0;
    auto r = std::from_chars(p + 2, end, u, 16);
    // Hexadecimal gets no sign and no wrap-around: "0x1F" gives 31, while "0xFFFFFFFF" is refused
    // instead of becoming -1. A bare "0x" has no digits and fails in from_chars.
    if (r.ec != std::errc() || u > static_cast<unsigned long long>(INT_MAX)) return false;
    v = static_cast<long long>(u);
  } else {
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    unsigned long long u = 0;
    auto r = std::from_chars(p, end, u, 10);
    if (r.ec != std::errc()) return false;
    // The negative range is one larger: "-2147483648" passes, "2147483648" does not. The sign is
    // applied in long long, where that magnitude still fits.
    if (u > static_cast<unsigned long long>(INT_MAX) + (negative ? 1 : 0)) return false;
    v = negative ? -static_cast<long long>(u) : static_cast<long long>(u);
  }
  value = static_cast<int>(v);
  return true;
}

int IniReadInt(const std::string& section, const std::string& path, const std::string& key, int& value) {
  std::string text;
  int r = IniReadString(text, path, section, key);
  if (r == kIniFound) ParseIniInt(text, value);
  return r;
}

int ReadSetupIni(const std::string& folder, SetupConfig& config) {
  if (folder.empty()) return -1;
  std::string path = folder + "/setup.ini";
  if (IniReadInt("SEAL_POS", path, "bOnline", config.bOnline) != kIniFound) return -2;
  std::string text;
  if (IniReadString(text, path, "SEAL_POS", "url") != kIniFound) return -2;
  config.onlineUrl = text;
  if (IniReadInt("GB_ESEAL_STATUS", path, "bQuery", config.bQuery) != kIniFound) return -2;
  text.clear();
  if (IniReadString(text, path, "GB_ESEAL_STATUS", "url") != kIniFound) return -2;
  config.statusUrl = text;
  if (IniReadInt("VERIFY_CRL", path, "bVerify", config.bVerify) != kIniFound) return -2;
  text.clear();
  if (IniReadString(text, path, "SCAN_SIGN", "appid") != kIniFound) return -2;
  config.appid = text;
  return 0;
}
