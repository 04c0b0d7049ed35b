// Later updates crafted from outside, second set (crafted-updates-2/, with its README): each
// file checked by PDF_Client_Verify, one by one and all together, against the verdict its
// EXPECTED.tsv gives ("accepted" is the tables' "valid"). Every row's answers are printed; the
// test fails listing the rows that disagree.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

const std::string kDir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/crafted-updates-2";
const char* const kCryptaneKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

// Rows that still disagree, each with why (see check_verdict_table: a listed row that agrees
// fails the test until it is taken off).
const std::set<std::string> kStillDisagree = {};

class CraftedUpdatesSecond : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    // The authority of it-ltv-P1.pdf's time stamp chains to the corpus's root: the user trusts it.
    ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kDir + "/device/ca.pem"));
  }
  static std::string root_;
};
std::string CraftedUpdatesSecond::root_;

TEST_F(CraftedUpdatesSecond, EveryRowAsExpected) {
  std::vector<kvf::VerdictRow> rows = kvf::read_verdict_rows(kDir);
  ASSERT_EQ(rows.size(), 20u);
  for (kvf::VerdictRow& r : rows) {
    ASSERT_TRUE(r.expected == "accepted" || r.expected == "refused") << r.file;
    if (r.expected == "accepted") r.expected = "valid";
  }
  EXPECT_EQ(kvf::check_verdict_table(kDir, rows, kvf::temp_dir(), kStillDisagree), "");
}

}  // namespace
