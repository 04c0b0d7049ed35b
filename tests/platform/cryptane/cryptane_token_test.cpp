// The library over a PKCS#11 token: a SoftHSM2 token made with pkcs11-tool, reached through
// p11-kit; a card module in front of it adds what SoftHSM2 lacks (PIN lock, removal).
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "token_fixture.h"
#include "win32/win32.h"

using namespace testtoken;

namespace {

const char kKey[] = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

class Token : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(softhsm_module().empty()) << "SoftHSM2 is not installed (scripts/install-deps.sh)";
    t_ = make_token();
    state_ = t_.dir + "/card";
    fs::create_directories(state_);
    setenv("VEMO_REGISTRY", (t_.dir + "/registry").c_str(), 1);  // never the user's
    setenv("VEMO_TEST", "1", 1);
    setenv("VEMO_TEST_CARD_INNER", softhsm_module().c_str(), 1);
    setenv("VEMO_TEST_CARD_STATE", state_.c_str(), 1);
    unsetenv("VEMO_CRYPTANE_FAULTS");
    ASSERT_TRUE(vw::reg::SetString(kKey, "SealFolder", t_.sealFolder));
    use_token(t_, module());
    ASSERT_EQ(InitNuvLib(), 0);
  }
  void TearDown() override {
    CryptaneSetChooser(nullptr, nullptr);
    CryptaneSetPinPrompt(nullptr, nullptr);
    UnInitNuvLib();
    unsetenv("VEMO_PKCS11_MODULE");
    fs::remove_all(fs::path(t_.device).parent_path());
    fs::remove_all(t_.dir);
  }
  virtual std::string module() const { return softhsm_module(); }

  // P7SignData over content, both calls; the SignedData in out.
  int sign(const Bytes& content, Bytes& out) {
    return two_calls(
        [&](unsigned char* o, int* l) {
          return P7SignData(content.data(), static_cast<int>(content.size()), "0,1", 3, o, l);
        },
        out);
  }
  // openssl cms -verify of a detached SignedData against the device's roots.
  bool openssl_verifies(const Bytes& content, const Bytes& p7) {
    write_file(t_.dir + "/content.bin", content);
    write_file(t_.dir + "/sig.der", p7);
    return run("openssl cms -verify -binary -inform DER -in " + shell_quoted(t_.dir + "/sig.der") + " -content " +
               shell_quoted(t_.dir + "/content.bin") + " -CAfile " + shell_quoted(t_.sealFolder + "/ca.pem") +
               " -purpose any -out /dev/null") == 0;
  }

  TokenFolder t_;
  std::string state_;
};

// The card module: SoftHSM2 behind a PIN that locks and a token that can be pulled out.
class Card : public Token {
 protected:
  std::string module() const override { return VEMO_TEST_CARD_MODULE; }
  int count(const std::string& name) { return std::atoi(text(read_file(state_ + "/" + name)).c_str()); }
};

struct PromptScript {
  std::vector<std::string> pins;  // "" cancels
  std::vector<int> retriesSeen;
};
int prompt(void* ctx, const char*, int retries, char* pin, int cap) {
  auto* s = static_cast<PromptScript*>(ctx);
  s->retriesSeen.push_back(retries);
  if (s->pins.empty() || s->pins.front().empty()) return 1;
  std::snprintf(pin, cap, "%s", s->pins.front().c_str());
  s->pins.erase(s->pins.begin());
  return 0;
}

struct ChooserScript {
  std::vector<std::string> seen;
  int answer = 0;
};
int chooser(void* ctx, int, const char* const* items, int count) {
  auto* s = static_cast<ChooserScript*>(ctx);
  s->seen.assign(items, items + count);
  return s->answer;
}

// The key signs on the token: a SignedData that openssl and the library verify, with the
// token's certificate as signer; the key cannot be read out of the token.
TEST_F(Token, SealsWithTheKeyThatStaysOnTheToken) {
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  char type[10] = {0};
  EXPECT_EQ(GetCertType(type), 0);
  EXPECT_STREQ(type, "RSA");
  const Bytes content(5000, 'c');
  Bytes p7;
  ASSERT_EQ(sign(content, p7), 0);
  EXPECT_TRUE(openssl_verifies(content, p7));
  EXPECT_EQ(P7VerifyData(content.data(), static_cast<int>(content.size()), p7.data(), static_cast<int>(p7.size())), 0);
  Bytes other = content;
  other[10] ^= 1;
  EXPECT_NE(P7VerifyData(other.data(), static_cast<int>(other.size()), p7.data(), static_cast<int>(p7.size())), 0);
  Bytes signer;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return ParseP7FieldData(p7.data(), static_cast<int>(p7.size()), 2, o, l); },
                      signer),
            0);
  EXPECT_EQ(signer, cert_der(t_.device + "/certs/rsa-signer/cert.pem"));
  // The token's trust roots come from the seal folder.
  EXPECT_EQ(VerifySignCert(signer.data(), static_cast<int>(signer.size()), ""), 0);
  // Raw signatures are the token's as well.
  Bytes raw;
  ASSERT_EQ(two_calls([&](unsigned char* o, int* l) { return P1SignData(content.data(), 100, o, l); }, raw), 0);
  EXPECT_EQ(P1VerifySignData(signer.data(), static_cast<int>(signer.size()), content.data(), 100, raw.data(),
                             static_cast<int>(raw.size())),
            0);

  // Sensitive and never extractable, as pkcs11-tool lists it (an extractable key shows
  // "extractable" on its Access line).
  std::string keys;
  if (FILE* p = ::popen(("SOFTHSM2_CONF=" + shell_quoted(t_.conf) + " pkcs11-tool --module " + softhsm_module() +
                         " --login --pin " + kUserPin + " --list-objects --type privkey --id 01 2>/dev/null")
                            .c_str(),
                        "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) keys.append(buf, n);
    ::pclose(p);
  }
  const std::size_t rsa = keys.find("Private Key Object; RSA");
  ASSERT_NE(rsa, std::string::npos) << keys;
  const std::size_t at = keys.find("Access:", rsa);
  ASSERT_NE(at, std::string::npos) << keys;
  std::string access = keys.substr(at + 7, keys.find('\n', at) - at - 7);
  access.erase(0, access.find_first_not_of(' '));
  std::vector<std::string> flags;
  for (std::size_t a = 0, b; a <= access.size(); a = b + 2) {
    b = access.find(", ", a);
    if (b == std::string::npos) b = access.size();
    flags.push_back(access.substr(a, b - a));
  }
  EXPECT_NE(std::find(flags.begin(), flags.end(), "sensitive"), flags.end()) << access;
  EXPECT_EQ(std::find(flags.begin(), flags.end(), "extractable"), flags.end()) << access;
}

// Only certificates with a key on the token are offered, by their labels; the seals come from
// the seal folder by those labels; an SM2 certificate answers "not supported" and says why.
TEST_F(Token, CertificatesAreTheOnesWithAKey) {
  ChooserScript pick;
  CryptaneSetChooser(chooser, &pick);
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  int len = 0;
  ASSERT_EQ(GetCertBase64Data(nullptr, &len), 0);
  EXPECT_EQ(pick.seen, (std::vector<std::string>{"SM2 Signer", "Seal Signer"}));  // not "Demo CA"
  EXPECT_EQ(SetCurrentCertID("Demo CA"), CRY_ERR_NOT_FOUND);

  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  Bytes seal;
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetSealInfo(o, l); }, seal), 0);
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetSelectedSeal(o, l); }, seal), 0);
  EXPECT_EQ(text(seal), "rsa-seal");
  EXPECT_EQ(GetEsealMode(), 1);

  ASSERT_EQ(SetCurrentCertID("SM2 Signer"), 0);
  char type[10] = {0};
  EXPECT_EQ(GetCertType(type), 0);
  EXPECT_STREQ(type, "SM2");
  Bytes p7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sign(Bytes(10, 's'), p7), CRY_ERR_NOT_SUPPORTED);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("SM2 signatures on a token are not supported"), std::string::npos) << log;
}

// The registry chooses the token as it chooses the folder device; what does not name a
// present token is no device.
TEST_F(Token, RegistryChoosesTheToken) {
  unsetenv("VEMO_PKCS11_MODULE");
  struct Case {
    const char* what;
    std::string module, label;
    long long slot;  // -1: no SlotId value
    int expected;
  };
  const std::vector<Case> cases = {
      {"module alone", softhsm_module(), "", -1, 0},
      {"module and label", softhsm_module(), kTokenLabel, -1, 0},
      {"another label", softhsm_module(), "no-such-token", -1, CRY_ERR_NO_DEVICE},
      {"a slot without the token", softhsm_module(), "", 4711, CRY_ERR_NO_DEVICE},
      {"relative module path", "libsofthsm2.so", "", -1, CRY_ERR_NO_DEVICE},
      {"module that is no file", t_.dir + "/missing.so", "", -1, CRY_ERR_NO_DEVICE},
  };
  for (const auto& c : cases) {
    UnInitNuvLib();
    vw::reg::SetString(kKey, "Pkcs11Module", c.module);
    if (c.label.empty())
      vw::reg::DeleteValue(kKey, "TokenLabel");
    else
      vw::reg::SetString(kKey, "TokenLabel", c.label);
    if (c.slot < 0)
      vw::reg::DeleteValue(kKey, "SlotId");
    else
      vw::reg::SetDword(kKey, "SlotId", static_cast<uint32_t>(c.slot));
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoginIn("", kUserPin), c.expected) << c.what;
    testing::internal::GetCapturedStderr();
  }
  // The module's value beats a device folder in the registry; without either there is none.
  vw::reg::SetString(kKey, "Pkcs11Module", softhsm_module());
  vw::reg::DeleteValue(kKey, "TokenLabel");
  vw::reg::SetString(kKey, "DevicePath", t_.device);
  EXPECT_EQ(LoginIn("", kUserPin), 0);
  EXPECT_EQ(SetCurrentCertID("Seal Signer"), 0);
  vw::reg::DeleteValue(kKey, "Pkcs11Module");
  EXPECT_EQ(SetCurrentCertID("Seal Signer"), CRY_ERR_NOT_FOUND);  // the folder device again
  EXPECT_EQ(SetCurrentCertID("rsa-signer"), 0);
}

// SoftHSM2 answers a wrong PIN without a count: the prompt hears -1 ("not told").
TEST_F(Token, WrongPinSignsNothing) {
  Bytes p7;
  EXPECT_EQ(sign(Bytes(10, 'w'), p7), CRY_ERR_NOT_LOGGED_IN);  // no login, no prompt
  EXPECT_EQ(LoginIn("", "999999"), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(LoginIn("", ""), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(sign(Bytes(10, 'w'), p7), CRY_ERR_NOT_LOGGED_IN);
  PromptScript script{{"", "999999", kUserPin}, {}};
  CryptaneSetPinPrompt(prompt, &script);
  EXPECT_EQ(sign(Bytes(10, 'w'), p7), CRY_ERR_NOT_LOGGED_IN);  // cancelled
  script.pins.erase(script.pins.begin());
  EXPECT_EQ(sign(Bytes(10, 'w'), p7), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(sign(Bytes(10, 'w'), p7), 0);
  EXPECT_EQ(sign(Bytes(11, 'w'), p7), 0);  // logged in: no further prompt
  EXPECT_EQ(script.retriesSeen, (std::vector<int>{-1, -1, -1}));
}

// A wrong PIN after a good login logs the device out, whatever its kind: the folder device the
// token's keys came from, and the SoftHSM2 token. The certificate is chosen, the right PIN
// signs, a wrong one (or an empty one) answers 4603, and then nothing is signed until the
// right PIN is given again.
TEST_F(Token, WrongPinAfterAGoodLoginLogsEveryDeviceOut) {
  struct Kind {
    const char* what;
    std::function<void()> use;
    const char* cert;
    const char* pin;
  };
  const Kind kinds[] = {
      {"folder device",
       [this] {
         unsetenv("VEMO_PKCS11_MODULE");
         use_device(t_.device);
       },
       "rsa-signer", kPin},
      {"SoftHSM2 token",
       [this] {
         use_device("");
         use_token(t_, softhsm_module());
       },
       "Seal Signer", kUserPin},
  };
  for (const Kind& k : kinds) {
    for (const char* wrong : {"999999", ""}) {
      SCOPED_TRACE(std::string(k.what) + ", wrong PIN \"" + wrong + "\"");
      UnInitNuvLib();
      k.use();
      ASSERT_EQ(InitNuvLib(), 0);
      ASSERT_EQ(SetCurrentCertID(k.cert), 0);
      ASSERT_EQ(LoginIn("", k.pin), 0);
      Bytes p7;
      const Bytes content(64, 'p');
      ASSERT_EQ(sign(content, p7), 0);
      EXPECT_TRUE(openssl_verifies(content, p7));
      EXPECT_EQ(LoginIn("", wrong), CRY_ERR_WRONG_PIN);
      p7.clear();
      EXPECT_EQ(sign(content, p7), CRY_ERR_NOT_LOGGED_IN);
      EXPECT_TRUE(p7.empty());
      ASSERT_EQ(LoginIn("", k.pin), 0);
      ASSERT_EQ(sign(content, p7), 0);
      EXPECT_TRUE(openssl_verifies(content, p7));
    }
  }
  use_device("");
}

// A card counts down as it says (final try, then locked), and a locked card refuses even the
// right PIN without spending a try.
TEST_F(Card, WrongPinCountsDownAndTheLockedCardRefuses) {
  PromptScript script{{"111111", "222222", "333333", kUserPin}, {}};
  CryptaneSetPinPrompt(prompt, &script);
  Bytes p7;
  EXPECT_EQ(sign(Bytes(10, 'p'), p7), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(sign(Bytes(10, 'p'), p7), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(sign(Bytes(10, 'p'), p7), CRY_ERR_PIN_LOCKED);
  EXPECT_EQ(sign(Bytes(10, 'p'), p7), CRY_ERR_PIN_LOCKED);
  EXPECT_EQ(script.retriesSeen, (std::vector<int>{-1, -1, 1, 0}));  // unknown, final try, locked
  EXPECT_EQ(LoginIn("", kUserPin), CRY_ERR_PIN_LOCKED);
  EXPECT_EQ(count("tries"), 3);  // the refusals spent no try
  EXPECT_EQ(count("sign-calls"), 0);
}

// A card that offers only CKM_RSA_PKCS signs the DigestInfo the library makes: the result is
// the same CMS that openssl accepts.
TEST_F(Card, RawRsaCardSignsTheDigestInfo) {
  write_text(state_ + "/raw-rsa-only", "");
  UnInitNuvLib();  // a card's mechanisms are read when it is opened
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  const Bytes content(777, 'i');
  Bytes p7;
  ASSERT_EQ(sign(content, p7), 0);
  EXPECT_TRUE(openssl_verifies(content, p7));
  EXPECT_EQ(count("sign-calls"), 1);
}

// A key paired with a certificate that is not its own (same CKA_ID): the signature is refused
// before it goes anywhere, and says why.
TEST_F(Token, KeyOfAnotherCertificateSignsNothing) {
  const std::string login = std::string("--login --pin ") + kUserPin + " ";
  ASSERT_TRUE(p11tool(t_, login + "--keypairgen --key-type rsa:2048 --id 03 --label Stranger"));
  const Bytes der = cert_der(t_.device + "/certs/rsa-signer/cert.pem");
  write_file(t_.dir + "/signer.der", der);
  ASSERT_TRUE(p11tool(t_, login + "--write-object " + shell_quoted(t_.dir + "/signer.der") +
                              " --type cert --id 03 --label 'Wrong Pair'"));
  UnInitNuvLib();  // read the token again
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  ASSERT_EQ(SetCurrentCertID("Wrong Pair"), 0);
  Bytes p7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sign(Bytes(10, 'k'), p7), CRY_ERR_SIGN_FAILED);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("does not match its certificate"), std::string::npos) << log;
}

TEST_F(Card, RightPinSignsOnTheCard) {
  ASSERT_EQ(LoginIn("", "111111"), CRY_ERR_WRONG_PIN);
  ASSERT_EQ(LoginIn("", kUserPin), 0);  // resets the card's count
  EXPECT_EQ(count("tries"), 0);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  const Bytes content(300, 'r');
  Bytes p7;
  ASSERT_EQ(sign(content, p7), 0);
  EXPECT_TRUE(openssl_verifies(content, p7));
  EXPECT_EQ(count("sign-calls"), 1);
}

// Pulled out between login and signing: the device's absence answers, no signature is made;
// put back, it is opened again and asks for its PIN again.
TEST_F(Card, RemovedBetweenLoginAndSigning) {
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  write_text(state_ + "/removed", "");
  Bytes p7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sign(Bytes(10, 'x'), p7), CRY_ERR_NO_DEVICE);
  int len = 0;
  EXPECT_EQ(P1SignData(reinterpret_cast<const unsigned char*>("abc"), 3, nullptr, &len), CRY_ERR_NO_DEVICE);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(count("sign-calls"), 0);

  fs::remove(state_ + "/removed");
  EXPECT_EQ(sign(Bytes(10, 'x'), p7), CRY_ERR_NOT_LOGGED_IN);
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  EXPECT_EQ(sign(Bytes(10, 'x'), p7), 0);
}

// A login proves the PIN each time: after a good login a wrong PIN answers 4603, is checked
// by the card (a try spent) and leaves nothing to sign with; the right PIN works again, twice.
TEST_F(Card, WrongPinAfterAGoodLoginSignsNothing) {
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  Bytes p7;
  ASSERT_EQ(sign(Bytes(10, 'a'), p7), 0);
  EXPECT_EQ(LoginIn("", "999999"), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(count("tries"), 1);
  EXPECT_EQ(sign(Bytes(10, 'b'), p7), CRY_ERR_NOT_LOGGED_IN);
  EXPECT_EQ(count("sign-calls"), 1);
  EXPECT_EQ(LoginIn("", kUserPin), 0);
  EXPECT_EQ(LoginIn("", kUserPin), 0);
  EXPECT_EQ(count("tries"), 0);
  EXPECT_EQ(count(std::string("logins-") + kTokenLabel), 4);  // every PIN reached the card
  const Bytes content(64, 'c');
  ASSERT_EQ(sign(content, p7), 0);
  EXPECT_TRUE(openssl_verifies(content, p7));
  EXPECT_EQ(count("sign-calls"), 2);
}

// Two cards, each with its own PIN and no TokenLabel: the certificates of both are offered,
// the chosen one is found before any login, and only its card is logged into. Without a
// choice the login goes to the card of the seal folder's selected certificate.
TEST_F(Card, CertificateOnTheSecondTokenLeavesTheFirstUntouched) {
  const std::vector<std::string> order = add_second_token(t_);
  ASSERT_EQ(order.size(), 2u);
  UnInitNuvLib();
  const std::string first = order[0], second = order[1];
  const bool mainIsSecond = second == kTokenLabel;
  const std::string cert = mainIsSecond ? "Seal Signer" : "Other Signer";
  const char* pin = mainIsSecond ? kUserPin : kOtherPin;

  ChooserScript pick;
  CryptaneSetChooser(chooser, &pick);
  int len = 0;
  ASSERT_EQ(GetCertBase64Data(nullptr, &len), 0);
  std::vector<std::string> offered = pick.seen;
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"Other Signer", "SM2 Signer", "Seal Signer"}));
  CryptaneSetChooser(nullptr, nullptr);

  ASSERT_EQ(SetCurrentCertID(cert.c_str()), 0);
  ASSERT_EQ(LoginIn("", pin), 0);
  const Bytes content(400, 't');
  Bytes p7;
  ASSERT_EQ(sign(content, p7), 0);
  EXPECT_TRUE(openssl_verifies(content, p7));
  EXPECT_EQ(count("logins-" + first), 0);
  EXPECT_EQ(count("logins-" + second), 1);
  EXPECT_EQ(count("tries"), 0);

  // No choice: the seal folder's selected=Seal Signer names the card logged into, wherever
  // the module lists it; the other card's certificate then asks for its own PIN.
  UnInitNuvLib();
  write_text(state_ + "/logins-" + first, "0\n");
  write_text(state_ + "/logins-" + second, "0\n");
  ASSERT_EQ(LoginIn("", kUserPin), 0);
  EXPECT_EQ(count(std::string("logins-") + kOtherLabel), 0);
  EXPECT_EQ(count(std::string("logins-") + kTokenLabel), 1);
  ASSERT_EQ(SetCurrentCertID("Other Signer"), 0);
  EXPECT_EQ(sign(content, p7), CRY_ERR_NOT_LOGGED_IN);
  PromptScript script{{kOtherPin}, {}};
  CryptaneSetPinPrompt(prompt, &script);
  ASSERT_EQ(sign(content, p7), 0);
  EXPECT_EQ(script.retriesSeen.size(), 1u);
  EXPECT_EQ(count(std::string("logins-") + kOtherLabel), 1);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  EXPECT_EQ(sign(content, p7), 0);  // both cards logged in now
  EXPECT_EQ(count("tries"), 0);
}

// Each device failure says which device it was and why, in words of its own, beside a code
// of its own where the codes allow: the log line names the token and its module and the
// cause (wrong PIN, final try, locked, certificate not found, not logged in, removed, absent,
// no device at all).
TEST_F(Card, DeviceErrorsNameTheTokenTheModuleAndTheCause) {
  const std::string module = VEMO_TEST_CARD_MODULE;
  const std::string token = std::string("the token \"") + kTokenLabel + "\" (PKCS#11 module " + module + ")";
  Bytes p7;
  struct Case {
    const char* cause;
    std::function<int()> act;
    int code;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"certificate not found", [] { return SetCurrentCertID("Nobody"); }, CRY_ERR_NOT_FOUND,
       {"no certificate \"Nobody\" on " + token}},
      {"not logged in", [&] { SetCurrentCertID("Seal Signer"); return sign(Bytes(3, 'n'), p7); },
       CRY_ERR_NOT_LOGGED_IN, {token + ": not logged in"}},
      {"wrong PIN", [] { return LoginIn("", "111111"); }, CRY_ERR_WRONG_PIN, {token + ": wrong PIN"}},
      {"final try", [] { return LoginIn("", "222222"); }, CRY_ERR_WRONG_PIN,
       {token + ": wrong PIN", "one try left"}},
      {"locked by the last try", [] { return LoginIn("", "333333"); }, CRY_ERR_PIN_LOCKED,
       {token + ": the PIN is locked (code 4604)"}},
      {"locked", [] { return LoginIn("", kUserPin); }, CRY_ERR_PIN_LOCKED,
       {token + ": the PIN is locked (no try was spent)"}},
      {"removed", [&] { write_text(state_ + "/removed", ""); return sign(Bytes(3, 'r'), p7); }, CRY_ERR_NO_DEVICE,
       {token + " was removed"}},
      {"absent", [] { return LoginIn("", kUserPin); }, CRY_ERR_NO_DEVICE,
       {"no token is present in the PKCS#11 module " + module}},
      {"another label", [&] {
         fs::remove(state_ + "/removed");
         vw::reg::SetString(kKey, "TokenLabel", "no-such-card");
         return LoginIn("", kUserPin);
       }, CRY_ERR_NO_DEVICE, {"no token labelled \"no-such-card\" is present in the PKCS#11 module " + module}},
      {"no device at all", [] {
         unsetenv("VEMO_PKCS11_MODULE");
         vw::reg::DeleteValue(kKey, "TokenLabel");
         return LoginIn("", kUserPin);
       }, CRY_ERR_NO_DEVICE, {"no certificate device is set up"}},
  };
  // A line is not told twice in a row: a cause met again right after finds its line told before.
  std::string log;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.act(), c.code) << c.cause;
    log += testing::internal::GetCapturedStderr();
    for (const auto& w : c.words) EXPECT_NE(log.find(w), std::string::npos) << c.cause << ": " << log;
    // The same words, for the kernel and tools, from the library.
    Bytes last;
    ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return CryptaneLastError(o, l); }, last), 0) << c.cause;
    EXPECT_NE(log.find(text(last)), std::string::npos) << c.cause << ": " << text(last);
    for (const auto& w : c.words) EXPECT_NE(text(last).find(w), std::string::npos) << c.cause << ": " << text(last);
    EXPECT_NE(log.find("(code " + std::to_string(c.code) + ")"), std::string::npos) << c.cause << ": " << log;
  }
}

}  // namespace
