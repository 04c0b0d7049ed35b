/*
 * Turns the JSON text of sealing requests into a list of entries and writes the chosen seal back
 * out as JSON. Parsing runs from the root checks to each element, then to the keys shared by the
 * request types, and last to the group that the element's type selects. A failure at any depth
 * logs a trace line and returns false up the chain, which ends the parse. Numbers are converted
 * loosely but range-checked, and a wrongly typed shared text is skipped without failing the
 * request.
 */
#include "WSParams/WsParam.h"

#include <cmath>
#include <climits>
#include <cstring>

#include "JsonLayout/StyledJson.h"
#include "PdfStructure/RecordJson.h"
#include "Util/vemo_log.h"

namespace {

constexpr const char* kHeader = "WsParam.h";

#define RECORD_LOG(level, ...) vemo_records::Log(kHeader, __LINE__, level, __VA_ARGS__)

// Gives null for an absent key and adds nothing to the object, so callers can tell a missing key
// from a null value.
const Json::Value* Member(const Json::Value& object, const char* key) {
  return object.find(key, key + std::strlen(key));
}

// The requests' loose numbers. A value that cannot become an int (a text, an array, an object,
// a number outside the int range) fails the whole reading instead of throwing.
bool Number(const Json::Value& object, const char* key, int& out) {
  const Json::Value* v = Member(object, key);
  if (!v || v->isNull()) {
    out = 0;
    return true;
  }
  switch (v->type()) {
    case Json::intValue: {
      // The range is tested in the wide type, before the cast could change the value; a break
      // leads to the shared log line and false.
      Json::LargestInt n = v->asLargestInt();
      if (n < INT_MIN || n > INT_MAX) break;
      out = static_cast<int>(n);
      return true;
    }
    case Json::realValue: {
      // Cutting comes before the range test, so 2147483647.5 becomes 2147483647 and passes. The
      // negated test also rejects NaN, for which both comparisons are false.
      double d = std::trunc(v->asDouble());
      if (!(d >= INT_MIN && d <= INT_MAX)) break;
      out = static_cast<int>(d);
      return true;
    }
    case Json::booleanValue:
      out = v->asBool() ? 1 : 0;
      return true;
    default:
      break;
  }
  RECORD_LOG(VEMO_LOG_TRACE, "%s is not a number", key);
  return false;
}

// Coordinates receive the number as an int, so 100.7 becomes 100.0.
bool Coordinate(const Json::Value& object, const char* key, float& out) {
  int n = 0;
  if (!Number(object, key, n)) return false;
  out = static_cast<float>(n);
  return true;
}

// A missing or non-string value leaves out as it was, which for a new entry means empty.
void TextIfString(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value* v = Member(object, key);
  if (v && v->isString()) out = v->asString();
}

bool ReadEntry(const Json::Value& item, WsParam& e) {
  // A missing type reads as 0 and so selects kCoordinate.
  if (!Number(item, "type", e.type)) return false;
  TextIfString(item, "certId", e.certId);
  TextIfString(item, "sealFile", e.sealFile);
  TextIfString(item, "signPic", e.signPic);
  if (!Number(item, "signPicDpi", e.signPicDpi) || !Number(item, "esealMode", e.esealMode)) return false;
  switch (e.type) {
    case WsParam::kCoordinate:
      return Number(item, "pageNumEx", e.coordinate.pageNumEx) && Coordinate(item, "centerX", e.coordinate.centerX) &&
             Coordinate(item, "centerY", e.coordinate.centerY);
    case WsParam::kBatch:
      return Number(item, "bstartPage", e.batch.bstartPage) && Number(item, "bendPage", e.batch.bendPage) &&
             Number(item, "signPage", e.batch.signPage) && Coordinate(item, "centerX", e.batch.centerX) &&
             Coordinate(item, "centerY", e.batch.centerY);
    case WsParam::kPaging:
      return Number(item, "pstartPage", e.paging.pstartPage) && Number(item, "pendPage", e.paging.pendPage) &&
             Number(item, "startShare", e.paging.startShare) && Number(item, "vertPos", e.paging.vertPos) &&
             Number(item, "offset", e.paging.offset);
    case WsParam::kPicture: {
      if (!Number(item, "pageNumEx", e.picture.pageNumEx) || !Coordinate(item, "centerX", e.picture.centerX) ||
          !Coordinate(item, "centerY", e.picture.centerY))
        return false;
      const Json::Value* img = Member(item, "signImg");
      // A missing or null signImg leaves the field empty; unlike the shared texts, any other
      // non-string fails the request.
      if (img && img->isString()) {
        e.signImg = img->asString();
      } else if (img && !img->isNull()) {
        RECORD_LOG(VEMO_LOG_TRACE, "signImg is not a string");
        return false;
      }
      return true;
    }
    default:
      RECORD_LOG(VEMO_LOG_TRACE, "type is wrong : %d", e.type);
      return false;
  }
}

}  // namespace

// Uses the same five keys that ReadEntry reads.
std::string SealInfoParam::toJson() const {
  Json::Value root(Json::objectValue);
  root["certId"] = certId;
  root["sealFile"] = sealFile;
  root["signPic"] = signPic;
  root["signPicDpi"] = signPicDpi;
  root["esealMode"] = esealMode;
  return vemo_json::StyledText(root);
}

bool WsParam::parseArray(const std::string& strJsonData, std::vector<WsParam>& list) {
  if (strJsonData.empty()) {
    RECORD_LOG(VEMO_LOG_TRACE, "strJsonData is empty");
    return false;
  }
  Json::Value root;
  if (!vemo_records::ParseText(strJsonData, root, false)) {
    RECORD_LOG(VEMO_LOG_TRACE, "parse json error");
    return false;
  }
  // Both [] and {} stop here, while a scalar root such as 5 goes on to the array test.
  if (root.isNull() || ((root.isArray() || root.isObject()) && root.empty())) {
    RECORD_LOG(VEMO_LOG_TRACE, "json_object is null");
    return false;
  }
  if (!root.isArray()) {
    RECORD_LOG(VEMO_LOG_TRACE, "json_object is not array");
    return false;
  }
  for (const Json::Value& item : root) {
    if (!item.isObject()) {
      RECORD_LOG(VEMO_LOG_TRACE, "json_object is not objcet");
      return false;
    }
    // A new entry for each element keeps values from leaking between requests, and it joins the
    // list only once fully read.
    WsParam entry;
    if (!ReadEntry(item, entry)) return false;
    list.push_back(std::move(entry));
  }
  return true;
}
