// Seals made by test code: DER written field by field and signed by the maker's key, so the
// module reads seals it did not write itself.
#pragma once

#include <openssl/objects.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "pki_fixture.h"

namespace sealfix {

using Bytes = std::string;

inline Bytes Len(size_t n) {
    if (n < 128) return Bytes(1, static_cast<char>(n));
    Bytes b;
    while (n) {
        b.insert(b.begin(), static_cast<char>(n & 0xff));
        n >>= 8;
    }
    return Bytes(1, static_cast<char>(0x80 | b.size())) + b;
}
inline Bytes Tlv(unsigned char tag, const Bytes& content) { return Bytes(1, static_cast<char>(tag)) + Len(content.size()) + content; }
inline Bytes Seq(const std::vector<Bytes>& parts) {
    Bytes c;
    for (const Bytes& p : parts) c += p;
    return Tlv(0x30, c);
}
// Non-negative values only (all the seals need).
inline Bytes Int(unsigned long v) {
    Bytes b;
    do {
        b.insert(b.begin(), static_cast<char>(v & 0xff));
        v >>= 8;
    } while (v);
    if (static_cast<unsigned char>(b[0]) & 0x80) b.insert(b.begin(), '\0');
    return Tlv(0x02, b);
}
inline Bytes Ia5(const Bytes& s) { return Tlv(0x16, s); }
inline Bytes Utf8(const Bytes& s) { return Tlv(0x0c, s); }
inline Bytes Prn(const Bytes& s) { return Tlv(0x13, s); }
inline Bytes Oct(const Bytes& s) { return Tlv(0x04, s); }
inline Bytes Bit(const Bytes& s) { return Tlv(0x03, Bytes(1, '\0') + s); }
inline Bytes Oid(const char* dotted) {
    ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
    unsigned char* p = nullptr;
    int n = i2d_ASN1_OBJECT(o, &p);
    Bytes out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
    OPENSSL_free(p);
    ASN1_OBJECT_free(o);
    return out;
}
inline Bytes TimeText(time_t t, bool generalized) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    if (generalized)
        std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}
inline Bytes Gt(time_t t) { return Tlv(0x18, TimeText(t, true)); }
inline Bytes Utc(time_t t) { return Tlv(0x17, TimeText(t, false)); }

constexpr char kSm2Alg[] = "1.2.156.10197.1.501";
constexpr char kRsaAlg[] = "1.2.840.113549.1.1.11";

struct SealSpec {
    int version = 4;  // 4 (V4), 3 (V3: digests, algorithm texts are OIDs) or 2 (V1)
    Bytes esID = "1101000000001";
    Bytes vid = "VemoTest";
    int type = 3;
    Bytes name = "\xe5\x90\x88\xe5\x90\x8c\xe4\xb8\x93\xe7\x94\xa8\xe7\xab\xa0";  // UTF-8 seal name
    int certListType = 1;                  // V4: 1 certificates, 2 digests
    std::vector<Bytes> certs;              // DER (or any bytes) for certListType 1 and V1
    std::vector<std::pair<Bytes, Bytes>> digests;  // (type text, value) for certListType 2
    time_t createDate = 0, validStart = 0, validEnd = 0;
    Bytes picType = "png";
    Bytes picData = Bytes("\x89PNG\r\n\x1a\n", 8) + Bytes(300, '\x5a');
    int width = 40, height = 40;
    bool rawMakerSignature = false;  // SM2 value as 64 raw bytes instead of DER
};

// A seal signed by the maker (its certificate and key).
inline Bytes MakeSeal(const SealSpec& s, const pki::Cert& maker) {
    const Bytes alg = pki::IsSm2(maker.key.get()) ? kSm2Alg : kRsaAlg;
    const Bytes picture = Seq({Ia5(s.picType), Oct(s.picData), Int(s.width), Int(s.height)});
    auto sign = [&](const Bytes& data) {
        Bytes v = pki::SignData(maker.key.get(), data);
        return s.rawMakerSignature ? pki::DerToRaw(v) : v;
    };
    if (s.version == 4) {
        Bytes list;
        if (s.certListType == 2) {
            std::vector<Bytes> items;
            for (auto& d : s.digests) items.push_back(Seq({Prn(d.first), Oct(d.second)}));
            list = Seq(items);
        } else {
            std::vector<Bytes> items;
            for (auto& c : s.certs) items.push_back(Oct(c));
            list = Seq(items);
        }
        Bytes property = Seq({Int(s.type), Utf8(s.name), Int(s.certListType), list, Gt(s.createDate), Gt(s.validStart),
                              Gt(s.validEnd)});
        Bytes info = Seq({Seq({Ia5("ES"), Int(4), Ia5(s.vid)}), Ia5(s.esID), property, picture});
        return Seq({info, Oct(maker.Der()), Oid(alg.c_str()), Bit(sign(info))});
    }
    if (s.version == 3) {
        // Digest list: (hash algorithm OID, digest of a certificate).
        std::vector<Bytes> items;
        for (auto& d : s.digests) items.push_back(Seq({Oid(d.first.c_str()), Oct(d.second)}));
        Bytes property = Seq({Int(s.type), Utf8(s.name), Seq({Seq(items)}), Gt(s.createDate), Gt(s.validStart),
                              Gt(s.validEnd)});
        Bytes info = Seq({Seq({Ia5("ES"), Int(3), Ia5(s.vid)}), Ia5(s.esID), property, picture, Oct(maker.Der()),
                          Oid(alg.c_str())});
        return Seq({info, Bit(sign(info))});
    }
    std::vector<Bytes> items;
    for (auto& c : s.certs) items.push_back(Oct(c));
    Bytes property = Seq({Int(s.type), Utf8(s.name), Seq(items), Utc(s.createDate), Utc(s.validStart), Utc(s.validEnd)});
    Bytes info = Seq({Seq({Ia5("ES"), Int(2), Ia5(s.vid)}), Ia5(s.esID), property, picture, Seq({})});
    Bytes tbs = Seq({info, Oct(maker.Der()), Oid(alg.c_str())});
    return Seq({info, Seq({Oct(maker.Der()), Oid(alg.c_str()), Bit(sign(tbs))})});
}

// A V4 seal signature over dataHash, signed by the signer (its certificate and key).
struct SignatureSpec {
    time_t time = 0;
    Bytes dataHash;
    Bytes propertyInfo = "prop";
    bool rawSignature = false;
    Bytes timeStamp;  // token bytes; empty: no token
    std::function<Bytes(const Bytes&)> stamp;  // when set: the token over the signature value
};
inline Bytes MakeSignatureV4(const Bytes& seal, const SignatureSpec& s, const pki::Cert& signer) {
    const Bytes alg = pki::IsSm2(signer.key.get()) ? kSm2Alg : kRsaAlg;
    Bytes tbs = Seq({Int(4), seal, Gt(s.time), Bit(s.dataHash), Ia5(s.propertyInfo)});
    Bytes value = pki::SignData(signer.key.get(), tbs);
    if (s.rawSignature) value = pki::DerToRaw(value);
    std::vector<Bytes> parts = {tbs, Oct(signer.Der()), Oid(alg.c_str()), Bit(value)};
    const Bytes token = s.stamp ? s.stamp(value) : s.timeStamp;
    if (!token.empty()) parts.push_back(Bit(token));
    return Seq(parts);
}

}  // namespace sealfix
