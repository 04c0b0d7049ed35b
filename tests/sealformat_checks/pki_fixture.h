// A small PKI made with OpenSSL at test time: SM2 and RSA keys, certificates with chosen
// validity windows and serials, revocation lists of version 1 and 2.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pki {

using Bytes = std::string;

// Wraps the OpenSSL calls that make keys, issue certificates and sign revocation lists, with a few
// file and process helpers beside them. A new key goes into MakeCert, and the Cert that comes out,
// a certificate paired with its private key, can then act as issuer for further certificates or
// for MakeCrl. The signing digest follows the signer's key: SM3 for SM2, SHA-256 otherwise. Keys
// and certificates are held by shared pointers, so copies of a Cert refer to the same OpenSSL
// objects, and KeyFree releases a key with its last owner.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::shared_ptr<EVP_PKEY>;

// Throws instead of using a test assertion, so helpers that return a value can stop at a failed
// step. A pointer passed as the condition counts as true when it is not null.
inline void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

inline Key NewSm2Key() {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    Check(k, "sm2 key");
    // Ownership passes to the shared pointer here, so callers do not free the key themselves.
    return Key(k, KeyFree());
}

inline Key NewRsaKey(unsigned bits = 2048) {
    // The size travels through a variable argument list and is read there as size_t, so the cast
    // is required: a plain unsigned int would have the wrong width on 64-bit platforms.
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    Check(k, "rsa key");
    return Key(k, KeyFree());
}

// Tests the key type by name, so an ordinary EC key gives false and would be signed with SHA-256.
inline bool IsSm2(EVP_PKEY* k) { return EVP_PKEY_is_a(k, "SM2"); }

// Signs with the key's own scheme: SM2 with SM3 and the default identity, RSA with SHA-256.
inline Bytes SignData(EVP_PKEY* key, const Bytes& data) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // This context belongs to md and is released with it, so it has no free call of its own.
    EVP_PKEY_CTX* pctx = nullptr;
    const bool sm2 = IsSm2(key);
    Check(EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, key, nullptr) == 1, "sign init");
    // SM2 hashes the identity together with the public key ahead of the message, so it must be set
    // before any data goes in, and a verifier must use the same 16 bytes.
    if (sm2) Check(EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16) == 1, "sm2 id");
    size_t n = 0;
    // With a null output the call only reports an upper bound for the signature size.
    Check(EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1,
          "sign len");
    Bytes out(n, '\0');
    Check(EVP_DigestSign(md, reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1,
          "sign");
    // A DER signature varies in length because its INTEGERs drop leading zero bytes. The second
    // call stores the true size in n, and without the cut, stray zeros would follow the signature.
    out.resize(n);
    EVP_MD_CTX_free(md);
    return out;
}

// The DER ECDSA-Sig-Value of an SM2 signature as 64 raw bytes r||s.
inline Bytes DerToRaw(const Bytes& der) {
    // The parser advances the pointer it is given, so it works on a local copy.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    Check(sig, "ecdsa sig");
    Bytes raw(64, '\0');
    // The padded form fills up with zeros on the left. An r of 31 significant bytes still takes
    // 32, which keeps s at offset 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    return raw;
}

struct Cert {
    std::shared_ptr<X509> x;
    Key key;
    Bytes Der() const {
        unsigned char* p = nullptr;
        // Starting from a null pointer makes OpenSSL allocate the output, which is why it is
        // copied and then released with OPENSSL_free.
        int n = i2d_X509(x.get(), &p);
        Bytes out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
        OPENSSL_free(p);
        return out;
    }
    Bytes Pem() const {
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(b, x.get());
        char* d = nullptr;
        // The pointer refers to memory inside the BIO, so the bytes are copied before the BIO is
        // freed.
        long n = BIO_get_mem_data(b, &d);
        Bytes out(d, static_cast<size_t>(n));
        BIO_free(b);
        return out;
    }
    Bytes KeyPem() const {
        BIO* b = BIO_new(BIO_s_mem());
        // The null cipher writes the private key unencrypted.
        PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* d = nullptr;
        long n = BIO_get_mem_data(b, &d);
        Bytes out(d, static_cast<size_t>(n));
        BIO_free(b);
        return out;
    }
};

inline void AddExt(X509* x, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells the extension builder which certificates are subject and issuer. The
    // "hash" value is computed from the subject's public key, so that key must be set before the
    // extension is added.
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(e, "extension");
    X509_add_ext(x, e, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(e);
}

// A certificate for key, signed by issuer (null: self-signed), valid from notBefore to notAfter.
inline Cert MakeCert(const std::string& cn, Key key, const Cert* issuer, long serial, time_t notBefore,
                     time_t notAfter, bool ca) {
    X509* x = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_time_adj_ex(X509_getm_notBefore(x), 0, 0, &notBefore);
    X509_time_adj_ex(X509_getm_notAfter(x), 0, 0, &notAfter);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CN"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vemo Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // A self-signed certificate takes its own subject as issuer, so this has to follow the name
    // entries above.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->x.get()) : name);
    X509_set_pubkey(x, key.get());
    X509* signerCert = issuer ? issuer->x.get() : x;
    AddExt(x, signerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExt(x, signerCert, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,nonRepudiation");
    AddExt(x, signerCert, NID_subject_key_identifier, "hash");
    EVP_PKEY* signKey = issuer ? issuer->key.get() : key.get();
    const bool sm2 = IsSm2(signKey);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    Check(EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, signKey, nullptr) == 1,
          "cert sign init");
    if (sm2) EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    // The signature covers the encoded content, so every field and extension must be in place by
    // now.
    Check(X509_sign_ctx(x, md) > 0, "cert sign");
    EVP_MD_CTX_free(md);
    return Cert{std::shared_ptr<X509>(x, X509_free), key};
}

struct Revoked {
    long serial;
    time_t when;
};

// A revocation list signed by issuer. Version 1 lists carry no extensions; version 2 lists
// carry a CRL number, and the entries a reason code when withEntryExtensions.
inline Bytes MakeCrl(const Cert& issuer, int version, const std::vector<Revoked>& entries, bool withNextUpdate = true,
                     bool withEntryExtensions = false) {
    X509_CRL* crl = X509_CRL_new();
    // The value 1 means version 2. A version 1 list leaves the field out altogether.
    if (version == 2) X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.x.get()));
    time_t now = std::time(nullptr);
    // Dated an hour back so that the list is already in force when a test uses it.
    ASN1_TIME* t = ASN1_TIME_set(nullptr, now - 3600);
    X509_CRL_set1_lastUpdate(crl, t);
    ASN1_TIME_free(t);
    if (withNextUpdate) {
        t = ASN1_TIME_set(nullptr, now + 86400 * 30);
        X509_CRL_set1_nextUpdate(crl, t);
        ASN1_TIME_free(t);
    }
    for (const Revoked& r : entries) {
        X509_REVOKED* rev = X509_REVOKED_new();
        ASN1_INTEGER* s = ASN1_INTEGER_new();
        ASN1_INTEGER_set(s, r.serial);
        // The setter copies the serial, as the date setter below does with its time, so both
        // originals are freed here.
        X509_REVOKED_set_serialNumber(rev, s);
        ASN1_INTEGER_free(s);
        ASN1_TIME* when = ASN1_TIME_set(nullptr, r.when);
        X509_REVOKED_set_revocationDate(rev, when);
        ASN1_TIME_free(when);
        if (withEntryExtensions) {
            ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(reason, 1);
            X509_REVOKED_add1_ext_i2d(rev, NID_crl_reason, reason, 0, 0);
            ASN1_ENUMERATED_free(reason);
        }
        // Ownership of the entry moves to the list, so it must not be freed here.
        X509_CRL_add0_revoked(crl, rev);
    }
    if (version == 2) {
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        ASN1_INTEGER_set(number, 7);
        X509_CRL_add1_ext_i2d(crl, NID_crl_number, number, 0, 0);
        ASN1_INTEGER_free(number);
    }
    // Sorting reorders the entries by serial and thus changes the encoding, so it has to happen
    // before signing.
    X509_CRL_sort(crl);
    EVP_PKEY* key = issuer.key.get();
    const bool sm2 = IsSm2(key);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    Check(EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, key, nullptr) == 1, "crl init");
    if (sm2) EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
    Check(X509_CRL_sign_ctx(crl, md) > 0, "crl sign");
    EVP_MD_CTX_free(md);
    unsigned char* p = nullptr;
    int n = i2d_X509_CRL(crl, &p);
    Bytes out(reinterpret_cast<char*>(p), static_cast<size_t>(n));
    OPENSSL_free(p);
    X509_CRL_free(crl);
    return out;
}

// Replaces an existing file; the folder must already exist, because the stream does not create
// directories.
inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened yields an empty string, the same as an empty file.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Returns standard output and error output merged. If the process cannot be started, status is
// left untouched, so callers should preset it to a failure value.
inline std::string Run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    // This is the raw wait status: 0 means a normal exit with code 0, but other values are not the
    // exit code itself.
    if (status) *status = st;
    return out;
}

}  // namespace pki
