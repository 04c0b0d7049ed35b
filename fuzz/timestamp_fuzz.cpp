// The time-stamp answer: a token as the authority (or a stored signature) hands it back, read
// for its time and verified against a trusted root made once for the process.
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "timestamp/tsa.h"

namespace {

// A self-signed root in a PEM file: verification then runs its whole road, chain included.
const std::string& RootsFile() {
  static const std::string path = [] {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) std::abort();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fuzz Root"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    if (X509_sign(cert, key, EVP_sha256()) <= 0) std::abort();
    const std::string file = vfuzz::folder() + "/roots.pem";
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f || PEM_write_X509(f, cert) != 1) std::abort();
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return file;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // The data the token should name: the input's first byte says how many of the last bytes.
  const size_t dataLen = size > 0 ? std::min<size_t>(data[0], size - 1) : 0;
  const std::string token(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                          size - (size > 0 ? 1 : 0) - dataLen);
  const std::string named(reinterpret_cast<const char*>(data) + size - dataLen, dataLen);
  (void)vts::TokenTime(token);
  // Loading the roots costs milliseconds: the whole verification runs for tokens that are
  // PKCS#7 at all, the others stop at the reading as they would with any roots.
  const auto* p = reinterpret_cast<const unsigned char*>(token.data());
  PKCS7* parsed = d2i_PKCS7(nullptr, &p, static_cast<long>(token.size()));
  const bool pkcs7 = parsed != nullptr;
  PKCS7_free(parsed);
  const int rc = vts::VerifyToken(token, named, pkcs7 ? RootsFile() : std::string());
  if (rc != vts::kOk && rc != vts::kBadToken && rc != vts::kNotVerified) std::abort();
  return 0;
}
