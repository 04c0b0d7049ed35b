// The file methods of the scripting object through the real kernel (libOrbisk.so) and a soft
// certificate device; sealed files judged by pdfsig, qpdf and seal_file check.
#include "corvane_env.h"
#include "local_files.h"
#include "sealapi.h"

#include "Base64.h"
#include "Util/vemo_util.h"

#include <win32/win32.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using corvane::SealApiCore;
using corvane::kS_FALSE;
using corvane::kS_OK;

// Paths and texts are byte strings in these tests, while the object's methods take UTF-16.
std::u16string u(const std::string& s) { return vemo_s2ws(s); }

// Every test starts with an object that is already logged in to the test device. The private
// environment and the message box handler are set up before the object is created, so its
// constructor and the login run inside them.
class SealApiFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = cenv::make_temp_dir();
    cenv::use_private_environment(dir);
    cenv::make_pdfs(dir);
    // Each box is answered with OK at once, so no test waits for a user. The handler captures this
    // fixture and must be cleared before the fixture goes.
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r.text);
      return vw::IDOK;
    });
    api = std::make_unique<SealApiCore>();
    // Starting at -1 makes a call that never writes its result code fail the check for 0.
    int32_t rc = -1;
    // The return value and the code are checked separately, because a refused PIN still returns
    // S_OK and shows only in the code.
    ASSERT_EQ(api->PdfUserLogin(u"user", u(cenv::kPin), &rc), kS_OK);
    ASSERT_EQ(rc, 0);
  }
  // The object goes first, while its environment and the handler still exist; the folder goes
  // last. Setting VEMO_KEEP_TEST_DIR to any value keeps the folder for inspection.
  void TearDown() override {
    api.reset();
    vw::SetMessageBoxHandler(nullptr);
    if (!getenv("VEMO_KEEP_TEST_DIR")) cenv::remove_tree(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // Files the object or the kernel left in the private working folders (the kernel's copies
  // live in its "vmouserpath" folder).
  std::vector<std::string> working_files() const {
    // Tests expect this list to be empty after their last call, after failed calls as well as
    // successful ones.
    std::vector<std::string> left;
    for (const std::string& folder : {vw::PrivateTempDir(), vw::PrivateTempDir("vmouserpath")})
      for (const std::string& n : cenv::list_dir(folder)) {
        struct stat st {};
        // rfind with position 0 is a prefix test. lstat also counts a symbolic link whose target
        // is gone, and directories are left out because a folder named like "vmouserpath" would
        // match the prefix too.
        if (n.rfind("vmo", 0) == 0 && ::lstat((folder + "/" + n).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
          left.push_back(n);
      }
    return left;
  }

  std::string dir;
  std::vector<std::string> boxes;
  // Held by pointer so that a test can destroy the object before TearDown does.
  std::unique_ptr<SealApiCore> api;
};

// Each sealing method on the demo PDF: S_OK, lRet 0, and an output every outside checker
// accepts with the expected number of signatures.
TEST_F(SealApiFile, SealingMethodsWriteFilesOutsideCheckersAccept) {
  const std::string gif = path("seal.png");
  // The shell that runs the command expands VEMO_DEVICE, which is why that path stands in double
  // quotes and the target in single ones.
  ASSERT_EQ(cenv::run("cp \"$VEMO_DEVICE/seals/rsa-seal/seal.png\" '" + gif + "'"), 0);
  struct Case {
    const char* name;
    const char* input;
    // The sealing methods take different arguments. Each lambda fixes its own, leaving input,
    // output and result code as the common shape that the loop below can call.
    std::function<int32_t(SealApiCore&, const std::u16string&, const std::u16string&, int32_t*)> call;
  };
  // A new sealing method needs one more row here. The NullSigField row uses field.pdf because it
  // fills the existing field "Signature1"; the other rows start from plain.pdf.
  const Case cases[] = {
      {"ByCoordinate", "plain.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) { return a.FileSealByCoordinate(in, out, 1, 300, 400, 0, r); }},
      {"ByKeywords", "plain.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) {
         return a.FileSealByKeywords(in, out, u"Contract", 1, false, r);
       }},
      {"NullSigField", "field.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) { return a.FileSealNullSigField(in, out, u"Signature1", r); }},
      {"PDFJS", "plain.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) {
         return a.FileSealPDFJS(in, out, 1, 100, 100, 120, 120, u"rsa-signer", r);
       }},
      {"Seal_JS", "plain.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) { return a.FileSeal_JS(in, out, 2, 100, 100, 120, 120, 1, r); }},
      {"OfPicByCoordinate", "plain.pdf",
       [gif](SealApiCore& a, auto& in, auto& out, int32_t* r) {
         return a.FileSealOfPicByCoordinate(in, out, 1, u(gif), 1, 100, 180, 220, 300, 0, r);
       }},
      {"BatchByCoordinate", "plain.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) {
         return a.FileBatchSealByCoordinate(in, out, 1, 2, 1, 300, 400, 0, r);
       }},
      {"PagingSeal", "plain.pdf",
       [](SealApiCore& a, auto& in, auto& out, int32_t* r) { return a.FilePagingSeal(in, out, 1, 2, 50, 50, 0, r); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One output name per case, so a file left by an earlier case cannot pass for this one's
    // result.
    const std::string out = path(std::string("out-") + c.name + ".pdf");
    // Read before the call, to show afterwards that sealing wrote to the output and left the input
    // alone.
    const std::vector<uint8_t> before = cenv::read_file(path(c.input));
    int32_t rc = -1;
    EXPECT_EQ(c.call(*api, u(path(c.input)), u(out), &rc), kS_OK);
    // Stops the test here, since every check below needs the output file.
    ASSERT_EQ(rc, 0);
    const cenv::Checks k = cenv::check_sealed(out);
    EXPECT_TRUE(k.pdfsig_valid) << k.detail;
    EXPECT_TRUE(k.qpdf_ok) << k.detail;
    EXPECT_TRUE(k.seal_file_ok) << k.detail;
    EXPECT_EQ(cenv::read_file(path(c.input)), before) << "the input changed";
    int32_t count = -1;
    // The object must also count its own output correctly. One signature is expected even from the
    // batch and paging methods.
    EXPECT_EQ(api->FileGetSealCount(u(out), &count, &rc), kS_OK);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count, 1);
  }
  EXPECT_TRUE(working_files().empty());
}

TEST_F(SealApiFile, ClearFormLimitWritesASoundFile) {
  const std::string out = path("clear.pdf");
  int32_t rc = -1;
  EXPECT_EQ(api->FileClearFormLimit(u(path("field.pdf")), u(out), &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  // qpdf --check ends with 0 only when it finds neither errors nor warnings in the file's
  // structure.
  EXPECT_EQ(cenv::run("qpdf --check '" + out + "'"), 0);
}

// A failed seal must leave neither an unsealed copy at a new output path nor a changed file
// at an existing one; the same output then takes a seal once the cause is gone.
TEST_F(SealApiFile, FailedSealLeavesOutputAsItWas) {
  const std::string fresh = path("fresh.pdf");
  int32_t rc = 0;
  // one.pdf has a single page, so asking for page 2 fails with -2015.
  EXPECT_EQ(api->FileSealByCoordinate(u(path("one.pdf")), u(fresh), 2, 300, 400, 0, &rc), kS_FALSE);
  EXPECT_EQ(rc, -2015);
  EXPECT_FALSE(cenv::exists(fresh));

  const std::string existing = path("existing.pdf");
  // The content is no PDF on purpose: any write by the failed call, even of a valid unsealed copy,
  // would change it.
  cenv::write_file(existing, "keep me");
  EXPECT_EQ(api->FileSealByKeywords(u(path("plain.pdf")), u(existing), u"no such words", 1, false, &rc), kS_FALSE);
  EXPECT_NE(rc, 0);
  const std::vector<uint8_t> kept = cenv::read_file(existing);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");

  // The same input and output as the first call, now with page 1. It would fail if the refused
  // call had left something in the way at that path.
  EXPECT_EQ(api->FileSealByCoordinate(u(path("one.pdf")), u(fresh), 1, 300, 400, 0, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(cenv::pdfsig_count(fresh), 1);
  EXPECT_TRUE(working_files().empty());
}

TEST_F(SealApiFile, SealOfPictureOwnCodes) {
  // An empty picture path has its own code, -15. A missing file and a name of 5000 characters,
  // longer than Linux accepts, both give -7.
  struct Case {
    std::string picture;
    int32_t code;
  } cases[] = {
      {"", -15},
      {path("missing.png"), -7},
      {dir + "/" + std::string(5000, 'p'), -7},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters are shown, to keep the 5000-character name out of the failure
    // output.
    SCOPED_TRACE(c.picture.substr(0, 60));
    int32_t rc = 0;
    EXPECT_EQ(api->FileSealOfPicByCoordinate(u(path("plain.pdf")), u(path("pic.pdf")), 1, u(c.picture), 1, 10, 300,
                                             110, 200, 0, &rc),
              kS_FALSE);
    EXPECT_EQ(rc, c.code);
    EXPECT_FALSE(cenv::exists(path("pic.pdf")));
  }
}

TEST_F(SealApiFile, VerifyCountAndPropertiesOfSealedFile) {
  const std::string once = path("once.pdf"), twice = path("twice.pdf");
  int32_t rc = -1;
  // once.pdf gets a seal on page 1, and sealing that result again on page 2 gives twice.pdf with
  // two signatures.
  ASSERT_EQ(api->FileSealByCoordinate(u(path("plain.pdf")), u(once), 1, 300, 400, 0, &rc), kS_OK);
  ASSERT_EQ(api->FileSealByCoordinate(u(once), u(twice), 2, 300, 400, 0, &rc), kS_OK);

  // With all set, n is ignored: 7 passes although there are two signatures. Otherwise 1 and 2 name
  // a signature, 0 is accepted as well, and 3 is past the end and gives -2010.
  struct Case {
    bool all;
    int32_t n;
    int32_t code;
  } cases[] = {{true, 7, 0}, {false, 0, 0}, {false, 1, 0}, {false, 2, 0}, {false, 3, -2010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.all << " " << c.n);
    EXPECT_EQ(api->FileVerify(u(twice), c.all, c.n, &rc), c.code == 0 ? kS_OK : kS_FALSE);
    EXPECT_EQ(rc, c.code);
  }
  int32_t count = -1;
  EXPECT_EQ(api->FileGetSealCount(u(twice), &count, &rc), kS_OK);
  EXPECT_EQ(count, 2);
  // An unsigned PDF is a success with count 0, unlike the text file below, which is an error.
  EXPECT_EQ(api->FileGetSealCount(u(path("plain.pdf")), &count, &rc), kS_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rc, 0);
  cenv::write_file(path("text.pdf"), "not a pdf at all");
  EXPECT_EQ(api->FileGetSealCount(u(path("text.pdf")), &count, &rc), kS_FALSE);
  EXPECT_NE(rc, 0);

  // A changed covered byte fails verification.
  std::vector<uint8_t> bytes = cenv::read_file(once);
  // Flipping one bit keeps the file's length, so all offsets in it still hold and only the signed
  // content differs.
  bytes[200] ^= 0x01;
  cenv::write_file(path("changed.pdf"), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(api->FileVerify(u(path("changed.pdf")), true, 0, &rc), kS_FALSE);
  EXPECT_EQ(rc, -2008);

  unsigned char block[corvane::kSigPropertySize];
  // The filler has no zero bytes. The string comparisons below therefore pass only if the method
  // itself wrote the terminating zeros.
  std::memset(block, 0x55, sizeof block);
  // Signatures count from 1, so 2 is the second seal. The block has fixed offsets: the strings
  // checked here start at bytes 640 and 2688.
  EXPECT_EQ(api->FileGetSigProperty(u(twice), 2, block, sizeof block, &rc), kS_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(block + 640), "ePolicy");
  EXPECT_STREQ(reinterpret_cast<char*>(block + 2688), "https://www.vemo-seal.cn");
  // PDF date strings begin with "D:". The rest depends on when the test runs and is not compared.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 2), "D:");
}

// The caller's memory is written only when it holds the whole item or block.
TEST_F(SealApiFile, CertificateAndPropertyCopiesRespectCapacity) {
  const std::string sealed = path("sealed.pdf");
  int32_t rc = -1;
  ASSERT_EQ(api->FileSealByCoordinate(u(path("plain.pdf")), u(sealed), 1, 300, 400, 0, &rc), kS_OK);
  // The reference is the signer's certificate read from the device itself, not through the object
  // under test.
  const std::vector<uint8_t> der = cenv::device_cert_der("rsa-signer");
  ASSERT_FALSE(der.empty());

  std::vector<unsigned char> buffer(4096, 0xEE);
  size_t written = 0;
  EXPECT_EQ(api->FileExtractCert(u(sealed), 1, 0, buffer.data(), buffer.size(), &written, &rc), kS_OK);
  // Must hold before the next two lines, which use the size to compare the content and to look at
  // the byte right behind it. That byte must still be the filler.
  ASSERT_EQ(written, der.size());
  EXPECT_TRUE(std::equal(der.begin(), der.end(), buffer.begin()));
  EXPECT_EQ(buffer[written], 0xEE);

  // One byte less than the certificate needs is the tightest refusal. The whole buffer is
  // compared, so a partial copy would show.
  std::vector<unsigned char> small(der.size() - 1, 0xEE);
  EXPECT_EQ(api->FileExtractCert(u(sealed), 1, 0, small.data(), small.size(), &written, &rc), kS_FALSE);
  EXPECT_EQ(rc, corvane::kErrArgument);
  EXPECT_EQ(small, std::vector<unsigned char>(der.size() - 1, 0xEE));

  std::u16string text;
  EXPECT_EQ(api->FileExtractCertText(u(sealed), 1, 0, &text, &rc), kS_OK);
  EXPECT_EQ(vemo_ws2s(text), base64_encode(der.data(), der.size()));
  // This variant has no output parameter for the text; the result is read from CertInfo
  // afterwards.
  EXPECT_EQ(api->FileExtractCert_js(u(sealed), 1, 0, &rc), kS_OK);
  EXPECT_EQ(vemo_ws2s(api->CertInfo()), base64_encode(der.data(), der.size()));
  // Item 17, the signer's name, agrees with openssl's subject CN.
  std::string cn;
  // The multiline option puts each part of the subject on its own line, and sed prints just the
  // value of commonName.
  cenv::run("openssl x509 -in \"$VEMO_DEVICE/certs/rsa-signer/cert.pem\" -noout -subject -nameopt multiline "
            "| sed -n 's/^ *commonName *= //p'",
            &cn);
  while (!cn.empty() && (cn.back() == '\n' || cn.back() == '\r')) cn.pop_back();
  EXPECT_EQ(api->FileExtractCertText(u(sealed), 1, 17, &text, &rc), kS_OK);
  EXPECT_EQ(vemo_ws2s(text), cn);
  // Two bytes are too few for the signer's name, so the capacity rule is checked for a text item
  // as well as for the whole certificate.
  unsigned char two[2] = {0xEE, 0xEE};
  EXPECT_EQ(api->FileExtractCert(u(sealed), 1, 17, two, sizeof two, &written, &rc), kS_FALSE);
  EXPECT_EQ(two[0], 0xEE);

  std::vector<unsigned char> block(corvane::kSigPropertySize - 1, 0xEE);
  EXPECT_EQ(api->FileGetSigProperty(u(sealed), 1, block.data(), block.size(), &rc), kS_FALSE);
  EXPECT_EQ(rc, corvane::kErrArgument);
  EXPECT_EQ(block, std::vector<unsigned char>(corvane::kSigPropertySize - 1, 0xEE));
}

TEST_F(SealApiFile, VerifyExChecksProvenanceAndLeavesNoWorkingCopy) {
  const std::string sealed = path("sealed.pdf");
  int32_t rc = -1;
  ASSERT_EQ(api->FileSealByCoordinate(u(path("plain.pdf")), u(sealed), 1, 300, 400, 0, &rc), kS_OK);
  // FileVerifyEx takes the path of the document as Base64 text, not the document's content.
  const auto b64 = [](const std::string& p) { return u(base64_encode(p)); };

  struct stat before {};
  ASSERT_EQ(::stat(sealed.c_str(), &before), 0);
  const std::vector<uint8_t> bytes = cenv::read_file(sealed);
  EXPECT_EQ(api->FileVerifyEx(b64(sealed), 0, 0, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  // Read in place: the document is neither written nor touched.
  struct stat after {};
  ASSERT_EQ(::stat(sealed.c_str(), &after), 0);
  EXPECT_EQ(cenv::read_file(sealed), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Equal bytes alone would not rule out a rewrite. Writing the same content again would move the
  // modification time, and replacing the file by a renamed copy would change the inode.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(api->FileVerifyEx(u"", 0, 0, &rc), kS_FALSE);
  EXPECT_EQ(rc, -1);
  // A PDF without any signature fails here, although FileGetSealCount treats one as a success.
  EXPECT_EQ(api->FileVerifyEx(b64(path("plain.pdf")), 0, 0, &rc), kS_FALSE);
  EXPECT_NE(rc, 0);
  // Base64 broken by line breaks, as mail and forms deliver it.
  std::string wrapped = base64_encode(sealed);
  // Position 8 lies between two groups of four Base64 characters. Decoding has to skip the line
  // break to get the path back.
  wrapped.insert(8, "\r\n");
  EXPECT_EQ(api->FileVerifyEx(u(wrapped), 0, 0, &rc), kS_OK);

  // Another provenance value: the same valid signature is now someone else's.
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Kernel", "SignContactInfo", "https://other"));
  EXPECT_EQ(api->FileVerifyEx(b64(sealed), 0, 0, &rc), kS_FALSE);
  EXPECT_EQ(rc, corvane::kErrProvenance);
  // FileVerify does not look at the provenance value, so the same file still passes it.
  EXPECT_EQ(api->FileVerify(u(sealed), true, 0, &rc), kS_OK);
  // A seal made under the new value passes.
  const std::string resealed = path("resealed.pdf");
  // resealed.pdf carries both signatures, the first made under the old value and the second under
  // the new one. The earlier one does not make the file fail.
  ASSERT_EQ(api->FileSealByCoordinate(u(sealed), u(resealed), 2, 300, 400, 0, &rc), kS_OK);
  EXPECT_EQ(api->FileVerifyEx(b64(resealed), 0, 0, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(working_files().empty());
}

TEST_F(SealApiFile, MutiFileSealSealsEveryPdfAndOrsTheCodes) {
  // Neither "out" nor "deeper" exists yet, so the call has to create both levels.
  const std::string in = path("in"), out = path("out/deeper");
  // The upper-case extension of B.PDF counts as a PDF, while notes.txt must be passed over.
  ASSERT_EQ(cenv::run("mkdir -p '" + in + "' && cp '" + path("plain.pdf") + "' '" + in + "/a.pdf' && cp '" +
                      path("plain.pdf") + "' '" + in + "/B.PDF' && cp '" + path("plain.pdf") + "' '" + in +
                      "/notes.txt'"),
            0);
  int32_t rc = -1;
  EXPECT_EQ(api->MutiFileSeal(u(in), u(out), 2, 300, 400, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(cenv::list_dir(out), (std::vector<std::string>{"B.PDF", "a.pdf"}));
  EXPECT_EQ(cenv::pdfsig_count(out + "/B.PDF"), 1);
  EXPECT_TRUE(cenv::check_sealed(out + "/a.pdf").seal_file_ok);

  // One file of one page fails on page 2; the others still get their seal.
  ASSERT_EQ(cenv::run("cp '" + path("one.pdf") + "' '" + in + "/c.pdf'"), 0);
  const std::string out2 = path("out2");
  // A failing file does not change the return value: it stays S_OK, and the failure shows only in
  // the code. c.pdf also leaves no output behind.
  EXPECT_EQ(api->MutiFileSeal(u(in), u(out2), 2, 300, 400, &rc), kS_OK);
  EXPECT_EQ(rc, -2015);
  EXPECT_EQ(cenv::list_dir(out2), (std::vector<std::string>{"B.PDF", "a.pdf"}));
  // Two different codes are ORed.
  cenv::write_file(in + "/d.pdf", "not a pdf");
  EXPECT_EQ(api->MutiFileSeal(u(in), u(path("out3")), 2, 300, 400, &rc), kS_OK);
  int32_t broken = 0;
  // Sealing the broken file alone tells which code it adds. The check after it makes sure the two
  // codes differ, since equal ones would not show that they are combined.
  api->FileSealByCoordinate(u(in + "/d.pdf"), u(path("d-out.pdf")), 2, 300, 400, 0, &broken);
  EXPECT_NE(broken, -2015);
  // The files that succeed add 0. The combined value need not be a code of any file: -2015 |
  // -2010, for example, is -2009.
  EXPECT_EQ(rc, -2015 | broken);

  // An empty folder text touches nothing.
  EXPECT_EQ(api->MutiFileSeal(u"", u(path("never")), 1, 300, 400, &rc), kS_FALSE);
  EXPECT_EQ(rc, corvane::kErrArgument);
  EXPECT_EQ(api->MutiFileSeal(u(in), u"", 1, 300, 400, &rc), kS_FALSE);
  EXPECT_EQ(rc, corvane::kErrArgument);
  EXPECT_FALSE(cenv::exists(path("never")));
}

// File names are bytes: a name that is no UTF-8 (here the GB18030 bytes of "合同") is sealed
// into the output folder under the same bytes, beside a UTF-8 name.
TEST_F(SealApiFile, MutiFileSealKeepsNamesThatAreNoUtf8) {
  const std::string in = path("in-bytes"), out = path("out-bytes");
  const std::string legacy = "\xBA\xCF\xCD\xAC.pdf";
  // Guards the test itself: if these bytes were valid UTF-8, the rest would prove nothing.
  ASSERT_FALSE(vw::IsValidUtf8(legacy));
  ASSERT_EQ(cenv::run("mkdir -p '" + in + "'"), 0);
  for (const std::string& name : {legacy, std::string("合同.pdf")})
    ASSERT_EQ(cenv::run("cp '" + path("plain.pdf") + "' '" + in + "/" + name + "'"), 0);
  int32_t rc = -1;
  EXPECT_EQ(api->MutiFileSeal(u(in), u(out), 2, 300, 400, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  // The two listings are compared byte for byte, so a name converted on the way would show as
  // different.
  EXPECT_EQ(cenv::list_dir(out), cenv::list_dir(in));
  EXPECT_EQ(cenv::pdfsig_count(out + "/" + legacy), 1);
  EXPECT_EQ(cenv::pdfsig_count(out + "/合同.pdf"), 1);
  EXPECT_TRUE(working_files().empty());
}

// Two objects in one process: destroying one must not stop the kernel (and log the device
// out) under the other.
TEST_F(SealApiFile, DestroyingOneOfTwoObjectsKeepsTheKernelForTheOther) {
  auto second = std::make_unique<SealApiCore>();
  EXPECT_EQ(corvane::LiveObjects(), 2);
  api.reset();
  EXPECT_EQ(corvane::LiveObjects(), 1);
  int32_t rc = -1;
  // This object never logged in itself. Its seal relies on the login made through the first
  // object, which has to survive that object's destruction.
  EXPECT_EQ(second->FileSealByCoordinate(u(path("plain.pdf")), u(path("second.pdf")), 1, 300, 400, 0, &rc), kS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(cenv::pdfsig_count(path("second.pdf")), 1);
  second.reset();
  EXPECT_EQ(corvane::LiveObjects(), 0);
}

TEST_F(SealApiFile, DeviceCallsWithoutFile) {
  int32_t type = -5;
  EXPECT_EQ(api->SelectKeyType_JS(&type), kS_OK);
  EXPECT_EQ(type, 1);  // the device's default certificate is the RSA signer
  int32_t rc = -1;
  EXPECT_EQ(api->GetDragSealPic_JS(&rc), kS_OK);
  EXPECT_EQ(rc, 0);
  const std::string picture = base64_decode(vemo_ws2s(api->DragSealPic()));
  // A GIF file begins with a six-byte signature and version, so anything up to that size holds no
  // picture.
  ASSERT_GT(picture.size(), 6u);
  EXPECT_EQ(picture.substr(0, 3), "GIF");
  EXPECT_EQ(api->ClearCertID_JS(), kS_OK);
  EXPECT_EQ(api->SetUrl_JS(), kS_OK);

  // A wrong PIN is the device's code, still S_OK.
  EXPECT_EQ(api->PdfUserLogin(u"user", u"000000", &rc), kS_OK);
  EXPECT_NE(rc, 0);
}

// A new sealed file the object writes gets 0666 less the umask, whatever the input's mode (a
// read-only or private input makes no read-only or private output); a file it replaces keeps
// its own; the working copies stay 0600.
TEST_F(SealApiFile, SealedOutputsFollowTheUmaskOrKeepTheirOwn) {
  // For a new file the mode is 0666 without the umask bits: 022 gives 0644, 077 gives 0600 and 002
  // gives 0664, whether the input is 0600, 0444 or 0664. With an earlier output of 0640 the result
  // is 0640.
  struct Case {
    mode_t umask, input;
    int existing;  // mode of an earlier output, -1: none
    mode_t want;
  } cases[] = {{022, 0644, -1, 0644}, {077, 0644, -1, 0600}, {022, 0600, -1, 0644}, {022, 0444, -1, 0644},
               {002, 0644, -1, 0664}, {022, 0664, -1, 0644}, {022, 0644, 0640, 0640}, {077, 0644, 0644, 0644}};
  // The umask belongs to the whole process, so the old one is kept and put back after the loop.
  const mode_t saved = ::umask(022);
  for (const Case& c : cases) {
    // to_string prints decimal, so 022 appears as 18 and 0644 as 420 in a failure message.
    SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.input) + " " + std::to_string(c.existing));
    const std::string in = path("mode-in.pdf"), out = path("mode-out.pdf");
    ::unlink(out.c_str());
    ASSERT_EQ(cenv::run("cp '" + path("plain.pdf") + "' '" + in + "'"), 0);
    ASSERT_EQ(::chmod(in.c_str(), c.input), 0);
    if (c.existing >= 0) {
      cenv::write_file(out, "earlier");
      // Set with chmod, which the umask does not affect, so the earlier output has exactly the
      // mode of the case.
      ASSERT_EQ(::chmod(out.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    ::umask(c.umask);
    int32_t rc = -1;
    // The umask of the case is in force around this call alone; the files that the test makes
    // itself are created under 022.
    EXPECT_EQ(api->FileSealByCoordinate(u(in), u(out), 1, 300, 400, 0, &rc), kS_OK);
    ::umask(022);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, c.want);
    EXPECT_EQ(cenv::pdfsig_count(out), 1);
  }
  ::umask(saved);
  EXPECT_TRUE(working_files().empty());
}

}  // namespace
