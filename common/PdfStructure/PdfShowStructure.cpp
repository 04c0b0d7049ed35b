/*
 * Writes the parameter records as styled JSON and reads most of them back. Each toJson builds a
 * Json::Value and hands it to StyledText. Each fromJson passes the text through ReadRoot and then
 * lets a StrictReader copy the keys it accepts into the fields. A key that is absent or of the
 * wrong kind leaves its field as it was, so the values held before the call act as defaults. A
 * failed reading does not restore fields already taken.
 */
#include "PdfStructure/PdfShowStructure.h"

#include <climits>

#include "JsonLayout/StyledJson.h"
#include "PdfStructure/RecordJson.h"
#include "Util/vemo_log.h"

namespace {

constexpr const char* kHeader = "PdfShowStructure.h";

// A macro, so that __LINE__ is taken where the message is logged.
#define RECORD_LOG(level, ...) vemo_records::Log(kHeader, __LINE__, level, __VA_ARGS__)

// The strict readers take a key only when its JSON kind is the field's. An integer above the
// int range is left alone like any other mistyped key; one below it cannot be represented
// and fails the reading (the caller then refuses the whole text).
class StrictReader {
 public:
  // Keeps a reference, so the Json::Value must outlive the reader. It must also be an object,
  // since find is meant for objects; callers check that first.
  explicit StrictReader(const Json::Value& object) : object_(object) {}

  void Text(const char* key, std::string& field) {
    const Json::Value* v = object_.find(key, key + std::char_traits<char>::length(key));
    if (v && v->isString()) field = v->asString();
  }
  // Only true and false count; a 0 or 1 leaves the field alone.
  void Bool(const char* key, bool& field) {
    const Json::Value* v = object_.find(key, key + std::char_traits<char>::length(key));
    if (v && v->isBool()) field = v->asBool();
  }
  // True when the key was taken.
  bool Int(const char* key, int& field) {
    const Json::Value* v = object_.find(key, key + std::char_traits<char>::length(key));
    if (!v) return false;
    // The stored type is tested rather than isInt(), which would also accept a real such as 5.0.
    if (v->type() == Json::intValue) {
      Json::LargestInt n = v->asLargestInt();
      // 2147483648 is skipped and the reading can still succeed; -2147483649 clears ok_, which
      // nothing sets again, though later keys are still read.
      if (n > INT_MAX) return false;
      if (n < INT_MIN) {
        RECORD_LOG(VEMO_LOG_TRACE, "%s is out of range", key);
        ok_ = false;
        return false;
      }
      field = static_cast<int>(n);
      return true;
    }
    return false;  // reals, unsigned values beyond the signed 64-bit range, strings, ...
  }
  bool ok() const { return ok_; }

 private:
  const Json::Value& object_;
  bool ok_ = true;
};

// The common first steps: the text parses and its root is a non-empty object.
bool ReadRoot(const std::string& text, Json::Value& root) {
  if (text.empty()) {
    RECORD_LOG(VEMO_LOG_TRACE, "strJsonData data empty");
    return false;
  }
  if (!vemo_records::ParseText(text, root, true)) {
    RECORD_LOG(VEMO_LOG_TRACE, "parse json error");
    return false;
  }
  // Catches null, {} and []; a scalar such as 5 or a filled array such as [1] goes on to the
  // object test below. Both are refused, with different log messages.
  if (root.isNull() || ((root.isArray() || root.isObject()) && root.empty())) {
    RECORD_LOG(VEMO_LOG_TRACE, "json_object is null");
    return false;
  }
  if (!root.isObject()) {
    RECORD_LOG(VEMO_LOG_TRACE, "json_object is not objcet");
    return false;
  }
  return true;
}

}  // namespace

// The version stands at the root, all other fields one level down under "watermark", and fromJson
// expects the same shape.
std::string WaterMarkParam::toJson() const {
  Json::Value mark(Json::objectValue);
  mark["IsShowWaterMark"] = IsShowWaterMark;
  mark["IsShowTime"] = IsShowTime;
  mark["IsShowUserNameInKey"] = IsShowUserNameInKey;
  mark["MarkRotate"] = MarkRotate;
  mark["MarkAlpha"] = MarkAlpha;
  mark["FontSize"] = FontSize;
  mark["ShowColor"] = ShowColor;
  mark["ShowData"] = ShowData;
  mark["ShowTime"] = ShowTime;
  Json::Value root(Json::objectValue);
  root["version"] = version;
  root["watermark"] = std::move(mark);
  return vemo_json::StyledText(root);
}

bool WaterMarkParam::fromJson(const std::string& strJsonData) {
  Json::Value root;
  if (!ReadRoot(strJsonData, root)) return false;
  StrictReader top(root);
  // Taken before the watermark is checked, so version may change even when the call then returns
  // false.
  top.Text("version", version);
  const Json::Value* mark = root.find("watermark", "watermark" + 9);
  // Unlike a single mistyped field, a missing or mistyped watermark object fails the whole
  // reading.
  if (!mark || !mark->isObject()) {
    RECORD_LOG(VEMO_LOG_ERROR, "parse watermark point error");
    return false;
  }
  StrictReader r(*mark);
  r.Bool("IsShowWaterMark", IsShowWaterMark);
  r.Bool("IsShowTime", IsShowTime);
  r.Bool("IsShowUserNameInKey", IsShowUserNameInKey);
  r.Int("MarkRotate", MarkRotate);
  // The range is checked only when the key was taken, so a value held from before is not judged.
  // 255 is kept; 256 or -1 is logged and becomes 0, and the reading still succeeds.
  if (r.Int("MarkAlpha", MarkAlpha) && (MarkAlpha < 0 || MarkAlpha > 255)) {
    RECORD_LOG(VEMO_LOG_TRACE, "MarkAlpha is wrong : %d", MarkAlpha);
    MarkAlpha = 0;
  }
  r.Int("FontSize", FontSize);
  r.Text("ShowColor", ShowColor);
  r.Text("ShowData", ShowData);
  r.Text("ShowTime", ShowTime);
  // The outer reader needs no check: it read only text, and only Int can clear ok_.
  return r.ok();
}

std::string SignContentParam::toJson() const {
  Json::Value root(Json::objectValue);
  root["version"] = version;
  root["signContent"] = signContent;
  root["fontSize"] = fontSize;
  root["colorType"] = colorType;
  root["frameThick"] = frameThick;
  root["strFont"] = strFont;
  root["bFrame"] = bFrame;
  root["fontSpace"] = fontSpace;
  root["fontThickType"] = fontThickType;
  root["nArrangement"] = nArrangement;
  return vemo_json::StyledText(root);
}

bool SignContentParam::fromJson(const std::string& strJsonData) {
  Json::Value root;
  if (!ReadRoot(strJsonData, root)) return false;
  StrictReader r(root);
  r.Text("version", version);
  r.Text("signContent", signContent);
  r.Int("fontSize", fontSize);
  r.Int("colorType", colorType);
  r.Int("frameThick", frameThick);
  r.Text("strFont", strFont);
  // Read as an integer although toJson's key starts with b; a JSON true or false is ignored.
  r.Int("bFrame", bFrame);
  r.Int("fontSpace", fontSpace);
  r.Int("fontThickType", fontThickType);
  r.Int("nArrangement", nArrangement);
  return r.ok();
}

// An empty list leaves out the "BookMarks" key altogether instead of writing an empty array.
std::string BookMarkList::toJson() const {
  Json::Value root(Json::objectValue);
  root["version"] = version;
  if (!entries.empty()) {
    Json::Value marks(Json::arrayValue);
    for (const Entry& e : entries) {
      Json::Value item(Json::objectValue);
      item["BookMark"] = e.BookMark;
      item["Parent"] = e.Parent;
      // Each entry is rendered to its own JSON text and added as a string, not as an object. The
      // quotes and line breaks inside it are therefore escaped in the outer text, and a reader has
      // to parse each element again.
      marks.append(vemo_json::StyledText(item));
    }
    root["BookMarks"] = std::move(marks);
  }
  return vemo_json::StyledText(root);
}

std::string AppDataParam::toJson() const {
  Json::Value root(Json::objectValue);
  root["appid"] = appid;
  return vemo_json::StyledText(root);
}

bool AppDataParam::fromJson(const std::string& strJsonData) {
  Json::Value root;
  if (!ReadRoot(strJsonData, root)) return false;
  StrictReader r(root);
  r.Text("appid", appid);
  // Text never clears ok_, so any non-empty object is accepted here, even one without "appid",
  // which then keeps its old value.
  return r.ok();
}
