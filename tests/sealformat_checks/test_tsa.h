// A time-stamp authority for tests, run with the openssl command line (RFC 3161 queries,
// replies and verification), offered to the module as its time-stamp component.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "AppOpt.h"
#include "Base64.h"
#include "pki_fixture.h"

namespace testtsa {

using Bytes = std::string;

// Sets up a throwaway time-stamp authority on disk and drives it with the openssl command line,
// then wraps it as the module's time-stamp client. The constructor writes certificate, key, serial
// and configuration into one folder, and Stamp and Verify put numbered scratch files beside them.
// The client does base64 conversion and finds the authority through Current, so a test sets that
// pointer before the module asks for a token. Without one, no token is given and verification
// fails.
struct Tsa {
    std::string dir;
    std::string caFile;  // trusted roots for verification
    // Returned by reference, so a fixture installs an authority by assigning to the result and
    // uninstalls it by assigning null.
    static Tsa*& Current() {
        static Tsa* t = nullptr;
        return t;
    }
    Tsa(const std::string& folder, const pki::Cert& ca) : dir(folder) {
        std::filesystem::create_directories(dir);
        time_t now = std::time(nullptr);
        pki::Cert tsa = pki::MakeCert("Test TSA", pki::NewRsaKey(), &ca, 0x77, now - 86400 * 10, now + 86400 * 365, false);
        // The TSA certificate needs the critical time-stamping purpose.
        X509* x = X509_dup(tsa.x.get());
        pki::AddExt(x, ca.x.get(), NID_ext_key_usage, "critical,timeStamping");
        // The purpose was added after MakeCert had signed the certificate, so that signature no
        // longer covers its contents. Signing the copy again with the CA key makes it match.
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_PKEY_CTX* pctx = nullptr;
        const bool sm2 = pki::IsSm2(ca.key.get());
        EVP_DigestSignInit_ex(md, &pctx, sm2 ? "SM3" : "SHA256", nullptr, nullptr, ca.key.get(), nullptr);
        // SM2 signatures mix a signer identifier into the digest. This is the customary default,
        // and its length of 16 must match the text.
        if (sm2) EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16);
        X509_sign_ctx(x, md);
        EVP_MD_CTX_free(md);
        pki::Cert signer{std::shared_ptr<X509>(x, X509_free), tsa.key};
        pki::WriteFile(dir + "/tsa.pem", signer.Pem());
        pki::WriteFile(dir + "/tsa.key", signer.KeyPem());
        chmod((dir + "/tsa.key").c_str(), 0600);
        caFile = dir + "/ca.pem";
        pki::WriteFile(caFile, ca.Pem());
        pki::WriteFile(dir + "/serial", "01\n");
        pki::WriteFile(dir + "/tsa.cnf",
                       "[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " + dir + "/serial\nsigner_cert = " + dir +
                           "/tsa.pem\nsigner_key = " + dir + "/tsa.key\nsigner_digest = sha256\ndefault_policy = "
                           "1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n");
    }
    // The counter is raised before use, so the first Stamp uses 1.data, 2.tsq and 3.tst, and later
    // calls never reuse a name.
    std::string Tmp(const char* name) { return dir + "/" + std::to_string(++counter) + name; }
    // Token over the bytes (DER TimeStampToken), empty on failure.
    Bytes Stamp(const Bytes& data) {
        std::string d = Tmp(".data"), q = Tmp(".tsq"), t = Tmp(".tst");
        pki::WriteFile(d, data);
        int st = -1;
        pki::Run("openssl ts -query -data " + d + " -sha256 -cert -out " + q, &st);
        if (st != 0) return {};
        // With -token_out openssl writes the bare token instead of the whole reply, which is why
        // Verify passes -token_in.
        pki::Run("openssl ts -reply -config " + dir + "/tsa.cnf -queryfile " + q + " -token_out -out " + t, &st);
        return st == 0 ? pki::ReadFile(t) : Bytes();
    }
    bool Verify(const Bytes& token, const Bytes& data, std::string* output = nullptr) {
        std::string d = Tmp(".data"), t = Tmp(".tst");
        pki::WriteFile(d, data);
        pki::WriteFile(t, token);
        int st = -1;
        std::string out = pki::Run("openssl ts -verify -data " + d + " -in " + t + " -token_in -CAfile " + caFile +
                                       " -untrusted " + dir + "/tsa.pem",
                                   &st);
        if (output) *output = out;
        return st == 0;
    }
    std::atomic<int> counter{0};
};

// The module's time-stamp component: the request carries the signature value, the token
// comes from the test authority, verification is openssl's.
class Client : public zeph::ITimeStampClient {
  public:
    // Kind 1 passes the signature value through unchanged as the request, so Token can decode it
    // and stamp exactly those bytes. Other kinds get an empty request.
    std::string Request(const std::string& signatureBase64, int kind) override {
        return kind == 1 ? signatureBase64 : std::string();
    }
    std::string Token(const std::string& request) override {
        Tsa* t = Tsa::Current();
        if (!t) return {};
        return base64_encode(t->Stamp(base64_decode(request)));
    }
    int Verify(const std::string& tokenBase64, const std::string& signatureBase64) override {
        // Zero means accepted, so the bool from Tsa::Verify is turned round here.
        Tsa* t = Tsa::Current();
        return t && t->Verify(base64_decode(tokenBase64), base64_decode(signatureBase64)) ? 0 : 1;
    }
};

inline std::unique_ptr<zeph::ITimeStampClient> MakeClient() { return std::make_unique<Client>(); }

}  // namespace testtsa
