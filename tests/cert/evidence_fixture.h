// A small generator of evidence: PNG pictures, pen points packed or as text lines, the
// evidence record as JSON and Base64, and certificates carrying evidence made by openssl.
#pragma once

#include <json/json.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base64.h"

namespace evidence {

inline std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    out += "\nrc=" + std::to_string(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
  }
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Deflate(const std::string& in) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size()) != Z_OK)
    throw std::runtime_error("compress");
  out.resize(n);
  return out;
}

// An RGB PNG whose pixel (x, y) is rgb(x, y) = 0xRRGGBB.
inline std::string Png(int w, int h, const std::function<uint32_t(int, int)>& rgb) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string td = type + data;
    return be32(static_cast<uint32_t>(data.size())) + td +
           be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), td.size())));
  };
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgb(x, y);
      raw += static_cast<char>(c >> 16);
      raw += static_cast<char>(c >> 8);
      raw += static_cast<char>(c);
    }
  }
  std::string ihdr = be32(static_cast<uint32_t>(w)) + be32(static_cast<uint32_t>(h)) + std::string("\x08\x02\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", Deflate(raw)) + chunk("IEND", "");
}

struct Point {
  int16_t x, y, pressure;
  int time;
};

// A stroke over the pad: a gentle wave from left to right with rising pressure.
inline std::vector<Point> Stroke(int count) {
  static const int16_t kWave[] = {0, 12, 20, 12, 0, -12, -20, -12};
  std::vector<Point> pts;
  for (int i = 0; i < count; ++i)
    pts.push_back({static_cast<int16_t>(40 + i * 12), static_cast<int16_t>(150 + kWave[i % 8]),
                   static_cast<int16_t>(200 + i * 5), i * 10});
  return pts;
}

// pc pads: Base64 of zlib of Base64 of 6-byte little-endian points.
inline std::string PackedData(const std::vector<Point>& pts) {
  std::string packed;
  for (const Point& p : pts)
    for (int16_t v : {p.x, p.y, p.pressure}) {
      packed += static_cast<char>(v & 0xff);
      packed += static_cast<char>((v >> 8) & 0xff);
    }
  return base64_encode(Deflate(base64_encode(packed)));
}

// android and ios pads: Base64 of zlib of "x,y,pressure,time" lines joined by CR LF.
inline std::string TextData(const std::vector<Point>& pts) {
  std::string text;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i) text += "\r\n";
    text += std::to_string(pts[i].x) + "," + std::to_string(pts[i].y) + "," + std::to_string(pts[i].pressure) +
            "," + std::to_string(pts[i].time);
  }
  return base64_encode(Deflate(text));
}

struct Record {
  std::string rawHash;  // bytes of the digest
  std::string device = "pc";
  std::string data;     // Script.Data
  std::string fingerFormat, fingerData;
  Json::Value photos{Json::arrayValue}, sounds{Json::arrayValue}, videos{Json::arrayValue};
  Json::Value others{Json::arrayValue}, documents{Json::arrayValue};
};

inline std::string Json(const Record& r) {
  Json::Value root;
  root["Version"] = "2.9";
  root["IDType"] = "";
  root["IDNumber"] = "";
  root["RawHash"] = base64_encode(r.rawHash);
  Json::Value& script = root["BioFeature"]["Script"];
  script["Format"] = "";
  script["Width"] = "100";  // pen level: a pc pad's pressure over it gives the width
  script["Color"] = "#000000";
  script["Count"] = "0";
  script["RefWidth"] = 600;
  script["RefHeight"] = 300;
  script["Data"] = r.data;
  script["Device"]["DeviceName"] = r.device;
  script["Device"]["SampleRate"] = "100";
  script["Device"]["PressMax"] = "1024";
  script["Device"]["Width"] = 600;
  script["Device"]["Height"] = 300;
  Json::Value& finger = root["BioFeature"]["FingerPrint"];
  finger["Format"] = r.fingerFormat;
  finger["Data"] = r.fingerData;
  if (!r.photos.empty()) root["BioFeature"]["PhotoArray"] = r.photos;
  if (!r.sounds.empty()) root["BioFeature"]["SoundArray"] = r.sounds;
  if (!r.videos.empty()) root["BioFeature"]["VideoArray"] = r.videos;
  if (!r.others.empty()) root["BioFeature"]["OtherArray"] = r.others;
  if (!r.documents.empty()) root["BioFeature"]["DocumentArray"] = r.documents;
  root["ClientOS"]["Name"] = "Linux";
  Json::StreamWriterBuilder w;
  w["indentation"] = "   ";
  w["emitUTF8"] = true;
  return Json::writeString(w, root) + "\n";
}

inline Json::Value Item(const std::string& format, const std::string& hash, int bioType) {
  Json::Value v;
  v["Format"] = format;
  v["Hash"] = hash;
  v["BioType"] = bioType;
  return v;
}

// Runs make-ext-certs.sh in dir with a 40x20 red logo and the evidence Base64 text.
inline std::string MakeExtCerts(const std::string& dir, const std::string& evidenceBase64, const std::string& oid) {
  WriteFile(dir + "/logo.png", Png(40, 20, [](int, int) { return 0xFF0000u; }));
  WriteFile(dir + "/evidence.b64", evidenceBase64);
  return Shell("bash " VEMO_SOURCE_DIR "/tests/cert/make-ext-certs.sh '" + dir + "' '" + dir + "/logo.png' '" + dir +
               "/evidence.b64' " + oid);
}

// DER of a PEM certificate through openssl.
// The certificate's DER, converted into a file of this process's own: the PEM lies in a device
// folder that test processes share, so nothing is written beside it.
inline std::string Der(const std::string& pemPath) {
  static int counter = 0;
  const std::string out = ::testing::TempDir() + "evidence-" + std::to_string(getpid()) + "-" +
                          std::to_string(counter++) + ".der";
  std::string der;
  if (Shell("openssl x509 -in '" + pemPath + "' -outform DER -out '" + out + "'").find("rc=0") != std::string::npos)
    der = ReadFile(out);
  std::remove(out.c_str());
  return der;
}

}  // namespace evidence
