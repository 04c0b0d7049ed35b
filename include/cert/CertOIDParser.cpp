#include "cert/CertOIDParser.h"

#include <json/reader.h>

#include <memory>

#include "cert/CertLog.h"

namespace {

// jsoncpp's reader with comments allowed and collected, as the records were always read.
bool ParseJson(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return true;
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
