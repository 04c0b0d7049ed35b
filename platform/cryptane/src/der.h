// Minimal DER writer, and a BER reader (indefinite lengths, constructed strings) for the
// SignedData structures we build and check, with the DER form of what was read.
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
  std::size_t length = 0;               // content length (without an end-of-contents)
  std::size_t total = 0;                // header + content (+ end-of-contents)
  Bytes raw() const { return Bytes(begin, begin + total); }
  Bytes value() const { return Bytes(content, content + length); }
};

// Reads one node from [p, p + n); false when the encoding is malformed or runs past the end.
// BER is read too: a constructed node of indefinite length runs to its end-of-contents.
bool read(const std::uint8_t* p, std::size_t n, Node& out);
// Children of a constructed node, in order; false when a child is malformed.
bool children(const Node& parent, std::vector<Node>& out);
// The value of a string node: its content, or for a constructed (BER) string the values of
// its segments joined. False when a segment is malformed or of another type.
bool string_value(const Node& n, Bytes& out);
// The DER encoding of a node read as BER, with `tag` in place of its own (0: keep it):
// definite shortest lengths, constructed strings made primitive, SET members sorted.
bool to_der(const Node& n, Bytes& out, std::uint8_t tag = 0);
// Dotted text of an OBJECT IDENTIFIER node ("" when not an OID).
std::string oid_text(const Node& n);

}  // namespace vemo::der
