// The panel's certificate-environment operations over the real Nuv stand-in (loaded by absolute
// path from the registry store), their codes and their log lines.
#include <regex>

#include "AppOpt.h"
#include "Base64.h"
#include "ambrel_env.h"

using namespace ambreltest;
using ambrel::CAppOpt;

namespace {

// Runs each test with the trace log started, so that the codes and the log lines can be checked
// together. Log() looks up XDG_DATA_HOME at each call, so the variable has to be set by then.
class AppOptTest : public AmbrelEnv {
 protected:
  void SetUp() override {
    AmbrelEnv::SetUp();
    ambrel::StartTraceLog();
  }
  std::string Log() { return ReadText(std::string(getenv("XDG_DATA_HOME")) + "/vemo_eseal/log/Kalvo.log"); }
};

TEST_F(AppOptTest, CodesOfEachOperation) {
  CAppOpt idle;
  unsigned char buf[32];
  int len = 32;
  // An object that was not initialised answers each operation with the same code.
  EXPECT_EQ(idle.HashFile("SM3", "/etc/hostname", buf, &len), ambrel::kNuvNotInitialized);
  EXPECT_EQ(idle.VerifyTimeStamp(buf, 1, buf, 1), ambrel::kNuvNotInitialized);
  EXPECT_EQ(idle.GetFieldDataFromTSSignatureInfo(buf, 1, buf, &len), ambrel::kNuvNotInitialized);
  EXPECT_EQ(idle.NuvUnInitialize(), 0);  // never initialised: only cleared
  EXPECT_EQ(Log().find("[HashFile]: begin"), std::string::npos) << "the initialised test comes first";

  CAppOpt nuv;
  ASSERT_EQ(nuv.NuvInitialize(), 0);
  const std::string garbage = "not a token";
  // The token cannot be parsed at all, which gives the same code as a token that does not match
  // its data.
  EXPECT_EQ(nuv.VerifyTimeStamp(reinterpret_cast<const unsigned char*>("x"), 1,
                                reinterpret_cast<const unsigned char*>(garbage.data()), int(garbage.size())),
            ambrel::kTimeStampNotVerified);
  // The length goes in as the buffer's capacity and comes back as the result's size, so it is set
  // again before each use.
  len = 32;
  EXPECT_EQ(nuv.GetFieldDataFromTSSignatureInfo(reinterpret_cast<const unsigned char*>(garbage.data()),
                                                int(garbage.size()), buf, &len),
            ambrel::kTimeStampNoField);
  std::string log = Log();
  // The VerifyTimeStamp line carries the text SOF_SignMessage. It is pinned as it stands, because
  // the log wording is part of what is compared.
  EXPECT_NE(log.find("[VerifyTimeStamp]SOF_SignMessage: error:"), std::string::npos) << log;
  EXPECT_NE(log.find("[GetFieldDataFromTSSignatureInfo]SOF_TSGetPDFSignatureInfo: error:"), std::string::npos);
  // The record header of this control: unpadded level names and "[tId<n>] ".
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\] \[info\] \[tId\d+\] AppOpt\(\d+\): status\(0\), \[NuvInitialize\]: ok\n)")))
      << log;
  // An error line also shows status(0). The library's own code follows at the end as plain digits.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[error\] \[tId\d+\] AppOpt\(\d+\): status\(0\), \[VerifyTimeStamp\]SOF_SignMessage: error:\d+\n)")))
      << log;
}

TEST_F(AppOptTest, LibraryOnlyByAbsolutePath) {
  // Registered by bare name, with the library lying in the current folder: still missing.
  std::string cwd = fs::current_path();
  // Makes the bare name resolvable from the current folder, so the refusal must come from the rule
  // and not from a missing file.
  fs::current_path(std::string(VEMO_BINARY_DIR) + "/bin");
  vw::reg::SetString(NuvClassKey(), "", "libNuvAppCOM.so");
  // Each case uses a new object, so no state from an earlier attempt can decide the outcome.
  CAppOpt bare;
  EXPECT_EQ(bare.NuvInitialize(), ambrel::kNuvMissing);
  // The current folder belongs to the whole process and has to be put back for the tests that
  // follow.
  fs::current_path(cwd);

  vw::reg::DeleteKey(NuvClassKey());
  CAppOpt none;
  EXPECT_EQ(none.NuvInitialize(), ambrel::kNuvMissing);

  vw::reg::SetString(NuvClassKey(), "", base_ + "/no-such-library.so");
  CAppOpt absent;
  EXPECT_EQ(absent.NuvInitialize(), ambrel::kNuvMissing);

  // A file that is no library.
  WriteBytes(base_ + "/junk.so", "junk");
  vw::reg::SetString(NuvClassKey(), "", base_ + "/junk.so");
  CAppOpt junk;
  // The path is absolute and the file exists, but it cannot be loaded. The caller gets the same
  // code as for a missing library.
  EXPECT_EQ(junk.NuvInitialize(), ambrel::kNuvMissing);
}

TEST_F(AppOptTest, FailedLibraryStartIsLogged) {
  vw::reg::SetString(NuvClassKey(), "", std::string(VEMO_BINARY_DIR) + "/bin/libnuv_fake_library.so");
  // Makes the library's own start fail with 7. It has to be set before NuvInitialize and removed
  // before the second object starts.
  setenv("FAKE_NUV_INIT", "7", 1);
  CAppOpt nuv;
  // The library was found and loaded, so the code differs from the one for a missing library.
  EXPECT_EQ(nuv.NuvInitialize(), ambrel::kNuvNotInitialized);
  unsetenv("FAKE_NUV_INIT");
  EXPECT_FALSE(nuv.IsInitialized());
  EXPECT_NE(Log().find("[NuvInitialize]: failed,error:7"), std::string::npos);
  // The fake lacks the hash and time-stamp functions: calls through missing entries fail.
  CAppOpt partial;
  // Missing entries do not stop initialisation; they show only when the operation is called.
  ASSERT_EQ(partial.NuvInitialize(), 0);
  unsigned char buf[32];
  int len = 32;
  EXPECT_NE(partial.HashFile("SM3", "/etc/hostname", buf, &len), 0);
  EXPECT_EQ(partial.VerifyTimeStamp(buf, 1, buf, 1), ambrel::kTimeStampNotVerified);
}

TEST_F(AppOptTest, HashAlgorithmByNameAgreesWithOpenssl) {
  std::string file = base_ + "/doc.bin";
  std::string bytes;
  // The cast keeps the low eight bits, so i = 37 gives 259 and is stored as 3. The pattern runs
  // through all 256 byte values, zero included.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
  WriteBytes(file, bytes);
  // Names match in any letter case but must be spelled exactly. "SHA-256", the empty name and
  // "md5" are not recognised and fall back to SHA-1.
  struct Case {
    const char* name;
    const char* openssl;
  } cases[] = {{"SM3", "sm3"},   {"sm3", "sm3"},       {"SHA256", "sha256"}, {"Sha256", "sha256"},
               {"SHA-256", "sha1"}, {"", "sha1"},      {"SHA1", "sha1"},     {"md5", "sha1"}};
  CAppOpt nuv;
  ASSERT_EQ(nuv.NuvInitialize(), 0);
  for (const auto& c : cases) {
    unsigned char hash[32];
    // Room for the longest digest here. The call lowers it to the actual size, 20 for SHA-1, and
    // only that many bytes are encoded.
    int len = sizeof hash;
    ASSERT_EQ(nuv.HashFile(c.name, file.c_str(), hash, &len), 0) << c.name;
    EXPECT_EQ(base64_encode(hash, size_t(len)), OpensslDigest(c.openssl, file)) << c.name;
  }
  // The SM3 case passes the default user id (which without a certificate adds nothing).
  const char* id = nullptr;
  int idLen = 0;
  EXPECT_EQ(CAppOpt::AlgorithmFor("sm3", &id, &idLen), 1);
  // Built from the returned length, as nothing here promises a terminator.
  EXPECT_EQ(std::string(id, size_t(idLen)), "1234567812345678");
  EXPECT_EQ(CAppOpt::AlgorithmFor("SHA256", &id, &idLen), 4);
  EXPECT_EQ(idLen, 0);

  // The caller's capacity is respected; without a buffer only the length comes back.
  unsigned char small[16];
  int len = sizeof small;
  // A SHA-256 digest takes 32 bytes and only 16 are offered, so the call reports the shortage.
  EXPECT_EQ(nuv.HashFile("SHA256", file.c_str(), small, &len), ambrel::kHashBufferSmall);
  len = 0;
  // A null buffer with length 0 is a size query and succeeds.
  EXPECT_EQ(nuv.HashFile("SHA256", file.c_str(), nullptr, &len), 0);
  EXPECT_EQ(len, 32);
  len = 32;
  unsigned char hash[32];
  EXPECT_NE(nuv.HashFile("SM3", (base_ + "/missing").c_str(), hash, &len), 0);
}

TEST_F(AppOptTest, TimeStampTokenChecksAndTime) {
  CAppOpt nuv;
  ASSERT_EQ(nuv.NuvInitialize(), 0);
  const std::string data = "preserved bytes\n";
  std::string token = Token(data);
  // The returned pointer refers to the string passed in, so that string must outlive the call.
  auto U = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  EXPECT_EQ(nuv.VerifyTimeStamp(U(data), int(data.size()), U(token), int(token.size())), 0);
  std::string changed = data;
  // Flips one bit, turning the "s" of "preserved" into "r". The length stays the same, so only the
  // content can give it away.
  changed[3] ^= 1;
  EXPECT_EQ(nuv.VerifyTimeStamp(U(changed), int(changed.size()), U(token), int(token.size())),
            ambrel::kTimeStampNotVerified);
  // This token is made over the unchanged data, so comparing the data alone would not turn it
  // away.
  std::string foreign = ForeignToken(data);
  EXPECT_EQ(nuv.VerifyTimeStamp(U(data), int(data.size()), U(foreign), int(foreign.size())),
            ambrel::kTimeStampNotVerified);

  unsigned char text[32] = {};
  // Capacity in, length out: the time takes 14 characters, and the terminator is not counted in
  // the result.
  int len = 31;
  ASSERT_EQ(nuv.GetFieldDataFromTSSignatureInfo(U(token), int(token.size()), text, &len), 0);
  ASSERT_EQ(len, 14);
  ambrel::TimeFields t{};
  ASSERT_TRUE(ambrel::ParseTimeText(std::string(reinterpret_cast<char*>(text), 14), t));
  char shown[128];
  // Numbers are written without leading zeros, so August is 8, to match the text it is compared
  // with.
  snprintf(shown, sizeof shown, "%d年%d月%d日 %d时%d分%d秒", t.year, t.month, t.day, t.hour, t.minute, t.second);
  EXPECT_EQ(shown, OpensslTime(token));
  // The text would fit exactly, but 15 bytes are needed with the terminator, so the call refuses.
  len = 14;  // no room for the terminator
  EXPECT_EQ(nuv.GetFieldDataFromTSSignatureInfo(U(token), int(token.size()), text, &len), ambrel::kTimeStampNoField);
}

TEST(TimeText, FourteenDigitsOnly) {
  // The text splits as four digits and then five pairs: 20190826141546 is 2019, 8, 26, 14, 15, 46.
  // The bad cases are one digit short, one too long, one with a letter and the empty text.
  struct Case {
    const char* text;
    bool ok;
    ambrel::TimeFields t;
  } cases[] = {
      {"20190826141546", true, {2019, 8, 26, 14, 15, 46}},
      {"20000101000000", true, {2000, 1, 1, 0, 0, 0}},
      {"2019082614154", false, {}},
      {"201908261415466", false, {}},
      {"2019082614154x", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    ambrel::TimeFields t{};
    ASSERT_EQ(ambrel::ParseTimeText(c.text, t), c.ok) << c.text;
    // After a failure the fields are not looked at; only the result counts.
    if (!c.ok) continue;
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int>({c.t.year, c.t.month, c.t.day, c.t.hour, c.t.minute, c.t.second}));
  }
}

}  // namespace
