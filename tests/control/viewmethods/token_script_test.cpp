// A page's script seals by click with a key on a PKCS#11 token: the viewer control in the
// script host, the PIN answered through the host's prompt hook. With SoftHSM2 the seal is made
// and pdfsig accepts the saved file; with a card in front of SoftHSM2 wrong PINs count down as
// the card says, and the locked card refuses the right PIN.
#include <gtest/gtest.h>

#include <fstream>

#include "control_env.h"
#include "fixtures.h"
#include "token_fixture.h"
#include "win32/win32.h"

namespace {

std::string Bin() { return std::string(VEMO_BINARY_DIR) + "/bin/"; }

const char* kSealScript = R"JS(
var failures = 0;
function check(what, ok) { host.log((ok ? "ok " : "FAIL ") + what); if (!ok) failures++; }

var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var signed = [];
c.attachEvent("PdfSignedEvent", function (result) { signed.push(result); });
check("open", c.Pdf_Open_path(doc) === 0);
host.answerPin(pin);
host.answerChoice(1);  // "Seal Signer" (after "SM2 Signer")
var armed = c.Pdf_Sign();
check("arm " + armed, armed === 0);
host.click(c, 300, 300);
check("signed event " + signed.join(","), signed.length === 1 && signed[0] === 0);
check("seal count", c.Pdf_GetSealCount() === 1);
check("saved", c.Pdf_Save_Path(out) === 0);
host.exit(failures === 0 ? 7 : 1);
)JS";

// Each attempt: the document open (a failed placement may have closed it), a PIN for the
// prompt, the certificate's choice, arming, and a click when armed.
const char* kLockScript = R"JS(
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var signed = [];
c.attachEvent("PdfSignedEvent", function (result) { signed.push(result); });
for (var i = 0; i < pins.length; i++) {
  if (c.Pdf_IsOpen() !== 1) host.log("open " + c.Pdf_Open_path(doc));
  host.answerPin(pins[i]);
  host.answerChoice(1);
  var armed = c.Pdf_Sign();
  if (armed === 0) host.click(c, 300, 300);
  host.log("attempt " + i + " armed " + armed + " signed " + signed.join(",") + " seals " + c.Pdf_GetSealCount());
}
host.exit(7);
)JS";

class TokenScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testtoken::softhsm_module().empty());
    t_ = testtoken::make_token();
    dir_ = home_.root + "/docs/";
    vfix::write_fixture(dir_, "latin.pdf");
    registry_ = home_.root + "/token-registry";
    setenv("VEMO_REGISTRY", registry_.c_str(), 1);
    ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "SealFolder", t_.sealFolder));
    testdev::fs::create_directories(t_.dir + "/card");
  }
  void TearDown() override {
    testdev::fs::remove_all(testdev::fs::path(t_.device).parent_path());
    testdev::fs::remove_all(t_.dir);
  }
  // Registers the control and runs the page with the module as the device.
  std::string run_page(const std::string& module, const std::string& page) {
    const std::string script = home_.root + "/page.js";
    std::ofstream(script) << page;
    const std::string env = "QT_QPA_PLATFORM=offscreen VEMO_REGISTRY='" + registry_ + "' SOFTHSM2_CONF='" + t_.conf +
                            "' VEMO_PKCS11_MODULE='" + module + "' VEMO_TEST_CARD_INNER='" +
                            testtoken::softhsm_module() + "' VEMO_TEST_CARD_STATE='" + t_.dir + "/card' ";
    EXPECT_EQ(std::system((env + "'" + Bin() + "regsvr' '" + Bin() + "libTessarin.so' >/dev/null 2>&1").c_str()), 0);
    return ctl::Run("env -u VEMO_DEVICE " + env + "'" + Bin() + "scripthost' '" + script + "' 2>&1; echo \"status=$?\"");
  }
  int card_count(const char* name) {
    return std::atoi(testdev::text(testdev::read_file(t_.dir + "/card/" + name)).c_str());
  }

  ctl::PrivateHome home_;
  testtoken::TokenFolder t_;
  std::string dir_, registry_;
};

TEST_F(TokenScript, SealsByClickWithTheTokensKey) {
  const std::string out = dir_ + "sealed.pdf";
  const std::string run = run_page(testtoken::softhsm_module(),
                                   "var doc = \"" + dir_ + "latin.pdf\", out = \"" + out + "\", pin = \"" +
                                       testtoken::kUserPin + "\";\n" + kSealScript);
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_EQ(run.find("FAIL"), std::string::npos) << run;
  EXPECT_EQ(ctl::Run("pdfsig '" + out + "' 2>/dev/null | grep -c 'Signature Validation: Signature is Valid'"), "1\n");
  EXPECT_EQ(ctl::Run("pdfsig '" + out + "' 2>/dev/null | grep -c 'Common Name: RSA Demo Signer'"), "1\n");
  EXPECT_EQ(ctl::Run("'" + Bin() + "seal_file' check '" + out + "' >/dev/null 2>&1 && echo ok"), "ok\n");
}

TEST_F(TokenScript, WrongPinsCountDownAndTheLockedCardRefuses) {
  const std::string run = run_page(VEMO_TEST_CARD_MODULE, "var doc = \"" + dir_ +
                                                              "latin.pdf\", pins = [\"111111\", \"222222\", "
                                                              "\"333333\", \"" +
                                                              testtoken::kUserPin + "\"];\n" + kLockScript);
  EXPECT_NE(run.find("status=7"), std::string::npos) << run;
  EXPECT_NE(run.find("open 0"), std::string::npos) << run;
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = run.find("attempt " + std::to_string(i) + " ");
    ASSERT_NE(at, std::string::npos) << run;
    const std::string line = run.substr(at, run.find('\n', at) - at);
    EXPECT_EQ(line.find(" seals 1"), std::string::npos) << line;  // nothing placed
  }
  EXPECT_EQ(card_count("tries"), 3);  // three wrong PINs counted; the locked card spent none on the fourth
  EXPECT_EQ(card_count("sign-calls"), 0);
}

}  // namespace
