// Certificate extensions by object identifier (SOF_GetCertInfoByOid).
//
// The answer is the extension's value: when that value is a DER string (UTF8String,
// IA5String, PrintableString, VisibleString, OCTET STRING) its content bytes, else the DER
// bytes as they stand. The logotype extension (1.3.6.1.5.5.7.1.12, RFC 3709) is answered as
// JSON text instead, built from the subject logo's first image and the first image of each
// other logo:
//   {"subjectlogo":{"meidatype":"<media type>","uri":[{"image":"<Base64>"}, ...]},
//    "otherlogos":[{"digests":[{"digest_alg":"SHA256","digest":"<Base64>"}, ...]}, ...]}
// Only data: URIs with Base64 content carry a picture; other URIs are left out, since this
// library fetches nothing. A missing subject logo gives "subjectlogo":[], missing other logos
// "otherlogos":{}.
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "NuvOpt.h"
#include "der.h"
#include "softdevice.h"

namespace sd = vemo::softdev;
namespace der = vemo::der;

#define NUV_API extern "C" __attribute__((visibility("default")))

namespace {

// The library's codes (as in nuvapp.cpp).
constexpr int kErrParam = 0x0B000005;
constexpr int kErrNotFound = 0x0B000007;
constexpr int kErrBufferSmall = 0x0B000009;
constexpr int kErrBadCert = 0x0B00000A;

constexpr const char* kLogotypeOid = "1.3.6.1.5.5.7.1.12";

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool Children(const der::Node& n, std::vector<der::Node>& out) { return der::children(n, out); }

// The LogotypeData of a LogotypeInfo (only the direct form, [0] IMPLICIT SEQUENCE).
bool DirectData(const der::Node& info, der::Node& data) {
  if (info.tag != 0xA0) return false;
  data = info;
  return true;
}

struct ImageDetails {
  std::string mediaType;
  std::vector<std::pair<std::string, der::Bytes>> hashes;  // algorithm name, value
  std::vector<std::string> uris;
};

// The first LogotypeImage's LogotypeDetails of a LogotypeData.
bool FirstImage(const der::Node& data, ImageDetails& out) {
  std::vector<der::Node> parts;
  if (!Children(data, parts) || parts.empty() || parts[0].tag != 0x30) return false;  // image SEQUENCE OF
  std::vector<der::Node> images, image, details;
  if (!Children(parts[0], images) || images.empty() || !Children(images[0], image) || image.empty() ||
      !Children(image[0], details) || details.size() < 3 || details[0].tag != 0x16)
    return false;
  out.mediaType.assign(reinterpret_cast<const char*>(details[0].content), details[0].length);
  std::vector<der::Node> hashes, uris;
  if (!Children(details[1], hashes) || !Children(details[2], uris)) return false;
  for (const der::Node& h : hashes) {
    std::vector<der::Node> hv, alg;
    if (!Children(h, hv) || hv.size() != 2 || !Children(hv[0], alg) || alg.empty() || hv[1].tag != 0x04) return false;
    std::string dotted = der::oid_text(alg[0]);
    ASN1_OBJECT* obj = OBJ_txt2obj(dotted.c_str(), 1);
    int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
    ASN1_OBJECT_free(obj);
    std::string name = nid != NID_undef ? OBJ_nid2sn(nid) : dotted;
    out.hashes.emplace_back(name, hv[1].value());
  }
  for (const der::Node& u : uris)
    if (u.tag == 0x16) out.uris.emplace_back(reinterpret_cast<const char*>(u.content), u.length);
  return true;
}

// The Base64 content of a data: URI ("data:<type>;base64,<text>"), or empty.
std::string DataUriBase64(const std::string& uri) {
  if (uri.compare(0, 5, "data:") != 0) return {};
  size_t comma = uri.find(',');
  if (comma == std::string::npos) return {};
  std::string head = uri.substr(0, comma);
  if (head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0) return {};
  return uri.substr(comma + 1);
}

bool LogotypeJson(const der::Bytes& value, std::string& json) {
  der::Node root;
  std::vector<der::Node> fields;
  if (!der::read(value.data(), value.size(), root) || root.tag != 0x30 || !Children(root, fields)) return false;
  std::string subject = "[]";
  std::string others = "{}";
  for (const der::Node& f : fields) {
    std::vector<der::Node> inner;
    if (!Children(f, inner) || inner.size() != 1) continue;
    if (f.tag == 0xA2) {  // subjectLogo [2] EXPLICIT LogotypeInfo
      der::Node data;
      ImageDetails img;
      if (!DirectData(inner[0], data) || !FirstImage(data, img)) return false;
      std::string uris;
      for (const std::string& u : img.uris) {
        std::string b64 = DataUriBase64(u);
        if (b64.empty()) continue;
        uris += (uris.empty() ? "" : ",") + std::string("{\"image\":") + JsonString(b64) + "}";
      }
      subject = "{\"meidatype\":" + JsonString(img.mediaType) + ",\"uri\":[" + uris + "]}";
    } else if (f.tag == 0xA3) {  // otherLogos [3] EXPLICIT SEQUENCE OF OtherLogotypeInfo
      std::vector<der::Node> list;
      if (!Children(inner[0], list)) return false;
      std::string items;
      for (const der::Node& other : list) {
        std::vector<der::Node> parts;
        der::Node data;
        ImageDetails img;
        if (!Children(other, parts) || parts.size() != 2 || !DirectData(parts[1], data) || !FirstImage(data, img))
          return false;
        std::string digests;
        for (const auto& [alg, hash] : img.hashes)
          digests += (digests.empty() ? "" : ",") + std::string("{\"digest_alg\":") + JsonString(alg) +
                     ",\"digest\":" + JsonString(sd::base64(hash.data(), hash.size())) + "}";
        items += (items.empty() ? "" : ",") + std::string("{\"digests\":[") + digests + "]}";
      }
      others = "[" + items + "]";
    }
  }
  json = "{\"subjectlogo\":" + subject + ",\"otherlogos\":" + others + "}";
  return true;
}

// Content bytes of a DER string value; the value itself when it is something else.
der::Bytes StringContent(const der::Bytes& value) {
  der::Node n;
  if (der::read(value.data(), value.size(), n) && n.total == value.size()) {
    switch (n.tag) {
      case 0x04:  // OCTET STRING
      case 0x0C:  // UTF8String
      case 0x13:  // PrintableString
      case 0x16:  // IA5String
      case 0x1A:  // VisibleString
        return n.value();
      default: break;
    }
  }
  return value;
}

}  // namespace

NUV_API int SOF_GetCertInfoByOid(void* context, const unsigned char* cert, int certLen, const char* oid, char* out,
                                 int* outLen) {
  if (!context || !oid || !outLen) return kErrParam;
  if (!cert || certLen <= 0) return kErrBadCert;
  sd::X509Ptr x = sd::parse_cert(cert, static_cast<size_t>(certLen));
  if (!x) return kErrBadCert;
  ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
  if (!obj) return kErrParam;
  int index = X509_get_ext_by_OBJ(x.get(), obj, -1);
  ASN1_OBJECT_free(obj);
  if (index < 0) return kErrNotFound;
  ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(x.get(), index));
  der::Bytes value(data->data, data->data + data->length);
  der::Bytes answer;
  if (std::strcmp(oid, kLogotypeOid) == 0) {
    std::string json;
    if (!LogotypeJson(value, json)) return kErrBadCert;
    answer.assign(json.begin(), json.end());
  } else {
    answer = StringContent(value);
  }
  if (!out) {
    *outLen = static_cast<int>(answer.size());
    return 0;
  }
  if (*outLen < 0 || static_cast<size_t>(*outLen) < answer.size()) return kErrBufferSmall;
  if (!answer.empty()) std::memcpy(out, answer.data(), answer.size());
  // A terminator when there is room, so that a text answer can be read as such.
  if (static_cast<size_t>(*outLen) > answer.size()) out[answer.size()] = 0;
  *outLen = static_cast<int>(answer.size());
  return 0;
}

static_assert(std::is_same_v<decltype(&SOF_GetCertInfoByOid), PFN_SOF_GetCertInfoByOid>);
