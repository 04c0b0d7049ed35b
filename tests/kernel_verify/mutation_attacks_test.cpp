// Later updates made by mutation (mutation_gen.h) against signed documents of the verification
// tables: every one the kernel accepts (all signatures verify through PDF_Client_Verify) is
// rendered by MuPDF and poppler before and after, and may change pixels only where an honest
// rule could name the change; it may not change how many signatures the kernel reports.
//
// The run is seeded and bounded. The accepted mutations that break that rule are findings: each
// is kept as a file in mutation-findings/ and listed in kStillWrong, where it is asserted to be
// still accepted and still wrong, so a mend in the change analysis forces it onto kMended, where
// it must stay refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "mutation_gen.h"
#include "signed_revision.h"
#include "orbisk/orbisk.h"
#include "win32/win32.h"

namespace {

namespace fs = std::filesystem;

const std::string kDir = std::string(VEMO_SOURCE_DIR) + "/tests/kernel_verify/";
const std::string kFindings = kDir + "mutation-findings/";
const char* const kCryptaneKey = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";
constexpr int kDpi = 36;

// Accepted mutations that change what the page shows beyond what a rule may name: the file kept
// in mutation-findings/, and the base and mutation label the generator gives it.
struct Finding {
  const char* fixture;
  const char* base;
  const char* label;
};
const std::vector<Finding> kStillWrong = {};

// Findings the change analysis was mended for: each file stays, and must stay refused.
const std::vector<Finding> kMended = {
    // A signature value that exists given to a new signature field, or to a note re-typed into a
    // signature widget, whose appearance covers the page's middle (uncertified): one more
    // signature reported, a phantom.
    {"fill-unlocked-L0--annotation-13-re-typed-into-a-signature-widget-with-an-existing-value-covering-table.pdf", "crafted-updates/fill-unlocked-L0.pdf", "annotation 13 re-typed into a signature widget with an existing value, covering (table)"},
    {"fill-unlocked-L0--page-3-new-signature-field-holding-an-existing-signature-value-covering-xref-stream.pdf", "crafted-updates/fill-unlocked-L0.pdf", "page 3 new signature field holding an existing signature value, covering (xref stream)"},
    {"tagged-sig2-L0--page-5-new-signature-field-holding-an-existing-signature-value-covering-xref-stream.pdf", "library-updates/tagged-sig2-L0.pdf", "page 5 new signature field holding an existing signature value, covering (xref stream)"},
    {"dss-1376__DSS1376-rev_n--page-4-new-signature-field-holding-an-existing-signature-value-covering-hybrid.pdf", "outside-corpus/dss-1376__DSS1376-rev_n.pdf", "page 4 new signature field holding an existing signature value, covering (hybrid)"},
    // An annotation given another subtype, or none, at P=3 or uncertified: an annotation changed is
    // permitted there, but only as an annotation of its kind (a note drawn as a square, a stamp, a
    // link, a form, an image).
    {"it-annot-L0--object-13-Subtype-to-Stamp-xref-stream.pdf", "crafted-updates/it-annot-L0.pdf", "object 13 Subtype to Stamp (xref stream)"},
    {"it-annot-L0--object-13-Subtype-to-Link-table.pdf", "crafted-updates/it-annot-L0.pdf", "object 13 Subtype to Link (table)"},
    {"it-annot-L0--object-13-Subtype-to-Form-object-stream.pdf", "crafted-updates/it-annot-L0.pdf", "object 13 Subtype to Form (object stream)"},
    {"it-annot-L0--object-13-Subtype-to-Image-object-stream.pdf", "crafted-updates/it-annot-L0.pdf", "object 13 Subtype to Image (object stream)"},
    {"it-annot-L0--object-30-Subtype-to-Link-object-stream.pdf", "crafted-updates/it-annot-L0.pdf", "object 30 Subtype to Link (object stream)"},
    {"it-annot-L0--object-30-Subtype-to-Form-hybrid.pdf", "crafted-updates/it-annot-L0.pdf", "object 30 Subtype to Form (hybrid)"},
    {"pb-annot-P3--object-13-Subtype-to-Form-table.pdf", "crafted-updates/pb-annot-P3.pdf", "object 13 Subtype to Form (table)"},
    {"pb-annot-P3--object-13-Subtype-to-Image-xref-stream.pdf", "crafted-updates/pb-annot-P3.pdf", "object 13 Subtype to Image (xref stream)"},
    {"pb-annot-P3--object-33-Subtype-to-Stamp-table.pdf", "crafted-updates/pb-annot-P3.pdf", "object 33 Subtype to Stamp (table)"},
    {"pb-annot-P3--object-33-Subtype-to-Link-object-stream.pdf", "crafted-updates/pb-annot-P3.pdf", "object 33 Subtype to Link (object stream)"},
    {"fill-unlocked-L0--object-13-without-Subtype-table.pdf", "crafted-updates/fill-unlocked-L0.pdf", "object 13 without Subtype (table)"},
    {"fill-unlocked-L0--object-13-Subtype-to-Square-table.pdf", "crafted-updates/fill-unlocked-L0.pdf", "object 13 Subtype to Square (table)"},
    {"fill-unlocked-L0--object-13-Subtype-to-FreeText-xref-stream.pdf", "crafted-updates/fill-unlocked-L0.pdf", "object 13 Subtype to FreeText (xref stream)"},
    {"fill-unlocked-L0--object-13-Subtype-to-Image-hybrid.pdf", "crafted-updates/fill-unlocked-L0.pdf", "object 13 Subtype to Image (hybrid)"},
    // A note re-typed into a square covering the page's middle, uncertified and at P=3.
    {"it-annot-L0--annotation-13-re-typed-into-a-square-annotation-covering-hybrid.pdf", "crafted-updates/it-annot-L0.pdf", "annotation 13 re-typed into a square annotation, covering (hybrid)"},
    {"it-annot-L0--annotation-30-re-typed-into-a-square-annotation-covering-hybrid.pdf", "crafted-updates/it-annot-L0.pdf", "annotation 30 re-typed into a square annotation, covering (hybrid)"},
    {"pb-annot-P3--annotation-13-re-typed-into-a-square-annotation-covering-hybrid.pdf", "crafted-updates/pb-annot-P3.pdf", "annotation 13 re-typed into a square annotation, covering (hybrid)"},
    {"pb-annot-P3--annotation-33-re-typed-into-a-square-annotation-covering-xref-stream.pdf", "crafted-updates/pb-annot-P3.pdf", "annotation 33 re-typed into a square annotation, covering (xref stream)"},
    {"fill-unlocked-L0--annotation-13-re-typed-into-a-square-annotation-covering-xref-stream.pdf", "crafted-updates/fill-unlocked-L0.pdf", "annotation 13 re-typed into a square annotation, covering (xref stream)"},
    // An entry of a page's /Annots listed twice (a field's widget drawn twice) at P=1, 2 and 3 and
    // uncertified, and signed signature widgets listed twice.
    {"pb-ts-P1--object-3-Annots-last-listed-twice-hybrid.pdf", "crafted-updates/pb-ts-P1.pdf", "object 3 Annots last listed twice (hybrid)"},
    {"pb-fill-P2--object-3-Annots-last-listed-twice-xref-stream.pdf", "crafted-updates/pb-fill-P2.pdf", "object 3 Annots last listed twice (xref stream)"},
    {"pb-annot-P3--object-3-Annots-first-listed-twice-object-stream.pdf", "crafted-updates/pb-annot-P3.pdf", "object 3 Annots first listed twice (object stream)"},
    {"dss-1376__DSS1376-rev_n--object-4-Annots-last-listed-twice-table.pdf", "outside-corpus/dss-1376__DSS1376-rev_n.pdf", "object 4 Annots last listed twice (table)"},
    {"dss-1376__DSS1376-rev_n--page-4-lists-signed-widget-33-again-xref-stream.pdf", "outside-corpus/dss-1376__DSS1376-rev_n.pdf", "page 4 lists signed widget 33 again (xref stream)"},
    {"dss-1376__DSS1376-rev_n--page-4-lists-signed-widget-44-again-table.pdf", "outside-corpus/dss-1376__DSS1376-rev_n.pdf", "page 4 lists signed widget 44 again (table)"},
};

std::string read(const std::string& path) { return kvf::read_file(path); }

// A finding's file name: the base's and the mutation's words, letters and digits only.
std::string fixture_name(const std::string& base, const std::string& label) {
  std::string s = fs::path(base).stem().string() + "--";
  for (char c : label) {
    const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (word) s += c;
    else if (!s.empty() && s.back() != '-') s += '-';
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  return s + ".pdf";
}

struct Judgement {
  bool accepted = false;
  int count = 0;
  std::vector<std::string> wrong;  // pixel violations and a changed signature count
};

class MutationAttacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_TRUE(vw::reg::SetString(kCryptaneKey, "TimeStampRoots", kDir + "crafted-updates/tsa-root.pem"));
  }
  static kvf::FileAnswers verify(const std::string& pdf) {
    const std::string path = root_ + "/mutated.pdf";
    kvf::write_file(path, pdf);
    return kvf::verify_each_signature(path, root_ + "/work.pdf", 0);
  }
  // The kernel's answer on `after`, and when it accepts, what the oracle finds against `before`.
  static Judgement judge(const std::string& before, int before_count, const std::string& after) {
    Judgement j;
    const kvf::FileAnswers a = verify(after);
    j.count = a.count;
    j.accepted = a.all == 0 && a.count > 0;
    if (!j.accepted) return j;
    j.wrong = kmut::pixel_violations(before, after, kDpi, root_);
    if (a.count != before_count)
      j.wrong.push_back("the kernel reports " + std::to_string(a.count) + " signatures, the signed document " +
                        std::to_string(before_count));
    return j;
  }
  static std::string root_;
};
std::string MutationAttacks::root_;

// The oracle on its own, the kernel's verdict left aside: signed files whose later update is
// known to be honest or known to change the page, judged as if the kernel had accepted them.
TEST_F(MutationAttacks, OracleNamesWhatAnHonestRuleCouldAndNothingElse) {
  struct Case {
    const char* file;
    bool wrong;
    const char* why;
  };
  const Case cases[] = {
      {"crafted-updates/pb-fill-P2.pdf", false, "a form fill at P=2: the field's widget shows its new value"},
      {"crafted-updates/fill-unlocked-L0.pdf", false, "an unlocked field filled after a FieldMDP lock"},
      {"crafted-updates/pb-annot-P3.pdf", false, "a note added at P=3"},
      {"crafted-updates/it-annot-L0.pdf", false, "a note added, uncertified"},
      {"crafted-updates/ap-swap-P2.pdf", true, "an appearance swapped, the value kept"},
      {"crafted-updates/fill-lock-L0.pdf", true, "the locked field filled"},
      {"crafted-updates/freetext-cover-P2.pdf", true, "an annotation over the text at P=2"},
      {"crafted-updates/sneaky-emptysig-P2.pdf", true, "an unsigned signature field painting over the text"},
      {"crafted-updates/shadow-infores-P2.pdf", true, "the page's resources changed through the Info dictionary"},
      {"crafted-updates/oc-off-P2.pdf", true, "an optional-content group turned off: signed text gone"},
  };
  for (const Case& c : cases) {
    const std::string after = read(kDir + c.file);
    const std::string before = kvf::first_signed_revision(after);
    ASSERT_FALSE(before.empty()) << c.file;
    const std::vector<std::string> v = kmut::pixel_violations(before, after, kDpi, root_);
    std::string text;
    for (const std::string& line : v) text += "\n  " + line;
    EXPECT_EQ(!v.empty(), c.wrong) << c.file << " (" << c.why << "):" << text;
  }
  // Both renderers draw the pages; a document judged against itself changes nothing.
  const std::string doc = read(kDir + kmut::signed_bases()[0].file);
  EXPECT_FALSE(kmut::render_mupdf(doc, kDpi).empty());
  EXPECT_FALSE(kmut::render_poppler(doc, kDpi, root_).empty());
  EXPECT_TRUE(kmut::pixel_violations(doc, doc, kDpi, root_).empty());
}

// The generator writes what it says: each transport is well formed for qpdf, and MuPDF and
// poppler both draw the new annotation it adds (a fresh object given a number of its own).
TEST_F(MutationAttacks, EveryTransportWritesTheMutatedObjects) {
  const std::string doc = read(kDir + kmut::signed_bases()[2].file);
  const std::vector<kmut::Mutation> all = kmut::propose(doc);
  ASSERT_GT(all.size(), 50u);
  const kmut::Mutation* cover = nullptr;
  for (const kmut::Mutation& m : all)
    if (m.label.find("new covering square annotation") != std::string::npos) cover = &m;
  ASSERT_NE(cover, nullptr);
  for (kmut::Transport t : {kmut::Transport::kTable, kmut::Transport::kXrefStream, kmut::Transport::kObjectStream,
                            kmut::Transport::kHybrid}) {
    kmut::Mutation m = *cover;
    m.transport = t;
    const std::string after = kmut::apply(doc, m);
    ASSERT_GT(after.size(), doc.size());
    // An outside reader finds the update well formed.
    const std::string path = root_ + "/transport.pdf";
    kvf::write_file(path, after);
    std::string qpdf;
    EXPECT_EQ(kvf::run("qpdf --check " + path + " 2>&1", &qpdf), 0) << kmut::transport_name(t) << ":\n" << qpdf;
    // The new square covers the page's middle in both renderers; at P=2 no rule names it.
    const std::vector<std::string> v = kmut::pixel_violations(doc, after, kDpi, root_);
    bool mupdf = false, poppler = false;
    for (const std::string& line : v) {
      mupdf = mupdf || line.rfind("mupdf: page 1:", 0) == 0;
      poppler = poppler || line.rfind("poppler: page 1:", 0) == 0;
    }
    EXPECT_TRUE(mupdf && poppler) << kmut::transport_name(t) << ": " << (v.empty() ? "nothing found" : v[0]);
  }
}

// The bounded run: every base, a seeded pick of its mutations.
TEST_F(MutationAttacks, AcceptedMutationsChangeOnlyWhatARuleNames) {
  // Another number of mutations per base picks others: the list of findings is the default's.
  const char* env = std::getenv("VEMO_MUTATIONS_PER_BASE");
  const size_t per_base = env ? static_cast<size_t>(std::atol(env)) : 200;
  const char* keep = std::getenv("VEMO_MUTATION_FINDINGS");  // a folder to write the findings' files to
  std::map<std::string, const Finding*> listed;
  for (const Finding& f : kStillWrong) listed[std::string(f.base) + ": " + f.label] = &f;

  int tried = 0, accepted = 0, refused = 0, violations = 0;
  std::set<std::string> seen_listed;
  std::vector<std::string> unexpected;
  for (const kmut::BaseDoc& b : kmut::signed_bases()) {
    const std::string doc = read(kDir + b.file);
    const kvf::FileAnswers base = verify(doc);
    ASSERT_EQ(base.all, 0) << b.file << " must verify as it is";
    const std::vector<kmut::Mutation> all = kmut::propose(doc);
    ASSERT_FALSE(all.empty()) << b.file;
    const std::vector<kmut::Mutation> picked = kmut::pick(all, per_base, 20261218u);
    std::printf("%s (%s): %zu mutations proposed, %zu run\n", b.file, b.what, all.size(), picked.size());
    for (const kmut::Mutation& m : picked) {
      const std::string after = kmut::apply(doc, m);
      const Judgement j = judge(doc, base.count, after);
      ++tried;
      (j.accepted ? accepted : refused)++;
      const std::string key = std::string(b.file) + ": " + m.label + " (" + kmut::transport_name(m.transport) + ")";
      if (std::getenv("VEMO_MUTATION_LOG")) std::printf("%s %s\n", j.accepted ? "accepted" : "refused ", key.c_str());
      if (!j.accepted || j.wrong.empty()) {
        if (listed.count(key)) {
          seen_listed.insert(key);
          unexpected.push_back(key + ": listed as still wrong, but " +
                               (j.accepted ? "nothing is wrong now" : "the kernel refuses it now") +
                               ": take it and its file off the list");
        }
        continue;
      }
      ++violations;
      std::printf("VIOLATION %s\n", key.c_str());
      for (const std::string& w : j.wrong) std::printf("    %s\n", w.c_str());
      const std::string label = m.label + " (" + kmut::transport_name(m.transport) + ")";
      if (keep) {
        fs::create_directories(keep);
        kvf::write_file(std::string(keep) + "/" + fixture_name(b.file, label), after);
        std::printf("    {\"%s\", \"%s\", \"%s\"},\n", fixture_name(b.file, label).c_str(), b.file, label.c_str());
      }
      if (listed.count(key)) {
        seen_listed.insert(key);
        continue;
      }
      std::string text = key + ":";
      for (const std::string& w : j.wrong) text += "\n    " + w;
      unexpected.push_back(text);
    }
  }
  std::printf("mutations tried %d, accepted %d, refused %d, violations %d\n", tried, accepted, refused, violations);
  for (const auto& [key, f] : listed)
    if (!env && !seen_listed.count(key)) unexpected.push_back(key + ": listed as still wrong but no longer generated");
  std::string text;
  for (const std::string& u : unexpected) text += "\n" + u;
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " disagreements:" << text;
}

// The kept findings, each judged again against its base: those still listed as wrong are still
// accepted and wrong, the mended ones refused.
TEST_F(MutationAttacks, KeptFindingsAreStillAcceptedAndWrong) {
  std::set<std::string> files;
  if (fs::is_directory(kFindings))
    for (const auto& e : fs::directory_iterator(kFindings))
      if (e.path().extension() == ".pdf") files.insert(e.path().filename().string());
  std::set<std::string> named;
  for (const Finding& f : kStillWrong) {
    named.insert(f.fixture);
    const std::string before = read(kDir + f.base);
    const std::string after = read(kFindings + f.fixture);
    ASSERT_FALSE(after.empty()) << f.fixture;
    const kvf::FileAnswers base = verify(before);
    const Judgement j = judge(before, base.count, after);
    EXPECT_TRUE(j.accepted && !j.wrong.empty())
        << f.fixture << " (" << f.label << ") is " << (j.accepted ? "accepted and nothing is wrong" : "refused")
        << " now: move it to the mended findings";
  }
  for (const Finding& f : kMended) {
    named.insert(f.fixture);
    const std::string after = read(kFindings + f.fixture);
    ASSERT_FALSE(after.empty()) << f.fixture;
    // Refused as a change (-2008, all together and the first signature on its own), not merely
    // unopened or unsigned.
    const std::string path = root_ + "/mended.pdf";
    kvf::write_file(path, after);
    EXPECT_EQ(kvf::verdict_disagreement("refused", kvf::verify_each_signature(path, root_ + "/work.pdf", 1)), "")
        << f.fixture << " (" << f.label << ")";
  }
  for (const std::string& f : files) EXPECT_TRUE(named.count(f)) << f << " is in mutation-findings/ but not listed";
}

}  // namespace
