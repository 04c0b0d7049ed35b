// The module frame: version detection over every encoding, the current-seal slot and the
// configuration setters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ModuleFrame.h"
#include "zephron/zephron.h"
#include "seal_fixtures.h"

using namespace zeph;
using namespace fixtures;

namespace {

// Calls the SKV_ functions and checks their result codes together with the shared state they leave
// behind, the current-seal slot and the configuration. A successful SKV_GetVersion fills the slot,
// while a failed one or SKV_Release empties it. The fixture redirects the registry and the user
// folders to a private directory before its first test, so that no certificate library is found. A
// separate test at the end lists the symbols of the built shared library and compares them with
// the export list.
class ModuleFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No Nuv library is registered in this private store.
    std::string dir = ::testing::TempDir() + "zeph-frame-" + std::to_string(::getpid());
    std::system(("mkdir -p '" + dir + "'").c_str());
    // Set before any test body calls into the module. The final 1 overwrites values inherited from
    // the environment, which could otherwise lead to a registered library.
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
};

// The signature wraps the seal that the same object has just built, and the maker's key signs
// both. When a fixture step reports failure the result is empty.
Bytes Build(SealEncoding e, const Signer& maker, const std::vector<Bytes>& certs, int listType = 1,
            std::vector<ExtDataEntry> ext = {}, bool signature = false) {
  auto obj = CreateSealObject(e);
  // The digest setters are reached through the concrete class. The unchecked cast holds only while
  // CreateSealObject returns the class that belongs to e.
  if (e == SealEncoding::V3) static_cast<SESealImpl_V3&>(*obj).SetDigests({{"1.2.156.10197.1.401", "digest"}});
  if (e == SealEncoding::V4 && listType == 2)
    static_cast<SESealImpl_V4&>(*obj).SetDigests({{"SM3", Bytes(32, '\x07')}});
  Bytes seal = MakeSeal(*obj, maker, certs, ext, listType);
  if (!signature) return seal;
  return MakeSignature(*obj, maker, Bytes(32, '\x01'));
}

TEST_F(ModuleFrame, GetVersionOverEveryEncoding) {
  Signer maker = MakeSigner(true, "maker");
  std::vector<ExtDataEntry> ext{{"1.2.3", false, "e"}};
  // type is what the caller asks for: 0 a seal, 1 a signature, 2 either. A version of -7 is the
  // starting value, expected to survive a failed call.
  struct Case {
    const char* what;
    Bytes data;
    int type;
    int result;
    int version;
  } cases[] = {
      {"V1", Build(SealEncoding::V1, maker, {maker.cert}), 0, 0, 2},
      {"V1 empty list", Build(SealEncoding::V1, maker, {}), 0, 0, 2},
      {"V1_old with [0]", Build(SealEncoding::V1_old, maker, {maker.cert}, 1, ext), 0, 0, 1},
      {"V1_old without [0]", Build(SealEncoding::V1_old, maker, {maker.cert}), 0, 0, 1},
      {"V3", Build(SealEncoding::V3, maker, {}), 0, 0, 3},
      {"V4 certificates", Build(SealEncoding::V4, maker, {maker.cert}), 0, 0, 4},
      {"V4 digests", Build(SealEncoding::V4, maker, {}, 2), 0, 0, 4},
      {"V1 signature", Build(SealEncoding::V1, maker, {}, 1, {}, true), 1, 0, 2},
      {"V1_old signature", Build(SealEncoding::V1_old, maker, {}, 1, {}, true), 1, 0, 1},
      {"V3 signature", Build(SealEncoding::V3, maker, {}, 1, {}, true), 1, 0, 3},
      {"V4 signature", Build(SealEncoding::V4, maker, {maker.cert}, 1, {}, true), 1, 0, 4},
      {"V4 signature, either", Build(SealEncoding::V4, maker, {maker.cert}, 1, {}, true), 2, 0, 4},
      {"V3 seal, either", Build(SealEncoding::V3, maker, {}), 2, 0, 3},
      {"signature asked as seal", Build(SealEncoding::V1, maker, {}, 1, {}, true), 0, 4107, -7},
      {"seal asked as signature", Build(SealEncoding::V4, maker, {}), 1, 4107, -7},
      {"garbage", Bytes("\x30\x03\x02\x01\x05", 5), 2, 4107, -7},
      {"empty", Bytes(), 2, 4107, -7},
      {"type 3", Build(SealEncoding::V1, maker, {}), 3, 4107, -7},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a fixture that failed and returned nothing would still satisfy the cases that
    // expect 4107.
    ASSERT_TRUE(c.what == std::string("empty") || !c.data.empty());
    int version = -7;
    EXPECT_EQ(SKV_GetVersion(c.data.data(), static_cast<int>(c.data.size()), c.type, &version), c.result);
    EXPECT_EQ(version, c.version);
    if (c.result == 0) {
      ASSERT_NE(CurrentSeal(), nullptr);
      int objectVersion = 0;
      CurrentSeal()->GetVersion(objectVersion);
      // SKV_GetVersion reports V1_old as 1, but the object gives its header version, which is 2 as
      // in V1. The other versions are the same in both places.
      EXPECT_EQ(objectVersion, c.version == 1 ? 2 : c.version);
    } else {
      EXPECT_EQ(CurrentSeal(), nullptr);
    }
  }
}

// A check that follows a failed load must not run on the seal loaded before it.
TEST_F(ModuleFrame, FailedLoadEmptiesTheSlot) {
  Signer maker = MakeSigner(true, "maker");
  Bytes seal = Build(SealEncoding::V4, maker, {maker.cert});
  int version = 0;
  ASSERT_EQ(SKV_GetVersion(seal.data(), static_cast<int>(seal.size()), 0, &version), 0);
  ASSERT_NE(CurrentSeal(), nullptr);
  // The outer length now promises more bytes than follow, so no encoding can read it, even with
  // type 2, which admits both kinds.
  Bytes broken = seal.substr(0, seal.size() / 2);
  EXPECT_EQ(SKV_GetVersion(broken.data(), static_cast<int>(broken.size()), 2, &version), 4107);
  EXPECT_EQ(CurrentSeal(), nullptr);
  ASSERT_EQ(SKV_GetVersion(seal.data(), static_cast<int>(seal.size()), 0, &version), 0);
  EXPECT_EQ(SKV_Release(), 0);
  EXPECT_EQ(CurrentSeal(), nullptr);
  // Releasing an empty slot is not an error.
  EXPECT_EQ(SKV_Release(), 0);
}

TEST_F(ModuleFrame, ConfigurationSetters) {
  // The configuration is shared by the whole process, so it is reset to make the checks
  // independent of earlier tests.
  Config() = ModuleConfig{};
  EXPECT_EQ(SKV_SetConfig(1, nullptr, 4, 1), 201);
  EXPECT_EQ(SKV_SetConfig(1, "host", 0, 1), 201);
  EXPECT_EQ(Config().statusMode, 0);
  // The length decides, not the closing NUL: 18 characters end inside "example". The first
  // argument becomes statusMode and the last one timeStampFlag.
  EXPECT_EQ(SKV_SetConfig(1, "http://seal.example:8080/x", 18, 3), 0);
  EXPECT_EQ(Config().serverHost, "http://seal.exampl");
  EXPECT_EQ(Config().timeStampFlag, 3);
  EXPECT_EQ(Config().statusMode, 1);

  EXPECT_EQ(SKV_SetConfigEx(0, nullptr, 5), 201);
  EXPECT_EQ(Config().statusMode, 1);
  // Keys 0 and 2 take the last argument as the value itself, while 1, 3 and 4 take it as the
  // length of the text.
  EXPECT_EQ(SKV_SetConfigEx(0, "", 7), 0);
  EXPECT_EQ(Config().statusMode, 7);
  EXPECT_EQ(SKV_SetConfigEx(2, "x", 0), 0);
  EXPECT_EQ(Config().timeStampFlag, 0);
  // Length 0 clears the host here, whereas SKV_SetConfig refuses it with 201.
  EXPECT_EQ(SKV_SetConfigEx(1, "h", 0), 0);
  EXPECT_TRUE(Config().serverHost.empty());
  EXPECT_EQ(SKV_SetConfigEx(3, "a\0b", 3), 0);
  EXPECT_EQ(Config().signerCrl, Bytes("a\0b", 3));
  EXPECT_EQ(SKV_SetConfigEx(4, "crl", 3), 0);
  EXPECT_EQ(Config().sealMakerCrl, "crl");
  ModuleConfig before = Config();
  // An unknown key is answered with success and must leave the stored values alone.
  EXPECT_EQ(SKV_SetConfigEx(7, "zzz", 3), 0);
  EXPECT_EQ(Config().sealMakerCrl, before.sealMakerCrl);
  EXPECT_EQ(Config().statusMode, before.statusMode);
}

TEST_F(ModuleFrame, MissingNuvLibrary) {
  EXPECT_EQ(SKV_Initialize(), 4353);
  EXPECT_EQ(SKV_Set_CRL("x", 1), 4354);
  EXPECT_EQ(SKV_Set_Certificate_trust_chain("x", 1), 4354);
  EXPECT_EQ(EnsureCertLibrary(), 4354);
}

}  // namespace

namespace {

// The shared module exports nothing but names of its export list.
TEST(ModuleExports, OnlyListedNamesAreExported) {
  std::string lib = std::string(VEMO_BINARY_DIR) + "/bin/libZephron.so";
  std::string listed;
  {
    std::ifstream f(std::string(VEMO_SOURCE_DIR) + "/sealformat/exports.txt");
    listed.assign(std::istreambuf_iterator<char>(f), {});
  }
  // -D reads the dynamic symbol table and --defined-only leaves out imported names. Error output
  // is merged in, so a message from nm fails the name checks below.
  FILE* p = popen(("nm -D --defined-only '" + lib + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  int count = 0;
  while (fgets(line, sizeof line, p)) {
    std::string name = line;
    // A line such as "0000000000001234 T SKV_Release" leaves the text after its last space; the
    // next step strips the line break.
    name = name.substr(name.rfind(' ') + 1);
    name.erase(name.find_last_not_of("\r\n") + 1);
    // The line breaks on both sides prevent partial matches. A listed name thus needs a line
    // before it and a line break after it in exports.txt.
    EXPECT_NE(listed.find("\n" + name + "\n"), std::string::npos) << name;
    EXPECT_EQ(name.rfind("SKV_", 0), 0u) << name;
    ++count;
  }
  EXPECT_EQ(pclose(p), 0);
  // An empty listing would pass the loop without a single check, so a minimum is required.
  EXPECT_GE(count, 7);
}

}  // namespace
