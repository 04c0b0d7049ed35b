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
#include "win32/win32.h"

namespace {

const std::string kDir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/crafted-updates";
const char* const kCryptaneKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

// Rows that still disagree while the change analysis is being mended. They are printed as
// "known"; every other row must agree, and a listed row that agrees ("fixed") fails the test
// until it is taken off this list.
const std::set<std::string> kStillDisagree = {};

TEST(CraftedUpdatesExpectations, VerdictsAreJudgedBothWays) {
  const kvf::FileAnswers all_ok{0, 2, {0, 0}};
  const kvf::FileAnswers second_changed{VEMO_ERR_VERIFY, 2, {VEMO_ERR_VERIFY, 0}};
  const kvf::FileAnswers none{VEMO_ERR_NO_SIGNATURE, 0, {}};
  EXPECT_EQ(kvf::verdict_disagreement("valid", all_ok), "");
  EXPECT_NE(kvf::verdict_disagreement("valid", second_changed), "");
  EXPECT_NE(kvf::verdict_disagreement("valid", none), "");
  EXPECT_EQ(kvf::verdict_disagreement("refused", second_changed), "");
  EXPECT_NE(kvf::verdict_disagreement("refused", all_ok), "");
  EXPECT_NE(kvf::verdict_disagreement("refused", none), "");
  EXPECT_NE(kvf::verdict_disagreement("maybe", all_ok), "");
  for (const kvf::VerdictRow& r : kvf::read_verdict_rows(kDir))
    EXPECT_TRUE(r.expected == "valid" || r.expected == "refused") << r.file;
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
  const std::vector<kvf::VerdictRow> rows = kvf::read_verdict_rows(kDir);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(kvf::check_verdict_table(kDir, rows, kvf::temp_dir(), kStillDisagree), "");
}

}  // namespace
