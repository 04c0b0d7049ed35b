/*
 * Adapts the time-stamp component to ITimeStampClient, whose texts are Base64 while the component
 * works on decoded bytes. One stored authority issues the tokens and supplies the roots file for
 * checking them. Request and Token turn a failure into an empty string, but Verify passes the
 * component's code on unchanged.
 */
#include "TimeStampClient.h"

#include "Base64.h"
#include "timestamp/tsa.h"

namespace zeph {

namespace {
class Rfc3161Client : public ITimeStampClient {
 public:
  explicit Rfc3161Client(vts::Authority a) : m_authority(std::move(a)) {}
  std::string Request(const std::string& signatureBase64, int kind) override {
    // Other kinds get the same empty answer as a failed request.
    if (kind != 1) return {};
    std::string request;
    if (vts::MakeRequest(base64_decode(signatureBase64), request) != vts::kOk) return {};
    return base64_encode(request);
  }
  std::string Token(const std::string& request) override {
    std::string token;
    if (vts::IssueToken(m_authority, base64_decode(request), token) != vts::kOk) return {};
    return base64_encode(token);
  }
  int Verify(const std::string& tokenBase64, const std::string& signatureBase64) override {
    return vts::VerifyToken(base64_decode(tokenBase64), base64_decode(signatureBase64), m_authority.rootsFile);
  }

 private:
  vts::Authority m_authority;
};
}  // namespace

std::unique_ptr<ITimeStampClient> MakeDefaultTimeStampClient() {
  auto authority = vts::ConfiguredAuthority();
  if (!authority) return nullptr;
  return std::make_unique<Rfc3161Client>(std::move(*authority));
}

}  // namespace zeph
