// The viewer control's readers of the evidence record: they log nothing (the record is
// biometric evidence), and a type error ends the reading of the record in which it stands;
// the fields before it keep their new values, those after it their old ones.
#include "cert/OIDReadRules.h"
#include "cert/OIDStructure.h"

namespace {

using namespace certrules;

// Null, an empty object or array, and anything that is no object are refused.
bool Accept(const Json::Value& v) { return !IsEmpty(v) && v.isObject(); }

// Hides a return, so it belongs only in functions returning bool. Got::Empty passes like
// Got::Taken: an absent or null key leaves the field at its current value and reading goes on.
#define READ_OR_STOP(expr) \
  if ((expr) == Got::TypeError) return false

template <class Item>
bool ReadList(const Json::Value& v, std::vector<Item>& list) {
  if (!v.isArray() || v.empty()) return true;
  for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
    Item item;
    if (!item.fromJson(v[i])) return false;
    list.push_back(std::move(item));
  }
  return true;
}

}  // namespace

// CertSN is stored before Cert is looked at, so a number under "Cert" gives false with the new
// CertSN kept.
bool DeviceCertInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "CertSN"), CertSN));
  READ_OR_STOP(Text(Member(v, "Cert"), Cert));
  return true;
}

bool DeviceInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "DeviceName"), DeviceName));
  // Only a text is taken here: a SampleRate written as the number 200 stops the record before
  // Width, Height and the fields after them are read.
  READ_OR_STOP(Text(Member(v, "SampleRate"), SampleRate));
  READ_OR_STOP(Text(Member(v, "PressMax"), PressMax));
  // Both 1024 and "1024" give 1024. A real such as 1024.5 is a type error.
  READ_OR_STOP(IntegerOrText(Member(v, "Width"), Width));
  READ_OR_STOP(IntegerOrText(Member(v, "Height"), Height));
  READ_OR_STOP(Text(Member(v, "DriverVer"), DriverVer));
  READ_OR_STOP(Text(Member(v, "DeiviceID"), DeiviceID));
  // An absent CertInfo leaves the member untouched without calling its reader. When the key holds
  // an object, the answer of DeviceCertInfo::fromJson is dropped, so a bad certificate field does
  // not stop the device record; a text or number in place of the object does.
  READ_OR_STOP(OptionalSubRecord(v, "CertInfo", CertInfo));
  return true;
}

// Geoloca is not read: a capture's place stays at its defaults.
bool ScriptInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  // Width is a text, unlike RefWidth below. With "Width": 3 the reading ends here: Format has its
  // new value, while Color, Count, the reference sizes, Data and Device keep their old ones.
  READ_OR_STOP(Text(Member(v, "Width"), Width));
  READ_OR_STOP(Text(Member(v, "Color"), Color));
  READ_OR_STOP(Text(Member(v, "Count"), Count));
  READ_OR_STOP(IntegerOrText(Member(v, "RefWidth"), RefWidth));
  READ_OR_STOP(IntegerOrText(Member(v, "RefHeight"), RefHeight));
  READ_OR_STOP(Text(Member(v, "Data"), Data));
  // A missing Device reaches DeviceInfo::fromJson as null and is refused there, which leaves its
  // fields alone; SubRecord still reports Taken, so the script counts as read.
  READ_OR_STOP(SubRecord(Member(v, "Device"), Device));
  return true;
}

bool FingerDeviceInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "DeviceName"), DeviceName));
  READ_OR_STOP(Text(Member(v, "SampleRate"), SampleRate));
  READ_OR_STOP(Text(Member(v, "DriverVer"), DriverVer));
  READ_OR_STOP(Text(Member(v, "DeiviceID"), DeiviceID));
  return true;
}

bool FingerPrintInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  READ_OR_STOP(Text(Member(v, "Data"), Data));
  // Last on purpose of the result only: a Device that stops partway does not change the answer,
  // but one that is a text or a number makes it false after Format and Data are already stored.
  READ_OR_STOP(SubRecord(Member(v, "Device"), Device));
  return true;
}

// The lists are not read: a capture carries no photos, videos or sounds.
bool BioFeature::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  // A Script that is a non-empty array, a text, a number or a boolean ends the record, and
  // FingerPrint is then not read. Problems inside a Script object stay within it.
  READ_OR_STOP(SubRecord(Member(v, "Script"), Script));
  READ_OR_STOP(OptionalSubRecord(v, "FingerPrint", FingerPrint));
  return true;
}

// The control reads no whole record back; these keep the shared declarations whole with the
// same rules and no logging.
bool GeolocaInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  // A latitude written as the integer 31 is passed over and the field keeps its value; 31.0 is
  // taken.
  Real(Member(v, "Latitude"), Latitude);
  Real(Member(v, "Longitude"), Longitude);
  Real(Member(v, "Accuracy"), Accuracy);
  // The opposite of the reals around it: 5.0 is a type error here, and so is 3000000000, which
  // exceeds the signed 32-bit range. Provider, Elevation and Speed are then left unread.
  READ_OR_STOP(Integer(Member(v, "Time"), Time));
  READ_OR_STOP(Text(Member(v, "Provider"), Provider));
  Real(Member(v, "Elevation"), Elevation);
  Real(Member(v, "Speed"), Speed);
  return true;
}

bool PhotoInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  READ_OR_STOP(Text(Member(v, "Hash"), Hash));
  // An absent Geoloca is harmless, since GeolocaInfo::fromJson refuses the null and SubRecord
  // ignores that answer; BioType is still read.
  READ_OR_STOP(SubRecord(Member(v, "Geoloca"), Geoloca));
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool VideoInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  READ_OR_STOP(Text(Member(v, "Hash"), Hash));
  READ_OR_STOP(Text(Member(v, "Code"), Code));
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool SoundInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  READ_OR_STOP(Text(Member(v, "Hash"), Hash));
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool OtherInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  READ_OR_STOP(Text(Member(v, "Hash"), Hash));
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool TextInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Content"), Content));
  // A telephone number must be a text: written as a JSON number it is a type error and ends the
  // record with only Content taken.
  READ_OR_STOP(Text(Member(v, "Telephone"), Telephone));
  READ_OR_STOP(Text(Member(v, "TimeStamp"), TimeStamp));
  READ_OR_STOP(Text(Member(v, "OrinigalHash"), OrinigalHash));
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool DocumentInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format));
  READ_OR_STOP(Text(Member(v, "Hash"), Hash));
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool ClientOSInfo::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  READ_OR_STOP(Text(Member(v, "Name"), Name));
  READ_OR_STOP(Text(Member(v, "Edition"), Edition));
  READ_OR_STOP(Text(Member(v, "ServicePack"), ServicePack));
  READ_OR_STOP(Text(Member(v, "Version"), Version));
  READ_OR_STOP(Text(Member(v, "OSArch"), OSArch));
  return true;
}

bool CertOid::fromJson(const Json::Value& v) {
  if (!Accept(v)) return false;
  // An absent or null Version keeps the member's current value, "2.9" in a fresh record. The bare
  // number 2.9 is a type error and ends the whole record at its first key.
  READ_OR_STOP(Text(Member(v, "Version"), Version));
  READ_OR_STOP(Text(Member(v, "IDType"), IDType));
  READ_OR_STOP(Text(Member(v, "IDNumber"), IDNumber));
  READ_OR_STOP(Text(Member(v, "RawHash"), RawHash));
  // The answer of BioFeature::fromJson is dropped by SubRecord, so ClientOS is read even when the
  // biometric part stopped early. A true result therefore vouches for the root's own keys, not for
  // the completeness of the parts.
  READ_OR_STOP(SubRecord(Member(v, "BioFeature"), BioFeature));
  READ_OR_STOP(SubRecord(Member(v, "ClientOS"), ClientOS));
  return true;
}
