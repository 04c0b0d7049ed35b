// seal_file seals with a key on a token as a user runs it: the module in VEMO_PKCS11_MODULE, the
// PIN in VEMO_PIN, the certificate by its label, the seal picture from the seal folder named in
// the registry store. pdfsig and the kernel's own check judge the result; the card module counts
// the signatures the token made and locks after three wrong PINs.
#include <sys/stat.h>

#include <cstdio>

#include "token_fixture.h"
#include "win32/win32.h"

using namespace testtoken;

namespace {

class TokenSealFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(softhsm_module().empty()) << "SoftHSM2 is not installed (scripts/install-deps.sh)";
    t_ = make_token();
    ASSERT_TRUE(make_user(t_, {"config", "data", "card"}));
    setenv("VEMO_REGISTRY", (t_.dir + "/registry").c_str(), 1);
    ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "SealFolder", t_.sealFolder));
  }
  void TearDown() override { remove_token(t_); }
  std::string doc() const { return contract_path(t_); }
  std::string env(const std::string& module, const std::string& pin) const {
    const std::string& d = t_.dir;
    return "env -u VEMO_DEVICE VEMO_TEST=1 SOFTHSM2_CONF=" + shell_quoted(t_.conf) +
           " VEMO_PKCS11_MODULE=" + shell_quoted(module) + " VEMO_PIN=" + shell_quoted(pin) +
           " VEMO_REGISTRY=" + shell_quoted(d + "/registry") + " HOME=" + shell_quoted(d + "/home") +
           " XDG_RUNTIME_DIR=" + shell_quoted(d + "/run") + " XDG_CONFIG_HOME=" + shell_quoted(d + "/config") +
           " XDG_DATA_HOME=" + shell_quoted(d + "/data") + " VEMO_TEST_CARD_INNER=" + softhsm_module() +
           " VEMO_TEST_CARD_STATE=" + shell_quoted(d + "/card") + " ";
  }
  int seal(const std::string& module, const std::string& pin, const std::string& out,
           const std::string& cert = "Seal Signer") {
    return run(env(module, pin) + std::string(VEMO_BINARY_DIR) + "/bin/seal_file seal " + shell_quoted(doc()) + " " +
               shell_quoted(out) + " --cert " + shell_quoted(cert));
  }
  // seal_file's standard error for the same run.
  std::string seal_errors(const std::string& module, const std::string& pin, const std::string& out) {
    return capture(env(module, pin) + std::string(VEMO_BINARY_DIR) + "/bin/seal_file seal " + shell_quoted(doc()) +
                   " " + shell_quoted(out) + " --cert 'Seal Signer' 2>&1 >/dev/null");
  }
  TokenFolder t_;
};

TEST_F(TokenSealFile, SealsAFileThatPdfsigAndTheKernelAccept) {
  const std::string out = t_.dir + "/docs/sealed.pdf";
  ASSERT_EQ(seal(softhsm_module(), kUserPin, out), 0);
  const std::string report = capture("pdfsig " + shell_quoted(out) + " 2>&1");
  EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
  EXPECT_NE(report.find("Signer Certificate Common Name: RSA Demo Signer"), std::string::npos) << report;
  EXPECT_EQ(run(env(softhsm_module(), "") + std::string(VEMO_BINARY_DIR) + "/bin/seal_file check " + shell_quoted(out)),
            0);
  EXPECT_EQ(run("qpdf --check " + shell_quoted(out)), 0);
}

// seal_file certs on a token: its certificate by label, without a PIN.
TEST_F(TokenSealFile, CertsListsTheTokensCertificateWithoutLogin) {
  const std::string listing =
      capture(env(softhsm_module(), "") + std::string(VEMO_BINARY_DIR) + "/bin/seal_file certs 2>&1");
  EXPECT_NE(listing.find("Seal Signer\n  subject: "), std::string::npos) << listing;
  EXPECT_NE(listing.find("CN=RSA Demo Signer"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  key: RSA\n"), std::string::npos) << listing;
}

// Through a card: each run is one process, as a user's are; the card keeps its count between
// them. Right PIN seals with one signature made on the card; wrong PINs seal nothing; the
// locked card refuses the right PIN too.
TEST_F(TokenSealFile, WrongPinsSealNothingAndTheLockedCardRefuses) {
  struct Step {
    const char* pin;
    bool seals;
    int tries;      // the card's wrong tries afterwards
    int signCalls;  // signatures the card made so far
  };
  const std::vector<Step> steps = {
      {kUserPin, true, 0, 1}, {"111111", false, 1, 1}, {"222222", false, 2, 1},
      {"333333", false, 3, 1}, {kUserPin, false, 3, 1},
  };
  const std::string card = t_.dir + "/card/";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string out = t_.dir + "/docs/out" + std::to_string(i) + ".pdf";
    const int rc = seal(VEMO_TEST_CARD_MODULE, steps[i].pin, out);
    EXPECT_EQ(rc == 0, steps[i].seals) << "step " << i;
    EXPECT_EQ(fs::exists(out), steps[i].seals) << "step " << i;
    EXPECT_EQ(std::atoi(text(read_file(card + "tries")).c_str()), steps[i].tries) << "step " << i;
    EXPECT_EQ(std::atoi(text(read_file(card + "sign-calls")).c_str()), steps[i].signCalls) << "step " << i;
  }
  const std::string report = capture("pdfsig " + shell_quoted(t_.dir + "/docs/out0.pdf") + " 2>&1");
  EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
}

// The card pulled out between the login and the signature: seal_file fails, writes no output
// and the card made no signature.
TEST_F(TokenSealFile, CardRemovedAfterLoginWritesNothing) {
  write_text(t_.dir + "/card/remove-after-login", "");
  const std::string fresh = t_.dir + "/docs/fresh.pdf";
  EXPECT_NE(seal(VEMO_TEST_CARD_MODULE, kUserPin, fresh), 0);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(t_.dir + "/card/removed"));
  EXPECT_EQ(std::atoi(text(read_file(t_.dir + "/card/sign-calls")).c_str()), 0);
}

// seal_file says which device refused and why: the token's label and module, and the cause.
TEST_F(TokenSealFile, RefusalsNameTheTokenAndTheCause) {
  const std::string token = std::string("the token \"") + kTokenLabel + "\" (PKCS#11 module " + softhsm_module() + ")";
  const std::string wrong = seal_errors(softhsm_module(), "999999", t_.dir + "/docs/wrong.pdf");
  EXPECT_NE(wrong.find("seal_file: " + token + ": wrong PIN (4603)"),
            std::string::npos)
      << wrong;
  vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "TokenLabel", "no-such-card");
  const std::string absent = seal_errors(softhsm_module(), kUserPin, t_.dir + "/docs/absent.pdf");
  EXPECT_NE(absent.find("seal_file: no token labelled \"no-such-card\" is present in the PKCS#11 module " +
                        softhsm_module() + " (-2031)"),
            std::string::npos)
      << absent;
}

// Two cards and no TokenLabel: seal_file seals with the certificate of the card the module
// lists second, and the first card never sees a login (a real card would count a try).
TEST_F(TokenSealFile, CertificateOnTheSecondCardSealsWithoutTouchingTheFirst) {
  const std::vector<std::string> order = add_second_token(t_);
  ASSERT_EQ(order.size(), 2u);
  const bool mainIsSecond = order[1] == kTokenLabel;
  const std::string out = t_.dir + "/docs/second.pdf";
  ASSERT_EQ(seal(VEMO_TEST_CARD_MODULE, mainIsSecond ? kUserPin : kOtherPin, out,
                 mainIsSecond ? "Seal Signer" : "Other Signer"),
            0);
  const std::string card = t_.dir + "/card/";
  EXPECT_EQ(std::atoi(text(read_file(card + "logins-" + order[0])).c_str()), 0);
  EXPECT_EQ(std::atoi(text(read_file(card + "logins-" + order[1])).c_str()), 1);
  const std::string report = capture("pdfsig " + shell_quoted(out) + " 2>&1");
  EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
}

// The walk-through of docs/smartcard.md, run as written by a user whose shell still has
// VEMO_DEVICE set for a folder device (as the demo leaves it): it seals with the token, pdfsig
// accepts the result, and the folder device's PIN tries are untouched.
TEST_F(TokenSealFile, WalkThroughSealsWithTheTokenWhenAFolderDeviceIsSet) {
  const std::string guide = text(read_file(std::string(VEMO_SOURCE_DIR) + "/docs/smartcard.md"));
  const std::size_t begin = guide.find("```sh\n"), end = guide.find("```\n", begin + 6);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string user = t_.dir + "/user", work = user + "/work";
  fs::create_directories(work);
  write_text(work + "/walk-through.sh", guide.substr(begin + 6, end - begin - 6));
  fs::create_directory_symlink(std::string(VEMO_SOURCE_DIR) + "/scripts", work + "/scripts");
  fs::create_directory_symlink(VEMO_BINARY_DIR, work + "/build");
  const std::string folder = t_.device;  // a folder device under its own PIN
  const int rc = run("cd " + shell_quoted(work) + " && env -i PATH=\"$PATH\" HOME=" + shell_quoted(user) +
                     " VEMO_DEVICE=" + shell_quoted(folder) + " bash -e walk-through.sh");
  EXPECT_EQ(rc, 0);
  // The page makes its own in.pdf and writes out.pdf beside it, in ~/vemo-token.
  const std::string report = capture("pdfsig " + shell_quoted(user + "/vemo-token/out.pdf") + " 2>&1");
  EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos) << report;
  const std::string tries = text(read_file(folder + "/state/pin-retries"));
  EXPECT_TRUE(tries.empty() || tries == "6\n") << "the folder device spent a try: " << tries;
}

}  // namespace
