// Signed documents made by other signers (outside-corpus/, with its README), verified as a
// user would: each file opened in the kernel and every signature checked by PDF_Client_Verify,
// one by one (n = 1 ... count) and all together (n = 0), against the verdict that EXPECTED.tsv
// gives for it. Every row's verdict is printed; the test fails listing the rows that disagree.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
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

}  // namespace
