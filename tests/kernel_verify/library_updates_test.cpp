// Later updates written by PDFBox 2 and iText 5, some on a LibreOffice form (library-updates/,
// with its README and the program that made them): each file checked by PDF_Client_Verify, one
// by one and all together, against the verdict EXPECTED.tsv gives, each refusal's reason against
// what it must name, and every signature against pdfsig (and each document time stamp against
// openssl ts), so that a refusal cannot come from a broken signature.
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

// Rows the change analysis still gets wrong, each with why; check_verdict_table fails when one
// of them agrees, so a mend must take its row out of this list.
const std::map<std::string, std::string> kStillWrong = {};

std::set<std::string> still_wrong_files() {
  std::set<std::string> files;
  for (const auto& [file, why] : kStillWrong) files.insert(file);
  return files;
}

class LibraryUpdates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    // The test authority behind every document time stamp of these files: the user trusts it.
    ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kTsaRoot));
  }
  static std::string root_;
};
std::string LibraryUpdates::root_;

TEST_F(LibraryUpdates, EveryRowAsExpected) {
  const std::vector<kvf::VerdictRow> rows = kvf::read_verdict_rows(kDir);
  ASSERT_EQ(rows.size(), 66u);
  EXPECT_EQ(kvf::check_verdict_table(kDir, rows, kvf::temp_dir(), still_wrong_files()), "");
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
      {"reuse-sigv-ts-L0.pdf", {"revision 4: ", "signed value: the signed field Signature2 (object 34) was changed"}},
      {"annot-to-sigwidget-L0.pdf", {"revision 3: ", "the field or widget object 11 names the earlier signature dictionary",
                                     "the annotation or field object 11 was changed into another kind"}},
      {"lock-all-amount-L0.pdf", {"revision 3: ", "field lock: the locked field Amount was changed"}},
      {"it-lta-cover-P1.pdf", {"revision 3: ", "document time stamp: the time stamp Stamp has a visible widget"}},
      {"info-producer-P1.pdf", {"revision 3: ", "information: object 4 entry Producer was changed"}},
      {"lock-exclude-amount-L0.pdf", {"revision 3: ", "field lock: the locked field Amount was changed"}},
      {"annots-key-removed-widgets-P3.pdf", {"revision 3: ", "(object 6) was removed from object 4 Annots"}},
      // A signature value counts once, where it was made: another field naming it is a change.
      {"reuse-sigv-new-L0.pdf", {"revision 3: ", "signed value: the field or widget object 34 names the earlier signature dictionary object 30"}},
      {"reuse-sigv-empty-L0.pdf", {"revision 3: ", "signed value: the field or widget object 8 names the earlier signature dictionary object 32"}},
      // Annotation lists are sequences: nothing listed anew, twice or in another order.
      {"relist-sigwidget-P2.pdf", {"revision 3: ", "the annotation object 40 of the signed document was listed anew in object 5 Annots"}},
      {"annot-twice-P2.pdf", {"revision 3: ", "the annotation object 12 is listed twice in object 4 Annots"}},
      {"annot-reorder-P2.pdf", {"revision 3: ", "the annotations of object 4 Annots were reordered"}},
      {"lock-deep-all-L0.pdf", {"revision 3: ", "field lock: the locked field Deep was changed"}},
      {"ts-togglenoview-P1.pdf", {"revision 3: ", "the time stamp Signature2 has a visible widget"}},
      {"tabs-P1.pdf", {"revision 3: ", "page: the page object 4 entry Tabs was changed"}},
      {"tabs-P2.pdf", {"revision 3: ", "page: the page object 4 entry Tabs was changed"}},
      {"tagged-nextkey-P1.pdf", {"revision 3: ", "structure: object 1, of the logical structure, was changed in a document certified"}},
      {"widget-mk-P2.pdf", {"revision 3: ", "the field Amount (object 6) entry MK was changed"}},
      {"lo-fill-usedname-P2.pdf", {"revision 4: ", "page content: object 11, used by a page, its content or resources, was changed"}},
      {"tagged-annot-mcid-P3.pdf", {"revision 3: ", "structure: object 27, of the logical structure, a new structure element, holds more than new annotations"}},
      {"tagged-annot-remove-para-P3.pdf", {"revision 4: ", "structure: object 2, of the logical structure, entry K was changed"}},
  };
  for (const kvf::VerdictRow& r : kvf::read_verdict_rows(kDir)) {
    const std::string reason = kvf::first_change_reason(kDir + "/" + r.file);
    printf("%-28s %s\n", r.file.c_str(), reason.c_str());
    if (kStillWrong.count(r.file)) continue;
    if (r.expected == "valid") {
      EXPECT_EQ(reason, "") << r.file;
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

// openssl ts: whether the token is the test authority's over `data`.
bool openssl_ts_verifies(const std::string& dir, const std::string& data, const std::string& token) {
  kvf::write_file(dir + "/data.bin", data);
  kvf::write_file(dir + "/token.der", token);
  std::string out;
  const int rc = kvf::run("openssl ts -verify -data '" + dir + "/data.bin' -in '" + dir + "/token.der' -token_in -CAfile '" +
                              kTsaRoot + "'", &out);
  return rc == 0 && out.find("Verification: OK") != std::string::npos;
}

// What pdfsig reports for each signature field: the ranges its signature covers (as ByteRange
// numbers) and whether it calls the signature valid.
struct PdfsigEntry {
  long long a = 0, b = 0, c = 0, d = 0;
  bool valid = false;
};

std::vector<PdfsigEntry> pdfsig_entries(const std::string& out) {
  std::vector<PdfsigEntry> entries;
  for (size_t at = out.find("Signature #"); at != std::string::npos;) {
    const size_t next = out.find("Signature #", at + 1);
    const std::string block = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    PdfsigEntry e;
    long long a_end = 0, d_end = 0;
    const size_t ranges = block.find("Signed Ranges: ");
    if (ranges != std::string::npos &&
        sscanf(block.c_str() + ranges, "Signed Ranges: [%lld - %lld], [%lld - %lld]", &e.a, &a_end, &e.c, &d_end) == 4) {
      e.b = a_end - e.a;
      e.d = d_end - e.c;
    }
    e.valid = block.find("Signature is Valid.") != std::string::npos;
    entries.push_back(e);
    at = next;
  }
  return entries;
}

// Why the outside tools do not find every signature of the file sound; empty when they do. Each
// CMS signature in the file's bytes is one pdfsig lists and calls valid (pdfsig lists fields, so a
// field naming another's signature shows that signature twice, and each listing must be valid);
// pdfsig lists nothing the bytes do not hold; each document time stamp's token passes openssl ts
// over the bytes it covers (pdfsig does not check those). `stamps` counts the tokens checked.
std::string outside_disagreement(const std::string& path, const std::string& dir, int* stamps) {
  const std::string file = kvf::read_file(path);
  const std::vector<Signature> sigs = signatures_of(file);
  if (sigs.empty()) return "no signature in the file";
  std::string out;
  kvf::run("pdfsig '" + path + "'", &out);
  const std::vector<PdfsigEntry> listed = pdfsig_entries(out);
  std::string why;
  auto same = [](const Signature& s, const PdfsigEntry& e) { return s.a == e.a && s.b == e.b && s.c == e.c && s.d == e.d; };
  for (const Signature& s : sigs) {
    const std::string name = "signature over [" + std::to_string(s.a) + " " + std::to_string(s.b) + " " + std::to_string(s.c) +
                             " " + std::to_string(s.d) + "]";
    if (s.timestamp) {
      ++*stamps;
      if (!openssl_ts_verifies(dir, covered(file, s), s.der)) why += " openssl ts refuses the " + name + ";";
      continue;
    }
    int seen = 0;
    for (const PdfsigEntry& e : listed) {
      if (!same(s, e)) continue;
      ++seen;
      if (!e.valid) why += " pdfsig does not call the " + name + " valid;";
    }
    if (seen == 0) why += " pdfsig does not list the " + name + ";";
  }
  for (const PdfsigEntry& e : listed) {
    bool known = false;
    for (const Signature& s : sigs) known = known || same(s, e);
    if (!known) why += " pdfsig lists a signature the file's bytes do not hold;";
  }
  return why.empty() ? why : why + "\n" + out;
}

// Every signature of every file is a sound one, so that a refusal in the table comes from the
// update, not from broken bytes.
TEST(LibraryUpdatesOutside, PdfsigAndOpensslTsAgreeEverySignatureIsSound) {
  const std::string dir = kvf::temp_dir();
  int stamps = 0;
  for (const kvf::VerdictRow& r : kvf::read_verdict_rows(kDir)) {
    EXPECT_EQ(outside_disagreement(kDir + "/" + r.file, dir, &stamps), "") << r.file;
  }
  // The time stamps of PDFBox (ts-*, reuse-sigv-ts, it-dss-ts-highlight) and of iText (it-lta-*)
  // were all found and checked.
  EXPECT_EQ(stamps, 9);
}

// The outside check above can fail: a byte changed in the signed part of a file makes pdfsig
// report its signature not valid and openssl ts refuse the token, for a PDFBox time stamp and for
// iText's.
TEST(LibraryUpdatesOutside, OutsideChecksSeeAChangedByte) {
  const std::string dir = kvf::temp_dir();
  for (const char* name : {"ts-hidden-P1.pdf", "it-lta-P1.pdf"}) {
    SCOPED_TRACE(name);
    std::string file = kvf::read_file(kDir + "/" + name);
    const std::vector<Signature> sigs = signatures_of(file);
    ASSERT_EQ(sigs.size(), 2u);
    ASSERT_TRUE(sigs[1].timestamp);
    int stamps = 0;
    ASSERT_EQ(outside_disagreement(kDir + "/" + name, dir, &stamps), "");
    // Byte 10 lies in the binary comment after the header: the file still reads the same.
    ASSERT_EQ(file[9], '%');
    file[10] = static_cast<char>(file[10] ^ 1);
    EXPECT_FALSE(openssl_ts_verifies(dir, covered(file, sigs[1]), sigs[1].der));
    kvf::write_file(dir + "/changed.pdf", file);
    const std::string why = outside_disagreement(dir + "/changed.pdf", dir, &stamps);
    EXPECT_NE(why.find("pdfsig does not call the signature over [0 "), std::string::npos) << why;
    EXPECT_NE(why.find("openssl ts refuses the signature over [0 "), std::string::npos) << why;
  }
}

}  // namespace
