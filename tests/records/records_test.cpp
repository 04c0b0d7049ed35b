// The control's parameter records: their texts against jsoncpp's own styled writer and
// Python's json module, and their readers case by case with the log lines they write.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "JsonLayout/StyledJson.h"
#include "PdfStructure/PdfShowStructure.h"
#include "PdfStructure/RecordJson.h"
#include "Util/vemo_log.h"
#include "WSParams/WsParam.h"
#include "temp_env.h"

namespace {

// The layout every record text must have: jsoncpp's StyledWriter. Its escaping of non-ASCII
// bytes is exactly what the records avoid, so only ASCII texts are compared with it.
std::string Styled(const Json::Value& v) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // jsoncpp marks StyledWriter as deprecated, so the warning is silenced around this one use.
  Json::StyledWriter writer;
  return writer.write(v);
#pragma GCC diagnostic pop
}

// A text that does not parse fails the running test with the text shown, but the function still
// returns, so callers go on with whatever value was left.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr)) << text;
  return v;
}

// Python reads the text as UTF-8 JSON; the answer is the value dumped again with sorted keys
// and characters as they are, or "ERROR..." when Python refuses it.
std::string PythonReads(const std::string& text, const std::string& expression = "d") {
  ScratchDir dir;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(dir / "in.json", std::ios::binary) << text;
  // The expression is pasted into a script inside single quotes, so it may hold double quotes but
  // no single ones; d stands for the parsed text. The script writes its answer without a line end,
  // which lets callers compare the whole output.
  std::string cmd = "python3 -c 'import json,sys\n"
                    "try:\n"
                    "  d=json.load(open(sys.argv[1],encoding=\"utf-8\"))\n"
                    "  sys.stdout.buffer.write(json.dumps(" + expression +
                    ",ensure_ascii=False,sort_keys=True,separators=(\",\",\":\")).encode())\n"
                    "except Exception as e:\n"
                    "  print(\"ERROR\",e)' " + dir / "in.json";
  FILE* p = popen(cmd.c_str(), "r");
  // Begins like Python's own refusal, so a comparison with expected JSON fails in either case.
  if (!p) return "ERROR popen";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The trace log in a scratch file, read back as the messages of its records.
class RecordLog : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override {
    vemo_log_set_path(dir / "trace.log");
    vemo_log_set_level(VEMO_LOG_TRACE);
  }
  void TearDown() override { vemo_log_set_path(""); }

  // "<level>|<source>|<message>" for each record since the last call.
  std::vector<std::string> Records() {
    // When nothing was logged and the file does not exist, the stream yields no lines and the list
    // is empty, which is what the cases with an empty log expect.
    std::ifstream in(dir / "trace.log", std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      // The source name starts right after the "] " that closes the thread field. The search
      // begins at "[tId:" so that earlier brackets in the line are passed over.
      size_t src = line.find("] ", line.find("[tId:")) + 2;
      // The marker "): status(0), " is 14 characters long, hence the 14 added below to reach the
      // message.
      size_t status = line.find("): status(0), ", src);
      // The level is a field six characters wide, filled up with blanks. The loop below trims it,
      // so "trace " becomes "trace".
      std::string level = line.substr(line.find("] [") + 3, 6);
      while (!level.empty() && level.back() == ' ') level.pop_back();
      // Takes the name up to the opening bracket, so the line number after it does not enter the
      // comparison. A finished entry reads "trace|WsParam.h|type is wrong : 7".
      std::string source = line.substr(src, line.find('(', src) - src);
      out.push_back(level + "|" + source + "|" + line.substr(status + 14));
    }
    // Removing the file makes the next call see new records alone. Tests call this once before
    // their loop to drop what was logged earlier.
    std::remove((dir / "trace.log").c_str());
    return out;
  }
};

// ------------------------------------------------------------------ writers

TEST(RecordText, AsciiRecordsHaveTheStyledWritersExactBytes) {
  WaterMarkParam mark;
  mark.version = "2.0";
  mark.IsShowWaterMark = true;
  mark.IsShowUserNameInKey = true;
  mark.MarkRotate = -45;
  mark.MarkAlpha = 128;
  mark.FontSize = 36;
  mark.ShowColor = "FF0000FF";
  mark.ShowData = "Confidential \"draft\"\\1";
  mark.ShowTime = "2026-12-17 08:00";
  Json::Value w;
  w["version"] = "2.0";
  // A reference into w, so the assignments below fill the nested object. Json::Value keeps its
  // keys sorted, so the order of these lines does not affect the text.
  Json::Value& m = w["watermark"];
  m["IsShowWaterMark"] = true;
  // Not set on mark above, so this checks the default. The other records below check their
  // untouched fields in the same way.
  m["IsShowTime"] = false;
  m["IsShowUserNameInKey"] = true;
  m["MarkRotate"] = -45;
  m["MarkAlpha"] = 128;
  m["FontSize"] = 36;
  m["ShowColor"] = "FF0000FF";
  m["ShowData"] = "Confidential \"draft\"\\1";
  m["ShowTime"] = "2026-12-17 08:00";
  EXPECT_EQ(mark.toJson(), Styled(w));

  SignContentParam content;
  // The defaults of signContent and strFont are Chinese, which the styled writer would escape, so
  // both are replaced by ASCII texts here.
  content.signContent = "agreed";
  content.strFont = "Serif";
  content.fontSize = 30;
  content.nArrangement = 2;
  Json::Value c;
  c["version"] = "1.0";
  c["signContent"] = "agreed";
  c["fontSize"] = 30;
  c["colorType"] = 0;
  c["frameThick"] = 1;
  c["strFont"] = "Serif";
  c["bFrame"] = 0;
  c["fontSpace"] = 3;
  c["fontThickType"] = 0;
  c["nArrangement"] = 2;
  EXPECT_EQ(content.toJson(), Styled(c));

  AppDataParam app{"app-7"};
  Json::Value a;
  a["appid"] = "app-7";
  EXPECT_EQ(app.toJson(), Styled(a));

  SealInfoParam seal;
  Json::Value s;
  s["certId"] = "";
  s["sealFile"] = "";
  s["signPic"] = "";
  // An untouched record has 96 dpi, whereas a WsParam read without this key has 0.
  s["signPicDpi"] = 96;
  s["esealMode"] = 0;
  EXPECT_EQ(seal.toJson(), Styled(s));
  seal = {"c1", "U0VBTA==", "R0lGOA==", 300, 2};
  s["certId"] = "c1";
  s["sealFile"] = "U0VBTA==";
  s["signPic"] = "R0lGOA==";
  s["signPicDpi"] = 300;
  s["esealMode"] = 2;
  EXPECT_EQ(seal.toJson(), Styled(s));

  // Outline entries: each element is the styled text of its own object.
  BookMarkList list;
  list.version = "1.0";
  // The first text of an entry is its parent and the second its own title, so the second entry
  // hangs below "Chapter 1".
  list.entries = {{"", "Chapter 1"}, {"Chapter 1", "Section 1.1 with a title long enough to wrap"}, {"", "x"}};
  Json::Value b;
  b["version"] = "1.0";
  for (const auto& e : list.entries) {
    Json::Value item;
    item["BookMark"] = e.BookMark;
    item["Parent"] = e.Parent;
    // Appends the object's text as a string, not the object itself, so its quotes and line breaks
    // are escaped once more in the outer record.
    b["BookMarks"].append(Styled(item));
  }
  EXPECT_EQ(list.toJson(), Styled(b));
  // A short one-element array stays on one line in the styled layout.
  list.entries = {{"", "x"}};
  // Cuts the expected array from three elements to one, whose text the next line replaces to match
  // the new entry.
  b["BookMarks"].resize(1);
  b["BookMarks"][0] = Styled(Parse(R"({"BookMark":"x","Parent":""})"));
  EXPECT_EQ(list.toJson(), Styled(b));
}

// The layout on values the records do not hold yet: every kind, nesting, empty containers,
// arrays that fit on one line and arrays that do not, control characters in texts.
TEST(RecordText, LayoutEqualsTheStyledWriterOnRandomTrees) {
  // The fixed seed repeats the same sequence of numbers, so the index shown on a failure leads
  // back to the same tree when the same build runs again.
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Held in a std::function because the lambda calls itself for the children of arrays and
  // objects.
  std::function<Json::Value(int)> make = [&](int depth) -> Json::Value {
    // Kinds 7 and 8 are the ones with children. Beyond depth 3 the draw stops at kind 6, so values
    // at depth 4 are scalars or empty containers and the recursion ends.
    switch (pick(depth > 3 ? 7 : 9)) {
      case 0: return Json::Value();
      case 1: return Json::Value(pick(2) == 0);
      // Moves a 32-bit draw down by 2^31, giving values from -2147483648 to 2147483647.
      case 2: return Json::Value(static_cast<Json::Int64>(static_cast<Json::Int64>(rng()) - (Json::Int64{1} << 31)));
      // Joins two 32-bit draws into one 64-bit number, so values above the signed 64-bit range
      // come up too.
      case 3: return Json::Value(static_cast<Json::UInt64>(Json::UInt64{rng()} << 32 | rng()));
      // Dividing by 7 gives fractions without an exact double, and about a third of the values are
      // scaled by 1e20, so long decimals and very large numbers are both written.
      case 4: return Json::Value((pick(2000) - 1000) / 7.0 * (pick(3) == 0 ? 1e20 : 1));
      case 5: {
        std::string text;
        // About a third of the characters come from 1 to 126, which brings in control characters,
        // quotes and backslashes. Zero and non-ASCII bytes stay out, the latter because the styled
        // writer would escape them.
        for (int i = pick(30); i > 0; --i) text += static_cast<char>(pick(3) == 0 ? 1 + pick(0x7e) : 'a' + pick(26));
        return Json::Value(text);
      }
      case 6: return Json::Value(pick(2) ? Json::arrayValue : Json::objectValue);
      case 7: {
        Json::Value a(Json::arrayValue);
        // One array in four may have up to 29 elements and the rest up to 4, so both the one-line
        // and the wrapped layout occur.
        for (int i = pick(pick(4) == 0 ? 30 : 5); i > 0; --i) a.append(make(depth + 1));
        return a;
      }
      default: {
        Json::Value o(Json::objectValue);
        // Keys are drawn from k0 to k99 and may repeat. A repeated key overwrites the earlier
        // value, so the object can end up smaller than the number drawn.
        for (int i = pick(6); i > 0; --i) o["k" + std::to_string(pick(100))] = make(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 500; ++i) {
    Json::Value v = make(0);
    // An assertion rather than an expectation, so the test stops at the first tree that differs.
    ASSERT_EQ(vemo_json::StyledText(v), Styled(v)) << i;
  }
  // Every array length and element width around the one-line limit.
  for (int n = 1; n <= 30; ++n)
    for (int width = 0; width <= 24; ++width) {
      Json::Value root;
      // The first append turns the missing member into an array. Width 0 gives empty strings,
      // which still take up their two quotes.
      for (int i = 0; i < n; ++i) root["a"].append(std::string(static_cast<size_t>(width), 'x'));
      ASSERT_EQ(vemo_json::StyledText(root), Styled(root)) << n << " x " << width;
    }
}

// Pins the defaults and the layout without help from jsoncpp: three blanks for each level, sorted
// keys, " : " between key and value, and a line end after the last brace. Changing a default of
// WaterMarkParam has to be matched here.
TEST(RecordText, WatermarkTextSpelledOut) {
  EXPECT_EQ(WaterMarkParam().toJson(),
            "{\n"
            "   \"version\" : \"1.0\",\n"
            "   \"watermark\" : {\n"
            "      \"FontSize\" : 20,\n"
            "      \"IsShowTime\" : false,\n"
            "      \"IsShowUserNameInKey\" : false,\n"
            "      \"IsShowWaterMark\" : false,\n"
            "      \"MarkAlpha\" : 0,\n"
            "      \"MarkRotate\" : 15,\n"
            "      \"ShowColor\" : \"00000000\",\n"
            "      \"ShowData\" : \"\",\n"
            "      \"ShowTime\" : \"\"\n"
            "   }\n"
            "}\n");
}

TEST(RecordText, ChineseTextIsWrittenRawAndPythonReadsIt) {
  SignContentParam content;  // defaults carry "同意" and "宋体"
  std::string text = content.toJson();
  EXPECT_NE(text.find("\"signContent\" : \"同意\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"strFont\" : \"宋体\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\\u"), std::string::npos) << text;
  EXPECT_EQ(PythonReads(text),
            R"({"bFrame":0,"colorType":0,"fontSize":24,"fontSpace":3,"fontThickType":0,"frameThick":1,)"
            R"("nArrangement":1,"signContent":"同意","strFont":"宋体","version":"1.0"})");

  WaterMarkParam mark;
  mark.ShowData = "机密文档";
  mark.ShowTime = "二〇二六年";
  // Joins the two texts in Python so that one comparison covers both; the outer quotes come from
  // dumping the result as JSON.
  EXPECT_EQ(PythonReads(mark.toJson(), "d[\"watermark\"][\"ShowData\"]+d[\"watermark\"][\"ShowTime\"]"),
            "\"机密文档二〇二六年\"");

  // Outline elements are texts that Python can parse a second time.
  BookMarkList list;
  list.version = "1.0";
  list.entries = {{"", "第一章"}, {"第一章", "第一节 \"引言\""}};
  std::string outline = list.toJson();
  EXPECT_EQ(outline.find("\\u"), std::string::npos) << outline;
  // json.loads runs on each element, so the quotes around 引言 must survive two levels of escaping.
  EXPECT_EQ(PythonReads(outline, "[json.loads(x) for x in d[\"BookMarks\"]]"),
            R"([{"BookMark":"第一章","Parent":""},{"BookMark":"第一节 \"引言\"","Parent":"第一章"}])");

  SealInfoParam seal;
  seal.certId = "证书1";
  EXPECT_EQ(PythonReads(seal.toJson()),
            R"({"certId":"证书1","esealMode":0,"sealFile":"","signPic":"","signPicDpi":96})");
}

TEST(RecordText, OutlineElementsParseToTheirEntries) {
  BookMarkList list;
  list.version = "1.0";
  EXPECT_EQ(list.toJson(), "{\n   \"version\" : \"1.0\"\n}\n");  // no "BookMarks" without entries

  list.entries = {{"", "Top"}};
  Json::Value root = Parse(list.toJson());
  ASSERT_TRUE(root["BookMarks"].isArray());
  ASSERT_EQ(root["BookMarks"].size(), 1u);
  ASSERT_TRUE(root["BookMarks"][0].isString());
  std::string element = root["BookMarks"][0].asString();
  // The line end of the styled text is part of the string itself, so code that takes an element
  // out of the array gets it as well.
  EXPECT_EQ(element.back(), '\n');
  Json::Value entry = Parse(element);
  EXPECT_EQ(entry["BookMark"].asString(), "Top");
  EXPECT_EQ(entry["Parent"].asString(), "");
}

TEST(RecordText, SystemCodePageBytesPassThroughUnchanged) {
  // GB18030 bytes of "同意" (not UTF-8) are written as they are, not escaped or replaced.
  SignContentParam content;
  content.signContent = "\xCD\xAC\xD2\xE2";
  std::string text = content.toJson();
  EXPECT_NE(text.find("\"signContent\" : \"\xCD\xAC\xD2\xE2\""), std::string::npos);
  SignContentParam back;
  // Drops the default text, so the comparison below can succeed only with what was read.
  back.signContent.clear();
  ASSERT_TRUE(back.fromJson(text));
  EXPECT_EQ(back.signContent, "\xCD\xAC\xD2\xE2");
}

TEST(RecordText, EveryRecordReadsBackWhatItWrote) {
  WaterMarkParam mark;
  mark.version = "3.1";
  mark.IsShowTime = true;
  mark.MarkRotate = -30;
  mark.MarkAlpha = 255;
  mark.FontSize = 48;
  mark.ShowColor = "12345678";
  mark.ShowData = "机密";
  mark.ShowTime = "t";
  WaterMarkParam markBack;
  ASSERT_TRUE(markBack.fromJson(mark.toJson()));
  // Comparing the written texts covers every field toJson writes, including those left at their
  // defaults here. The fields set above differ from the defaults, so a key that fromJson skipped
  // would show.
  EXPECT_EQ(markBack.toJson(), mark.toJson());

  SignContentParam content;
  content.signContent = "不同意";
  content.colorType = 2;
  content.bFrame = 1;
  content.fontThickType = 700;
  SignContentParam contentBack;
  ASSERT_TRUE(contentBack.fromJson(content.toJson()));
  EXPECT_EQ(contentBack.toJson(), content.toJson());

  AppDataParam app{"应用"}, appBack;
  ASSERT_TRUE(appBack.fromJson(app.toJson()));
  EXPECT_EQ(appBack.appid, "应用");
}

// ------------------------------------------------------------------ readers

struct WaterMarkCase {
  const char* name;
  std::string text;
  bool result;
  // In the form Records() returns, in the order written; empty when the reader must stay silent.
  std::vector<std::string> log;
  std::function<void(const WaterMarkParam&)> check;  // the fields after reading
};

TEST_F(RecordLog, WaterMarkReaderCases) {
  const std::string PSS = "trace|PdfShowStructure.h|";
  // Compares with a fresh record, so it fits the cases in which no key was taken.
  auto unchanged = [](const WaterMarkParam& p) { EXPECT_EQ(p.toJson(), WaterMarkParam().toJson()); };
  // A key of the wrong kind is skipped without a log record and the reading still succeeds, so
  // 24.0 is not accepted for FontSize. An alpha outside the range, such as 300 or -1, is logged
  // and ends as 0, again with success. The two ends of the int range differ: 2147483648 is skipped
  // silently, but -2147483649 makes the reading fail with a record.
  std::vector<WaterMarkCase> cases = {
      {"version, flag and an alpha out of range",
       R"({"version":"2.0","watermark":{"IsShowWaterMark":true,"MarkAlpha":300}})", true,
       {PSS + "MarkAlpha is wrong : 300"},
       [](const WaterMarkParam& p) {
         // MarkAlpha stays at its default of 0 here, so the comparison also shows that 300 was not
         // stored.
         WaterMarkParam expected;
         expected.version = "2.0";
         expected.IsShowWaterMark = true;
         EXPECT_EQ(p.toJson(), expected.toJson());
       }},
      {"negative alpha becomes 0", R"({"watermark":{"MarkAlpha":-1,"MarkRotate":0}})", true,
       {PSS + "MarkAlpha is wrong : -1"},
       [](const WaterMarkParam& p) {
         EXPECT_EQ(p.MarkAlpha, 0);
         // The default is 15, so this shows that a zero in the text is taken and not mistaken for
         // a missing value.
         EXPECT_EQ(p.MarkRotate, 0);
       }},
      {"every key of its own kind",
       R"({"version":"9","watermark":{"IsShowWaterMark":true,"IsShowTime":true,"IsShowUserNameInKey":true,)"
       R"("MarkRotate":-90,"MarkAlpha":255,"FontSize":2147483647,"ShowColor":"FFFFFFFF","ShowData":"机密",)"
       R"("ShowTime":"now"}})",
       true, {},
       [](const WaterMarkParam& p) {
         EXPECT_EQ(p.version, "9");
         EXPECT_TRUE(p.IsShowWaterMark && p.IsShowTime && p.IsShowUserNameInKey);
         EXPECT_EQ(p.MarkRotate, -90);
         EXPECT_EQ(p.MarkAlpha, 255);
         EXPECT_EQ(p.FontSize, 2147483647);
         EXPECT_EQ(p.ShowColor, "FFFFFFFF");
         EXPECT_EQ(p.ShowData, "机密");
         EXPECT_EQ(p.ShowTime, "now");
       }},
      {"keys of another kind are not taken",
       R"({"version":2.0,"watermark":{"MarkRotate":"30","IsShowWaterMark":1,"FontSize":24.0,"MarkAlpha":1e2,)"
       R"("ShowColor":5,"ShowData":null,"ShowTime":["x"],"IsShowTime":"true","Extra":1}})",
       true, {}, unchanged},
      {"an integer above the int range is not taken", R"({"watermark":{"FontSize":2147483648}})", true, {},
       unchanged},
      {"an integer below the int range fails", R"({"watermark":{"FontSize":-2147483649}})", false,
       {PSS + "FontSize is out of range"}, unchanged},
      {"empty watermark object", R"({"version":"5","watermark":{}})", true, {},
       [](const WaterMarkParam& p) { EXPECT_EQ(p.version, "5"); }},
      {"comments are allowed", "// settings\n{\"watermark\":{/* c */\"FontSize\":12}}", true, {},
       [](const WaterMarkParam& p) { EXPECT_EQ(p.FontSize, 12); }},
      {"no watermark", R"({"version":"2.0"})", false, {"error|PdfShowStructure.h|parse watermark point error"},
       [](const WaterMarkParam& p) { EXPECT_EQ(p.version, "2.0"); }},  // taken before the failure
      {"watermark an array", R"({"watermark":[1]})", false, {"error|PdfShowStructure.h|parse watermark point error"},
       unchanged},
      {"empty text", "", false, {PSS + "strJsonData data empty"}, unchanged},
      {"syntax error", R"({"watermark":)", false, {PSS + "parse json error"}, unchanged},
      {"trailing comma", R"({"watermark":{"FontSize":12,}})", false, {PSS + "parse json error"}, unchanged},
      {"nesting too deep", std::string(5000, '[') + std::string(5000, ']'), false, {PSS + "parse json error"},
       unchanged},
      {"null root", "null", false, {PSS + "json_object is null"}, unchanged},
      {"empty object", "{}", false, {PSS + "json_object is null"}, unchanged},
      {"empty array", "[]", false, {PSS + "json_object is null"}, unchanged},
      {"array root", "[1,2]", false, {PSS + "json_object is not objcet"}, unchanged},
      {"number root", "7", false, {PSS + "json_object is not objcet"}, unchanged},
  };
  // Discards what was logged before the loop, or the first case would see foreign records.
  Records();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, because fromJson does not reset fields that the text leaves
    // out.
    WaterMarkParam p;
    EXPECT_EQ(p.fromJson(c.text), c.result);
    EXPECT_EQ(Records(), c.log);
    if (c.check) c.check(p);
  }
}

TEST_F(RecordLog, ReadersKeepValuesOfAnEarlierText) {
  WaterMarkParam p;
  ASSERT_TRUE(p.fromJson(R"({"version":"2.0","watermark":{"FontSize":40,"ShowData":"a"}})"));
  // Neither version nor FontSize nor ShowData appears in this text, so their values from the first
  // reading must remain.
  ASSERT_TRUE(p.fromJson(R"({"watermark":{"MarkRotate":30}})"));
  EXPECT_EQ(p.version, "2.0");
  EXPECT_EQ(p.FontSize, 40);
  EXPECT_EQ(p.ShowData, "a");
  EXPECT_EQ(p.MarkRotate, 30);

  SignContentParam s;
  ASSERT_TRUE(s.fromJson(R"({"signContent":"驳回","fontSize":30})"));
  ASSERT_TRUE(s.fromJson(R"({"fontSize":12.5,"bFrame":1})"));
  EXPECT_EQ(s.signContent, "驳回");
  // 12.5 is not an integer, so the key is skipped and the earlier 30 stays, though the call
  // succeeds.
  EXPECT_EQ(s.fontSize, 30);
  EXPECT_EQ(s.bFrame, 1);
  EXPECT_EQ(s.strFont, "宋体");
}

// One text for two readers. It has no check of the fields because each of these texts is refused
// and must change nothing.
struct SimpleCase {
  const char* name;
  std::string text;
  bool result;
  std::vector<std::string> log;
};

TEST_F(RecordLog, SignContentAndAppDataReaderCases) {
  const std::string PSS = "trace|PdfShowStructure.h|";
  // Both readers refuse these texts with the same messages, so one table serves them. An empty
  // array is reported as null, not as a wrong kind, just like null and an empty object in the
  // watermark cases.
  std::vector<SimpleCase> refused = {
      {"array of two numbers", "[1,2]", false, {PSS + "json_object is not objcet"}},
      {"empty array", "[]", false, {PSS + "json_object is null"}},
      {"empty text", "", false, {PSS + "strJsonData data empty"}},
      {"text root", "\"x\"", false, {PSS + "json_object is not objcet"}},
      {"not json", "appid=1", false, {PSS + "parse json error"}},
  };
  Records();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    SignContentParam s;
    EXPECT_EQ(s.fromJson(c.text), c.result);
    EXPECT_EQ(Records(), c.log);
    EXPECT_EQ(s.toJson(), SignContentParam().toJson());
    // Starts from a value that is not the default, so an accidental reset would be noticed as well
    // as an overwrite.
    AppDataParam a{"kept"};
    EXPECT_EQ(a.fromJson(c.text), c.result);
    EXPECT_EQ(Records(), c.log);
    EXPECT_EQ(a.appid, "kept");
  }

  SignContentParam s;
  // Mixes good and unsuitable values in one text: the reading succeeds, the good ones are stored
  // and the others leave their fields as they were.
  ASSERT_TRUE(s.fromJson(R"({"version":"2","signContent":"同意 ","fontSize":-3,"colorType":1,"frameThick":"2",)"
                         R"("strFont":"黑体","bFrame":true,"fontSpace":7,"fontThickType":2147483648,"nArrangement":0})"));
  EXPECT_EQ(s.version, "2");
  EXPECT_EQ(s.signContent, "同意 ");
  // Negative sizes are stored as given; this reader applies no lower limit to fontSize.
  EXPECT_EQ(s.fontSize, -3);
  EXPECT_EQ(s.colorType, 1);
  EXPECT_EQ(s.frameThick, 1);  // a text is not an integer
  EXPECT_EQ(s.strFont, "黑体");
  EXPECT_EQ(s.bFrame, 0);  // nor is a boolean
  EXPECT_EQ(s.fontSpace, 7);
  EXPECT_EQ(s.fontThickType, 0);  // above the int range: not taken
  EXPECT_EQ(s.nArrangement, 0);

  AppDataParam a{"old"};
  EXPECT_TRUE(a.fromJson(R"({"appid":42})"));
  // A number is not a text, so the old id stays although the reader reports success. Callers
  // cannot tell from the result whether the id was present.
  EXPECT_EQ(a.appid, "old");
  EXPECT_TRUE(a.fromJson(R"({"appid":"A-1","other":1})"));
  EXPECT_EQ(a.appid, "A-1");
  // None of the skipped keys above leaves a trace in the log.
  EXPECT_TRUE(Records().empty());
}

// One text for the array reader, with the number of entries it must append even when it fails.
struct WsCase {
  const char* name;
  std::string text;
  bool result;
  size_t entries;  // appended to a list that held one entry already
  std::vector<std::string> log;
  // May be null, for cases in which the count and the log say enough.
  std::function<void(const std::vector<WsParam>&)> check;  // the list without the first entry
};

TEST_F(RecordLog, WsParamReaderCases) {
  const std::string WS = "trace|WsParam.h|";
  // This reader converts numbers loosely where the other records skip a wrong kind: reals are cut,
  // true becomes 1, null becomes 0 and a missing key gives 0. A text, array, object or a value
  // beyond the int range under a number key stops the reading with a record. Entries completed
  // before that stay in the list, while the faulty one is not added.
  std::vector<WsCase> cases = {
      {"paging entry", R"([{"type":2,"pstartPage":1,"pendPage":3,"startShare":50,"vertPos":60,"offset":0}])", true,
       1, {},
       [](const std::vector<WsParam>& l) {
         const WsParam& e = l[0];
         EXPECT_EQ(e.type, 2);
         EXPECT_EQ(e.paging.pstartPage, 1);
         EXPECT_EQ(e.paging.pendPage, 3);
         EXPECT_EQ(e.paging.startShare, 50);
         EXPECT_EQ(e.paging.vertPos, 60);
         EXPECT_EQ(e.paging.offset, 0);
         EXPECT_TRUE(e.certId.empty() && e.sealFile.empty() && e.signPic.empty() && e.signImg.empty());
         // Without the key the value is 0, not the 96 that SealInfoParam starts with.
         EXPECT_EQ(e.signPicDpi, 0);
       }},
      {"a bad type ends the reading after the good entry", R"([{"type":0,"pageNumEx":2},{"type":7}])", false, 1,
       {WS + "type is wrong : 7"},
       [](const std::vector<WsParam>& l) { EXPECT_EQ(l[0].coordinate.pageNumEx, 2); }},
      {"loose numbers",
       R"([{"type":0,"certId":"c","sealFile":"Zg==","signPic":"Zw==","signPicDpi":96.9,"esealMode":true,)"
       R"("pageNumEx":-1.5,"centerX":100.7,"centerY":null}])",
       true, 1, {},
       [](const std::vector<WsParam>& l) {
         const WsParam& e = l[0];
         EXPECT_EQ(e.certId, "c");
         EXPECT_EQ(e.sealFile, "Zg==");
         EXPECT_EQ(e.signPic, "Zw==");
         // 96.9 is cut, not rounded.
         EXPECT_EQ(e.signPicDpi, 96);
         EXPECT_EQ(e.esealMode, 1);
         // Cut towards zero, so -1.5 gives -1 and not -2.
         EXPECT_EQ(e.coordinate.pageNumEx, -1);
         // The field is a float, yet 100.7 arrives as 100: coordinates lose their fraction too.
         EXPECT_EQ(e.coordinate.centerX, 100.0f);
         EXPECT_EQ(e.coordinate.centerY, 0.0f);
       }},
      {"keys fill only the group of the type",
       R"([{"type":1,"bstartPage":2,"bendPage":4,"signPage":3,"centerX":10,"centerY":20,"pageNumEx":9},)"
       R"({"type":3,"pageNumEx":5,"centerX":1,"centerY":2,"signImg":"aW1n","bstartPage":8},)"
       R"({"type":3,"signImg":null},{"certId":7}])",
       true, 4, {},
       [](const std::vector<WsParam>& l) {
         // type selects the group to fill: 0 coordinate, 1 batch, 2 paging, 3 picture. centerX and
         // centerY are shared key names that land in the selected group.
         EXPECT_EQ(l[0].batch.bstartPage, 2);
         EXPECT_EQ(l[0].batch.bendPage, 4);
         EXPECT_EQ(l[0].batch.signPage, 3);
         EXPECT_EQ(l[0].batch.centerX, 10.0f);
         EXPECT_EQ(l[0].batch.centerY, 20.0f);
         // The text gave pageNumEx as 9, but type 1 has no such key, so it is ignored and the
         // groups that do have it stay at 0.
         EXPECT_EQ(l[0].coordinate.pageNumEx, 0);
         EXPECT_EQ(l[0].picture.pageNumEx, 0);
         EXPECT_EQ(l[1].picture.pageNumEx, 5);
         EXPECT_EQ(l[1].picture.centerX, 1.0f);
         EXPECT_EQ(l[1].picture.centerY, 2.0f);
         EXPECT_EQ(l[1].signImg, "aW1n");
         EXPECT_EQ(l[1].batch.bstartPage, 0);
         EXPECT_EQ(l[1].coordinate.pageNumEx, 0);
         // A null signImg counts as empty, whereas a number there ends the reading, as a later
         // case shows.
         EXPECT_EQ(l[2].signImg, "");
         EXPECT_EQ(l[3].type, 0);  // a missing type is 0
         EXPECT_EQ(l[3].certId, "");  // texts only from strings
       }},
      {"a number key holding a text", R"([{"type":0},{"type":0,"pageNumEx":"3"}])", false, 1,
       {WS + "pageNumEx is not a number"}, nullptr},
      {"a number key holding an array", R"([{"type":[1]}])", false, 0, {WS + "type is not a number"}, nullptr},
      {"a number key holding an object", R"([{"type":2,"offset":{}}])", false, 0, {WS + "offset is not a number"},
       nullptr},
      {"an integer beyond the int range", R"([{"type":1,"bendPage":2147483648}])", false, 0,
       {WS + "bendPage is not a number"}, nullptr},
      {"a real beyond the int range", R"([{"type":0,"centerX":1e12}])", false, 0, {WS + "centerX is not a number"},
       nullptr},
      {"a signImg that is not a text", R"([{"type":3,"signImg":5}])", false, 0, {WS + "signImg is not a string"},
       nullptr},
      {"an element that is not an object", R"([{"type":0},5])", false, 1, {WS + "json_object is not objcet"},
       nullptr},
      {"an object root", R"({"type":0})", false, 0, {WS + "json_object is not array"}, nullptr},
      {"a text root", R"("[]")", false, 0, {WS + "json_object is not array"}, nullptr},
      {"empty text", "", false, 0, {WS + "strJsonData is empty"}, nullptr},
      {"syntax error", "[{]", false, 0, {WS + "parse json error"}, nullptr},
      {"nesting too deep", "[{\"type\":" + std::string(5000, '['), false, 0, {WS + "parse json error"}, nullptr},
      {"null root", "null", false, 0, {WS + "json_object is null"}, nullptr},
      {"empty array", "[]", false, 0, {WS + "json_object is null"}, nullptr},
      {"empty object", "{}", false, 0, {WS + "json_object is null"}, nullptr},
  };
  Records();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts with one entry, so the loop also shows that parseArray appends and never
    // clears or alters what the caller had.
    std::vector<WsParam> list(1);
    list[0].certId = "earlier";
    EXPECT_EQ(WsParam::parseArray(c.text, list), c.result);
    EXPECT_EQ(Records(), c.log);
    // An assertion, because the checks below index into the list and must not run when entries are
    // missing.
    ASSERT_EQ(list.size(), 1 + c.entries);
    EXPECT_EQ(list[0].certId, "earlier");
    // Passes a copy without the earlier entry, so l[0] in a check is the first entry read from the
    // text.
    if (c.check) c.check(std::vector<WsParam>(list.begin() + 1, list.end()));
  }
}

TEST(RecordText, AChosenSealCanBeHandedBackAsARequest) {
  SealInfoParam seal{"cert-9", "U0VBTA==", "R0lGOA==", 300, 1};
  // The seal's own text serves as the start of a request, which works as long as both records use
  // the same key names. Renaming a key in one of them breaks this test.
  Json::Value request = Parse(seal.toJson());
  // A seal knows nothing of placement, so the type and the page are added here.
  request["type"] = 0;
  request["pageNumEx"] = 1;
  std::vector<WsParam> list;
  // parseArray refuses a root that is not an array, so the single object is put in brackets.
  // FastWriter ends its text with a line end, which is mere white space before the closing
  // bracket.
  ASSERT_TRUE(WsParam::parseArray("[" + Json::FastWriter().write(request) + "]", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].certId, "cert-9");
  EXPECT_EQ(list[0].sealFile, "U0VBTA==");
  EXPECT_EQ(list[0].signPic, "R0lGOA==");
  EXPECT_EQ(list[0].signPicDpi, 300);
  EXPECT_EQ(list[0].esealMode, 1);
}

}  // namespace
