/*
 * Forwards parsing and trace logging to the shared reader and log writer, with the classic dialect
 * fixed here so that record readers pass only the comment flag.
 */
#include "PdfStructure/RecordJson.h"

#include <cstdarg>

#include "JsonRead/JsonRead.h"
#include "Util/vemo_log.h"

namespace vemo_records {

bool ParseText(const std::string& text, Json::Value& root, bool collectComments) {
  return vemo_json::Read(text, root, {vemo_json::Dialect::kClassic, collectComments});
}

void Log(const char* header, int line, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vemo_log_write_v(header, line, level, 0, format, args);
  va_end(args);
}

}  // namespace vemo_records
