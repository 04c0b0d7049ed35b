// Minimal DER writer and reader for the SignedData structures we build and check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vemo::der {

using Bytes = std::vector<std::uint8_t>;

// ---- writing
Bytes tlv(std::uint8_t tag, const Bytes& content);
Bytes seq(std::initializer_list<Bytes> items);
Bytes seq(const std::vector<Bytes>& items);
Bytes set_of(std::vector<Bytes> items);  // DER SET OF: members sorted by their encodings
Bytes oid(const char* dotted);           // OBJECT IDENTIFIER from dotted text
Bytes integer(long v);
Bytes octets(const Bytes& b);
Bytes null();
Bytes utc_time(long long unixSeconds);   // UTCTime (GeneralizedTime from 2050 on)
Bytes cat(std::initializer_list<Bytes> items);

// ---- reading
struct Node {
  std::uint8_t tag = 0;
  const std::uint8_t* begin = nullptr;  // first byte of the header
  const std::uint8_t* content = nullptr;
  std::size_t length = 0;               // content length
  std::size_t total = 0;                // header + content
  Bytes raw() const { return Bytes(begin, begin + total); }
  Bytes value() const { return Bytes(content, content + length); }
};

// Reads one node from [p, p + n); false when the encoding is malformed or runs past the end.
bool read(const std::uint8_t* p, std::size_t n, Node& out);
// Children of a constructed node, in order; false when a child is malformed.
bool children(const Node& parent, std::vector<Node>& out);
// Dotted text of an OBJECT IDENTIFIER node ("" when not an OID).
std::string oid_text(const Node& n);

}  // namespace vemo::der
