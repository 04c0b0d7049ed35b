// Registration of libCorvane.so with the regsvr tool into a private registry store: the keys
// of both registry scripts and the type library, machine-wide or per user, their removal, and
// the undoing of an installation that fails part way.
#include "corvane_env.h"

#include <com/com.h>
#include <win32/win32.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace {

const std::string kLib = VEMO_BINARY_DIR "/bin/libCorvane.so";
const std::string kClsid = "{6D9BC9D1-9DDA-4A29-A6D0-DDB98E268191}";
const std::string kLibid = "{60CBE59D-999B-4E7C-97F1-5F8D6DCE4BF8}";
const std::string kIid = "{DB781082-7581-4DB0-B5C5-4C084D1E7081}";
const std::string kAppId = "{050AED0B-0CF1-4A3D-893F-A842AA8144F8}";
const std::string kMachine = "HKEY_CLASSES_ROOT";
const std::string kUser = "HKEY_CURRENT_USER\\Software\\Classes";

int regsvr(const std::string& args, std::string* out = nullptr) {
  return cenv::run("'" VEMO_BINARY_DIR "/bin/regsvr' " + args, out);
}

std::optional<std::string> get(const std::string& key, const std::string& name = "") {
  return vw::reg::GetString(key, name);
}

// Every key either script or the type library writes, below root.
std::vector<std::string> OwnKeys(const std::string& root) {
  const std::string clsid = root + "\\CLSID\\" + kClsid;
  return {root + "\\AppID\\" + kAppId,
          root + "\\AppID\\Corvane.DLL",
          root + "\\Corvane.SealApi.1",
          root + "\\Corvane.SealApi",
          clsid,
          clsid + "\\Programmable",
          root + "\\TypeLib\\" + kLibid,
          root + "\\Interface\\" + kIid};
}

class CorvaneRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cenv::make_temp_dir();
    cenv::use_private_environment(dir);
  }
  void TearDown() override { cenv::remove_tree(dir); }

  void ExpectRegisteredUnder(const std::string& root) {
    const std::string clsid = root + "\\CLSID\\" + kClsid;
    EXPECT_EQ(get(root + "\\AppID\\" + kAppId), "Corvane");
    EXPECT_EQ(get(root + "\\AppID\\Corvane.DLL", "AppID"), kAppId);
    EXPECT_EQ(get(root + "\\Corvane.SealApi.1"), "SealApi Class");
    EXPECT_EQ(get(root + "\\Corvane.SealApi.1\\CLSID"), kClsid);
    EXPECT_EQ(get(root + "\\Corvane.SealApi"), "SealApi Class");
    EXPECT_EQ(get(root + "\\Corvane.SealApi\\CLSID"), kClsid);
    EXPECT_EQ(get(root + "\\Corvane.SealApi\\CurVer"), "Corvane.SealApi.1");
    EXPECT_EQ(get(clsid), "SealApi Class");
    EXPECT_EQ(get(clsid + "\\ProgID"), "Corvane.SealApi.1");
    EXPECT_EQ(get(clsid + "\\VersionIndependentProgID"), "Corvane.SealApi");
    EXPECT_TRUE(vw::reg::KeyExists(clsid + "\\Programmable"));
    EXPECT_EQ(get(clsid + "\\InprocServer32"), kLib);
    EXPECT_EQ(get(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(get(clsid + "\\TypeLib"), kLibid);
    const std::string lib = root + "\\TypeLib\\" + kLibid + "\\1.0";
    EXPECT_EQ(get(lib), "Corvane 1.0 Type Library");
    EXPECT_EQ(get(lib + "\\0\\linux64"), kLib);
    EXPECT_EQ(get(lib + "\\HELPDIR"), VEMO_BINARY_DIR "/bin");
    EXPECT_EQ(get(root + "\\Interface\\" + kIid), "ISealApi");
    EXPECT_EQ(get(root + "\\Interface\\" + kIid + "\\TypeLib"), kLibid);
  }
  void ExpectNothingUnder(const std::string& root) {
    for (const std::string& key : OwnKeys(root)) EXPECT_FALSE(vw::reg::KeyExists(key)) << key;
  }

  std::string dir;
};

// regsvr's forms: DllRegisterServer, and DllInstall with "user" in any case (the whole text),
// a longer text and no text. Each is undone by the same form with -u.
TEST_F(CorvaneRegistration, RegistersWhereTheCommandLineSaysAndRemovesItsKeys) {
  struct Case {
    const char* args;
    bool perUser;
  } cases[] = {
      {"", false}, {"-i user", true}, {"-i USER", true}, {"-i uSeR", true}, {"-i username", false},
      {"-i ''", false}, {"-i ' user'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ::unlink(vw::reg::StorePath().c_str());
    // Keys of other classes that share the parents must survive the removal.
    ASSERT_TRUE(vw::reg::SetString(kMachine + "\\CLSID\\{00000000-1111-2222-3333-444444444444}", "", "other"));
    ASSERT_TRUE(vw::reg::SetString(kUser + "\\AppID\\{00000000-1111-2222-3333-444444444444}", "", "other"));
    std::string out;
    ASSERT_EQ(regsvr(std::string(c.args) + " '" + kLib + "'", &out), 0) << out;
    ExpectRegisteredUnder(c.perUser ? kUser : kMachine);
    ExpectNothingUnder(c.perUser ? kMachine : kUser);

    ASSERT_EQ(regsvr("-u " + std::string(c.args) + " '" + kLib + "'", &out), 0) << out;
    ExpectNothingUnder(kMachine);
    ExpectNothingUnder(kUser);
    EXPECT_TRUE(vw::reg::KeyExists(kMachine + "\\CLSID\\{00000000-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(vw::reg::KeyExists(kUser + "\\AppID\\{00000000-1111-2222-3333-444444444444}"));
  }
}

// A class removed while another program added a key below its CLSID key still goes whole,
// and removal of what was never registered succeeds.
TEST_F(CorvaneRegistration, RemovalTakesTheClassKeyWholeAndToleratesAbsence) {
  std::string out;
  ASSERT_EQ(regsvr("-u '" + kLib + "'", &out), 0) << out;
  ASSERT_EQ(regsvr("'" + kLib + "'", &out), 0) << out;
  ASSERT_TRUE(vw::reg::SetString(kMachine + "\\CLSID\\" + kClsid + "\\Implemented Categories\\{X}", "", ""));
  ASSERT_EQ(regsvr("-u '" + kLib + "'", &out), 0) << out;
  ExpectNothingUnder(kMachine);
}

// The store stops growing part way through a per-user installation (a file-size limit makes
// one of the later writes fail): DllInstall fails and takes back what it had written.
TEST_F(CorvaneRegistration, FailedInstallationLeavesNoPartialEntries) {
  std::string out;
  ASSERT_EQ(regsvr("-i user '" + kLib + "'", &out), 0) << out;
  struct stat st {};
  ASSERT_EQ(::stat(vw::reg::StorePath().c_str(), &st), 0);
  const long full = st.st_size;
  ASSERT_EQ(regsvr("-i user -u '" + kLib + "'", &out), 0) << out;
  ::unlink(vw::reg::StorePath().c_str());

  // With SIGXFSZ ignored (kept across exec) an oversized write fails instead of killing regsvr.
  const std::string limited = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(full - 300) + " '" VEMO_BINARY_DIR
                              "/bin/regsvr' -i user '" + kLib + "'";
  EXPECT_EQ(cenv::run("sh -c \"" + limited + "\"", &out), 5) << out;
  EXPECT_NE(out.find("failed"), std::string::npos) << out;
  ExpectNothingUnder(kUser);
  ExpectNothingUnder(kMachine);
}

// A library installed deep in the file system registers its whole path, however long.
TEST_F(CorvaneRegistration, LongModulePathIsRegisteredWhole) {
  std::string folder = dir;
  while (folder.size() < 300) folder += "/" + std::string(40, 'd');
  const std::string lib = folder + "/libCorvane.so";
  std::string out;
  ASSERT_EQ(cenv::run("mkdir -p '" + folder + "' && cp '" + kLib + "' '" + lib + "'", &out), 0) << out;
  ASSERT_EQ(regsvr("-i user '" + lib + "'", &out), 0) << out;
  EXPECT_EQ(get(kUser + "\\CLSID\\" + kClsid + "\\InprocServer32"), lib);
  EXPECT_EQ(get(kUser + "\\TypeLib\\" + kLibid + "\\1.0\\0\\linux64"), lib);
  vcom::ComPtr<vcom::IDispatch> object;
  EXPECT_EQ(vcom::CreateObject("Corvane.SealApi", &object), vcom::S_OK);
}

// Per-user mode, once DllInstall chose it, holds for the later plain calls of the process.
TEST_F(CorvaneRegistration, PerUserModeHoldsForTheRestOfTheProcess) {
  std::string out;
  ASSERT_EQ(regsvr("'" + kLib + "'", &out), 0) << out;
  void* lib = vw::LoadLibraryAbsolute(kLib);
  ASSERT_NE(lib, nullptr);
  auto install = reinterpret_cast<vcom::DllInstallFn>(vw::GetProcAddress(lib, "DllInstall"));
  auto registerServer = reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(lib, "DllRegisterServer"));
  auto unregisterServer =
      reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(lib, "DllUnregisterServer"));
  ASSERT_TRUE(install && registerServer && unregisterServer);
  EXPECT_EQ(install(0, u"User"), vcom::S_OK);
  ExpectNothingUnder(kUser);
  ExpectRegisteredUnder(kMachine);
  EXPECT_EQ(registerServer(), vcom::S_OK);
  ExpectRegisteredUnder(kUser);
  EXPECT_EQ(install(1, nullptr), vcom::S_OK);
  EXPECT_EQ(unregisterServer(), vcom::S_OK);
  ExpectNothingUnder(kUser);
  ExpectRegisteredUnder(kMachine);
}

}  // namespace
