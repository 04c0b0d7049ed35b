#include "Util/server_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "Util/vemo_log.h"
#include "win32/win32.h"

namespace vemo::verify {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

namespace {
std::optional<Origin> parse_any_origin(const std::string& url, bool tcp);

// The canonical text of an IPv6 address, or nothing when the text is none.
std::optional<std::string> ipv6_literal(const std::string& text) {
  in6_addr address{};
  if (text.empty() || inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
  char canonical[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET6, &address, canonical, sizeof canonical)) return std::nullopt;
  return std::string(canonical);
}

// An entry of the server list: a bare origin "scheme://host[:port]" and nothing after it (no
// path, not even "/", no query, fragment or user information). An entry that is more is no
// entry: a path would otherwise widen to the whole site, and the host parsed out of
// "https://evil.com#@trusted.example" is evil.com.
std::optional<Origin> parse_entry(const std::string& entry) {
  const size_t scheme_end = entry.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  if (entry.find_first_of("/?#@\\%", scheme_end + 3) != std::string::npos) return std::nullopt;
  if (entry.back() == ':') return std::nullopt;  // a port separator without a port
  return parse_any_origin(entry, true);
}

// An entry as the log shows it: control bytes as '?', at most 200 bytes.
std::string entry_for_log(const std::string& entry) {
  std::string shown = entry.substr(0, 200);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}
}  // namespace

std::optional<Origin> parse_origin(const std::string& url) { return parse_any_origin(url, false); }

namespace {
std::optional<Origin> parse_any_origin(const std::string& url, bool tcp) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  size_t colon = url.find("://");
  if (colon == std::string::npos) return std::nullopt;
  Origin o;
  o.scheme = lower(url.substr(0, colon));
  if (o.scheme != "http" && o.scheme != "https" && !(tcp && o.scheme == "tcp")) return std::nullopt;
  size_t begin = colon + 3;
  size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (authority.empty() || authority.find('@') != std::string::npos || authority.find('\\') != std::string::npos)
    return std::nullopt;
  std::string port;
  if (authority[0] == '[') {
    // Brackets hold an IPv6 literal and nothing else.
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    std::optional<std::string> v6 = ipv6_literal(authority.substr(1, close - 1));
    if (!v6) return std::nullopt;
    o.host = *v6;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else {
    size_t c = authority.rfind(':');
    o.host = authority.substr(0, c);
    if (c != std::string::npos) port = authority.substr(c + 1);
    if (o.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  }
  o.host = lower(o.host);
  if (o.host.empty()) return std::nullopt;
  if (!o.host.empty() && o.host.back() == '.') o.host.pop_back();
  if (port.empty()) {
    if (o.scheme == "tcp") return std::nullopt;
    o.port = o.scheme == "https" ? 443 : 80;
  } else {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
    o.port = std::stoi(port);
    if (o.port < 1 || o.port > 65535) return std::nullopt;
  }
  return o;
}

bool listed(const std::optional<Origin>& target) {
  if (!target) return false;
  std::optional<std::string> list = vw::reg::GetString(kSubmitKey, kSubmitValue);
  if (!list) return false;
  std::string s = *list;
  std::replace(s.begin(), s.end(), ';', ' ');
  std::istringstream in(s);
  std::string item;
  while (in >> item) {
    std::optional<Origin> allowed = parse_entry(item);
    if (!allowed) {
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "SubmitServers entry refused, not a bare origin: %s",
                     entry_for_log(item).c_str());
      continue;
    }
    if (*allowed == *target) return true;
  }
  return false;
}
}  // namespace

bool submit_url_allowed(const std::string& url) { return listed(parse_origin(url)); }

bool document_server_allowed(const std::string& url) { return listed(parse_any_origin(url, true)); }

bool page_may_script(const std::string& page_url) {
  for (unsigned char c : page_url)
    if (c < 0x20 || c == 0x7f) return false;
  const std::string head = lower(page_url.substr(0, 17));
  // A file on another machine ("file://server/share/...") is no local page.
  if (head.rfind("file:///", 0) == 0 || head.rfind("file://localhost/", 0) == 0) return true;
  return submit_url_allowed(page_url);
}

}  // namespace vemo::verify
