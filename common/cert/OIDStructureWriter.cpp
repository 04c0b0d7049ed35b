// Writers of the evidence record, shared by the viewer control and the certificate viewer.
#include <json/value.h>

#include <string>
#include <vector>

#include "JsonLayout/StyledJson.h"
#include "cert/OIDStructure.h"

namespace {

// Reals go in as doubles, so that the writer marks them as reals ("0.0", "1e+20") and they
// read back as reals; floats are widened first.
Json::Value Real(double v) { return Json::Value(v); }

// Item needs a toJson, which OtherInfo, TextInfo and DocumentInfo do not have.
template <class Item>
void AppendItems(Json::Value& holder, const char* key, const std::vector<Item>& items) {
  if (items.empty()) return;  // an empty list leaves its key out
  // The assignment yields a reference to the stored member, so the loop appends straight into
  // holder and not into a copy. Items keep their order in the vector.
  Json::Value& array = holder[key] = Json::Value(Json::arrayValue);
  for (const Item& item : items) array.append(item.toJson());
}

}  // namespace

Json::Value DeviceCertInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["CertSN"] = CertSN;
  v["Cert"] = Cert;
  return v;
}

Json::Value GeolocaInfo::toJson() const {
  Json::Value v(Json::objectValue);
  // The readers take these fields only from real values, so a latitude of 0 must go out as 0.0;
  // written as an integer it would be passed over on reading.
  v["Latitude"] = Real(Latitude);
  v["Longitude"] = Real(Longitude);
  v["Accuracy"] = Real(Accuracy);
  // Stays an integer, since the reader treats a real under "Time" as a type error.
  v["Time"] = Time;
  v["Provider"] = Provider;
  v["Elevation"] = Real(Elevation);
  v["Speed"] = Real(Speed);
  return v;
}

Json::Value DeviceInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["DeviceName"] = DeviceName;
  v["SampleRate"] = SampleRate;
  v["PressMax"] = PressMax;
  // Written as a number even if the pad sent a text: "1024" comes back out as 1024, which the
  // readers accept as well.
  v["Width"] = Width;
  v["Height"] = Height;
  v["DriverVer"] = DriverVer;
  v["DeiviceID"] = DeiviceID;
  // Written even if no CertInfo was read, as an object with empty texts, so a record read and
  // written again can gain keys.
  v["CertInfo"] = CertInfo.toJson();
  return v;
}

Json::Value ScriptInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  // The text Width and the numeric RefWidth must keep their kinds: the readers refuse a number for
  // the first.
  v["Width"] = Width;
  v["Color"] = Color;
  v["Count"] = Count;
  v["RefWidth"] = RefWidth;
  v["RefHeight"] = RefHeight;
  v["Data"] = Data;
  v["Device"] = Device.toJson();
  v["Geoloca"] = Geoloca.toJson();
  return v;
}

Json::Value FingerDeviceInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["DeviceName"] = DeviceName;
  v["SampleRate"] = SampleRate;
  v["DriverVer"] = DriverVer;
  v["DeiviceID"] = DeiviceID;
  return v;
}

Json::Value FingerPrintInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Data"] = Data;
  v["Device"] = Device.toJson();
  return v;
}

Json::Value PhotoInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Hash"] = Hash;
  // Always a full object, with zeros and an empty Provider when no place is known.
  v["Geoloca"] = Geoloca.toJson();
  v["BioType"] = BioType;
  return v;
}

Json::Value VideoInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Hash"] = Hash;
  v["Code"] = Code;
  v["BioType"] = BioType;
  return v;
}

Json::Value SoundInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Hash"] = Hash;
  v["BioType"] = BioType;
  return v;
}

// The photo, video and sound lists only: the record as signed never carries the other
// three kinds.
Json::Value BioFeature::toJson() const {
  Json::Value v(Json::objectValue);
  v["Script"] = Script.toJson();
  v["FingerPrint"] = FingerPrint.toJson();
  // A list left out reads back as no items, because ReadList accepts an absent key.
  AppendItems(v, "PhotoArray", PhotoArray);
  AppendItems(v, "VideoArray", VideoArray);
  AppendItems(v, "SoundArray", SoundArray);
  return v;
}

Json::Value ClientOSInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Name"] = Name;
  v["Edition"] = Edition;
  v["ServicePack"] = ServicePack;
  v["Version"] = Version;
  v["OSArch"] = OSArch;
  return v;
}

// Builds the whole tree from the parts' toJson and only then turns it into text, leaving the
// record unchanged. The order of the assignments does not show in the result, as jsoncpp keeps
// object members sorted by key.
std::string CertOid::toJsonText() const {
  Json::Value root(Json::objectValue);
  root["Version"] = Version;
  root["IDType"] = IDType;
  root["IDNumber"] = IDNumber;
  root["RawHash"] = RawHash;
  root["BioFeature"] = BioFeature.toJson();
  root["ClientOS"] = ClientOS.toJson();
  return vemo_json::StyledText(root);
}
