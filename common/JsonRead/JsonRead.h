// The one reader of JSON that comes from outside: evidence records, parameter records, the
// replay control's parameters, the pad's answers and server answers all read through it.
// Whatever the bytes hold, it answers a value or "not JSON"; it never throws and never
// recurses deeper than kMaxDepth.
#pragma once

#include <json/value.h>

#include <string_view>

namespace vemo_json {

// Deepest level at which a value may stand, the root at level 1: "[]" is 1 deep, "{"a":1}" 2
// (a member's value is one level below its object). The records read here are a few levels
// deep; jsoncpp's own limit is 1000 recursive calls, which a 5000-deep text reaches with an
// exception and a deep stack.
inline constexpr unsigned kMaxDepth = 64;

enum class Dialect {
  // jsoncpp's CharReaderBuilder defaults: comments and trailing commas allowed, a leading
  // byte-order mark skipped, text after the root ignored.
  kBuilder,
  // The classic reader's features (Json::Features::all()), which the parameter records'
  // peers read with: comments allowed, no trailing commas, no byte-order mark.
  kClassic,
};

struct ReadOptions {
  Dialect dialect = Dialect::kBuilder;
  bool collectComments = false;  // keep comments with the values (for writing them back)
};

// True and the value in root when text is JSON within the depth limit; false ("not JSON")
// for a syntax error, a nesting deeper than kMaxDepth or anything the parser throws, root
// then left as it was.
bool Read(std::string_view text, Json::Value& root, const ReadOptions& options = {});

}  // namespace vemo_json
