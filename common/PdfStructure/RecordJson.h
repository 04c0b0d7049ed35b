// JSON plumbing shared by the control's parameter records: the lenient reader they were
// written against and the record readers' log lines (their layout is vemo_json::StyledText).
#pragma once

#include <json/value.h>

#include <string>

namespace vemo_records {

// The guarded reader (JsonRead) with the classic reader's features: comments allowed, any value
// as root, text after the root ignored. Too deep a nesting counts as a syntax error.
bool ParseText(const std::string& text, Json::Value& root, bool collectComments);

// A trace-log record whose source is the record header's name.
void Log(const char* header, int line, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace vemo_records
