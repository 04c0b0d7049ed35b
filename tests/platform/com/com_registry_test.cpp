// Registration and creation through the registry store: per-user classes before the
// machine's, libraries by absolute path only, and what unregistering leaves.
#include "com_env.h"

using namespace vcom;

namespace {

constexpr CLSID kTestClsid = Guid("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E5F6}");

class Registry : public ComEnv {};

TEST_F(Registry, PerUserClassesAreReadFirst) {
  auto reg = Export<DllRegisterServerFn>("DllRegisterServer");
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  ASSERT_EQ(InprocServerPath(kTestClsid), ServerPath());
  // A per-user entry naming another library wins over the machine's.
  const std::string user = ClassesRoot(RegScope::User) + "\\CLSID\\" + GuidToString(kTestClsid) + "\\InprocServer32";
  ASSERT_TRUE(vw::reg::SetString(user, "", "/nonexistent/libother.so"));
  EXPECT_EQ(InprocServerPath(kTestClsid), "/nonexistent/libother.so");
  ComPtr<IDispatch> obj;
  EXPECT_EQ(CreateObject("VemoTest.TestObject.1", &obj), CO_E_DLLNOTFOUND);
  // A relative path is never loaded (no search of the current folder).
  ASSERT_TRUE(vw::reg::SetString(user, "", "libvemo_comtest.so"));
  EXPECT_EQ(CreateObject("VemoTest.TestObject.1", &obj), CO_E_DLLNOTFOUND);
  ASSERT_TRUE(vw::reg::DeleteKey(ClassesRoot(RegScope::User) + "\\CLSID"));
  EXPECT_EQ(CreateObject("VemoTest.TestObject.1", &obj), S_OK);
  // Created by CLSID text as well.
  EXPECT_EQ(CreateObject(GuidToString(kTestClsid), &obj), S_OK);
}

TEST_F(Registry, UnknownNamesAndUnregisteredClasses) {
  ComPtr<IDispatch> obj;
  EXPECT_EQ(CreateObject("VemoTest.TestObject.1", &obj), CO_E_CLASSSTRING);
  EXPECT_EQ(CreateObject("{5D8E1F3A-2B4C-4D6E-8F90-A1B2C3D4E5F6}", &obj), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CreateObject("{not a guid}", &obj), CO_E_CLASSSTRING);
  EXPECT_EQ(CreateObject("", &obj), CO_E_CLASSSTRING);
  EXPECT_FALSE(obj);
}

TEST_F(Registry, InstallForUserAndUninstallLeaveNothingBehind) {
  InstallForUser();
  const std::string root = ClassesRoot(RegScope::User);
  EXPECT_TRUE(vw::reg::KeyExists(root + "\\CLSID\\" + GuidToString(kTestClsid)));
  EXPECT_EQ(vw::reg::GetString(root + "\\VemoTest.TestObject\\CurVer", ""), "VemoTest.TestObject.1");
  EXPECT_FALSE(vw::reg::KeyExists("HKEY_CLASSES_ROOT\\CLSID"));
  auto install = Export<DllInstallFn>("DllInstall");
  ASSERT_EQ(install(0, u"user"), S_OK);
  EXPECT_TRUE(vw::reg::SubKeyNames(root).empty());
  // A ProgID another server has taken over is left to it.
  InstallForUser();
  ASSERT_TRUE(vw::reg::SetString(root + "\\VemoTest.TestObject.1\\CLSID", "", "{00000000-0000-0000-0000-000000000001}"));
  ASSERT_EQ(install(0, u"user"), S_OK);
  EXPECT_TRUE(vw::reg::KeyExists(root + "\\VemoTest.TestObject.1"));
  EXPECT_FALSE(vw::reg::KeyExists(root + "\\CLSID\\" + GuidToString(kTestClsid)));
}

TEST(Guids, ParseAndFormatRoundTrip) {
  constexpr GUID g = Guid("{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A04}");
  EXPECT_EQ(GuidToString(g), "{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A04}");
  EXPECT_EQ(GuidFromString(std::string_view("{8c6a3f12-4e7b-4b9d-a2c1-5f3e8d9b7a04}")), g);
  for (const char* bad : {"", "8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A04", "{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A0}",
                          "{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7AG4}", "{8C6A3F12+4E7B-4B9D-A2C1-5F3E8D9B7A04}"})
    EXPECT_FALSE(GuidFromString(std::string_view(bad))) << bad;
}

}  // namespace
