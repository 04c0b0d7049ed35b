// Signed documents made by other signers (outside-corpus/, with its README), verified as a
// user would: each file opened in the kernel and every signature checked by PDF_Client_Verify,
// one by one (n = 1 ... count) and all together (n = 0), against the verdict that EXPECTED.tsv
// gives for it. Every row's verdict is printed; the test fails listing the rows that disagree.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "update_maker.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

const std::string kCorpus = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/outside-corpus";
// The authorities that time-stamped these files, as a user who trusts them lists them in the
// certificate library's TimeStampRoots setting (see the README beside the files).
const std::string kTimeStampRoots =
    std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/timestamp_trust/signed-outside-tsa.pem";
const char* const kCryptaneKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";
// Files whose document time stamp has a SHA-1 imprint: checked with TimeStampAllowSha1 set, as a
// user who accepts such imprints would; every other file with it off.
const std::set<std::string> kSha1Imprints = {"Signature-P-BG_BOR-2.pdf"};

// What a row of EXPECTED.tsv asks.
struct Expectation {
  bool all_valid = false;     // "valid": every signature and all together verify
  bool refused = false;       // "refused": all together do not verify
  std::vector<int> verifies;  // "signature K verifies"
  std::vector<int> fails;     // "signature K ... does not"
};

// The verdict column in words: "valid: ...", "refused: ...", or "signature K verifies" with an
// optional "; signature J (...) does not".
bool parse_expectation(const std::string& text, Expectation* e) {
  if (text.rfind("valid", 0) == 0) {
    e->all_valid = true;
    return true;
  }
  if (text.rfind("refused", 0) == 0) {
    e->refused = true;
    return true;
  }
  std::stringstream parts(text);
  std::string part;
  bool any = false;
  while (std::getline(parts, part, ';')) {
    int k = 0;
    if (sscanf(part.c_str(), " signature %d", &k) != 1 || k < 1) return false;
    const bool negative = part.find("does not") != std::string::npos;
    (negative ? e->fails : e->verifies).push_back(k);
    any = true;
  }
  return any;
}

// Rows that still disagree while the verification is being mended (each with what is wrong
// today). They are printed as "known"; every other row must agree, and a listed row that
// agrees ("fixed") fails the test until it is taken off this list.
const std::set<std::string> kStillDisagree = {};

// Rows whose verdict we do not share, with the evidence; each must be refused with -2008.
// test-with-vri.pdf: its one signature locks every field (its /Reference is a FieldMDP
// transform with /Action /All), and the last revision changes the value of TestField2 from
// (TEST2) to (TEST20) (qpdf --json of the revisions before and after shows it). The outside
// test asserts only that the signature's bytes are intact; a locked field changed after
// signing is a change after signing.
const std::set<std::string> kVerdictDisputed = {"test-with-vri.pdf"};

struct Row {
  std::string file;
  std::string expected;
};

std::vector<Row> read_rows() {
  std::vector<Row> rows;
  for (auto& cols : kvf::read_tsv(kCorpus + "/EXPECTED.tsv")) {
    cols.resize(2);
    rows.push_back({cols[0], cols[1]});
  }
  return rows;
}

class OutsideCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kTimeStampRoots));
  }
  static std::string root_;
};
std::string OutsideCorpus::root_;

// The codes of one file: n = 0 (with the count it reports), then n = 1 ... count.
using Verdict = kvf::FileAnswers;

Verdict verify_file(const std::string& path, const std::string& work) {
  return kvf::verify_each_signature(path, work, 64);
}

// Why a verdict disagrees with the row; empty when it agrees.
std::string disagreement(const Expectation& e, const Verdict& v) {
  std::string why;
  if (e.all_valid) {
    if (v.all != 0) why += " all together do not verify;";
    if (v.count < 1) why += " no signature found;";
    for (size_t i = 0; i < v.each.size(); ++i)
      if (v.each[i] != 0) why += " signature " + std::to_string(i + 1) + " does not verify;";
  }
  if (e.refused && v.all != VEMO_ERR_VERIFY) why += " all together not refused with -2008;";
  for (int k : e.verifies)
    if (k > static_cast<int>(v.each.size()) || v.each[static_cast<size_t>(k - 1)] != 0)
      why += " signature " + std::to_string(k) + " does not verify;";
  for (int k : e.fails) {
    if (k > static_cast<int>(v.each.size()) || v.each[static_cast<size_t>(k - 1)] != VEMO_ERR_VERIFY)
      why += " signature " + std::to_string(k) + " not refused with -2008;";
    if (v.all != VEMO_ERR_VERIFY) why += " all together not refused with -2008;";
  }
  return why;
}

TEST(OutsideCorpusExpectations, WordsOfEveryRowAreUnderstood) {
  // The parser must not turn a refusal into a pass: each kind of row, and a row it must reject.
  Expectation e;
  ASSERT_TRUE(parse_expectation("signature 1 verifies; signature 2 (a copied document time stamp) does not", &e));
  EXPECT_EQ(e.verifies, std::vector<int>{1});
  EXPECT_EQ(e.fails, std::vector<int>{2});
  Expectation bad;
  EXPECT_FALSE(parse_expectation("maybe", &bad));
  // A verdict that answers 0 everywhere disagrees with a refusal and with a failing signature.
  Verdict all_ok{0, 2, {0, 0}};
  Expectation refused;
  refused.refused = true;
  EXPECT_NE(disagreement(refused, all_ok), "");
  EXPECT_NE(disagreement(e, all_ok), "");
  Verdict none{VEMO_ERR_NO_SIGNATURE, 0, {}};
  Expectation valid;
  valid.all_valid = true;
  EXPECT_NE(disagreement(valid, none), "");
  for (const Row& r : read_rows()) {
    Expectation x;
    EXPECT_TRUE(parse_expectation(r.expected, &x)) << r.file << ": " << r.expected;
  }
}

TEST_F(OutsideCorpus, EveryRowAsExpected) {
  const std::vector<Row> rows = read_rows();
  ASSERT_EQ(rows.size(), 48u);
  // The trusted time-stamp roots the rows assume.
  const std::string roots = kvf::read_file(kTimeStampRoots);
  ASSERT_NE(roots.find("BEGIN CERTIFICATE"), std::string::npos) << kTimeStampRoots;
  printf("time-stamp roots: %s\n", kTimeStampRoots.c_str());
  const std::string dir = kvf::temp_dir();
  std::vector<std::string> wrong;
  int i = 0, known = 0;
  for (const Row& r : rows) {
    Expectation e;
    ASSERT_TRUE(parse_expectation(r.expected, &e)) << r.file;
    ASSERT_TRUE(vw::reg::SetDword(kCryptaneKey, "TimeStampAllowSha1", kSha1Imprints.count(r.file) ? 1u : 0u));
    const Verdict v = verify_file(kCorpus + "/" + r.file, dir + "/work" + std::to_string(++i) + ".pdf");
    if (kVerdictDisputed.count(r.file)) {
      printf("%-5s %-70s %s\n", v.all == VEMO_ERR_VERIFY ? "ours" : "BAD", r.file.c_str(), v.text().c_str());
      if (v.all != VEMO_ERR_VERIFY) wrong.push_back(r.file + ": not refused [" + v.text() + "]");
      continue;
    }
    const std::string why = disagreement(e, v);
    const bool listed = kStillDisagree.count(r.file) > 0;
    const char* mark = why.empty() ? (listed ? "fixed" : "ok") : (listed ? "known" : "BAD");
    printf("%-5s %-70s %s%s\n", mark, r.file.c_str(), v.text().c_str(), why.c_str());
    if (!why.empty() && listed) ++known;
    if (!why.empty() && !listed) wrong.push_back(r.file + ":" + why + " [" + v.text() + "]");
    if (why.empty() && listed) wrong.push_back(r.file + ": agrees now; take it off the list of known rows");
  }
  printf("%d rows agree, %d known to disagree, %zu disagree\n", static_cast<int>(rows.size()) - known -
         static_cast<int>(wrong.size()), known, wrong.size());
  std::string list;
  for (const std::string& w : wrong) list += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << rows.size() << " rows disagree:" << list;
}

// Outside documents that stay out of the project (their licence forbids the copy), made again
// here in the same shape with the project's own update writer and checked by outside tools
// (pdfsig for the signature, openssl ts for the document time stamp).
//   itext-b-lta: iText's PAdES B-LTA (its sign module's PAdESLevelIntegrationTest): a signature
//   whose widget has /H /N, then one update with a document security store (certificates, VRI,
//   the catalog's Extensions) and a document time stamp in a new invisible field whose widget
//   also has /H /N and an appearance. Both signatures must verify.

TEST_F(OutsideCorpus, ShapesOfDocumentsThatStayOutside) {
  const std::string dir = kvf::temp_dir();
  const auto id = kvf::make_identity("Shape Signer", dir);
  const auto tsa = kvf::make_tsa(dir);
  // The authority of the time stamp is one the user trusts.
  ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", tsa->cert));
  ASSERT_TRUE(vw::reg::SetDword(kCryptaneKey, "TimeStampAllowSha1", 0u));

  kvf::Update first;
  first.sign_widget = 4;
  first.widget = kvf::widget_body(4) + " /H /N";
  const std::string signed_pdf = kvf::append_update(kvf::base_pdf(), first, id.get());
  // The store holds the signer's and the authority's certificates (DER).
  std::string out;
  ASSERT_EQ(kvf::run("openssl x509 -outform DER -in " + id->cert_pem_path + " -out " + dir + "/signer.der", &out), 0)
      << out;
  ASSERT_EQ(kvf::run("openssl x509 -outform DER -in " + tsa->cert + " -out " + dir + "/tsa.der", &out), 0) << out;
  const auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  kvf::RawUpdate lta;
  lta.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 36 0 R] /SigFlags 3 >> "
                   "/DSS 30 0 R /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 5 >> >> >>";
  lta.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
                   "/Contents 5 0 R /Annots [4 0 R 6 0 R 36 0 R] >>";
  lta.objects[30] = "<< /Certs [31 0 R 32 0 R] /OCSPs [] /CRLs [] /VRI << /0123456789ABCDEF0123456789ABCDEF01234567 33 0 R >> >>";
  lta.objects[31] = stream("", kvf::read_file(dir + "/signer.der"));
  lta.objects[32] = stream("", kvf::read_file(dir + "/tsa.der"));
  lta.objects[33] = "<< /Cert [31 0 R] >>";
  lta.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature2) /Rect [0 0 0 0] /F 132 /H /N /P 3 0 R "
                    "/V 37 0 R /AP << /N 38 0 R >> >>";
  lta.objects[37] = "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
  lta.objects[38] = stream("/Type /XObject /Subtype /Form /BBox [0 0 0 0] /Resources << >>", "");
  lta.sig = 37;
  lta.timestamp = true;
  const std::string bytes = kvf::append_raw(signed_pdf, lta, nullptr, tsa.get());
  const std::string path = dir + "/itext-b-lta.pdf";
  kvf::write_file(path, bytes);
  // Outside tools: pdfsig finds the signature sound (it does not check document time stamps),
  // openssl the time stamp's token over its covered bytes; both refuse the file with one covered
  // byte changed.
  std::string changed_bytes = bytes;
  changed_bytes[changed_bytes.find("Hello sealed world")] = 'J';
  const std::string changed = dir + "/itext-b-lta-changed.pdf";
  kvf::write_file(changed, changed_bytes);
  for (const auto& [file, sound] : {std::pair{path, true}, std::pair{changed, false}}) {
    SCOPED_TRACE(file);
    const std::string content = kvf::read_file(file);
    kvf::run("pdfsig '" + file + "'", &out);
    EXPECT_EQ(out.find("Signature #1:") != std::string::npos && out.find("Signature is Valid") != std::string::npos, sound)
        << out;
    kvf::write_file(dir + "/covered.bin", kvf::covered_by_last(content));
    kvf::write_file(dir + "/token.der", kvf::last_contents_der(content));
    EXPECT_EQ(kvf::run("openssl ts -verify -data " + dir + "/covered.bin -in " + dir + "/token.der -token_in -CAfile " +
                           tsa->cert + " -untrusted " + tsa->cert,
                       &out) == 0,
              sound)
        << out;
  }
  // The signature and the time stamp, each on its own and together.
  const Verdict v = verify_file(path, dir + "/work1.pdf");
  EXPECT_EQ(v.all, 0) << v.text();
  EXPECT_EQ(v.count, 2) << v.text();
  EXPECT_EQ(v.each, (std::vector<int>{0, 0})) << v.text();
  // A changed covered byte is refused whatever the rules say about the update.
  const Verdict c = verify_file(changed, dir + "/work2.pdf");
  EXPECT_EQ(c.all, VEMO_ERR_VERIFY) << c.text();
  ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kTimeStampRoots));
}

}  // namespace
