/*
 * Builds DER encodings as byte vectors and parses DER or BER into Node views of the caller's
 * buffer. The writers nest: each returns a complete encoding, which the sequence and set writers
 * join and wrap through tlv. For reading, read_node works out one element's bounds, children_at
 * steps from sibling to sibling by their totals, and to_der_at recurses over the result and
 * encodes it again with tlv. Nodes own no bytes, so the buffer must outlive them. The recursive
 * readers pass a depth count along, which the public functions start at zero.
 */
#include "der.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace vemo::der {

// Below 128 the length is its own single byte. Above that, a byte of 0x80 plus the byte count
// comes first, then the length with its high byte in front. The loop stops at the last nonzero
// byte, so no leading zeros are written, as DER requires: 300 (0x12C) becomes 82 01 2C.
static void put_length(Bytes& out, std::size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
    return;
  }
  std::uint8_t buf[8];
  int k = 0;
  while (n) {
    buf[k++] = static_cast<std::uint8_t>(n & 0xff);
    n >>= 8;
  }
  out.push_back(static_cast<std::uint8_t>(0x80 | k));
  while (k) out.push_back(buf[--k]);
}

Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out;
  // Room for the tag and up to five length bytes; longer contents would only cost a reallocation.
  out.reserve(content.size() + 6);
  out.push_back(tag);
  put_length(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> items) {
  Bytes out;
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

Bytes seq(std::initializer_list<Bytes> items) { return tlv(0x30, cat(items)); }

Bytes seq(const std::vector<Bytes>& items) {
  Bytes body;
  for (const auto& i : items) body.insert(body.end(), i.begin(), i.end());
  return tlv(0x30, body);
}

Bytes set_of(std::vector<Bytes> items) {
  // Byte vectors compare lexicographically as unsigned values, which is the DER order. The
  // parameter is a copy, so the caller's order stays as it was.
  std::sort(items.begin(), items.end());
  Bytes body;
  for (const auto& i : items) body.insert(body.end(), i.begin(), i.end());
  return tlv(0x31, body);
}

Bytes oid(const char* dotted) {
  // The 1 accepts dotted numbers only, not OpenSSL's short or long names.
  ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
  if (!o) throw std::runtime_error("bad object identifier");
  // The first call only measures. The second writes tag, length and content, so no tlv is needed,
  // and it advances the pointer it is given, hence the separate p.
  int n = i2d_ASN1_OBJECT(o, nullptr);
  Bytes out(n > 0 ? n : 0);
  unsigned char* p = out.data();
  i2d_ASN1_OBJECT(o, &p);
  ASN1_OBJECT_free(o);
  return out;
}

Bytes integer(long v) {
  // Only the small non-negative numbers of versions are written through here.
  unsigned long u = v < 0 ? 0UL : static_cast<unsigned long>(v);
  Bytes body;
  // The body runs at least once, so zero is encoded as one 00 byte instead of an empty content.
  do {
    body.insert(body.begin(), static_cast<std::uint8_t>(u & 0xff));
    u >>= 8;
  } while (u != 0);
  // INTEGER is signed, so a leading byte with its top bit set would read as negative: 128 is
  // written as 02 02 00 80.
  if (body[0] & 0x80) body.insert(body.begin(), 0);
  return tlv(0x02, body);
}

Bytes octets(const Bytes& b) { return tlv(0x04, b); }
Bytes null() { return Bytes{0x05, 0x00}; }

Bytes utc_time(long long s) {
  std::time_t t = static_cast<std::time_t>(s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // UTCTime has two year digits, which certificates read as 1950 to 2049. Years outside that range
  // take the four-digit GeneralizedTime, tag 0x18.
  if (tm.tm_year + 1900 >= 2050 || tm.tm_year + 1900 < 1950) {
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &tm);
    return tlv(0x18, Bytes(buf, buf + std::char_traits<char>::length(buf)));
  }
  std::strftime(buf, sizeof buf, "%y%m%d%H%M%SZ", &tm);
  return tlv(0x17, Bytes(buf, buf + std::char_traits<char>::length(buf)));
}

namespace {

// Nesting deeper than this is refused (a hostile input could otherwise exhaust the stack).
constexpr int kMaxDepth = 64;

// Writes out only on success. pos never passes n, so n - pos cannot wrap, and lengths are compared
// with that remainder instead of being added to a pointer first.
bool read_node(const std::uint8_t* p, std::size_t n, Node& out, int depth) {
  if (!p || n < 2 || depth > kMaxDepth) return false;
  std::uint8_t tag = p[0];
  if ((tag & 0x1f) == 0x1f) return false;  // high tag numbers are not used here
  std::size_t pos = 1;
  std::size_t len = p[pos++];
  if (len == 0x80) {
    // Indefinite length (BER): only for constructed nodes; the content runs up to the
    // end-of-contents octets 00 00 that close it.
    if (!(tag & 0x20)) return false;
    // The children are parsed just to find where they end, since 00 00 may also occur inside one
    // of them. For 30 80 02 01 05 00 00 the child takes three bytes, at stops at 5, length is 3
    // and total is 7.
    std::size_t at = pos;
    for (;;) {
      if (n - at < 2) return false;
      if (p[at] == 0 && p[at + 1] == 0) break;
      Node c;
      if (!read_node(p + at, n - at, c, depth + 1)) return false;
      at += c.total;
    }
    out.tag = tag;
    out.begin = p;
    out.content = p + pos;
    out.length = at - pos;
    out.total = at + 2;
    return true;
  }
  if (len & 0x80) {
    std::size_t k = len & 0x7f;
    // More length bytes than size_t holds would shift the high ones out and leave a false small
    // length.
    if (k > sizeof(std::size_t) || k > n - pos) return false;
    len = 0;
    for (std::size_t i = 0; i < k; ++i) len = (len << 8) | p[pos++];
  }
  if (len > n - pos) return false;
  out.tag = tag;
  out.begin = p;
  out.content = p + pos;
  out.length = len;
  out.total = pos + len;
  return true;
}

// Does not look at the constructed bit, so callers decide first whether the content holds
// elements. A node is at least two bytes long, so left shrinks on each turn. On failure out keeps
// the children read so far.
bool children_at(const Node& parent, std::vector<Node>& out, int depth) {
  out.clear();
  const std::uint8_t* p = parent.content;
  std::size_t left = parent.length;
  while (left > 0) {
    Node c;
    if (!read_node(p, left, c, depth)) return false;
    out.push_back(c);
    p += c.total;
    left -= c.total;
  }
  return true;
}

bool string_value_at(const Node& n, Bytes& out, int depth) {
  if (!(n.tag & 0x20)) {
    out.insert(out.end(), n.content, n.content + n.length);
    return true;
  }
  std::vector<Node> parts;
  if (depth > kMaxDepth || !children_at(n, parts, depth + 1)) return false;
  for (const Node& c : parts) {
    // The constructed bit is masked out of the comparison, so a segment may itself be split into
    // segments of the same type.
    if ((c.tag & ~0x20) != (n.tag & ~0x20) || !string_value_at(c, out, depth + 1)) return false;
  }
  return true;
}

// Appends to out. n.tag tells how the content was read, while t tells how it is written; the two
// differ when the caller replaces the tag or a segmented string is made primitive.
bool to_der_at(const Node& n, Bytes& out, std::uint8_t tag, int depth) {
  if (depth > kMaxDepth) return false;
  std::uint8_t t = tag ? tag : n.tag;
  // A universal constructed type other than SEQUENCE and SET is a string sent in segments
  // (BER): DER sends it as one primitive string.
  const int number = t & 0x1f;
  // Only universal tags are changed: 0x24 becomes 0x04, while a context tag such as 0xA0 stays
  // constructed.
  if ((t & 0xC0) == 0 && (t & 0x20) && number != 16 && number != 17) t = static_cast<std::uint8_t>(t & ~0x20);
  if (!(t & 0x20)) {
    Bytes value;
    if (!(n.tag & 0x20)) {
      value.assign(n.content, n.content + n.length);
    } else if (t == 0x03) {
      // BIT STRING segments each start with their count of unused bits; only the last may
      // have any.
      std::vector<Node> parts;
      if (!children_at(n, parts, depth + 1)) return false;
      std::uint8_t unused = 0;
      value.push_back(0);
      for (const Node& c : parts) {
        // Here unused still belongs to the segment before, so a nonzero count followed by another
        // segment is refused. Segments 00 AA and 04 F0 join to 04 AA F0.
        if (c.tag != 0x03 || c.length < 1 || unused != 0) return false;
        unused = c.content[0];
        value.insert(value.end(), c.content + 1, c.content + c.length);
      }
      value[0] = unused;
    } else if (!string_value_at(n, value, depth)) {
      return false;
    }
    Bytes enc = tlv(t, value);
    out.insert(out.end(), enc.begin(), enc.end());
    return true;
  }
  // Primitive content cannot be taken apart into children, so a constructed replacement tag is
  // refused.
  if (!(n.tag & 0x20)) return false;
  std::vector<Node> kids;
  if (!children_at(n, kids, depth + 1)) return false;
  // Each child is encoded into its own vector so that whole encodings can be sorted. The test
  // below uses the written tag: a node read as 0xA0 and given tag 0x31 is sorted too.
  std::vector<Bytes> parts(kids.size());
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (!to_der_at(kids[i], parts[i], 0, depth + 1)) return false;
  if (t == 0x31) std::sort(parts.begin(), parts.end());  // DER orders a SET by the encodings
  Bytes body;
  for (const Bytes& b : parts) body.insert(body.end(), b.begin(), b.end());
  Bytes enc = tlv(t, body);
  out.insert(out.end(), enc.begin(), enc.end());
  return true;
}

}  // namespace

bool read(const std::uint8_t* p, std::size_t n, Node& out) { return read_node(p, n, out, 0); }

bool children(const Node& parent, std::vector<Node>& out) { return children_at(parent, out, 0); }

bool string_value(const Node& n, Bytes& out) {
  out.clear();
  return string_value_at(n, out, 0);
}

bool to_der(const Node& n, Bytes& out, std::uint8_t tag) {
  out.clear();
  return to_der_at(n, out, tag, 0);
}

std::string oid_text(const Node& n) {
  if (n.tag != 0x06) return {};
  const unsigned char* p = n.begin;
  ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(n.total));
  if (!o) return {};
  char buf[128];
  int k = OBJ_obj2txt(buf, sizeof buf, o, 1);
  ASN1_OBJECT_free(o);
  // OBJ_obj2txt returns the full text length even when it had to cut the text, so a result that
  // fills the buffer is refused instead of returned shortened.
  if (k <= 0 || k >= static_cast<int>(sizeof buf)) return {};
  return std::string(buf, k);
}

}  // namespace vemo::der
