#include "der.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace vemo::der {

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
  std::sort(items.begin(), items.end());
  Bytes body;
  for (const auto& i : items) body.insert(body.end(), i.begin(), i.end());
  return tlv(0x31, body);
}

Bytes oid(const char* dotted) {
  ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
  if (!o) throw std::runtime_error("bad object identifier");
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
  do {
    body.insert(body.begin(), static_cast<std::uint8_t>(u & 0xff));
    u >>= 8;
  } while (u != 0);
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
  if (tm.tm_year + 1900 >= 2050 || tm.tm_year + 1900 < 1950) {
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &tm);
    return tlv(0x18, Bytes(buf, buf + std::char_traits<char>::length(buf)));
  }
  std::strftime(buf, sizeof buf, "%y%m%d%H%M%SZ", &tm);
  return tlv(0x17, Bytes(buf, buf + std::char_traits<char>::length(buf)));
}

bool read(const std::uint8_t* p, std::size_t n, Node& out) {
  if (!p || n < 2) return false;
  std::uint8_t tag = p[0];
  if ((tag & 0x1f) == 0x1f) return false;  // high tag numbers are not used here
  std::size_t pos = 1;
  std::size_t len = p[pos++];
  if (len & 0x80) {
    std::size_t k = len & 0x7f;
    if (k == 0 || k > sizeof(std::size_t) || pos + k > n) return false;  // indefinite lengths refused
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

bool children(const Node& parent, std::vector<Node>& out) {
  out.clear();
  const std::uint8_t* p = parent.content;
  std::size_t left = parent.length;
  while (left > 0) {
    Node c;
    if (!read(p, left, c)) return false;
    out.push_back(c);
    p += c.total;
    left -= c.total;
  }
  return true;
}

std::string oid_text(const Node& n) {
  if (n.tag != 0x06) return {};
  const unsigned char* p = n.begin;
  ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(n.total));
  if (!o) return {};
  char buf[128];
  int k = OBJ_obj2txt(buf, sizeof buf, o, 1);
  ASN1_OBJECT_free(o);
  if (k <= 0 || k >= static_cast<int>(sizeof buf)) return {};
  return std::string(buf, k);
}

}  // namespace vemo::der
