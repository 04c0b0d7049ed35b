// The OS-version record of the running Linux system.
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "osversion.h"

namespace vemo::osversion {
namespace {

// Leading number of text at pos, capped; advances pos past it.
uint32_t TakeNumber(const std::string& s, size_t& pos, bool& found) {
  uint32_t n = 0;
  found = false;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    found = true;
    // Digits stop counting once n reaches 1000, so n stays below 10000 and cannot overflow. They
    // are still consumed: "12345" builds 1234, returns 999 and leaves pos after the 5.
    if (n < 1000) n = n * 10 + static_cast<uint32_t>(s[pos] - '0');
    ++pos;
  }
  return n > 999 ? 999 : n;
}

// Reads up to three dot-separated numbers and stops at the first other character, leaving the
// remaining parts 0. "6.1-rc2" gives 6001000.
uint32_t KernelBuild(const std::string& release) {
  size_t pos = 0;
  uint32_t parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    bool found = false;
    parts[i] = TakeNumber(release, pos, found);
    if (!found) break;
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  // The cap of 999 keeps each part within its three decimal digits, and the largest result,
  // 999999999, fits in 32 bits.
  return parts[0] * 1000000 + parts[1] * 1000 + parts[2];
}

uint16_t Architecture(const std::string& m) {
  if (m == "x86_64" || m == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686" || m == "x86") return PROCESSOR_ARCHITECTURE_INTEL;
  if (m == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  if (m == "aarch64" || m == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  // The prefix test must follow the exact names, or "arm64" would be taken for 32-bit ARM. Names
  // such as "armv7l" land here.
  if (m.rfind("arm", 0) == 0) return PROCESSOR_ARCHITECTURE_ARM;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

std::string Printable(const std::string& s, size_t maxBytes) {
  std::string out;
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass the control-character
  // test; as negative values they would be dropped.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) continue;
    out += static_cast<char>(c);
  }
  if (out.size() > maxBytes) {
    out.resize(maxBytes);
    // Do not end inside a UTF-8 sequence: drop a last character that was cut.
    size_t lead = out.size();
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      unsigned char c = static_cast<unsigned char>(out[lead - 1]);
      // The lead byte tells how long the character should be. If the cut left E2 82 of a
      // three-byte character, 2 is less than 3 and both bytes go; a complete character stays.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (out.size() - (lead - 1) < len) out.resize(lead - 1);
    }
  }
  return out;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  char buf[4096];
  // The last read usually comes up short and fails, but gcount still reports its bytes; without
  // that test the tail would be lost.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    // Checked after appending, so the text can exceed 64 KiB by up to one buffer before reading
    // stops.
    if (text.size() > 64 * 1024) break;
  }
  return text;
}

}  // namespace

std::string OsReleaseValue(const std::string& osRelease, const std::string& key) {
  std::istringstream lines(osRelease);
  std::string line;
  std::string result;
  while (std::getline(lines, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    // The key must begin the line, after blanks, and be followed directly by '=', so NAME matches
    // neither PRETTY_NAME nor a longer key that starts with NAME.
    if (line.compare(b, key.size(), key) != 0 || b + key.size() >= line.size() || line[b + key.size()] != '=')
      continue;
    std::string raw = line.substr(b + key.size() + 1);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    std::string value;
    if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
      char quote = raw[0];
      for (size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == quote) break;
        // Only double quotes honour the backslash. The closing-quote test has already run, so an
        // escaped quote is added to the value instead of ending it.
        if (quote == '"' && c == '\\' && i + 1 < raw.size()) c = raw[++i];
        value += c;
      }
    } else {
      value = raw;
    }
    result = value;  // the last assignment wins, as in a shell
  }
  return result;
}

OsVersionInfo MapLinux(const LinuxFacts& facts) {
  OsVersionInfo v;
  // The os-release text is ignored here; the formatter looks at no other field once readable is
  // false.
  if (!facts.unameOk) {
    v.readable = false;
    return v;
  }
  v.platformId = VER_PLATFORM_WIN32_NT;
  v.major = 10;
  v.minor = 0;
  v.build = KernelBuild(facts.release);
  std::string name = OsReleaseValue(facts.osRelease, "PRETTY_NAME");
  if (name.empty()) {
    name = OsReleaseValue(facts.osRelease, "NAME");
    std::string version = OsReleaseValue(facts.osRelease, "VERSION_ID");
    // VERSION_ID is only ever an addition: without a NAME the service-pack text stays empty.
    if (!name.empty() && !version.empty()) name += " " + version;
  }
  v.servicePack = Printable(name, 127);
  std::string variant = OsReleaseValue(facts.osRelease, "VARIANT_ID");
  v.productType = variant.find("server") != std::string::npos ? VER_NT_SERVER : VER_NT_WORKSTATION;
  v.processorArchitecture = Architecture(facts.machine);
  v.suiteMask = 0;
  v.productInfo.reset();
  v.serverR2 = false;
  return v;
}

LinuxFacts ReadLinuxFacts() {
  LinuxFacts facts;
  struct utsname u;
  // The fields of u are copied only after success, since a failed call leaves them without usable
  // content.
  if (uname(&u) == 0) {
    facts.unameOk = true;
    facts.release = u.release;
    facts.machine = u.machine;
  }
  facts.osRelease = ReadFile("/etc/os-release");
  // An empty first file counts like a missing one and leads to the second path.
  if (facts.osRelease.empty()) facts.osRelease = ReadFile("/usr/lib/os-release");
  return facts;
}

OsVersionInfo QueryThisMachine() {
  return MapLinux(ReadLinuxFacts());
}

}  // namespace vemo::osversion
