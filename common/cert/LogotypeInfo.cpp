/*
 * Walks a parsed JSON tree down to the strings of a LogotypeInfo. fromJson checks the root, then
 * hands subjectlogo and after it otherlogos to their own readers, which fetch the strings through
 * ReadString. The lookups return references, either into the caller's tree or to static
 * placeholders, so a missing level turns up further down as a missing string. The first failure
 * ends the reading and each level above adds its own log line; strings stored before it stay in
 * the record.
 */
#include "cert/LogotypeInfo.h"

#include "cert/CertLog.h"

namespace {

const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

// A missing key reads as an empty value of the kind expected there.
const Json::Value& Member(const Json::Value& v, const char* key, const Json::Value& missing) {
  // jsoncpp's find raises an error on a value that is neither an object nor null, so other kinds
  // are turned away first.
  if (!v.isObject()) return missing;
  const Json::Value* m = v.find(key, key + std::char_traits<char>::length(key));
  // A key that is present but holds null yields that null, not the placeholder, so callers can
  // treat "uri": null differently from an absent "uri".
  return m ? *m : missing;
}

const Json::Value& EmptyObject() {
  static const Json::Value object(Json::objectValue);
  return object;
}

const Json::Value& EmptyArray() {
  static const Json::Value array(Json::arrayValue);
  return array;
}

// Callers check isArray first. An empty array gives null, on which Member finds no key, so the
// next ReadString fails instead of indexing past the end.
const Json::Value& First(const Json::Value& array) { return array.empty() ? NullValue() : array[0]; }

bool ReadString(const Json::Value& holder, const char* key, std::string& field) {
  const Json::Value& v = Member(holder, key, NullValue());
  if (!v.isString()) {
    CERT_ERROR("json \"" << key << "\" is not a string parameter");
    return false;
  }
  field = v.asString();
  return true;
}

bool ReadSubjectLogo(const Json::Value& logo, LogotypeInfo& info) {
  if (!ReadString(logo, "meidatype", info.meidatype)) return false;
  const Json::Value& uri = Member(logo, "uri", EmptyArray());
  if (uri.isArray()) {
    if (!ReadString(First(uri), "image", info.image)) {
      CERT_ERROR("parse uri object failed.");
      return false;
    }
    return true;
  }
  // An empty object is the one form accepted without a picture. An absent "uri" was replaced by an
  // empty array above and so fails on "image".
  if (uri.isObject() && uri.empty()) return true;
  CERT_ERROR("json \"uri\" is not a string parameter");
  return false;
}

bool ReadOtherLogos(const Json::Value& logos, LogotypeInfo& info) {
  const Json::Value& digests = Member(First(logos), "digests", EmptyArray());
  if (digests.isArray()) {
    const Json::Value& d = First(digests);
    if (!ReadString(d, "digest_alg", info.digest_alg) || !ReadString(d, "digest", info.digest)) {
      CERT_ERROR("parse digests object failed.");
      return false;
    }
    return true;
  }
  // As with "uri", {} passes and leaves both digest fields as they were, while an absent key or []
  // fails on "digest_alg".
  if (digests.isObject() && digests.empty()) return true;
  CERT_ERROR("json \"digests\" is not a string parameter");
  return false;
}

}  // namespace

bool LogotypeInfo::fromJson(const Json::Value& root) {
  if (root.isNull() || ((root.isObject() || root.isArray()) && root.empty())) return false;
  if (!root.isObject()) {
    CERT_ERROR("input json is not an object!");
    return false;
  }
  const Json::Value& subject = Member(root, "subjectlogo", EmptyObject());
  if (subject.isObject()) {
    if (!ReadSubjectLogo(subject, *this)) {
      CERT_ERROR("parse subjectlogo object failed.");
      return false;
    }
  } else if (!(subject.isArray() && subject.empty())) {
    CERT_ERROR("json \"subjectlogo\" is not a string parameter");
    return false;
  }
  const Json::Value& others = Member(root, "otherlogos", EmptyArray());
  if (others.isArray()) {
    if (!ReadOtherLogos(others, *this)) {
      CERT_ERROR("parse otherlogos object failed.");
      return false;
    }
  } else if (!(others.isObject() && others.empty())) {
    CERT_ERROR("json \"otherlogos\" is not a string parameter");
    return false;
  }
  return true;
}
