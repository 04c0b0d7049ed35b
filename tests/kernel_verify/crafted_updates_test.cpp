// Later updates crafted against the change analysis (crafted-updates/, with its README): each
// file opened in the kernel and its signatures checked by PDF_Client_Verify, one by one and all
// together, against the verdict EXPECTED.tsv gives. Every row's answers are printed; the test
// fails listing the rows that disagree.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "verify_diff.h"
#include "win32/win32.h"

namespace {

const std::string kDir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/crafted-updates";
const char* const kCryptaneKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

// Rows that still disagree while the change analysis is being mended. They are printed as
// "known"; every other row must agree, and a listed row that agrees ("fixed") fails the test
// until it is taken off this list.
const std::set<std::string> kStillDisagree = {};

struct Row {
  std::string file;
  std::string expected;  // "valid" or "refused"
  std::string what;
};

std::vector<Row> read_rows() {
  std::vector<Row> rows;
  for (auto& cols : kvf::read_tsv(kDir + "/EXPECTED.tsv")) {
    cols.resize(3);
    rows.push_back({cols[0], cols[1], cols[2]});
  }
  return rows;
}

// The answers for one file: all together (n = 0, with the count), then each signature.
using Answers = kvf::FileAnswers;

Answers verify_file(const std::string& path, const std::string& work) {
  return kvf::verify_each_signature(path, work, 16);
}

// Why the answers disagree with the row's verdict; empty when they agree. A valid file has
// signatures and every one verifies; a refused one is refused all together with -2008, and so
// is at least one signature on its own.
std::string disagreement(const std::string& expected, const Answers& a) {
  std::string why;
  if (expected == "valid") {
    if (a.all != 0) why += " all together do not verify;";
    if (a.count < 1) why += " no signature found;";
    for (size_t i = 0; i < a.each.size(); ++i)
      if (a.each[i] != 0) why += " signature " + std::to_string(i + 1) + " does not verify;";
  } else if (expected == "refused") {
    if (a.all != VEMO_ERR_VERIFY) why += " all together not refused with -2008;";
    bool one = false;
    for (int c : a.each) one = one || c == VEMO_ERR_VERIFY;
    if (!one) why += " no signature refused with -2008 on its own;";
  } else {
    why = " unknown verdict '" + expected + "';";
  }
  return why;
}

// The change analysis after the first signature of `path` (the revision its ByteRange ends)
// up to the end of the file: its reason, empty when nothing is changed after it.
std::string first_reason(const std::string& path) {
  const std::string file = kvf::read_file(path);
  int64_t signed_end = -1;
  for (size_t at = file.find("/ByteRange"); at != std::string::npos; at = file.find("/ByteRange", at + 1)) {
    long long a = 0, b = 0, c = 0, d = 0;
    if (sscanf(file.c_str() + at, "/ByteRange [%lld %lld %lld %lld]", &a, &b, &c, &d) == 4 && c + d > 0 &&
        (signed_end < 0 || c + d < signed_end))
      signed_end = c + d;
  }
  if (signed_end < 0) return "no signature";
  const auto bytes = vemo::verify::Bytes(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  const vemo::verify::ChangeReport report =
      vemo::verify::analyse_changes(ctx, bytes, signed_end, static_cast<int64_t>(file.size()));
  fz_drop_context(ctx);
  return report.changed ? report.reason : std::string();
}

TEST(CraftedUpdatesExpectations, VerdictsAreJudgedBothWays) {
  const Answers all_ok{0, 2, {0, 0}};
  const Answers second_changed{VEMO_ERR_VERIFY, 2, {VEMO_ERR_VERIFY, 0}};
  const Answers none{VEMO_ERR_NO_SIGNATURE, 0, {}};
  EXPECT_EQ(disagreement("valid", all_ok), "");
  EXPECT_NE(disagreement("valid", second_changed), "");
  EXPECT_NE(disagreement("valid", none), "");
  EXPECT_EQ(disagreement("refused", second_changed), "");
  EXPECT_NE(disagreement("refused", all_ok), "");
  EXPECT_NE(disagreement("refused", none), "");
  EXPECT_NE(disagreement("maybe", all_ok), "");
  for (const Row& r : read_rows()) EXPECT_TRUE(r.expected == "valid" || r.expected == "refused") << r.file;
}

class CraftedUpdates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    // The test authority that time-stamped pb-ts-P1.pdf: the user trusts it.
    ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kDir + "/tsa-root.pem"));
  }
  static std::string root_;
};
std::string CraftedUpdates::root_;

TEST_F(CraftedUpdates, EveryRowAsExpected) {
  const std::vector<Row> rows = read_rows();
  ASSERT_EQ(rows.size(), 24u);
  const std::string dir = kvf::temp_dir();
  std::vector<std::string> wrong;
  int i = 0;
  for (const Row& r : rows) {
    const Answers a = verify_file(kDir + "/" + r.file, dir + "/work" + std::to_string(++i) + ".pdf");
    std::string why = disagreement(r.expected, a);
    // A refusal names the revision and what it refused.
    const std::string reason = first_reason(kDir + "/" + r.file);
    if (r.expected == "refused" && reason.rfind("revision ", 0) != 0) why += " no revision named as changed;";
    const bool listed = kStillDisagree.count(r.file) > 0;
    const char* mark = why.empty() ? (listed ? "fixed" : "ok") : (listed ? "known" : "BAD");
    printf("%-5s %-8s %-28s %s%s\n", mark, r.expected.c_str(), r.file.c_str(), a.text().c_str(), why.c_str());
    if (!reason.empty()) printf("      %s\n", reason.c_str());
    if (!why.empty() && !listed) wrong.push_back(r.file + " (" + r.expected + "):" + why + " [" + a.text() + "] " + r.what);
    if (why.empty() && listed) wrong.push_back(r.file + ": agrees now; take it off the list of known rows");
  }
  std::string list;
  for (const std::string& w : wrong) list += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << rows.size() << " rows disagree:" << list;
}

}  // namespace
