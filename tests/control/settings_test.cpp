// The console user's settings: the key found through the user's identifier, missing and
// malformed values, flags that stay set, and reading that never writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Util/vemo_log.h"
#include "control_env.h"
#include "core/Registry.h"
#include "core/UserSettings.h"
#include "win32/win32.h"

namespace {

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Vemo";

struct Settings : ::testing::Test {
  ctl::PrivateHome home;
  void SetUp() override { g_userSettings() = UserSettings{}; }
};

}  // namespace

TEST(GetSidString, WritesAuthorityAndSubAuthorities) {
  char buf[272];
  ASSERT_TRUE(GetSidString(SidFromUid(1000), buf, sizeof buf));
  EXPECT_STREQ(buf, "S-1-22-1-1000");
  Sid domain;
  domain.authority[5] = 5;
  domain.subAuthorities = {21, 3623811015u, 3361044348u, 30300820u, 1001};
  ASSERT_TRUE(GetSidString(domain, buf, sizeof buf));
  EXPECT_STREQ(buf, "S-1-5-21-3623811015-3361044348-30300820-1001");
  char small[8];
  EXPECT_FALSE(GetSidString(SidFromUid(1000), small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST(ActiveUidFromSeatState, ReadsTheActiveSessionsUser) {
  EXPECT_EQ(ActiveUidFromSeatState("IS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=1000\nSESSIONS=c2 3\n"), 1000u);
  EXPECT_EQ(ActiveUidFromSeatState("IS_SEAT0=1\nSESSIONS=\n"), std::nullopt);
  EXPECT_EQ(ActiveUidFromSeatState("ACTIVE_UID=\n"), std::nullopt);
  EXPECT_EQ(ActiveUidFromSeatState("ACTIVE_UID=12x\n"), std::nullopt);
  EXPECT_EQ(ActiveUidFromSeatState(""), std::nullopt);
}

TEST_F(Settings, WithoutTheKeyEverySettingKeepsItsStart) {
  read_user_settings();
  const UserSettings& s = g_userSettings();
  EXPECT_EQ(s.openType, 0);
  EXPECT_EQ(s.bVerifyBeforeSign, 0);
  EXPECT_EQ(s.picDPI, 0);
  EXPECT_FALSE(s.verifyTimeStamp || s.verifyCertFlag || s.exportSignMenu);
  CRegistry reg;
  EXPECT_EQ(reg.OpenConsoleUserKey(), 0);
}

TEST_F(Settings, ReadsTheValuesAndKeepsSettingsOfMissingOrMalformedOnes) {
  ASSERT_TRUE(vw::reg::SetDword(kKey, "openType", 1));
  ASSERT_TRUE(vw::reg::SetDword(kKey, "bVerifyBeforeSign", 1));
  ASSERT_TRUE(vw::reg::SetDword(kKey, "picDPI", 300));
  ASSERT_TRUE(vw::reg::SetDword(kKey, "verifyToolType", 5));
  read_user_settings();
  UserSettings s = g_userSettings();
  EXPECT_EQ(s.openType, 1);
  EXPECT_EQ(s.bVerifyBeforeSign, 1);
  EXPECT_EQ(s.customToolBar, 0);
  EXPECT_EQ(s.picDPI, 300);
  EXPECT_TRUE(s.verifyTimeStamp);
  EXPECT_FALSE(s.verifyCertFlag);
  EXPECT_TRUE(s.exportSignMenu);

  // A text where a number belongs, a number too wide for 4 bytes, a removed value: the
  // settings stay; a cleared flag bit turns nothing off.
  ASSERT_TRUE(vw::reg::SetString(kKey, "openType", "0"));
  ASSERT_TRUE(vw::reg::DeleteValue(kKey, "bVerifyBeforeSign"));
  ASSERT_TRUE(vw::reg::SetDword(kKey, "verifyToolType", 2));
  const std::string store = vw::reg::StorePath();
  {
    std::ifstream in(store);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "picDPI=dword:0000012c";
    ASSERT_NE(text.find(from), std::string::npos) << text;
    text.replace(text.find(from), from.size(), "picDPI=dword:10000000000");
    std::ofstream(store, std::ios::trunc) << text;
  }
  read_user_settings();
  s = g_userSettings();
  EXPECT_EQ(s.openType, 1);
  EXPECT_EQ(s.bVerifyBeforeSign, 1);
  EXPECT_EQ(s.picDPI, 300);
  EXPECT_TRUE(s.verifyTimeStamp);
  EXPECT_TRUE(s.verifyCertFlag);
  EXPECT_TRUE(s.exportSignMenu);

  ASSERT_TRUE(vw::reg::SetDword(kKey, "verifyToolType", 0));
  ASSERT_TRUE(vw::reg::SetDword(kKey, "picDPI", 96));
  read_user_settings();
  EXPECT_EQ(g_userSettings().picDPI, 96);
  EXPECT_TRUE(g_userSettings().verifyTimeStamp && g_userSettings().verifyCertFlag && g_userSettings().exportSignMenu);
}

// Reading asks for read access only: a store the user may only read serves as well, and
// reading leaves it byte for byte as it was.
TEST_F(Settings, ReadsAReadOnlyStoreWithoutWritingIt) {
  ASSERT_TRUE(vw::reg::SetDword(kKey, "openType", 7));
  const std::string store = vw::reg::StorePath();
  const ctl::Bytes before = ctl::ReadFile(store);
  chmod(store.c_str(), 0400);
  struct stat st0 {};
  stat(store.c_str(), &st0);
  read_user_settings();
  struct stat st1 {};
  stat(store.c_str(), &st1);
  chmod(store.c_str(), 0600);
  EXPECT_EQ(g_userSettings().openType, 7);
  EXPECT_EQ(ctl::ReadFile(store), before);
  EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);
  EXPECT_EQ(st0.st_mtim.tv_sec, st1.st_mtim.tv_sec);
}

TEST_F(Settings, LogsTheKeyPathOfTheConsoleUsersIdentifier) {
  vemo_log_init("Kalvo.log");
  ASSERT_TRUE(vw::reg::SetDword(kKey, "openType", 1));
  CRegistry reg;
  EXPECT_EQ(reg.OpenConsoleUserKey(), 1);
  const ctl::Bytes log = ctl::ReadFile(vemo_log_get_path());
  const std::string text(log.begin(), log.end());
  // Without a logind seat (as in a build container) the console user is the process owner.
  uid_t uid = geteuid();
  std::ifstream seat("/run/systemd/seats/seat0");
  if (seat) {
    std::string state((std::istreambuf_iterator<char>(seat)), std::istreambuf_iterator<char>());
    uid = ActiveUidFromSeatState(state).value_or(uid);
  }
  EXPECT_NE(text.find("regedit url : S-1-22-1-" + std::to_string(uid) + "\\software\\Vemo\\"), std::string::npos)
      << text;
  EXPECT_NE(text.find("szUsername:"), std::string::npos);
  EXPECT_NE(text.find("cursessionid:"), std::string::npos);
}
