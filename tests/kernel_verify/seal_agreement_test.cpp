// Sealing and verifying agree: `seal_file seal` (the real program, with a soft certificate
// device) never writes a seal that `seal_file check` then finds breaking an earlier
// signature. The earlier signature is made by an outside signer (OpenSSL CMS) with the field
// locks other signers write in the signature field's /Lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

const std::string kSealFile = std::string(VEMO_BINARY_DIR) + "/bin/seal_file";

class SealAgreement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    id_ = kvf::make_identity("Earlier Signer", root_);
  }
  static void TearDownTestSuite() { id_.reset(); }

  // The base document with Sig1 signed by the earlier signer, its field dictionary carrying
  // `lock` ("" for none).
  static std::string signed_with(const std::string& lock) {
    kvf::Update u;
    u.sign_widget = 4;
    u.widget = kvf::widget_body(4) + (lock.empty() ? "" : " /Lock " + lock);
    return kvf::append_update(kvf::base_pdf(), u, id_.get());
  }

  struct Run {
    int rc = -1;
    std::string text;
  };
  static Run seal_file(const std::string& args) {
    Run r;
    r.rc = kvf::run("VEMO_PIN=1234 '" + kSealFile + "' " + args, &r.text);
    return r;
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
};
std::string SealAgreement::root_;
std::unique_ptr<kvf::Identity> SealAgreement::id_;

TEST_F(SealAgreement, SealFileRefusesWhatCheckWouldRefuseAndWritesWhatCheckAccepts) {
  enum Verdict { kSealed, kRefused, kEither };
  struct Case {
    const char* what;
    std::string lock;
    Verdict verdict;
  } cases[] = {
      {"no lock", "", kSealed},
      {"a lock that permits no change (All, P 1)", "<< /Type /SigFieldLock /Action /All /P 1 >>", kRefused},
      {"a lock of the named fields that permits no change (Include, P 1)",
       "<< /Type /SigFieldLock /Action /Include /Fields [(Sig2)] /P 1 >>", kRefused},
      {"a lock of the existing fields that lets signatures in (All, P 2)",
       "<< /Type /SigFieldLock /Action /All /P 2 >>", kSealed},
      // The verdict for a later signature after an Exclude lock is a matter of the change
      // analysis' rules; whatever they say, sealing must say the same.
      {"an Exclude lock", "<< /Type /SigFieldLock /Action /Exclude /Fields [(Sig2)] >>", kEither},
  };
  const std::string dir = kvf::temp_dir();
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir + "/in" + std::to_string(++i) + ".pdf", out = dir + "/out" + std::to_string(i) + ".pdf";
    const std::string original = signed_with(c.lock);
    kvf::write_file(in, original);
    // The earlier signature holds before anything is sealed.
    const Run before = seal_file("check '" + in + "'");
    ASSERT_EQ(before.rc, 0) << before.text;
    std::string pdfsig;
    ASSERT_EQ(kvf::run("pdfsig '" + in + "'", &pdfsig), 0) << pdfsig;
    ASSERT_NE(pdfsig.find("Signature is Valid"), std::string::npos) << pdfsig;

    const Run seal = seal_file("seal '" + in + "' '" + out + "' --cert rsa-signer");
    const bool sealed = seal.rc == 0;
    if (sealed) {
      // What seal_file wrote, seal_file check accepts: both signatures.
      const Run check = seal_file("check '" + out + "'");
      EXPECT_EQ(check.rc, 0) << "sealed, but the check refuses it: " << check.text;
      EXPECT_NE(check.text.find("all 2 signature(s) verify"), std::string::npos) << check.text;
    } else {
      // Refused with the code of a document that may not be changed, and nothing written.
      EXPECT_EQ(seal.rc, 1) << seal.text;
      EXPECT_NE(seal.text.find("(-2041)"), std::string::npos) << seal.text;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "a refused seal left " << out;
      EXPECT_EQ(kvf::read_file(in), original);
    }
    if (!sealed && c.verdict == kRefused) {
      // Where no change is permitted, the verifier refuses a later signature too: one by the
      // outside signer in the empty field Sig2.
      kvf::Update later;
      later.sign_widget = 6;
      const std::string twice = dir + "/twice" + std::to_string(i) + ".pdf";
      kvf::write_file(twice, kvf::append_update(original, later, id_.get()));
      const Run check = seal_file("check '" + twice + "'");
      EXPECT_EQ(check.rc, 1) << check.text;
    }
    if (c.verdict != kEither) {
      EXPECT_EQ(sealed, c.verdict == kSealed) << seal.text;
    }
    printf("%-70s %s\n", c.what, sealed ? "sealed" : "refused");
  }
}

// The empty field Sig2 sealed through the kernel's exports (the road of a control or a
// script), after Sig1 was signed with a lock that names it or not. The kernel agrees with its
// verifier: a seal it writes verifies with the signature before it, a seal it refuses is
// refused with -2041 and leaves no output; it seals every field no lock names. Where the lock names Sig2, the
// verifier refuses a signature of the outside signer there too, and the seal is refused.
TEST_F(SealAgreement, AnEmptyFieldIsSealedOnlyWhereTheVerifierAcceptsIt) {
  ASSERT_EQ(PDF_Client_Init(), 0);
  ASSERT_EQ(LoginIn("", "1234"), 0);
  struct Case {
    const char* what;
    std::string lock;
    bool locked;  // the lock names Sig2
  } cases[] = {
      {"no lock", "", false},
      {"a lock of Sig2", "<< /Type /SigFieldLock /Action /Include /Fields [(Sig2)] >>", true},
      {"a lock of every field", "<< /Type /SigFieldLock /Action /All >>", true},
      {"a lock of another field", "<< /Type /SigFieldLock /Action /Include /Fields [(Other)] >>", false},
      {"a lock of every field but Sig2", "<< /Type /SigFieldLock /Action /Exclude /Fields [(Sig2)] >>", false},
  };
  const std::string dir = kvf::temp_dir();
  const auto verify = [&](const std::string& path, int* count) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    const std::string work = path + ".work.pdf";
    EXPECT_EQ(PDF_Client_OpenFile(app, vw::Utf8ToUtf16(path).c_str(), vw::Utf8ToUtf16(work).c_str()), 0);
    const int rc = PDF_Client_Verify(app, 0, count);
    PDF_Client_CloseFile(app);
    return rc;
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++i;
    const std::string in = dir + "/field" + std::to_string(i) + ".pdf", out = dir + "/sealed" + std::to_string(i) + ".pdf";
    const std::string original = signed_with(c.lock);
    kvf::write_file(in, original);
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    ASSERT_EQ(PDF_Client_OpenFile(app, vw::Utf8ToUtf16(in).c_str(), vw::Utf8ToUtf16(in + ".work.pdf").c_str()), 0);
    int rc = PDF_Client_SealNullField(app, u"Sig2");
    if (rc == 0) rc = PDF_Client_OutFile(app, vw::Utf8ToUtf16(out).c_str());
    PDF_Client_CloseFile(app);
    EXPECT_EQ(kvf::read_file(in), original);
    int count = 0;
    if (rc == 0) {
      EXPECT_EQ(verify(out, &count), 0) << "sealed, but the verifier refuses it";
      EXPECT_EQ(count, 2);
    } else {
      EXPECT_EQ(rc, VEMO_ERR_NO_WRITE);
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "a refused seal left " << out;
    }
    // The verifier's word on a signature in Sig2 by the outside signer, who writes only the
    // field's value and appearance.
    kvf::Update later;
    later.sign_widget = 6;
    const std::string twice = dir + "/outside" + std::to_string(i) + ".pdf";
    kvf::write_file(twice, kvf::append_update(original, later, id_.get()));
    const int outside = verify(twice, &count);
    EXPECT_EQ(outside, c.locked ? VEMO_ERR_VERIFY : 0);
    // The seal sizes the field's widget to its picture: where no lock names the field, that is
    // signing it, and the seal is made.
    EXPECT_EQ(rc, c.locked ? VEMO_ERR_NO_WRITE : 0) << (c.locked ? "a locked field was sealed" : "an open field was refused");
    printf("%-40s kernel seal: %-8s outside signature: %s\n", c.what, rc == 0 ? "sealed" : "refused",
           outside == 0 ? "verifies" : "refused");
  }
  Logout();
  PDF_Client_UnInit();
}

}  // namespace
