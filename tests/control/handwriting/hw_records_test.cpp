// The control's side of the evidence record: its silent readers (what a capture takes from
// the pad's data, kind by kind, and where a type error stops it) and the ClientOS part made
// from an OS-version record.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>

#include "cert/OIDStructure.h"
#include "handwriting/ClientOsRecord.h"

namespace {

// Feeds JSON texts to BioFeature::fromJson and hand-made OS-version records to FillClientOS, and
// checks both what is written and what is left alone. The targets are filled with marker values
// beforehand, so a field the code skipped can be told from one it overwrote. Both tests run a
// table of rows, with a fresh target for each row so that no row sees another's result. The texts
// go through this parser first, which returns the value without reporting a parse failure.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errors);
  return v;
}

// A record as an earlier capture left it, so that "kept" and "taken" can be told apart.
BioFeature Earlier() {
  // The three numbers differ, so a size that lands in the wrong member shows up. FingerPrint.Data
  // and CertSN get no marker.
  BioFeature b;
  b.Script.Format = "old";
  b.Script.Count = "old";
  b.Script.RefWidth = 1;
  b.Script.RefHeight = 2;
  b.Script.Data = "old";
  b.Script.Device.DeviceName = "old";
  b.Script.Device.Width = 3;
  b.FingerPrint.Format = "old";
  return b;
}

// The result is what fromJson returns, which can be true although some members were not taken; the
// check looks at the members themselves and may be empty.
struct ReadCase {
  const char* name;
  std::string json;
  bool result;
  std::function<void(const BioFeature&)> check;
};

TEST(ControlEvidenceReader, TakesByKindAndStopsARecordAtItsFirstTypeError) {
  const std::vector<ReadCase> cases = {
      {"all kinds taken",
       R"({"Script":{"Format":"zlib","Width":"3","Color":"000000","Count":"9","RefWidth":"640px","RefHeight":480,
          "Data":"eJw=","Device":{"DeviceName":"pad","Width":"1260","Height":740,"CertInfo":{"CertSN":"7"}},
          "Geoloca":{"Latitude":1.5}},
          "FingerPrint":{"Format":"jpg","Data":"","Device":{"DeviceName":"","SampleRate":""}},
          "PhotoArray":[{"Format":"jpg"}]})",
       true,
       [](const BioFeature& b) {
         EXPECT_EQ(b.Script.Format, "zlib");
         EXPECT_EQ(b.Script.RefWidth, 640);  // a decimal text is read up to its first other character
         EXPECT_EQ(b.Script.RefHeight, 480);
         EXPECT_EQ(b.Script.Device.Width, 1260);
         EXPECT_EQ(b.Script.Device.CertInfo.CertSN, "7");
         EXPECT_EQ(b.Script.Geoloca.Latitude, 0.0);  // the capture's place is never read
         EXPECT_TRUE(b.PhotoArray.empty());          // nor are the lists
         EXPECT_EQ(b.FingerPrint.Format, "jpg");
       }},
      {"a number where a text belongs ends the script there",
       R"({"Script":{"Format":"zlib","Count":9,"Data":"new"},"FingerPrint":{"Format":"jpg"}})", true,
       [](const BioFeature& b) {
         // Nothing is rolled back: Format was read before Count failed, so the script ends up with
         // a new Format beside the old Count and Data.
         EXPECT_EQ(b.Script.Format, "zlib");
         EXPECT_EQ(b.Script.Count, "old");
         EXPECT_EQ(b.Script.Data, "old");     // after the error: kept
         EXPECT_EQ(b.FingerPrint.Format, "jpg");  // the script's failure is not the feature's
       }},
      {"a real size is a type error", R"({"Script":{"RefWidth":12.5,"Data":"new"}})", true,
       [](const BioFeature& b) {
         // 12.5 is not cut to 12: RefWidth keeps its marker 1, and the error also stops Data from
         // being taken.
         EXPECT_EQ(b.Script.RefWidth, 1);
         EXPECT_EQ(b.Script.Data, "old");
       }},
      {"a device text that is no number reads 0", R"({"Script":{"Device":{"DeviceName":"p","Width":"wide"}}})",
       true, [](const BioFeature& b) { EXPECT_EQ(b.Script.Device.Width, 0); }},
      {"a script that is an array stops the feature before the fingerprint",
       R"({"Script":[1],"FingerPrint":{"Format":"jpg"}})", false,
       [](const BioFeature& b) {
         // A script of the wrong kind as a whole makes fromJson return false, whereas a bad member
         // inside a script object ends only the script and still returns true.
         EXPECT_EQ(b.Script.Format, "old");
         EXPECT_EQ(b.FingerPrint.Format, "old");
       }},
      {"null script data (unparsable pen data) keeps the script, takes the fingerprint",
       R"({"Script":null,"FingerPrint":{"Format":"jpg","Data":"fp"}})", true,
       [](const BioFeature& b) {
         EXPECT_EQ(b.Script.Data, "old");
         EXPECT_EQ(b.FingerPrint.Data, "fp");
       }},
      {"empty object and array count as empty", R"({"Script":{},"FingerPrint":[]})", true,
       [](const BioFeature& b) {
         // An empty array passes for an empty fingerprint object, unlike the filled array [1]
         // given as a script above.
         EXPECT_EQ(b.Script.Format, "old");
         EXPECT_EQ(b.FingerPrint.Format, "old");
       }},
      {"no object at all", R"([{"Script":{}}])", false, [](const BioFeature& b) { EXPECT_EQ(b.Script.Data, "old"); }},
      {"null", "null", false, nullptr},
  };
  for (const ReadCase& c : cases) {
    BioFeature b = Earlier();
    EXPECT_EQ(b.fromJson(Parse(c.json)), c.result) << c.name;
    // The "null" row has no check, and calling an empty std::function throws.
    if (c.check) {
      SCOPED_TRACE(c.name);
      c.check(b);
    }
  }
}

using vemo::osversion::OsVersionInfo;

// The defaults let a row name only what matters to it: Os(10, 0) has type 1, architecture 9, no
// suite bits and no product. Build and service pack are the same for every record made here, so
// the test can expect them as constants.
OsVersionInfo Os(uint32_t major, uint32_t minor, uint8_t type = 1, uint16_t arch = 9, uint16_t suite = 0,
                 std::optional<uint32_t> product = std::nullopt, bool r2 = false) {
  OsVersionInfo v;
  v.major = major;
  v.minor = minor;
  v.build = 7601;
  v.servicePack = "Service Pack 1";
  v.productType = type;
  v.processorArchitecture = arch;
  v.suiteMask = suite;
  v.productInfo = product;
  v.serverR2 = r2;
  return v;
}

TEST(ClientOsRecord, NamesEditionsAndWhatIsLeftUnwritten) {
  // The three texts count only when written is true; rows with false leave them empty.
  struct Case {
    const char* name;
    OsVersionInfo os;
    bool written;
    const char *osName, *edition, *arch;
  };
  // The 6.x rows vary the product number to get the edition, while the 5.x rows give none and rely
  // on type, architecture and suite bits. With suite 0x80, type 3 and architecture 6, for example,
  // 5.2 becomes the Datacenter Edition for Itanium, whose OSArch is empty.
  const std::vector<Case> cases = {
      {"Windows 7 Ultimate", Os(6, 1, 1, 9, 0, 1), true, "Microsoft Windows 7", "Ultimate Edition", "64"},
      {"Server 2012 standard, 32-bit", Os(6, 2, 3, 0, 0, 7), true, "Microsoft Windows Server 2012",
       "Standard Edition", "32"},
      {"Vista with an unknown product", Os(6, 0, 1, 9, 0, 5), true, "Microsoft Windows Vista", "", "64"},
      {"6.3 is not in the table", Os(6, 3), false, "", "", ""},
      {"10.0: only version, arch and service pack", Os(10, 0), true, "", "", "64"},
      {"XP x64", Os(5, 2, 1, 9), true, "Microsoft Windows XP", "Professional x64 Edition", "64"},
      {"Server 2003 R2 Itanium datacenter", Os(5, 2, 3, 6, 0x80, std::nullopt, true), true,
       "Microsoft Windows Server 2003 R2", "Datacenter Edition for Itanium-based Systems", ""},
      {"Storage Server 2003", Os(5, 2, 3, 0, 0x2000), true, "Microsoft Windows Storage Server 2003",
       "Standard Edition", "32"},
      {"Server 2003 web", Os(5, 2, 3, 0, 0x400), true, "Microsoft Windows Server 2003", "Web Edition", "32"},
      {"XP home", Os(5, 1, 1, 0, 0x200), true, "Windows XP", "Home Edition", "32"},
      {"2000 advanced server", Os(5, 0, 3, 0, 0x2), true, "Windows 2000", "Advanced Server", "32"},
  };
  for (const Case& c : cases) {
    // An expected "" therefore means the field was actively cleared: Vista with product 5 must
    // lose the "keep" in Edition.
    ClientOSInfo os{"keep", "keep", "keep", "keep", "keep"};
    EXPECT_EQ(FillClientOS(c.os, &os), c.written) << c.name;
    // A refused record must leave the target as it was, so the texts of the row are not compared.
    if (!c.written) {
      EXPECT_EQ(os.Name, "keep") << c.name;
      EXPECT_EQ(os.Version, "keep") << c.name;
      continue;
    }
    EXPECT_EQ(os.Name, c.osName) << c.name;
    EXPECT_EQ(os.Edition, c.edition) << c.name;
    EXPECT_EQ(os.OSArch, c.arch) << c.name;
    // The version is joined with dots from major, minor and the fixed build, so 6.1 gives
    // "6.1.7601".
    EXPECT_EQ(os.Version, std::to_string(c.os.major) + "." + std::to_string(c.os.minor) + ".7601") << c.name;
    EXPECT_EQ(os.ServicePack, "Service Pack 1") << c.name;
  }
  // A record marked unreadable is refused whatever its numbers are.
  OsVersionInfo unreadable;
  unreadable.readable = false;
  ClientOSInfo os;
  EXPECT_FALSE(FillClientOS(unreadable, &os));
  // This machine: Linux is described as version 10.0, so no Windows name.
  EXPECT_TRUE(FillClientOS(vemo::osversion::QueryThisMachine(), &os));
  EXPECT_EQ(os.Name, "");
  // Only the prefix is compared, because the last part depends on the machine running the test.
  EXPECT_EQ(os.Version.rfind("10.0.", 0), 0u) << os.Version;
}

}  // namespace
