// The handwriting evidence record: the pen points and the pad that recorded them, a
// fingerprint picture, lists of further biometric items, the digest of the document before
// signing and the signing computer's operating system. Texts are bytes in the system code
// page, held as they came.
//
// Every record reads itself from a jsoncpp value with fromJson and answers whether it was
// read to its end; the fields it read keep their values whatever it answers. The reading
// rules are shared (OIDReadRules.h); a deliverable links exactly one definition of the
// readers: the certificate viewer the logging one (OIDStructureEx.cpp, library
// vemo_cert_viewer), which reports every problem to the class log and reads on wherever it
// can; the viewer control the silent one (OIDStructure.cpp, library vemo_cert_control),
// which stops a record at its first type error.
//
// Every record also writes itself (toJson, OIDStructureWriter.cpp, in both libraries): each
// key always present, reals always as reals; the root's toJsonText gives the whole record in
// the styled layout (three spaces a level, keys in byte order, a line feed at the end) with
// text bytes as they are held.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

struct DeviceCertInfo {
  std::string CertSN;
  std::string Cert;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct GeolocaInfo {
  double Latitude = 0;
  double Longitude = 0;
  float Accuracy = 0;
  int Time = 0;
  std::string Provider;
  double Elevation = 0;
  float Speed = 0;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct DeviceInfo {
  std::string DeviceName;
  std::string SampleRate;
  std::string PressMax;
  int Width = 0;
  int Height = 0;
  std::string DriverVer;
  std::string DeiviceID;  // the key is spelled so by the pads that write it
  DeviceCertInfo CertInfo;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct ScriptInfo {
  std::string Format;
  std::string Width;
  std::string Color;
  std::string Count;
  int RefWidth = 0;
  int RefHeight = 0;
  std::string Data;  // Base64 of a zlib stream of the points
  DeviceInfo Device;
  GeolocaInfo Geoloca;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct FingerDeviceInfo {
  std::string DeviceName;
  std::string SampleRate;
  std::string DriverVer;
  std::string DeiviceID;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct FingerPrintInfo {
  std::string Format;
  std::string Data;  // Base64 of the picture
  FingerDeviceInfo Device;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct PhotoInfo {
  std::string Format;
  std::string Hash;
  int BioType = 0;
  GeolocaInfo Geoloca;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct VideoInfo {
  std::string Format;
  std::string Code;
  std::string Hash;
  int BioType = 0;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct SoundInfo {
  std::string Format;
  std::string Hash;
  int BioType = 0;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct OtherInfo {
  std::string Format;
  std::string Hash;
  int BioType = 0;
  bool fromJson(const Json::Value& v);
};

struct TextInfo {
  std::string Content;
  std::string Telephone;
  std::string TimeStamp;
  std::string OrinigalHash;  // spelled so in the record
  int BioType = 0;
  bool fromJson(const Json::Value& v);
};

struct DocumentInfo {
  std::string Format;
  std::string Hash;
  int BioType = 0;
  bool fromJson(const Json::Value& v);
};

struct BioFeature {
  ScriptInfo Script;
  FingerPrintInfo FingerPrint;
  std::vector<PhotoInfo> PhotoArray;
  std::vector<VideoInfo> VideoArray;
  std::vector<SoundInfo> SoundArray;
  std::vector<OtherInfo> OtherArray;
  std::vector<TextInfo> TextArray;
  std::vector<DocumentInfo> DocumentArray;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct ClientOSInfo {
  std::string Name;
  std::string Edition;
  std::string ServicePack;
  std::string Version;
  std::string OSArch;
  bool fromJson(const Json::Value& v);
  Json::Value toJson() const;
};

struct CertOid {
  std::string Version = "2.9";
  std::string IDType;
  std::string IDNumber;
  std::string RawHash;  // Base64 of the document's digest before signing
  ::BioFeature BioFeature;
  ClientOSInfo ClientOS;
  bool fromJson(const Json::Value& v);
  std::string toJsonText() const;
};
