// The certificate viewer's readers of the evidence record: every problem goes to the class
// log, and reading goes on wherever the record allows.
#include "Common/CommonFunc.h"
#include "cert/CertLog.h"
#include "cert/OIDReadRules.h"
#include "cert/OIDStructure.h"

namespace {

using namespace certrules;

// The two checks every record reader starts with; false when the reader must stop.
bool Accept(const Json::Value& v, const char* emptyMessage) {
  // Emptiness is tested before the kind, so null, [] and {} get the caller's message and only
  // values such as 3 or [1] reach the "not an object" one.
  if (IsEmpty(v)) {
    CERT_ERROR(emptyMessage);
    return false;
  }
  if (!v.isObject()) {
    CERT_ERROR("input json is not an object!");
    return false;
  }
  return true;
}

// The quiet item readers (other items, texts, documents).
bool AcceptItem(const Json::Value& v) {
  // An empty item is refused without a log line, yet it still counts as refused and so ends the
  // lists in BioFeature::fromJson.
  if (IsEmpty(v)) return false;
  if (!v.isObject()) {
    CERT_ERROR("parse certinfo json object failed, this is not an object!");
    return false;
  }
  return true;
}

// Turns a Got into a yes or no for the macros below and logs on the way. Got::Empty is no failure,
// so absent keys are silent. Only the key goes into the message, not the value, which may be
// biometric evidence.
bool Failed(Got g, const char* key) {
  if (g != Got::TypeError) return false;
  CERT_ERROR("parse " << key << " failed");
  return true;
}

// A key of a record that stops at its first type error.
#define READ_OR_STOP(expr, key) \
  if (Failed(expr, key)) return false
// A key of a record that logs and goes on.
#define READ_OR_GO_ON(expr, key) (void)Failed(expr, key)
// A key of a record that stops without a message.
#define READ_QUIETLY(expr) \
  if ((expr) == Got::TypeError) return false

}  // namespace

bool DeviceCertInfo::fromJson(const Json::Value& v) {
  // The message also appears when a holder passes null for a key it did not find, as SubRecord
  // does.
  if (!Accept(v, "parse certinfo element json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "CertSN"), CertSN), "CertSN");
  READ_OR_STOP(Text(Member(v, "Cert"), Cert), "Cert");
  return true;
}

bool GeolocaInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse Geoloca element json object failed, object is null or empty!")) return false;
  Real(Member(v, "Latitude"), Latitude);
  Real(Member(v, "Longitude"), Longitude);
  Real(Member(v, "Accuracy"), Accuracy);
  // Integers only: a Time of 5.0 or one beyond the signed 32-bit range is logged and stops the
  // record, with the three reals above already stored and Elevation and Speed not yet looked at.
  READ_OR_STOP(Integer(Member(v, "Time"), Time), "Time");
  READ_OR_STOP(Text(Member(v, "Provider"), Provider), "Provider");
  Real(Member(v, "Elevation"), Elevation);
  Real(Member(v, "Speed"), Speed);
  return true;
}

bool DeviceInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse device element json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "DeviceName"), DeviceName), "DeviceName");
  READ_OR_STOP(Text(Member(v, "SampleRate"), SampleRate), "SampleRate");
  READ_OR_STOP(Text(Member(v, "PressMax"), PressMax), "PressMax");
  // Accepts 1024 and "1024" alike; the texts above it accept no numbers.
  READ_OR_STOP(IntegerOrText(Member(v, "Width"), Width), "Width");
  READ_OR_STOP(IntegerOrText(Member(v, "Height"), Height), "Height");
  READ_OR_STOP(Text(Member(v, "DriverVer"), DriverVer), "DriverVer");
  READ_OR_STOP(Text(Member(v, "DeiviceID"), DeiviceID), "DeiviceID");
  // Nothing is logged for an absent CertInfo, because its reader is not called. An explicit null
  // does call it and logs the "null or empty" message, though the device is still read to its end.
  READ_OR_STOP(OptionalSubRecord(v, "CertInfo", CertInfo), "CertInfo");
  return true;
}

// Once the value is accepted as a non-empty object the answer is true whatever the fields hold.
// With "Width": 3, "parse Width failed" is logged, Width keeps its old value and Color and the
// rest are still read.
bool ScriptInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse script json object failed, object is null or empty!")) return false;
  READ_OR_GO_ON(Text(Member(v, "Format"), Format), "Format");
  READ_OR_GO_ON(Text(Member(v, "Width"), Width), "Width");
  READ_OR_GO_ON(Text(Member(v, "Color"), Color), "Color");
  READ_OR_GO_ON(Text(Member(v, "Count"), Count), "Count");
  READ_OR_GO_ON(IntegerOrText(Member(v, "RefWidth"), RefWidth), "RefWidth");
  READ_OR_GO_ON(IntegerOrText(Member(v, "RefHeight"), RefHeight), "RefHeight");
  READ_OR_GO_ON(Text(Member(v, "Data"), Data), "Data");
  // An absent Device is handed on as null, so DeviceInfo::fromJson logs it as empty; an absent
  // Geoloca on the next line leaves no trace.
  READ_OR_GO_ON(SubRecord(Member(v, "Device"), Device), "Device");
  READ_OR_GO_ON(OptionalSubRecord(v, "Geoloca", Geoloca), "Geoloca");
  return true;
}

bool FingerDeviceInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse fingerprint->device json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "DeviceName"), DeviceName), "DeviceName");
  READ_OR_STOP(Text(Member(v, "SampleRate"), SampleRate), "SampleRate");
  READ_OR_STOP(Text(Member(v, "DriverVer"), DriverVer), "DriverVer");
  READ_OR_STOP(Text(Member(v, "DeiviceID"), DeiviceID), "DeiviceID");
  return true;
}

bool FingerPrintInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse fingerprint json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format), "Format");
  READ_OR_STOP(Text(Member(v, "Data"), Data), "Data");
  // Only the kind of the value can fail here. Errors inside the Device object are logged by its
  // own reader and do not make the fingerprint fail.
  READ_OR_STOP(SubRecord(Member(v, "Device"), Device), "Device");
  return true;
}

bool PhotoInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse photo element json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format), "Format");
  READ_OR_STOP(Text(Member(v, "Hash"), Hash), "Hash");
  // Unlike the Geoloca of a script, a photo's is handed to its reader even when absent, which logs
  // a message but does not refuse the photo.
  READ_OR_STOP(SubRecord(Member(v, "Geoloca"), Geoloca), "Geoloca");
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType), "BioType");
  return true;
}

bool VideoInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse video element json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format), "Format");
  READ_OR_STOP(Text(Member(v, "Hash"), Hash), "Hash");
  // Read after Hash, so a bad Code leaves the new Hash in place. In a list this does not show,
  // since the refused item is dropped whole.
  READ_OR_STOP(Text(Member(v, "Code"), Code), "Code");
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType), "BioType");
  return true;
}

bool SoundInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse sound element json object failed, object is null or empty!")) return false;
  READ_OR_STOP(Text(Member(v, "Format"), Format), "Format");
  READ_OR_STOP(Text(Member(v, "Hash"), Hash), "Hash");
  READ_OR_STOP(Integer(Member(v, "BioType"), BioType), "BioType");
  return true;
}

// False here carries weight: ReadList drops the item and ends the evidence lists. A type error in
// a field gives no log line, while an item that is not an object does.
bool OtherInfo::fromJson(const Json::Value& v) {
  if (!AcceptItem(v)) return false;
  READ_QUIETLY(Text(Member(v, "Format"), Format));
  READ_QUIETLY(Text(Member(v, "Hash"), Hash));
  READ_QUIETLY(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool TextInfo::fromJson(const Json::Value& v) {
  if (!AcceptItem(v)) return false;
  READ_QUIETLY(Text(Member(v, "Content"), Content));
  READ_QUIETLY(Text(Member(v, "Telephone"), Telephone));
  READ_QUIETLY(Text(Member(v, "TimeStamp"), TimeStamp));
  READ_QUIETLY(Text(Member(v, "OrinigalHash"), OrinigalHash));
  // BioType comes last, so an item whose texts are all good is still refused for a BioType written
  // as "1"; an absent one keeps 0 in a fresh item.
  READ_QUIETLY(Integer(Member(v, "BioType"), BioType));
  return true;
}

bool DocumentInfo::fromJson(const Json::Value& v) {
  if (!AcceptItem(v)) return false;
  READ_QUIETLY(Text(Member(v, "Format"), Format));
  READ_QUIETLY(Text(Member(v, "Hash"), Hash));
  READ_QUIETLY(Integer(Member(v, "BioType"), BioType));
  return true;
}

namespace {

// Reads the elements of a list key into fresh items; false when an item's reader refused
// one, which ends the reading of the evidence lists.
template <class Item>
bool ReadList(const Json::Value& v, std::vector<Item>& list) {
  // An absent key, an empty list and a value that is no array all mean "no items" and let the next
  // list be read; no message tells them apart.
  if (!v.isArray() || v.empty()) return true;
  for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
    // Declared inside the loop so that a field missing from one element takes its default and not
    // the value of the element before it.
    Item item;
    // Elements already added stay. If the second of three is refused, the list holds one item and
    // the third is not looked at.
    if (!item.fromJson(v[i])) return false;
    list.push_back(std::move(item));
  }
  return true;
}

}  // namespace

bool BioFeature::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse BioFeature json object failed, object is null or empty!")) return false;
  // A type error here or in FingerPrint returns before the lists are cleared, so they then keep
  // what an earlier reading put into them.
  READ_OR_STOP(SubRecord(Member(v, "Script"), Script), "Script");
  READ_OR_STOP(OptionalSubRecord(v, "FingerPrint", FingerPrint), "FingerPrint");
  // ReadList only appends, so without clearing, a second reading into the same record would add to
  // the old items. All six go before any is read, so a list that is not reached ends up empty
  // rather than stale.
  PhotoArray.clear();
  VideoArray.clear();
  SoundArray.clear();
  OtherArray.clear();
  TextArray.clear();
  DocumentArray.clear();
  // The && chain stops at the first refused item: a bad photo leaves the videos, sounds, others,
  // texts and documents empty. The resulting false does not reach the root, because SubRecord
  // drops it.
  return ReadList(Member(v, "PhotoArray"), PhotoArray) && ReadList(Member(v, "VideoArray"), VideoArray) &&
         ReadList(Member(v, "SoundArray"), SoundArray) && ReadList(Member(v, "OtherArray"), OtherArray) &&
         ReadList(Member(v, "TextArray"), TextArray) && ReadList(Member(v, "DocumentArray"), DocumentArray);
}

bool ClientOSInfo::fromJson(const Json::Value& v) {
  if (!Accept(v, "parse clientOS json object failed, object is null or empty!")) return false;
  // Each text stops the record on a type error, so a numeric Name leaves all five fields as they
  // were.
  READ_OR_STOP(Text(Member(v, "Name"), Name), "Name");
  READ_OR_STOP(Text(Member(v, "Edition"), Edition), "Edition");
  READ_OR_STOP(Text(Member(v, "ServicePack"), ServicePack), "ServicePack");
  READ_OR_STOP(Text(Member(v, "Version"), Version), "Version");
  READ_OR_STOP(Text(Member(v, "OSArch"), OSArch), "OSArch");
  return true;
}

bool CertOid::fromJson(const Json::Value& v) {
  // The only refusal of the root. Any non-empty object gives true, however many keys or parts were
  // logged as failed.
  if (!Accept(v, "parse certoid json object failed, object is null or empty!")) return false;
  // Read by hand instead of through Text because the value gets an extra check. A text is stored
  // before that check and kept even if it converts to 0, which is only logged; absent, null and
  // empty values leave the current version unchanged.
  const Json::Value& version = Member(v, "Version");
  if (version.isString()) {
    Version = version.asString();
    // The number only tells whether the text is a version at all.
    if (TextToFloat(Version, 0, 10) == 0)
      CERT_ERROR("convert version string to float failed, version = " << Version);
  } else if (!IsEmpty(version)) {
    CERT_ERROR("parse Version failed");
  }
  READ_OR_GO_ON(Text(Member(v, "IDType"), IDType), "IDType");
  READ_OR_GO_ON(Text(Member(v, "IDNumber"), IDNumber), "IDNumber");
  READ_OR_GO_ON(Text(Member(v, "RawHash"), RawHash), "RawHash");
  // Even a BioFeature of the wrong kind is only logged, so ClientOS is still read.
  READ_OR_GO_ON(SubRecord(Member(v, "BioFeature"), BioFeature), "BioFeature");
  READ_OR_GO_ON(SubRecord(Member(v, "ClientOS"), ClientOS), "ClientOS");
  return true;
}
