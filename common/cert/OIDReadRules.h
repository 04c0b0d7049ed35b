// The reading rules every evidence-record reader follows, whatever it reports: how a key's
// value is taken by the kind of its field. Keys are matched exactly; a field counts as empty
// when its key is absent or holds null, an empty array or an empty object.
#pragma once

#include <json/value.h>

#include <string>

#include "Common/CommonFunc.h"

namespace certrules {

enum class Got { Taken, Empty, TypeError };

inline const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

// jsoncpp's operator[] throws on a value that is not an object; readers only index objects,
// but the items of arrays and the first element of lists may be anything.
inline const Json::Value& Member(const Json::Value& v, const char* key) {
  if (!v.isObject()) return NullValue();
  const Json::Value* m = v.find(key, key + std::char_traits<char>::length(key));
  return m ? *m : NullValue();
}

inline bool IsEmpty(const Json::Value& v) { return v.isNull() || ((v.isArray() || v.isObject()) && v.empty()); }

// A number written without fraction or exponent, within the signed 32-bit range.
inline bool IsInteger(const Json::Value& v) {
  return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
}

inline Got Text(const Json::Value& v, std::string& field) {
  if (v.isString()) {
    field = v.asString();
    return Got::Taken;
  }
  return IsEmpty(v) ? Got::Empty : Got::TypeError;
}

inline Got Integer(const Json::Value& v, int& field) {
  if (IsInteger(v)) {
    field = v.asInt();
    return Got::Taken;
  }
  return IsEmpty(v) ? Got::Empty : Got::TypeError;
}

// Sizes that pads write as numbers or as decimal texts.
inline Got IntegerOrText(const Json::Value& v, int& field) {
  if (IsInteger(v)) {
    field = v.asInt();
    return Got::Taken;
  }
  if (v.isString()) {
    field = TextToNumber(v.asString(), 0, 10);
    return Got::Taken;
  }
  return IsEmpty(v) ? Got::Empty : Got::TypeError;
}

// Reals are taken only when written as reals; anything else is passed over in silence.
template <class T>
void Real(const Json::Value& v, T& field) {
  if (v.type() == Json::realValue) field = static_cast<T>(v.asDouble());
}

// A sub-record read whenever its value is an object or null (an absent key included); the
// sub-record's own answer is not the holder's concern.
template <class R>
Got SubRecord(const Json::Value& v, R& record) {
  if (v.isObject() || v.isNull()) {
    record.fromJson(v);
    return Got::Taken;
  }
  return IsEmpty(v) ? Got::Empty : Got::TypeError;
}

// A sub-record read only when its key is present.
template <class R>
Got OptionalSubRecord(const Json::Value& holder, const char* key, R& record) {
  if (!holder.isObject() || !holder.isMember(key)) return Got::Empty;
  return SubRecord(Member(holder, key), record);
}

}  // namespace certrules
