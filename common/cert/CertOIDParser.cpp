#include "cert/CertOIDParser.h"

#include "JsonRead/JsonRead.h"
#include "cert/CertLog.h"

namespace {

// The guarded reader: an evidence text nested past its depth limit is no JSON, like any other
// text that does not parse.
bool ParseJson(const std::string& text, Json::Value& root) {
  if (vemo_json::Read(text, root, {vemo_json::Dialect::kBuilder, true})) return true;
  // The text is biometric evidence: its length is logged, never its content.
  CERT_ERROR("parser json shell parameter failed, content length = " << text.size());
  return false;
}

}  // namespace

bool CertOIDParser::parseCertOid(const std::string& text) {
  if (text.empty()) return false;
  Json::Value root;
  if (!ParseJson(text, root)) return false;
  if (!m_certOid.fromJson(root)) {
    CERT_ERROR("parse cert oid jason failed.");
    return false;
  }
  return true;
}

bool CertOIDParser::parseLogotype(const std::string& text) {
  if (text.empty()) return false;
  Json::Value root;
  if (!ParseJson(text, root)) return false;
  if (!m_logotype.fromJson(root)) {
    CERT_ERROR("parse cert oid jason failed.");
    return false;
  }
  return true;
}
