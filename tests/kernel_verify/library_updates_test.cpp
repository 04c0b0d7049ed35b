// Later updates written by PDFBox 2 and iText 5 (library-updates/, with its README and the
// program that made them): each file checked by PDF_Client_Verify, one by one and all together,
// against the verdict EXPECTED.tsv gives, each refusal's reason against what it must name, and
// every signature against pdfsig (and each document time stamp against openssl ts), so that a
// refusal cannot come from a broken signature.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

const std::string kDir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/library-updates";
const std::string kTsaRoot = kDir + "/tsa-root.pem";
const char* const kCryptaneKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

// Rows that still disagree while the change analysis is being mended (see check_verdict_table).
const std::set<std::string> kStillDisagree = {};

class LibraryUpdates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    // The test authority that stamped the ts-*.pdf files: the user trusts it.
    ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kTsaRoot));
  }
  static std::string root_;
};
std::string LibraryUpdates::root_;

TEST_F(LibraryUpdates, EveryRowAsExpected) {
  const std::vector<kvf::VerdictRow> rows = kvf::read_verdict_rows(kDir);
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(kvf::check_verdict_table(kDir, rows, kvf::temp_dir(), kStillDisagree), "");
}

// What each refusal must name: the revision after the signature, the rule and the object or key
// it refused. A valid row's analysis finds nothing changed.
TEST_F(LibraryUpdates, RefusalsNameWhatTheyRefused) {
  const std::map<std::string, std::vector<std::string>> names = {
      {"tagged-sig2-alt-L0.pdf", {"revision 3: ", "structure: object 3, of the logical structure, entry Alt was changed"}},
      {"choice-opt-P2.pdf", {"revision 3: ", "the field Colour (object 7) entry Opt was changed"}},
      {"annot-delete-P2.pdf", {"revision 3: ", "annotations: an annotation (object 12) was removed from object 4 Annots"}},
      {"sigwidget-delete-P3.pdf", {"revision 3: ", "(object 30) was removed from object 4 Annots"}},
      {"annot-box-differs-P3.pdf", {"revision 3: ", "page: the page object 4 entry MediaBox was changed"}},
      {"lock-p1-annot-L0.pdf", {"revision 3: ", "annotations: an annotation (object 39) was added after a signature whose "
                                                "lock permits changes of level 1 only"}},
      {"lock-p1-sig-L0.pdf", {"revision 3: ", "signing: the signature field Signature1 was added and signed after a "
                                              "signature whose lock permits changes of level 1 only"}},
      {"ts-printed-P1.pdf", {"revision 3: ", "document time stamp: the time stamp Signature2 has a visible widget"}},
      // A script on the new widget, written in place or as objects of their own, is judged alike.
      {"sig-aa-direct-P2.pdf", {"revision 3: ", "new field: the new field Signature2 (object 37) holds the entry AA"}},
      {"sig-aa-indirect-P2.pdf", {"revision 3: ", "new field: the new field Signature2 (object 37) holds the entry AA"}},
      {"ts-aa-P1.pdf", {"revision 3: ", "new field: the new field Signature2 (object 37) holds the entry AA"}},
      {"lock-samename-L0.pdf", {"revision 3: ", "field lock: the locked field Amount was added"}},
      {"textfield-P3.pdf", {"revision 3: ", "form fields: the form field Remark was added to a certified document"}},
  };
  for (const kvf::VerdictRow& r : kvf::read_verdict_rows(kDir)) {
    const std::string reason = kvf::first_change_reason(kDir + "/" + r.file);
    printf("%-28s %s\n", r.file.c_str(), reason.c_str());
    if (r.expected == "valid") {
      if (!kStillDisagree.count(r.file)) {
        EXPECT_EQ(reason, "") << r.file;
      }
      continue;
    }
    auto at = names.find(r.file);
    if (at == names.end()) {
      ADD_FAILURE() << r.file << ": no expected reason listed";
      continue;
    }
    for (const std::string& part : at->second) EXPECT_NE(reason.find(part), std::string::npos) << r.file << ": " << reason << "\n  lacks: " << part;
  }
}

// One signature of a file as its bytes say it: the ranges it covers, its DER and whether it is a
// document time stamp (SubFilter ETSI.RFC3161 in its dictionary).
struct Signature {
  long long a = 0, b = 0, c = 0, d = 0;
  std::string der;
  bool timestamp = false;
};

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<Signature> signatures_of(const std::string& file) {
  std::vector<Signature> sigs;
  for (size_t at = file.find("/ByteRange"); at != std::string::npos; at = file.find("/ByteRange", at + 1)) {
    Signature s;
    if (sscanf(file.c_str() + at, "/ByteRange [%lld %lld %lld %lld", &s.a, &s.b, &s.c, &s.d) != 4) continue;
    std::string hex = file.substr(static_cast<size_t>(s.a + s.b), static_cast<size_t>(s.c - s.a - s.b));
    hex = hex.substr(1, hex.size() - 2);
    s.der = unhex(hex);
    // The DER's own length: the Contents string is padded with zeros.
    const auto* p = reinterpret_cast<const unsigned char*>(s.der.data());
    if (s.der.size() > 4 && p[1] == 0x82) s.der.resize(4 + (static_cast<size_t>(p[2]) << 8 | p[3]));
    if (s.der.size() > 5 && p[1] == 0x83) s.der.resize(5 + (static_cast<size_t>(p[2]) << 16 | static_cast<size_t>(p[3]) << 8 | p[4]));
    const size_t begin = file.rfind(" obj", at), end = file.find("endobj", at);
    s.timestamp = file.substr(begin, end - begin).find("ETSI.RFC3161") != std::string::npos;
    sigs.push_back(s);
  }
  return sigs;
}

// The bytes a signature covers.
std::string covered(const std::string& file, const Signature& s) {
  return file.substr(static_cast<size_t>(s.a), static_cast<size_t>(s.b)) + file.substr(static_cast<size_t>(s.c), static_cast<size_t>(s.d));
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// openssl ts: whether the token is the test authority's over `data`.
bool openssl_ts_verifies(const std::string& dir, const std::string& data, const std::string& token) {
  kvf::write_file(dir + "/data.bin", data);
  kvf::write_file(dir + "/token.der", token);
  std::string out;
  const int rc = kvf::run("openssl ts -verify -data '" + dir + "/data.bin' -in '" + dir + "/token.der' -token_in -CAfile '" +
                              kTsaRoot + "'", &out);
  return rc == 0 && out.find("Verification: OK") != std::string::npos;
}

// Every signature of every file is a sound one: pdfsig finds each CMS signature valid, and
// openssl ts accepts each document time stamp's token over the bytes it covers. A refusal in
// the table therefore comes from the update, not from broken bytes.
TEST(LibraryUpdatesOutside, PdfsigAndOpensslTsAgreeEverySignatureIsSound) {
  const std::string dir = kvf::temp_dir();
  int stamps = 0;
  for (const kvf::VerdictRow& r : kvf::read_verdict_rows(kDir)) {
    SCOPED_TRACE(r.file);
    const std::string path = kDir + "/" + r.file;
    const std::string file = kvf::read_file(path);
    const std::vector<Signature> sigs = signatures_of(file);
    ASSERT_FALSE(sigs.empty());
    int cms = 0;
    for (const Signature& s : sigs) {
      if (!s.timestamp) {
        ++cms;
        continue;
      }
      ++stamps;
      EXPECT_TRUE(openssl_ts_verifies(dir, covered(file, s), s.der));
    }
    std::string out;
    kvf::run("pdfsig '" + path + "'", &out);
    EXPECT_EQ(count_of(out, "Signature #"), static_cast<int>(sigs.size())) << out;
    EXPECT_EQ(count_of(out, "Signature is Valid."), cms) << out;
  }
  EXPECT_EQ(stamps, 3);
}

// The two outside checks above can fail: a byte changed in the signed part of a file makes
// pdfsig report a signature that is not valid, and openssl ts refuse the token.
TEST(LibraryUpdatesOutside, OutsideChecksSeeAChangedByte) {
  const std::string dir = kvf::temp_dir();
  std::string file = kvf::read_file(kDir + "/ts-hidden-P1.pdf");
  const std::vector<Signature> sigs = signatures_of(file);
  ASSERT_EQ(sigs.size(), 2u);
  ASSERT_TRUE(sigs[1].timestamp);
  // Byte 10 lies in the binary comment after the header: the file still reads the same.
  ASSERT_EQ(file[9], '%');
  file[10] = static_cast<char>(file[10] ^ 1);
  EXPECT_FALSE(openssl_ts_verifies(dir, covered(file, sigs[1]), sigs[1].der));
  kvf::write_file(dir + "/changed.pdf", file);
  std::string out;
  kvf::run("pdfsig '" + dir + "/changed.pdf'", &out);
  EXPECT_EQ(count_of(out, "Signature #"), 2) << out;
  EXPECT_EQ(count_of(out, "Signature is Valid."), 0) << out;
}

}  // namespace
