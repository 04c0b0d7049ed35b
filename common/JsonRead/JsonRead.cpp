#include "JsonRead/JsonRead.h"

#include <json/reader.h>

#include <memory>

namespace vemo_json {

namespace {

std::unique_ptr<Json::CharReader> MakeReader(const ReadOptions& options) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = options.collectComments;
  if (options.dialect == Dialect::kClassic) {
    builder["allowComments"] = true;
    builder["allowTrailingCommas"] = false;
    builder["strictRoot"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    builder["skipBom"] = false;
  }
  // jsoncpp counts the values open on its stack, the one being read included, and throws past
  // the limit; the throw is caught below.
  builder["stackLimit"] = kMaxDepth;
  return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

}  // namespace

bool Read(std::string_view text, Json::Value& root, const ReadOptions& options) {
  try {
    const std::unique_ptr<Json::CharReader> reader = MakeReader(options);
    Json::Value parsed;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) return false;
    root.swap(parsed);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vemo_json
