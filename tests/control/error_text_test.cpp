// The error table: its size, the codes that share words, and the default.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ErrorText.h"

// Checks the error table as plain data first and then the lookup that reads it. One test counts
// codes and texts, the next turns the table round to see which codes share a text, and the last
// asks GetErrorText for listed and unlisted codes. The numbers depend on each other: the 31 groups
// of shared words hold 63 codes, which saves 32 texts, the difference between 201 and 169. A new
// table entry therefore means changing the counts and perhaps the groups.
TEST(ErrorText, HoldsTwoHundredOneCodesWithOneHundredSixtyNineTexts) {
  std::set<int> codes;
  std::set<std::string> texts;
  for (std::size_t i = 0; i < g_errorTextCount; ++i) {
    // insert reports false in its second part when the code is already there, so a duplicate is
    // named at once.
    EXPECT_TRUE(codes.insert(g_errorTexts[i].code).second) << "code twice: " << g_errorTexts[i].code;
    texts.insert(g_errorTexts[i].text);
  }
  EXPECT_EQ(codes.size(), 201u);
  EXPECT_EQ(texts.size(), 169u);
  EXPECT_EQ(texts.count("其他错误"), 0u) << "the default is no entry of its own";
  for (int c = -1027; c <= -1000; ++c) EXPECT_TRUE(codes.count(c)) << "control code " << c;
}

TEST(ErrorText, CodesOfOneMeaningShareTheirWordsAndNoOthersDo) {
  const std::vector<std::vector<int>> groups = {
      {201, -1000}, {202, -1004}, {203, -1005}, {204, -1006}, {4099, -3013}, {4101, -3015},
      {4102, -3016}, {4103, -3017}, {4104, -3018}, {4105, -3019}, {4106, -3020}, {4353, -3021},
      {4354, -3022}, {4607, -2031, -3024}, {4608, -3025}, {4610, -3027}, {4612, -3029},
      {4613, -3030}, {4614, -3031}, {4615, -3032}, {4616, -3033}, {4617, -3010}, {4620, -3037},
      {4621, -3038}, {4622, -3007}, {4624, -3040}, {4643, -3003}, {-2028, -2029}, {-2032, -3041},
      {-2033, -3043}, {-2046, -2052}};
  std::set<std::set<int>> expected;
  // Sets make the order of codes and groups irrelevant.
  for (const auto& g : groups) expected.insert(std::set<int>(g.begin(), g.end()));

  std::map<std::string, std::set<int>> byText;
  for (std::size_t i = 0; i < g_errorTextCount; ++i) byText[g_errorTexts[i].text].insert(g_errorTexts[i].code);
  std::set<std::set<int>> shared;
  for (const auto& [text, codes] : byText)
    if (codes.size() > 1) shared.insert(codes);
  // Comparing whole sets catches both a group that fell apart and two texts that became equal by
  // accident.
  EXPECT_EQ(shared, expected);
}

TEST(ErrorText, AnswersTheListedTextOrTheDefault) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "成功"},
      {-1001, "文档未打开"},
      {-3024, "没有发现key插入"},
      {-2031, "没有发现key插入"},
      {4607, "没有发现key插入"},
      {-2046, "需要密码"},
      {-2052, "需要密码"},
      {-1026, "创建笔迹手写控件失败"},
      {-3046, "解析Trevant印章文件失败"},
      {419, "制章人证书不在有效期"},
      {4657, "签名值编码错误"},
      {-3053, "所选证书非最后一次签名时使用的证书"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(GetErrorText(code), text) << code;
  // -999 and -1028 lie just outside the control codes -1027 to -1000, and the two extremes show
  // that the lookup copes with the whole int range.
  for (int code : {1, 17, -1, -999, -1028, -2053, -3054, 5000, 4653, -2017, -3011, INT32_MIN, INT32_MAX})
    EXPECT_STREQ(GetErrorText(code), "其他错误") << code;
}
