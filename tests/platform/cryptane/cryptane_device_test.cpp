// PIN rules, choices, the codes the kernel reads, seal checks, pictures and fault injection.
#include <openssl/evp.h>

#include <functional>
#include <thread>

#include "device_fixture.h"
#include "win32/win32.h"

using namespace testdev;

namespace {

class Device : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { template_ = new std::string(make_device()); }
  static void TearDownTestSuite() {
    fs::remove_all(fs::path(*template_).parent_path());
    delete template_;
  }
  // Each test works on its own copy, so PIN state and edits stay in the test.
  void SetUp() override {
    dir_ = temp_dir("copy") + "/device";
    fs::copy(*template_, dir_, fs::copy_options::recursive);
    use_device(dir_);
    setenv("VEMO_REGISTRY", (fs::path(dir_).parent_path() / "registry").c_str(), 1);  // never the user's
    setenv("VEMO_TEST", "1", 1);
    unsetenv("VEMO_CRYPTANE_FAULTS");
    ASSERT_EQ(InitNuvLib(), 0);
  }
  void TearDown() override {
    CryptaneSetChooser(nullptr, nullptr);
    CryptaneSetPinPrompt(nullptr, nullptr);
    UnInitNuvLib();
    unsetenv("VEMO_CRYPTANE_FAULTS");
    fs::remove_all(fs::path(dir_).parent_path());
  }
  int sign_once(const Bytes& content) {
    int len = 0;
    return P7SignData(content.data(), static_cast<int>(content.size()), "0,1", 3, nullptr, &len);
  }
  static std::string* template_;
  std::string dir_;
};
std::string* Device::template_ = nullptr;

TEST_F(Device, WrongPinCountsDownAndLocksTheDevice) {
  Bytes content(10, 'x');
  EXPECT_EQ(sign_once(content), CRY_ERR_NOT_LOGGED_IN);  // no PIN, no prompt: no signature
  EXPECT_EQ(LoginIn("", "wrong-1"), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "5\n");
  EXPECT_EQ(LoginIn("", kPin), 0);  // the right PIN resets the count
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "6\n");
  EXPECT_EQ(sign_once(content), 0);
  Logout();
  EXPECT_EQ(sign_once(content), CRY_ERR_NOT_LOGGED_IN);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LoginIn("", "nope"), CRY_ERR_WRONG_PIN) << i;
  EXPECT_EQ(LoginIn("", "nope"), CRY_ERR_PIN_LOCKED);
  EXPECT_EQ(LoginIn("", kPin), CRY_ERR_PIN_LOCKED);  // locked stays locked
  EXPECT_EQ(LoginIn("", ""), CRY_ERR_PIN_LOCKED);
}

TEST_F(Device, PinIsNeverStoredInClear) {
  ASSERT_EQ(LoginIn("", kPin), 0);
  ASSERT_EQ(LoginIn("", "another-wrong-pin"), CRY_ERR_WRONG_PIN);
  for (auto& e : fs::recursive_directory_iterator(dir_)) {
    if (!e.is_regular_file()) continue;
    std::string body = text(read_file(e.path().string()));
    EXPECT_EQ(body.find(kPin), std::string::npos) << e.path();
    EXPECT_EQ(body.find("another-wrong-pin"), std::string::npos) << e.path();
  }
  // The keys are encrypted PKCS#8.
  EXPECT_NE(text(read_file(dir_ + "/certs/rsa-signer/key.p8")).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
}

// The retry count is the device's own file: links planted at its name, at the name the old
// writer used for its part file, or in place of the state folder are never followed, and
// the count still goes down.
TEST_F(Device, RetryCountNeverFollowsAPlantedLink) {
  const std::string victim = fs::path(dir_).parent_path() / "victim.txt";
  write_text(victim, "keep me\n");
  fs::create_directories(dir_ + "/state");
  for (const char* name : {"pin-retries", "pin-retries.new"}) fs::create_symlink(victim, dir_ + "/state/" + name);

  EXPECT_EQ(LoginIn("", "wrong-1"), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(text(read_file(victim)), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(dir_ + "/state/pin-retries"));  // replaced by the device's own file
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "5\n");
  EXPECT_EQ(LoginIn("", "wrong-2"), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "4\n");
  EXPECT_EQ(LoginIn("", kPin), 0);
  EXPECT_EQ(text(read_file(victim)), "keep me\n");
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "6\n");
  // Nothing but the count is left in the folder (the planted link of the old name aside).
  for (auto& e : fs::directory_iterator(dir_ + "/state"))
    EXPECT_TRUE(e.path().filename() == "pin-retries" || e.path().filename() == "pin-retries.new") << e.path();

  // The state folder itself a link: the victim's folder is never written.
  const std::string elsewhere = fs::path(dir_).parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::remove_all(dir_ + "/state");
  fs::create_directory_symlink(elsewhere, dir_ + "/state");
  EXPECT_EQ(LoginIn("", "wrong-3"), CRY_ERR_WRONG_PIN);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

struct PromptScript {
  std::string pin;
  int calls = 0;
  int lastRetries = -1;
};
int prompt(void* ctx, const char*, int retries, char* pin, int cap) {
  auto* s = static_cast<PromptScript*>(ctx);
  ++s->calls;
  s->lastRetries = retries;
  if (s->pin.empty()) return 1;  // cancelled
  std::snprintf(pin, cap, "%s", s->pin.c_str());
  return 0;
}

TEST_F(Device, HostPinPromptLogsInOnDemand) {
  Bytes content(10, 'y');
  PromptScript cancel;
  CryptaneSetPinPrompt(prompt, &cancel);
  EXPECT_EQ(sign_once(content), CRY_ERR_NOT_LOGGED_IN);
  EXPECT_EQ(cancel.calls, 1);
  PromptScript wrong{"bad-pin"};
  CryptaneSetPinPrompt(prompt, &wrong);
  EXPECT_EQ(sign_once(content), CRY_ERR_WRONG_PIN);
  PromptScript right{kPin};
  CryptaneSetPinPrompt(prompt, &right);
  EXPECT_EQ(sign_once(content), 0);
  EXPECT_EQ(right.lastRetries, 5);
  EXPECT_EQ(sign_once(content), 0);
  EXPECT_EQ(right.calls, 1);  // logged in now: no second prompt
}

// A signing that asks the host for the PIN does not first report the missing login (the host's
// standard error had it before every prompt); what goes wrong after the prompt is still told.
TEST_F(Device, PromptedLoginIsNoFailureToReport) {
  struct Case {
    const char* what;
    std::string pin;
    int result;
    const char* told;  // null: nothing on standard error
  };
  const Case cases[] = {
      {"cancelled", "", CRY_ERR_NOT_LOGGED_IN, "not logged in (the PIN prompt was cancelled)"},
      {"wrong PIN", "bad-pin", CRY_ERR_WRONG_PIN, "wrong PIN"},
      {"right PIN", kPin, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PromptScript script{c.pin};
    CryptaneSetPinPrompt(prompt, &script);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sign_once(Bytes(10, 'q')), c.result);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(log.find("no PIN given"), std::string::npos) << log;
    if (c.told) {
      EXPECT_NE(log.find(c.told), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
      Bytes last;
      EXPECT_EQ(two_calls([](unsigned char* o, int* l) { return CryptaneLastError(o, l); }, last), CRY_ERR_NOT_FOUND)
          << text(last);
    }
  }
  CryptaneSetPinPrompt(nullptr, nullptr);
}

// A login opens the chosen certificate's key alone. Here the SM2 key is under a PIN of its
// own: it is not opened by a login for the RSA certificate (so it cannot fail it), the PIN is
// still proven by the key that is opened, and the SM2 certificate asks for its own login.
TEST_F(Device, LoginOpensOnlyTheChosenCertificatesKey) {
  const std::string sm2 = dir_ + "/certs/sm2-signer/key.p8";
  ASSERT_EQ(run("openssl pkey -in '" + sm2 + "' -passin pass:" + kPin + " | openssl pkcs8 -topk8 -v2 aes-256-cbc " +
                "-passout pass:sm2-own-pin -out '" + sm2 + ".new' && mv '" + sm2 + ".new' '" + sm2 + "'"),
            0);
  const Bytes content(10, 'o');
  ASSERT_EQ(SetCurrentCertID("rsa-signer"), 0);
  EXPECT_EQ(LoginIn("", "bad-pin"), CRY_ERR_WRONG_PIN);
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "5\n");
  ASSERT_EQ(LoginIn("", kPin), 0);
  EXPECT_EQ(text(read_file(dir_ + "/state/pin-retries")), "6\n");
  EXPECT_EQ(sign_once(content), 0);

  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  EXPECT_EQ(sign_once(content), CRY_ERR_NOT_LOGGED_IN);
  ASSERT_EQ(LoginIn("", "sm2-own-pin"), 0);
  EXPECT_EQ(sign_once(content), 0);
  ASSERT_EQ(SetCurrentCertID("rsa-signer"), 0);
  EXPECT_EQ(sign_once(content), 0);  // the first login's key is still open
}

// The folder device's failures name it by its folder and say why.
TEST_F(Device, DeviceErrorsNameTheFolderAndTheCause) {
  const std::string device = "the folder device " + dir_;
  write_text(dir_ + "/device.conf", text(read_file(dir_ + "/device.conf")) + "pin-retries=2\n");
  UnInitNuvLib();
  struct Case {
    const char* cause;
    std::function<int()> act;
    int code;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"certificate not found", [] { return SetCurrentCertID("nobody"); }, CRY_ERR_NOT_FOUND,
       "no certificate \"nobody\" on " + device},
      {"not logged in", [&] { return sign_once(Bytes(3, 'n')); }, CRY_ERR_NOT_LOGGED_IN, device + ": not logged in"},
      {"wrong PIN", [] { return LoginIn("", "bad-pin"); }, CRY_ERR_WRONG_PIN, device + ": wrong PIN (1 try left"},
      {"locked", [] { return LoginIn("", "bad-pin"); }, CRY_ERR_PIN_LOCKED, device + ": the PIN is locked"},
      {"missing folder", [&] { use_device(dir_ + "-gone"); return LoginIn("", kPin); }, CRY_ERR_NO_DEVICE,
       "the folder device " + dir_ + "-gone does not exist or holds no certificate"},
      {"no device at all", [] { use_device(""); return LoginIn("", kPin); }, CRY_ERR_NO_DEVICE,
       "no certificate device is set up"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.act(), c.code) << c.cause;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.words), std::string::npos) << c.cause << ": " << log;
    Bytes last;
    ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return CryptaneLastError(o, l); }, last), 0) << c.cause;
    EXPECT_NE(text(last).find(c.words), std::string::npos) << c.cause << ": " << text(last);
    EXPECT_NE(log.find("(code " + std::to_string(c.code) + ")"), std::string::npos) << c.cause << ": " << log;
  }
}

// A program calls the library many times in a row; a missing device answers each call with
// its code and words, but the user reads the line once.
TEST_F(Device, MissingDeviceIsToldOnceNotOnceACall) {
  use_device(dir_ + "-never-made");
  testing::internal::CaptureStderr();
  char type[10] = {0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(LoginIn("", kPin), CRY_ERR_NO_DEVICE);
    EXPECT_EQ(GetCertType(type), CRY_ERR_NO_DEVICE);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "the folder device " + dir_ + "-never-made does not exist or holds no certificate";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  Bytes last;
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return CryptaneLastError(o, l); }, last), 0);
  EXPECT_NE(text(last).find(line), std::string::npos) << text(last);
}

TEST_F(Device, NoDeviceAndExpiredCertificate) {
  char type[10] = {0};
  use_device(dir_ + "/missing");
  EXPECT_EQ(GetCertType(type), CRY_ERR_NO_DEVICE);
  int len = 0;
  EXPECT_EQ(GetSealInfo(nullptr, &len), CRY_ERR_NO_DEVICE);
  char* pic = nullptr;
  EXPECT_EQ(GetDragSealPic(&pic), CRY_ERR_NO_DEVICE);
  use_device("");
  EXPECT_EQ(GetCertType(type), CRY_ERR_NO_DEVICE);
  EXPECT_EQ(LoginIn("", kPin), CRY_ERR_NO_DEVICE);
  // Without the variable the registry store names the device.
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "DevicePath", dir_));
  EXPECT_EQ(GetCertType(type), 0);
  EXPECT_STREQ(type, "RSA");

  std::string expired = make_device("--expired --no-tsa");
  use_device(expired);
  EXPECT_EQ(GetCertType(type), CRY_ERR_CERT_EXPIRED);
  EXPECT_EQ(GetSealInfo(nullptr, &len), CRY_ERR_CERT_EXPIRED);
  ASSERT_EQ(LoginIn("", kPin), 0);
  Bytes content(4, 'e');
  EXPECT_EQ(sign_once(content), CRY_ERR_CERT_EXPIRED);

  // Outside its validity now (-3043), inside it at the signing time.
  Bytes cert = cert_der(expired + "/certs/rsa-signer/cert.pem");
  const int cn = static_cast<int>(cert.size());
  EXPECT_EQ(VerifySignCert(cert.data(), cn, ""), CRY_ERR_CERT_TIME);
  EXPECT_EQ(VerifySignTime(cert.data(), cn, "2001-06-01 12:00:00"), 0);
  EXPECT_EQ(VerifySignTime(cert.data(), cn, "2003-06-01 12:00:00"), CRY_ERR_SIGN_TIME);
  EXPECT_EQ(VerifySignTime(cert.data(), cn, "not a time"), CRY_ERR_CERT_TIME);
  fs::remove_all(fs::path(expired).parent_path());

  // A valid certificate of the device chains to its roots; a certificate of another
  // device does not.
  use_device(dir_);
  Bytes good = cert_der(dir_ + "/certs/sm2-signer/cert.pem");
  EXPECT_EQ(VerifySignCert(good.data(), static_cast<int>(good.size()), ""), 0);
  std::string other = make_device("--no-tsa");
  Bytes foreign = cert_der(other + "/certs/rsa-signer/cert.pem");
  EXPECT_EQ(VerifySignCert(foreign.data(), static_cast<int>(foreign.size()), ""), CRY_ERR_VERIFY_FAILED);
  // Answers are remembered per certificate: the good one with its signature changed (its
  // last byte) is refused after the good one was accepted, and the good one is still accepted.
  Bytes forged = good;
  forged.back() ^= 0x01;
  EXPECT_NE(VerifySignCert(forged.data(), static_cast<int>(forged.size()), ""), 0);
  EXPECT_EQ(VerifySignCert(good.data(), static_cast<int>(good.size()), ""), 0);
  fs::remove_all(fs::path(other).parent_path());
}

struct ChoiceScript {
  int answer = -1;
  std::vector<int> kinds;
  std::vector<std::vector<std::string>> items;
};
int choose(void* ctx, int kind, const char* const* items, int count) {
  auto* s = static_cast<ChoiceScript*>(ctx);
  s->kinds.push_back(kind);
  s->items.emplace_back(items, items + count);
  return s->answer;
}

TEST_F(Device, CancelledChoicesGive17And20) {
  // A second seal for the RSA certificate, so that a seal choice is asked for.
  fs::copy(dir_ + "/seals/rsa-seal", dir_ + "/seals/rsa-seal-2", fs::copy_options::recursive);
  UnInitNuvLib();
  ASSERT_EQ(InitNuvLib(), 0);
  ChoiceScript script;
  CryptaneSetChooser(choose, &script);
  int len = 0;
  EXPECT_EQ(GetSealInfo(nullptr, &len), CRY_CHOICE_CANCELLED);  // the certificate choice
  ASSERT_EQ(script.kinds.size(), 1u);
  EXPECT_EQ(script.kinds[0], 0);
  EXPECT_EQ(script.items[0], (std::vector<std::string>{"rsa-signer", "sm2-signer"}));

  ASSERT_EQ(SetCurrentCertID("rsa-signer"), 0);
  EXPECT_EQ(GetSealInfo(nullptr, &len), CRY_CHOICE_CANCELLED);  // the seal choice
  EXPECT_EQ(script.kinds.back(), 1);
  EXPECT_EQ(script.items.back(), (std::vector<std::string>{"rsa-seal", "rsa-seal-2"}));
  ASSERT_EQ(SetOnlineUrl(), 0);
  EXPECT_EQ(GetSealInfo(nullptr, &len), CRY_CHOICE_CANCELLED_ALT);  // an online seal choice
  EXPECT_EQ(script.kinds.back(), 2);
  ResetEsealData();

  // Choosing the second seal: it stays chosen until the choice is cleared.
  script.answer = 1;
  Bytes pic;
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetSealInfo(o, l); }, pic), 0);
  EXPECT_EQ(std::string(pic.begin(), pic.begin() + 6), "GIF89a");
  Bytes id;
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetSelectedSeal(o, l); }, id), 0);
  EXPECT_EQ(text(id), "rsa-seal-2");
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetSelectedCertId(o, l); }, id), 0);
  EXPECT_EQ(text(id), "rsa-signer");
  std::size_t asked = script.kinds.size();
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetSealInfo(o, l); }, pic), 0);
  EXPECT_EQ(script.kinds.size(), asked);
  ClearSelectKeyID();
  int none = 0;
  EXPECT_EQ(GetSelectedCertId(nullptr, &none), CRY_ERR_NOT_FOUND);

  // The drag picture: not logged in, then cancelled, then the Base64 of the picture.
  char* b64 = nullptr;
  EXPECT_EQ(GetDragSealPic(&b64), CRY_ERR_DRAG_NOT_LOGGED_IN);
  ClearSelectKeyID();
  ASSERT_EQ(LoginIn("", kPin), 0);  // no certificate chosen: every key opens
  script.answer = -1;
  EXPECT_EQ(GetDragSealPic(&b64), CRY_ERR_DRAG_CANCELLED);
  script.answer = 0;
  ASSERT_EQ(GetDragSealPic(&b64), 0);
  ASSERT_NE(b64, nullptr);
  EXPECT_EQ(std::string(b64).rfind("R0lGOD", 0), 0u);  // "GIF8" in Base64
}

TEST_F(Device, HeadlessChoiceFollowsTheDeviceSettings) {
  char type[10] = {0};
  ASSERT_EQ(GetCertType(type), 0);
  EXPECT_STREQ(type, "RSA");  // device.conf selected=rsa-signer
  char t2[10] = {0};
  ASSERT_EQ(GetCertTypeForJs("sm2-signer", t2), 0);
  EXPECT_STREQ(t2, "SM2");
  EXPECT_EQ(GetCertTypeForJs("nobody", t2), CRY_ERR_NOT_FOUND);
  EXPECT_EQ(GetEsealMode(), 1);
  int w = 0, h = 0;
  ASSERT_EQ(GetSealPicSize(&w, &h), 0);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 40);

  // The choice as a page hands it back: certificate id, Base64 of the seal id, mode.
  ASSERT_EQ(SetCertSeal("sm2-signer", 10, "c20yLXNlYWw=", 12, 2), 0);
  EXPECT_EQ(GetEsealMode(), 2);
  ASSERT_EQ(GetCertType(type), 0);
  EXPECT_STREQ(type, "SM2");
  EXPECT_EQ(SetCertSeal("sm2-signer", 10, "no-such-seal", 12, 2), CRY_ERR_NOT_FOUND);
  ResetEsealData();
  EXPECT_EQ(GetEsealMode(), 1);

  Bytes b64;
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetCertBase64Data(o, l); }, b64), 0);
  EXPECT_EQ(CheckIsCertExist(reinterpret_cast<const char*>(b64.data()), static_cast<int>(b64.size())), 0);
  std::string other = make_device("--no-tsa");
  Bytes foreign = cert_der(other + "/certs/sm2-signer/cert.pem");
  std::string fb(4 * ((foreign.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(fb.data()), foreign.data(), static_cast<int>(foreign.size()));
  EXPECT_EQ(CheckIsCertExist(fb.c_str(), static_cast<int>(fb.size())), CRY_ERR_NOT_FOUND);
  fs::remove_all(fs::path(other).parent_path());
}

TEST_F(Device, SealChecksGiveTheCompletionCodes) {
  ASSERT_EQ(LoginIn("", kPin), 0);
  Bytes content(8, 's');
  // The seal of another certificate: 4638.
  ASSERT_EQ(SetCertSeal("rsa-signer", 10, "sm2-seal", 8, 1), 0);
  EXPECT_EQ(sign_once(content), CRY_ERR_SIGN_FAILED);
  // A seal whose period has ended: 4642; a period that ends before it begins: 4647.
  std::string conf = dir_ + "/seals/rsa-seal/seal.conf";
  std::string base = text(read_file(conf));
  struct Case {
    std::string extra;
    int code;
  } cases[] = {{"valid-from=2001-01-01\nvalid-to=2002-01-01\n", CRY_ERR_SIGN_KEY},
               {"valid-from=2030-01-01\nvalid-to=2020-01-01\n", CRY_ERR_SIGN_DATA},
               {"valid-from=2001-01-01\nvalid-to=2090-01-01\n", 0}};
  for (auto& c : cases) {
    write_text(conf, base + c.extra);
    UnInitNuvLib();
    ASSERT_EQ(InitNuvLib(), 0);
    ASSERT_EQ(LoginIn("", kPin), 0);
    ASSERT_EQ(SetCertSeal("rsa-signer", 10, "rsa-seal", 8, 1), 0);
    EXPECT_EQ(sign_once(content), c.code) << c.extra;
  }
}

TEST_F(Device, FaultInjectionOnlyUnderTheTestSwitch) {
  setenv("VEMO_CRYPTANE_FAULTS", "GetSealInfo=20,P7SignData=4642,GetCertType=-2031", 1);
  int len = 0;
  char type[10] = {0};
  EXPECT_EQ(GetSealInfo(nullptr, &len), 20);
  EXPECT_EQ(GetCertType(type), -2031);
  Bytes content(3, 'f');
  EXPECT_EQ(sign_once(content), 4642);
  unsetenv("VEMO_TEST");
  EXPECT_EQ(GetCertType(type), 0);
  EXPECT_EQ(GetSealInfo(nullptr, &len), 0);
  setenv("VEMO_TEST", "1", 1);
}

TEST_F(Device, OpinionTextPictures) {
  struct Case {
    int arrangement;
    bool wider;
  } cases[] = {{1, true}, {2, false}, {4, false}};
  for (auto& c : cases) {
    Bytes gif;
    const char* text = "同意盖章OK";
    ASSERT_EQ(two_calls([&](unsigned char* o, int* l) {
                return GetContentPicture(o, l, text, 0, 2, "宋体", 6, 1, 3, 24, 1, c.arrangement);
              }, gif),
              0)
        << c.arrangement;
    ASSERT_GT(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    int w = gif[6] | (gif[7] << 8), h = gif[8] | (gif[9] << 8);
    EXPECT_EQ(w > h, c.wider) << c.arrangement << ": " << w << "x" << h;
    // An outside decoder reads it.
    std::string f = temp_dir("pic") + "/t.gif";
    write_file(f, gif);
    EXPECT_EQ(run("giftext '" + f + "'"), 0);
    fs::remove_all(fs::path(f).parent_path());
  }
  Bytes gif;
  ASSERT_EQ(two_calls([](unsigned char* o, int* l) { return GetPicByContentInfo(18, "审批通过", "00FF0000", o, l); }, gif),
            0);
  int len = 0;
  EXPECT_EQ(GetPicByContentInfo(18, "x", "not-a-colour", nullptr, &len), CRY_ERR_BAD_ARGUMENT);
  EXPECT_EQ(GetPicByContentInfo(18, "", "000000", nullptr, &len), CRY_ERR_BAD_ARGUMENT);
}

}  // namespace
