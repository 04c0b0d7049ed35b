/*
 * Parses record text into a JSON tree under fixed reader settings, and passes printf-style
 * messages on to the shared log writer.
 */
#include "PdfStructure/RecordJson.h"

#include <json/reader.h>

#include <cstdarg>
#include <memory>

#include "Util/vemo_log.h"

namespace vemo_records {

bool ParseText(const std::string& text, Json::Value& root, bool collectComments) {
  Json::CharReaderBuilder builder;
  // Json::Features::all(), which the records' peers parse with, rather than the builder's
  // own defaults (those accept trailing commas).
  builder["collectComments"] = collectComments;
  builder["allowComments"] = true;
  builder["allowTrailingCommas"] = false;
  builder["strictRoot"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  // Text after the first complete value is ignored, not refused.
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  builder["skipBom"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Parsed apart and swapped in only on success, so root keeps its old content when this returns
  // false.
  Json::Value parsed;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) return false;
  } catch (const std::exception&) {
    // jsoncpp throws on too deep nesting; the caller gets the same false as for bad syntax.
    return false;
  }
  root.swap(parsed);
  return true;
}

void Log(const char* header, int line, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vemo_log_write_v(header, line, level, 0, format, args);
  va_end(args);
}

}  // namespace vemo_records
