// Time-stamp component: RFC 3161 time-stamp requests and tokens over SHA-256 imprints.
// Tokens are issued by a configured authority (its certificate and key) and verified
// against trusted roots.
#pragma once

#include <optional>
#include <string>

namespace vts {

using Bytes = std::string;

enum Code : int {
  kOk = 0,
  kBadArgument = 1,
  kNoAuthority = 2,  // no authority configured, or its certificate or key cannot be read
  kBadRequest = 3,
  kIssueFailed = 4,
  kBadToken = 5,
  kNotVerified = 6,  // signature, chain or imprint does not check
};

struct Authority {
  std::string certFile;     // PEM certificate of the authority (extendedKeyUsage timeStamping)
  std::string keyFile;      // PEM private key, plain or encrypted PKCS#8
  std::string keyPassFile;  // file holding the key's passphrase (mode 0600, the user's), or empty
  std::string policy;       // policy identifier, dotted text
  std::string rootsFile;    // PEM trusted roots for verification
};

// Settings in the registry store under "HKEY_CURRENT_USER\Software\Vemo\TimeStamp": values
// "CertFile", "KeyFile", "KeyPassFile", "Policy" (default 1.2.156.112599.2.1), "Roots".
// Nothing when CertFile is not set.
std::optional<Authority> ConfiguredAuthority();
extern const char* const kSettingsKey;

// A DER TimeStampReq for the SHA-256 of data, with a random nonce, asking for the
// authority's certificate.
int MakeRequest(const Bytes& data, Bytes& request);
// A DER TimeStampToken (CMS ContentInfo) answering the request.
int IssueToken(const Authority& authority, const Bytes& request, Bytes& token);
// Checks the token's signature, that the authority's certificate chains to a certificate of
// the roots file (each trusted as it is) and that the token names the digest of data.
int VerifyToken(const Bytes& token, const Bytes& data, const std::string& rootsFile);
// The token's generation time (GeneralizedTime text).
std::optional<std::string> TokenTime(const Bytes& token);

}  // namespace vts
