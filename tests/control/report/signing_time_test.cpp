// The signing time as the report shows it and hands it to the certificate check, under two
// machine zones: a PDF date moves into the machine's zone, the other forms stay as written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "report/NumberText.h"
#include "report/SigningTime.h"
#include "report/VerifyMessages.h"

namespace {

struct ZoneScope {
  std::string old;
  bool had;
  explicit ZoneScope(const char* zone) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    if (had) old = o;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

struct TimeCase {
  const char* zone;
  const char* kernelText;
  const char* display;
  const char* plain;
};

}  // namespace

TEST(ReportSigningTime, FormsUnderShanghaiAndUtc) {
  const TimeCase cases[] = {
      // A PDF date at +08'00' is the instant eight hours earlier in UTC.
      {"Asia/Shanghai", "D:20240102030405+08'00'", "2024年1月2日 3时4分5秒", "2024-01-02 03:04:05"},
      {"UTC", "D:20240102030405+08'00'", "2024年1月1日 19时4分5秒", "2024-01-01 19:04:05"},
      // West of UTC: the zone is added.
      {"UTC", "D:20240102030405-05'00'", "2024年1月2日 8时4分5秒", "2024-01-02 08:04:05"},
      {"Asia/Shanghai", "D:20240102030405-05'00'", "2024年1月2日 16时4分5秒", "2024-01-02 16:04:05"},
      // A PDF date with zone Z (or no zone) is UTC.
      {"Asia/Shanghai", "D:20241231200000Z", "2025年1月1日 4时0分0秒", "2025-01-01 04:00:00"},
      {"UTC", "D:20241231200000", "2024年12月31日 20时0分0秒", "2024-12-31 20:00:00"},
      // Chinese and plain forms: no zone conversion, whatever the machine's zone.
      {"UTC", "2024年01月02日 03时04分05秒", "2024年1月2日 3时4分5秒", "2024-01-02 03:04:05"},
      {"Asia/Shanghai", "2024年01月02日03时04分05秒", "2024年1月2日 3时4分5秒", "2024-01-02 03:04:05"},
      {"UTC", "2024-01-02 03:04:05", "2024年1月2日 3时4分5秒", "2024-01-02 03:04:05"},
      {"Asia/Shanghai", "2024-01-02 03:04:05", "2024年1月2日 3时4分5秒", "2024-01-02 03:04:05"},
  };
  for (const TimeCase& c : cases) {
    ZoneScope zone(c.zone);
    char buffer[256] = {0};
    std::strcpy(buffer, c.kernelText);
    const std::string display = ConvertSigningTime(buffer);
    EXPECT_EQ(display, c.display) << c.zone << " " << c.kernelText;
    EXPECT_STREQ(buffer, c.plain) << c.zone << " " << c.kernelText;
  }
}

TEST(ReportSigningTime, EmptyTextStaysEmptyAndAFullBufferIsReadSafely) {
  char empty[256] = {0};
  EXPECT_EQ(ConvertSigningTime(empty), "");
  EXPECT_EQ(empty[0], '\0');
  // A kernel text that fills all 256 bytes without a terminator is read within them.
  char full[256];
  std::memset(full, '7', sizeof full);
  ZoneScope zone("UTC");
  EXPECT_EQ(ConvertSigningTime(full), "7777年0月0日 0时0分0秒");
  EXPECT_STREQ(full, "7777-00-00 00:00:00");
}

TEST(ReportSigningTime, TimeStampTimeIsTheTokensOwn) {
  ZoneScope zone("UTC");
  EXPECT_EQ(TimeStampDisplayText("20240102030405Z"), "2024年1月2日 3时4分5秒");
  EXPECT_EQ(TimeStampDisplayText("20241231235959.123Z"), "2024年12月31日 23时59分59秒");
  EXPECT_EQ(TimeStampDisplayText(""), "");
}

TEST(VerifyMessages, EveryKernelAnswerHasItsText) {
  const std::pair<int, const char*> signature[] = {{0, "签章验证成功，签章有效!"},
                                                   {-2008, "签名值验证失败，签章无效!"},
                                                   {-2051, "签名值验证成功，签章有效性未知!"},
                                                   {1, "签名值验证错误!"},
                                                   {-2043, "签名值验证错误!"}};
  for (const auto& [code, text] : signature) EXPECT_STREQ(report::SignatureMessage(code), text) << code;
  const std::pair<int, const char*> cert[] = {{0, "签章验证成功，签章有效!"},
                                              {-2050, "签名值验证成功，签名时间不在证书有效期!"},
                                              {-3007, "签名值验证成功，证书信任链构建失败!"},
                                              {-3047, "证书已吊销!"},
                                              {-3048, "签名值验证成功，证书CRL下载失败!"},
                                              {3, "签名值验证成功，证书无效!"}};
  for (const auto& [code, text] : cert) EXPECT_STREQ(report::CertificateMessage(code), text) << code;
}

TEST(NumberText, RadixTable) {
  struct Case {
    long value;
    int width, radix;
    const char* text;
  } cases[] = {{255, 0, 16, "000000ff"}, {42, 5, 10, "00042"}, {-42, 5, 10, "-0042"}, {8, 0, 8, "000000000010"},
               {7, 3, 2, ""}};
  for (const Case& c : cases) {
    std::string out = "old";
    NumberToText(out, c.value, c.width, c.radix);
    EXPECT_EQ(out, c.text) << c.value << " radix " << c.radix;
  }
  EXPECT_EQ(TextToNumber("  ff", -1, 16), 255);
  EXPECT_EQ(TextToNumber("017", -1, 8), 15);
  EXPECT_EQ(TextToNumber(" 12x", -1, 10), 12);
  EXPECT_EQ(TextToNumber("x12", -1, 10), -1);
  EXPECT_EQ(TextToNumber("12", -1, 2), -1);
}
