// The viewer's evidence and logotype readers: what they keep and what they log, case by case.
#include <gtest/gtest.h>

#include <functional>

#include "cert/CertOIDParser.h"
#include "log_capture.h"

namespace {

using Messages = std::vector<std::string>;

// One row of the reader table. The messages are compared as a whole list, so an extra, missing or
// reordered record fails the case, and an empty list demands silence. A true result does not mean
// silence: faults below the root are logged while the parse still succeeds.
struct ReaderCase {
  const char* name;
  std::string text;
  bool result;
  Messages messages;
  // May be null. The loop tests it before the call, since calling an empty std::function throws.
  std::function<void(const CertOid&)> check;
};

// A complete script record around the given replacement of its members.
std::string Script(const std::string& members) {
  // The members go in verbatim, so the caller supplies the commas between them. No Device is added
  // here: a case that passes none gets the null-device record.
  return R"({"Version":"2.9","BioFeature":{"Script":{)" + members + R"(}},"ClientOS":{"Name":"Linux"}})";
}

// Has no comma at either end, so a case can put members before or after it by adding its own.
// RefWidth is a number and RefHeight a text on purpose, to show that both forms end up as
// integers.
const char* kScriptMembers =
    R"("Color":"#000000","Count":"12","RefWidth":600,"RefHeight":"480","Data":"eJw=",)"
    R"("Device":{"DeviceName":"pad","SampleRate":"100","PressMax":"1024","Width":640,"Height":480})";

// The arrays become siblings of Script inside BioFeature. The empty Device makes each case built
// here log kNullDevice first, which is why that record leads their expected lists.
std::string Photos(const std::string& arrays) {
  return R"({"BioFeature":{"Script":{"Device":{}},)" + arrays + R"(},"ClientOS":{"Name":"Linux"}})";
}

const std::string kNullScript = "parse script json object failed, object is null or empty!";
// Expected both for a Device that is absent and for one given as an empty object.
const std::string kNullDevice = "parse device element json object failed, object is null or empty!";
// Expected for a photo without Geoloca. A script without Geoloca logs nothing.
const std::string kNullGeo = "parse Geoloca element json object failed, object is null or empty!";

std::vector<ReaderCase> Cases() {
  // The result is false just for text that does not parse and for a root that is null, empty or
  // not an object. Where a length is expected, it counts the whole text: the deep nesting has 24
  // characters up to the first bracket, 5000 opening and 5000 closing brackets and 2 braces, which
  // gives 10026. The text of length zero is refused without a record.
  return {
      {"empty text", "", false, {}, nullptr},
      {"not json", "abc", false, {"parser json shell parameter failed, content length = 3"}, nullptr},
      {"nested 5000 deep in the script", R"({"BioFeature":{"Script":)" + std::string(5000, '[') + std::string(5000, ']') + "}}",
       false, {"parser json shell parameter failed, content length = 10026"}, nullptr},
      {"null root", "null", false,
       {"parse certoid json object failed, object is null or empty!", "parse cert oid jason failed."}, nullptr},
      {"empty object", "{}", false,
       {"parse certoid json object failed, object is null or empty!", "parse cert oid jason failed."}, nullptr},
      {"empty array", "[]", false,
       {"parse certoid json object failed, object is null or empty!", "parse cert oid jason failed."}, nullptr},
      {"number root", "5", false, {"input json is not an object!", "parse cert oid jason failed."}, nullptr},
      {"no BioFeature nor ClientOS", R"({"IDType":"1"})", true,
       {"parse BioFeature json object failed, object is null or empty!",
        "parse clientOS json object failed, object is null or empty!"},
       [](const CertOid& c) { EXPECT_EQ(c.IDType, "1"); }},
      {"version text not a number", R"({"Version":"abc","BioFeature":{"Script":{"Device":{}}},"ClientOS":{"Name":"x"}})",
       true, {"convert version string to float failed, version = abc", kNullDevice},
       [](const CertOid& c) { EXPECT_EQ(c.Version, "abc"); }},
      {"version a number", R"({"Version":3,"RawHash":"AA==","ClientOS":{"Name":"x"}})", true,
       {"parse Version failed", "parse BioFeature json object failed, object is null or empty!"},
       [](const CertOid& c) {
         // The number 3 is not converted to text, so the record keeps its default version.
         EXPECT_EQ(c.Version, "2.9");
         // A wrong kind of Version does not stop the reading of the root's other keys.
         EXPECT_EQ(c.RawHash, "AA==");
       }},
      {"script width a number: the later keys are still read",
       Script(R"("Format":"f","Width":2,)" + std::string(kScriptMembers) + R"(,"Geoloca":{"Latitude":30.5,"Provider":"gps"})"),
       true, {"parse Width failed"},
       [](const CertOid& c) {
         // The bad Width stands before the other members, so these checks prove that the script
         // reader passes over a member of the wrong kind. The device reader behaves differently:
         // there a bad Width ends the device.
         const ScriptInfo& s = c.BioFeature.Script;
         EXPECT_EQ(s.Format, "f");
         EXPECT_EQ(s.Width, "");
         EXPECT_EQ(s.Color, "#000000");
         EXPECT_EQ(s.Count, "12");
         EXPECT_EQ(s.RefWidth, 600);
         EXPECT_EQ(s.RefHeight, 480);  // a text holding a number
         EXPECT_EQ(s.Data, "eJw=");
         EXPECT_EQ(s.Device.DeviceName, "pad");
         EXPECT_EQ(s.Device.Width, 640);
         // Written with a fraction, so it counts as a real and is taken. An integer in the same
         // place would be ignored.
         EXPECT_DOUBLE_EQ(s.Geoloca.Latitude, 30.5);
         EXPECT_EQ(s.Geoloca.Provider, "gps");
       }},
      {"script without Device logs, without Geoloca not", Script(R"("Format":"f")"), true, {kNullDevice}, nullptr},
      {"integer latitude is not taken", Script(R"("Device":{},"Geoloca":{"Latitude":30,"Longitude":1.5e1})"), true,
       {kNullDevice},
       [](const CertOid& c) {
         // The integer 30 is dropped without a record and the field stays at 0. Anyone who makes
         // integers acceptable here changes this result.
         EXPECT_EQ(c.BioFeature.Script.Geoloca.Latitude, 0);
         // 1.5e1 has the value 15 but is written as a real, so it is taken: the notation decides,
         // not the value.
         EXPECT_EQ(c.BioFeature.Script.Geoloca.Longitude, 15);
       }},
      {"device CertInfo a text: the script goes on",
       Script(R"("Device":{"DeviceName":"pad","CertInfo":"x"},"Data":"d","Geoloca":{"Provider":"p"})"), true,
       {"parse CertInfo failed"},
       [](const CertOid& c) {
         // CertInfo of the wrong kind costs one record. What the device already held stays, and
         // the script goes on to Data and Geoloca.
         EXPECT_EQ(c.BioFeature.Script.Device.DeviceName, "pad");
         EXPECT_EQ(c.BioFeature.Script.Data, "d");
         EXPECT_EQ(c.BioFeature.Script.Geoloca.Provider, "p");
       }},
      {"device width a real stops the device",
       Script(R"("Device":{"DeviceName":"pad","Width":1.5,"Height":480,"DriverVer":"1"},"Data":"d")"), true,
       {"parse Width failed"},
       [](const CertOid& c) {
         EXPECT_EQ(c.BioFeature.Script.Device.DeviceName, "pad");
         // Height is valid in the text, but the device reader gave up at Width 1.5, so Height and
         // DriverVer keep their defaults. DeviceName, read earlier, is not rolled back.
         EXPECT_EQ(c.BioFeature.Script.Device.Height, 0);
         EXPECT_EQ(c.BioFeature.Script.Device.DriverVer, "");
         // The failure stays inside the device: the script still reads its own Data.
         EXPECT_EQ(c.BioFeature.Script.Data, "d");
       }},
      {"a bad photo ends the lists",
       Photos(R"("PhotoArray":[{"Format":"jpg","Hash":"h1","Geoloca":{"Provider":"p"},"BioType":1000},{"Format":5}],)"
              R"("VideoArray":[{"Format":"mp4"}],"DocumentArray":[{"Format":"pdf"}])"),
       true, {kNullDevice, "parse Format failed"},
       [](const CertOid& c) {
         // ASSERT, because the next lines index element 0. The first photo was complete and stays;
         // the second, whose Format is a number, is not appended.
         ASSERT_EQ(c.BioFeature.PhotoArray.size(), 1u);
         EXPECT_EQ(c.BioFeature.PhotoArray[0].Hash, "h1");
         EXPECT_EQ(c.BioFeature.PhotoArray[0].BioType, 1000);
         // One bad photo also costs the valid video and document, since the lists after it are not
         // read at all.
         EXPECT_TRUE(c.BioFeature.VideoArray.empty());
         EXPECT_TRUE(c.BioFeature.DocumentArray.empty());
       }},
      {"photo without Geoloca nor BioType is still appended",
       Photos(R"("PhotoArray":[{"Format":"jpg","Hash":"h"}])"), true, {kNullDevice, kNullGeo},
       [](const CertOid& c) {
         // A missing Geoloca is logged and a missing BioType is not, yet neither keeps the photo
         // out: both parts hold zeros.
         ASSERT_EQ(c.BioFeature.PhotoArray.size(), 1u);
         EXPECT_EQ(c.BioFeature.PhotoArray[0].BioType, 0);
         EXPECT_EQ(c.BioFeature.PhotoArray[0].Geoloca.Latitude, 0);
       }},
      {"an empty other item ends the lists quietly",
       Photos(R"("OtherArray":[{}],"TextArray":[{"Content":"c"}],"SoundArray":[{"Format":"wav","Hash":"s","BioType":4}])"),
       true, {kNullDevice},
       [](const CertOid& c) {
         // SoundArray stands last in the text but is still read, so the lists are taken in the
         // reader's own order and not in that of the text. The empty item in OtherArray then ends
         // the reading before TextArray.
         EXPECT_EQ(c.BioFeature.SoundArray.size(), 1u);
         EXPECT_TRUE(c.BioFeature.OtherArray.empty());
         EXPECT_TRUE(c.BioFeature.TextArray.empty());
       }},
      {"a text element that is a string", Photos(R"("TextArray":["x"],"DocumentArray":[{"Format":"pdf"}])"), true,
       {kNullDevice, "parse certinfo json object failed, this is not an object!"},
       [](const CertOid& c) { EXPECT_TRUE(c.BioFeature.DocumentArray.empty()); }},
      {"a list given as an object is skipped",
       Photos(R"("PhotoArray":{"Format":"jpg"},"DocumentArray":[{"Format":"pdf","Hash":"d","BioType":7}])"), true,
       {kNullDevice},
       [](const CertOid& c) {
         // A list of the wrong kind is passed over without a record and the later lists are read,
         // unlike a bad element inside a list, which ends them.
         EXPECT_TRUE(c.BioFeature.PhotoArray.empty());
         ASSERT_EQ(c.BioFeature.DocumentArray.size(), 1u);
         EXPECT_EQ(c.BioFeature.DocumentArray[0].BioType, 7);
       }},
      {"an integer beyond 32 bits is a type error",
       Photos(R"("SoundArray":[{"Format":"wav","Hash":"s","BioType":5000000000}])"), true,
       {kNullDevice, "parse BioType failed"},
       [](const CertOid& c) { EXPECT_TRUE(c.BioFeature.SoundArray.empty()); }},
      {"fingerprint with a device of the wrong kind",
       R"({"BioFeature":{"Script":{"Device":{}},"FingerPrint":{"Format":"png","Data":"iVBO","Device":"x"}},"ClientOS":{"Name":"x"}})",
       true, {kNullDevice, "parse Device failed"},
       [](const CertOid& c) {
         // Format and Data were read before the bad Device and are kept.
         EXPECT_EQ(c.BioFeature.FingerPrint.Format, "png");
         EXPECT_EQ(c.BioFeature.FingerPrint.Data, "iVBO");
       }},
  };
}

TEST(EvidenceReader, CasesWithTheirLogRecords) {
  for (const ReaderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Redirects the global log to a new file until the end of this iteration. It must exist before
    // the parse, and one per case keeps earlier records out of the comparison.
    LogCapture log;
    CertOIDParser parser;
    EXPECT_EQ(parser.parseCertOid(c.text), c.result);
    EXPECT_EQ(log.Messages(), c.messages);
    // Even faults that leave the result true are logged as errors.
    for (const std::string& level : log.Levels()) EXPECT_EQ(level, "ERROR");
    // Runs after a failed parse too, because the expectations above do not stop the case.
    if (c.check) c.check(parser.certOid());
  }
}

// Broken JSON is biometric data: only its length reaches the log.
TEST(EvidenceReader, BrokenTextIsNotLogged) {
  LogCapture log;
  CertOIDParser parser;
  // Three braces are opened and none closed, so the text breaks off only after the private value
  // has been read in full.
  std::string secret = R"({"BioFeature":{"Script":{"Data":"SECRET-POINTS")";
  EXPECT_FALSE(parser.parseCertOid(secret));
  // Searches the whole file, record heads included, not just the messages.
  EXPECT_EQ(log.Text().find("SECRET"), std::string::npos);
  EXPECT_EQ(log.Messages(),
            Messages{"parser json shell parameter failed, content length = " + std::to_string(secret.size())});
}

// The wanted fields are compared after a failed parse as well, so a row also fixes what was stored
// before the failure.
struct LogoCase {
  const char* name;
  std::string text;
  bool result;
  Messages messages;
  // Filled in the order meidatype, image, digest_alg, digest. An empty pair of braces means that
  // all four stay empty.
  LogotypeInfo want;
};

TEST(LogotypeReader, CasesWithTheirLogRecords) {
  // The second uri element holds a different image, so the expected "iVBO" proves that the first
  // one is taken.
  const std::string good =
      R"({"subjectlogo":{"meidatype":"image/png","uri":[{"image":"iVBO"},{"image":"x"}]},)"
      R"("otherlogos":[{"digests":[{"digest_alg":"SHA256","digest":"q83v"}]}]})";
  // A failure is logged from the inside out: a bad image gives the records for image, uri,
  // subjectlogo and then the whole parse. An empty array or object is accepted where a missing key
  // is an error. The wording "is not a string parameter" also appears for keys that should hold an
  // object or array.
  std::vector<LogoCase> cases = {
      {"all four fields", good, true, {}, {"image/png", "iVBO", "SHA256", "q83v"}},
      {"empty subjectlogo array and otherlogos object", R"({"subjectlogo":[],"otherlogos":{}})", true, {}, {}},
      {"no otherlogos", R"({"subjectlogo":{"meidatype":"image/gif","uri":{}}})", false,
       {"json \"digest_alg\" is not a string parameter", "parse digests object failed.",
        "parse otherlogos object failed.", "parse cert oid jason failed."},
       {"image/gif", "", "", ""}},
      {"no subjectlogo", R"({"otherlogos":{}})", false,
       {"json \"meidatype\" is not a string parameter", "parse subjectlogo object failed.",
        "parse cert oid jason failed."},
       {}},
      {"image not a string", R"({"subjectlogo":{"meidatype":"image/png","uri":[{"image":1}]}})", false,
       {"json \"image\" is not a string parameter", "parse uri object failed.", "parse subjectlogo object failed.",
        "parse cert oid jason failed."},
       {"image/png", "", "", ""}},
      {"uri a text", R"({"subjectlogo":{"meidatype":"image/png","uri":"x"}})", false,
       {"json \"uri\" is not a string parameter", "parse subjectlogo object failed.", "parse cert oid jason failed."},
       {"image/png", "", "", ""}},
      {"subjectlogo a text", R"({"subjectlogo":"x"})", false,
       {"json \"subjectlogo\" is not a string parameter", "parse cert oid jason failed."}, {}},
      {"otherlogos a number", R"({"subjectlogo":[],"otherlogos":1})", false,
       {"json \"otherlogos\" is not a string parameter", "parse cert oid jason failed."}, {}},
      {"digests a text", R"({"subjectlogo":[],"otherlogos":[{"digests":"x"}]})", false,
       {"json \"digests\" is not a string parameter", "parse otherlogos object failed.",
        "parse cert oid jason failed."},
       {}},
      {"first uri element a text", R"({"subjectlogo":{"meidatype":"m","uri":["x"]}})", false,
       {"json \"image\" is not a string parameter", "parse uri object failed.", "parse subjectlogo object failed.",
        "parse cert oid jason failed."},
       {"m", "", "", ""}},
      {"null root", "null", false, {"parse cert oid jason failed."}, {}},
      {"array root", "[1]", false, {"input json is not an object!", "parse cert oid jason failed."}, {}},
      {"empty text", "", false, {}, {}},
      {"nested 5000 deep", std::string(5000, '['), false,
       {"parser json shell parameter failed, content length = 5000"}, {}},
  };
  for (const LogoCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    CertOIDParser parser;
    EXPECT_EQ(parser.parseLogotype(c.text), c.result);
    EXPECT_EQ(log.Messages(), c.messages);
    // Refers into the parser, which lives until the end of this iteration.
    const LogotypeInfo& got = parser.logotype();
    EXPECT_EQ(got.meidatype, c.want.meidatype);
    EXPECT_EQ(got.image, c.want.image);
    EXPECT_EQ(got.digest_alg, c.want.digest_alg);
    EXPECT_EQ(got.digest, c.want.digest);
  }
}

}  // namespace
