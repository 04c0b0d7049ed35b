// The evidence record's writer: the styled layout byte for byte as jsoncpp's StyledWriter
// gives it for ASCII, texts above ASCII kept as their bytes, reals that read back as reals,
// arrays only when filled; python's json reads what is written.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cert/OIDStructure.h"

namespace {

// A record with every kind of field set, the lists of photos, videos and sounds filled.
CertOid FullRecord() {
  // Version is not set below, so the default "2.9" is what gets written.
  CertOid r;
  // JSON requires escapes for the characters below 0x20 but not for the slash or 0x7f, so the
  // comparison covers both kinds.
  r.IDType = "1\t/\x01\x7f\r\n";
  r.IDNumber = "110101199001011234";
  r.RawHash = "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq8=";
  ScriptInfo& s = r.BioFeature.Script;
  s.Format = "zlib";
  s.Width = "3";
  s.Color = "000000";
  s.Count = "42";
  s.RefWidth = 1260;
  s.RefHeight = 740;
  s.Data = "eJwzNDLWMdQx0jE0MNMx";
  // The last text carries quotes and a backslash, which must be escaped two levels down as well.
  s.Device = {"ANDROID_VEMO_SIGPAD", "100", "4", 1260, 740, "1.0", "VEMO-SIGPAD-1", {"01AB", "MIIB\"quoted\"\\"}};
  // 0.1f has no exact binary value and shows how a float is widened; the elevation 0 must still be
  // written as a real, and the time as an integer.
  s.Geoloca = {39.9042, 116.4074, 0.1f, 1700000000, "gps", 0, -2.5f};
  r.BioFeature.FingerPrint = {"jpg", "/9j/4AAQ", {"fp", "50", "2.1", "FP-1"}};
  PhotoInfo photo;
  photo.Format = "jpg";
  photo.Hash = "aGFzaA==";
  photo.BioType = 1000;
  // Large enough to be written with an exponent, which must still read back as a real.
  photo.Geoloca.Latitude = 1e21;
  r.BioFeature.PhotoArray = {photo, photo};
  r.BioFeature.VideoArray = {{"mp4", "H264", "dmlk", 3000}};
  r.BioFeature.SoundArray = {{"wav", "c291bmQ=", 2000}};
  // Kinds the record as signed never carries: the writer leaves them out.
  r.BioFeature.OtherArray = {{"bin", "b3RoZXI=", 9}};
  r.BioFeature.TextArray = {{"text", "123", "t", "h", 7}};
  r.ClientOS = {"", "", "Debian GNU/Linux 12 (bookworm)", "10.0.6001000", "64"};
  return r;
}

// The same record built by hand as a jsoncpp value, written by the old StyledWriter.
std::string StyledWriterText(const CertOid& r) {
  // A jsoncpp object keeps its keys sorted, so the order of the assignments here has no effect on
  // the text.
  Json::Value root;
  root["Version"] = r.Version;
  root["IDType"] = r.IDType;
  root["IDNumber"] = r.IDNumber;
  root["RawHash"] = r.RawHash;
  const ScriptInfo& s = r.BioFeature.Script;
  // Indexing creates both levels. The reference stays valid while further members are added to
  // root.
  Json::Value& script = root["BioFeature"]["Script"];
  script["Format"] = s.Format;
  script["Width"] = s.Width;
  script["Color"] = s.Color;
  script["Count"] = s.Count;
  script["RefWidth"] = s.RefWidth;
  script["RefHeight"] = s.RefHeight;
  script["Data"] = s.Data;
  Json::Value& dev = script["Device"];
  dev["DeviceName"] = s.Device.DeviceName;
  dev["SampleRate"] = s.Device.SampleRate;
  dev["PressMax"] = s.Device.PressMax;
  dev["Width"] = s.Device.Width;
  dev["Height"] = s.Device.Height;
  dev["DriverVer"] = s.Device.DriverVer;
  dev["DeiviceID"] = s.Device.DeiviceID;
  dev["CertInfo"]["CertSN"] = s.Device.CertInfo.CertSN;
  dev["CertInfo"]["Cert"] = s.Device.CertInfo.Cert;
  auto geo = [](const GeolocaInfo& g) {
    Json::Value v;
    v["Latitude"] = g.Latitude;
    v["Longitude"] = g.Longitude;
    // Widened before it is stored, so 0.1f becomes about 0.10000000149. The writer has to widen
    // the same way for the bytes to match.
    v["Accuracy"] = static_cast<double>(g.Accuracy);
    v["Time"] = g.Time;
    v["Provider"] = g.Provider;
    v["Elevation"] = g.Elevation;
    v["Speed"] = static_cast<double>(g.Speed);
    return v;
  };
  script["Geoloca"] = geo(s.Geoloca);
  const FingerPrintInfo& f = r.BioFeature.FingerPrint;
  Json::Value& finger = root["BioFeature"]["FingerPrint"];
  finger["Format"] = f.Format;
  finger["Data"] = f.Data;
  finger["Device"]["DeviceName"] = f.Device.DeviceName;
  finger["Device"]["SampleRate"] = f.Device.SampleRate;
  finger["Device"]["DriverVer"] = f.Device.DriverVer;
  finger["Device"]["DeiviceID"] = f.Device.DeiviceID;
  // The key comes into being with the first append, so an empty list leaves no trace. The default
  // record depends on that.
  for (const PhotoInfo& p : r.BioFeature.PhotoArray) {
    Json::Value v;
    v["Format"] = p.Format;
    v["Hash"] = p.Hash;
    v["Geoloca"] = geo(p.Geoloca);
    v["BioType"] = p.BioType;
    root["BioFeature"]["PhotoArray"].append(v);
  }
  for (const VideoInfo& p : r.BioFeature.VideoArray) {
    Json::Value v;
    v["Format"] = p.Format;
    v["Hash"] = p.Hash;
    v["Code"] = p.Code;
    v["BioType"] = p.BioType;
    root["BioFeature"]["VideoArray"].append(v);
  }
  // OtherArray and TextArray are filled in FullRecord but not built here, so byte equality also
  // proves that the writer leaves them out.
  for (const SoundInfo& p : r.BioFeature.SoundArray) {
    Json::Value v;
    v["Format"] = p.Format;
    v["Hash"] = p.Hash;
    v["BioType"] = p.BioType;
    root["BioFeature"]["SoundArray"].append(v);
  }
  for (const char* k : {"Name", "Edition", "ServicePack", "Version", "OSArch"}) root["ClientOS"][k] = "";
  root["ClientOS"]["Name"] = r.ClientOS.Name;
  root["ClientOS"]["Edition"] = r.ClientOS.Edition;
  root["ClientOS"]["ServicePack"] = r.ClientOS.ServicePack;
  root["ClientOS"]["Version"] = r.ClientOS.Version;
  root["ClientOS"]["OSArch"] = r.ClientOS.OSArch;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(root);
#pragma GCC diagnostic pop
}

// Returns what the program prints, errors included, so a Python traceback shows up in the failed
// comparison instead of being lost.
std::string Python(const std::string& program, const std::string& input) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/vemo-evidence-writer-XXXXXX";
  if (!mkdtemp(dir)) return "mkdtemp failed";
  const std::string in = std::string(dir) + "/record.json", prog = std::string(dir) + "/check.py";
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Python starts.
  std::ofstream(in, std::ios::binary) << input;
  std::ofstream(prog) << program;
  std::string out;
  if (FILE* p = popen(("python3 " + prog + " " + in + " 2>&1").c_str(), "r")) {
    char buf[4096];
    // Reads until nothing more comes, so output longer than one buffer is kept whole.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  std::remove(in.c_str());
  std::remove(prog.c_str());
  // rmdir takes only an empty folder, so both files have to go first.
  rmdir(dir);
  return out;
}

TEST(EvidenceWriter, AsciiRecordEqualsStyledWriterByteForByte) {
  const CertOid full = FullRecord();
  EXPECT_EQ(full.toJsonText(), StyledWriterText(full));
  // Covers the other extreme: empty texts, zero numbers and no lists.
  const CertOid defaults;
  EXPECT_EQ(defaults.toJsonText(), StyledWriterText(defaults));
}

TEST(EvidenceWriter, LayoutKeysRealsAndLeftOutLists) {
  const std::string text = CertOid().toJsonText();
  // Three spaces a level, keys in byte order, a line feed at the end.
  EXPECT_EQ(text.substr(0, 20), "{\n   \"BioFeature\" : ");
  EXPECT_EQ(text.back(), '\n');
  // Geoloca lies on the third level, hence 9 spaces, and its members on the fourth, hence 12.
  // Accuracy coming first shows the sorting, and 0.0 shows that a zero real keeps its fraction.
  EXPECT_NE(text.find("\n         \"Geoloca\" : {\n            \"Accuracy\" : 0.0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Version\" : \"2.9\""), std::string::npos);
  for (const char* absent : {"PhotoArray", "VideoArray", "SoundArray", "OtherArray", "TextArray", "DocumentArray"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  const std::string full = FullRecord().toJsonText();
  for (const char* present : {"PhotoArray", "VideoArray", "SoundArray"}) EXPECT_NE(full.find(present), std::string::npos);
  // These two lists hold an item each in the full record, so their absence is a choice by kind and
  // not by emptiness; DocumentArray is simply empty.
  for (const char* absent : {"OtherArray", "TextArray", "DocumentArray"}) EXPECT_EQ(full.find(absent), std::string::npos);
}

TEST(EvidenceWriter, PythonReadsKindsAndRawUtf8Back) {
  CertOid r = FullRecord();
  r.IDType = "1";
  r.ClientOS.Name = "统信 UOS";
  r.BioFeature.Script.Device.DeviceName = "手写板\t\"一号\"";
  const std::string text = r.toJsonText();
  // The Chinese bytes stand in the text as they are, not as \u escapes.
  EXPECT_NE(text.find("\"统信 UOS\""), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  const std::string out = Python(R"(
import json, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
s = r['BioFeature']['Script']
g = s['Geoloca']
print(r['ClientOS']['Name'], s['Device']['DeviceName'] == '手写板\t"一号"', s['Device']['CertInfo']['Cert'])
print(type(g['Accuracy']).__name__, type(g['Elevation']).__name__, type(g['Time']).__name__, type(s['RefWidth']).__name__)
print(r['BioFeature']['PhotoArray'][0]['Geoloca']['Latitude'], len(r['BioFeature']['PhotoArray']))
print(round(g['Accuracy'], 6), g['Speed'])
)",
                                 text);
  // Accuracy is rounded to 6 places in the program because the widened float is not exactly 0.1.
  // Speed needs no rounding, as -2.5 is exact. The length 2 counts the photo that was put in
  // twice.
  EXPECT_EQ(out,
            "统信 UOS True MIIB\"quoted\"\\\n"
            "float float int int\n"
            "1e+21 2\n"
            "0.1 -2.5\n");
}

}  // namespace
