// Which servers a document may be sent to. Addresses come from the settings, never from
// the document: a form button's address is used only when the settings list its origin.
//
// The setting is the registry value "SubmitServers" under
// "HKEY_CURRENT_USER\Software\Vemo\Kernel": origins "scheme://host[:port]" separated by ';'
// or white space, e.g. "https://archive.example.org;http://127.0.0.1:8080"; a peer of the
// length-prefixed TCP exchange is listed as "tcp://host:port".
#pragma once

#include <optional>
#include <string>

namespace vemo::verify {

inline constexpr const char* kSubmitKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Kernel";
inline constexpr const char* kSubmitValue = "SubmitServers";

struct Origin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 without brackets
  int port = 0;        // explicit or the scheme's default
  bool operator==(const Origin&) const = default;
};

// The origin of an http or https address; nothing for any other scheme, for addresses with
// user information, control characters or spaces, or a bad port.
std::optional<Origin> parse_origin(const std::string& url);

// True when the address is http/https and its origin is listed in the settings.
bool submit_url_allowed(const std::string& url);

// The same list for every road a document leaves by: http/https as above, or the
// length-prefixed exchange "tcp://host:port" (port required), listed as such.
bool document_server_allowed(const std::string& url);

// Whether a page may script a control that can reach files or the network: a page from a
// local file ("file:///...", or "file://localhost/...") or from an origin on the same list.
bool page_may_script(const std::string& page_url);

}  // namespace vemo::verify
