// The registry scripts written to and removed from the real registry store file.
#include "corvane_env.h"
#include "registry_scripts.h"

#include <win32/win32.h>

#include <gtest/gtest.h>

namespace {

using namespace corvane;

// Every test gets its own temporary folder, and VEMO_REGISTRY points the registry store at a file
// inside it. Keys written by one test therefore do not reach the next.
class RegistryScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cenv::make_temp_dir();
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
  }
  void TearDown() override { cenv::remove_tree(dir); }
  // A missing key or value reads as "(none)", so a failed lookup shows as a plain text mismatch.
  // Without a name this reads the key's default value.
  std::string value(const std::string& key, const std::string& name = "") {
    return vw::reg::GetString(key, name).value_or("(none)");
  }
  std::string dir;
  const Replacements repl{{"APPID", kAppIdCorvane}, {"Module", "/opt/vemo/lib/libCorvane.so"}};
};

TEST(RegistryExpand, NamesMatchWithoutCase) {
  const Replacements r{{"APPID", "{A}"}, {"Module", "/x.so"}};
  // %module% and %MODULE% both find the "Module" entry. %other% has no entry and stays as written,
  // percent signs included, and so does the lone percent sign after 100.
  EXPECT_EQ(Expand("%APPID%|%module%|%MODULE%|%other%|100%", r), "{A}|/x.so|/x.so|%other%|100%");
}

TEST_F(RegistryScripts, InstallWritesEveryEntryUnderTheChosenRoot) {
  for (bool perUser : {false, true}) {
    SCOPED_TRACE(perUser);
    const std::string root = perUser ? "HKEY_CURRENT_USER\\Software\\Classes" : "HKEY_CLASSES_ROOT";
    const std::string other = perUser ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER\\Software\\Classes";
    // The last argument of RunScript chooses between installing (true) and removing (false); the
    // one before it chooses the root.
    ASSERT_TRUE(RunScript(AppIdScript(), repl, perUser, true));
    ASSERT_TRUE(RunScript(ClassScript(), repl, perUser, true));
    const std::string clsid = root + "\\CLSID\\" + kClsidSealApi;
    EXPECT_EQ(value(root + "\\AppID\\" + kAppIdCorvane), "Corvane");
    EXPECT_EQ(value(root + "\\AppID\\Corvane.DLL", "AppID"), kAppIdCorvane);
    EXPECT_EQ(value(root + "\\Corvane.SealApi.1"), "SealApi Class");
    EXPECT_EQ(value(root + "\\Corvane.SealApi.1\\CLSID"), kClsidSealApi);
    EXPECT_EQ(value(root + "\\Corvane.SealApi"), "SealApi Class");
    EXPECT_EQ(value(root + "\\Corvane.SealApi\\CLSID"), kClsidSealApi);
    EXPECT_EQ(value(root + "\\Corvane.SealApi\\CurVer"), "Corvane.SealApi.1");
    EXPECT_EQ(value(clsid), "SealApi Class");
    EXPECT_EQ(value(clsid + "\\ProgID"), "Corvane.SealApi.1");
    EXPECT_EQ(value(clsid + "\\VersionIndependentProgID"), "Corvane.SealApi");
    EXPECT_TRUE(vw::reg::KeyExists(clsid + "\\Programmable"));
    EXPECT_EQ(value(clsid + "\\InprocServer32"), "/opt/vemo/lib/libCorvane.so");
    EXPECT_EQ(value(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(value(clsid + "\\TypeLib"), kLibidCorvane);
    // Finding the keys under the chosen root is not enough: a script that wrote to both roots
    // would pass everything above.
    EXPECT_FALSE(vw::reg::KeyExists(other + "\\Corvane.SealApi"));
    // Both rounds share one store. Without this removal the second round would find the first
    // round's Corvane.SealApi under its own "other" root and fail.
    ASSERT_TRUE(RunScript(ClassScript(), repl, perUser, false));
    ASSERT_TRUE(RunScript(AppIdScript(), repl, perUser, false));
  }
}

// Removal takes exactly what the scripts own: shared parents and other servers' keys stay,
// the class key goes with everything below it.
TEST_F(RegistryScripts, RemovalLeavesOthersKeys) {
  const std::string root = "HKEY_CLASSES_ROOT";
  // These neighbours share the CLSID and AppID parents with our keys, so a removal that took a
  // whole parent would take them too.
  ASSERT_TRUE(vw::reg::SetString(root + "\\CLSID\\{11111111-2222-3333-4444-555555555555}", "", "Other"));
  ASSERT_TRUE(vw::reg::SetString(root + "\\AppID\\{AAAAAAAA-2222-3333-4444-555555555555}", "", "OtherApp"));
  ASSERT_TRUE(RunScript(AppIdScript(), repl, false, true));
  ASSERT_TRUE(RunScript(ClassScript(), repl, false, true));
  const std::string clsid = root + "\\CLSID\\" + kClsidSealApi;
  // Written after the installation, below the class key. The class key can be gone afterwards only
  // if removal also takes subkeys that were added later.
  ASSERT_TRUE(vw::reg::SetString(clsid + "\\Implemented Categories\\{X}", "", "added by a tool"));

  ASSERT_TRUE(RunScript(ClassScript(), repl, false, false));
  ASSERT_TRUE(RunScript(AppIdScript(), repl, false, false));
  EXPECT_FALSE(vw::reg::KeyExists(clsid));
  EXPECT_FALSE(vw::reg::KeyExists(root + "\\Corvane.SealApi"));
  EXPECT_FALSE(vw::reg::KeyExists(root + "\\Corvane.SealApi.1"));
  EXPECT_FALSE(vw::reg::KeyExists(root + "\\AppID\\Corvane.DLL"));
  EXPECT_FALSE(vw::reg::KeyExists(root + "\\AppID\\" + std::string(kAppIdCorvane)));
  EXPECT_EQ(value(root + "\\CLSID\\{11111111-2222-3333-4444-555555555555}"), "Other");
  EXPECT_EQ(value(root + "\\AppID\\{AAAAAAAA-2222-3333-4444-555555555555}"), "OtherApp");
  // The store file holds nothing of ours any more.
  const std::vector<uint8_t> file = cenv::read_file(dir + "/registry");
  // Searching the raw text also catches leftovers that no check above names, such as a value still
  // holding the path of libCorvane.so.
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text.find("Corvane"), std::string::npos) << text;
}

}  // namespace
