// The guarded JSON reader that every reader of outside JSON goes through: nesting past its limit,
// hostile shapes and the two dialects, answered as a value or "not JSON", never as a throw.
#include <gtest/gtest.h>

#include <string>

#include "JsonRead/JsonRead.h"

namespace {

std::string Arrays(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Values nested depth levels deep: depth - 1 objects around a number.
std::string Objects(unsigned depth) {
  --depth;
  std::string text;
  for (unsigned i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonRead, DepthLimitAndHostileShapes) {
  using vemo_json::kMaxDepth;
  struct Case {
    const char* name;
    std::string text;
    bool json;
  };
  const Case cases[] = {
      {"arrays at the limit", Arrays(kMaxDepth), true},
      {"objects at the limit", Objects(kMaxDepth), true},
      {"a number one level below the limit's objects", "[" + Objects(kMaxDepth) + "]", false},
      {"arrays one past the limit", Arrays(kMaxDepth + 1), false},
      {"objects one past the limit", Objects(kMaxDepth + 1), false},
      {"5000 arrays", Arrays(5000), false},
      {"5000 objects", Objects(5000), false},
      {"5000 open brackets, never closed", std::string(5000, '['), false},
      {"deep nesting inside a member", "{\"ok\":1,\"deep\":" + Arrays(5000) + "}", false},
      {"brackets inside a string are text", "[\"" + std::string(5000, '[') + "\"]", true},
      {"brackets inside a comment are text", "/*" + std::string(5000, '{') + "*/ 1", true},
      {"a number beyond double", "1e999999", false},
      {"empty text", "", false},
      {"a lone zero byte", std::string(1, '\0'), false},
      {"a text cut in an escape", "\"\\u12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value root("before");
    EXPECT_EQ(vemo_json::Read(c.text, root), c.json);
    // Also in the classic dialect, which the parameter records read with.
    Json::Value classic("before");
    EXPECT_EQ(vemo_json::Read(c.text, classic, {vemo_json::Dialect::kClassic, true}), c.json);
    if (!c.json) {
      // "Not JSON" leaves the caller's value as it was.
      EXPECT_EQ(root, Json::Value("before"));
      EXPECT_EQ(classic, Json::Value("before"));
    }
  }
}

TEST(JsonRead, TheTwoDialectsDifferAsTheirReadersDid) {
  struct Case {
    const char* name;
    std::string text;
    bool builder, classic;
  };
  const Case cases[] = {
      {"trailing comma", "{\"a\":1,}", true, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", true, false},
      {"comment", "// note\n{\"a\":1}", true, true},
      {"text after the root", "{\"a\":1} trailing", true, true},
      {"a scalar root", "5", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value v;
    EXPECT_EQ(vemo_json::Read(c.text, v), c.builder);
    EXPECT_EQ(vemo_json::Read(c.text, v, {vemo_json::Dialect::kClassic, false}), c.classic);
  }
  Json::Value v;
  ASSERT_TRUE(vemo_json::Read("{\"a\":[1,{\"b\":\"c\"}]}", v));
  EXPECT_EQ(v["a"][1]["b"].asString(), "c");
}

}  // namespace
