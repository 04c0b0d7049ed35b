// Hostile revision chains and byte ranges, as fuzzing found them: numbers past 64 bits in
// startxref and Prev, ranges near INT64_MAX, offsets past 32 bits, and a long tail of
// startxref records that once made the revision scan quadratic. Each must be answered, and
// never with a signature that holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "verify_doc.h"
#include "verify_signlist.h"
#include "view_exports.h"
#include "win32/win32.h"

using namespace vemo::verify;

namespace {

Bytes bytes_of(const std::string& s) { return {reinterpret_cast<const unsigned char*>(s.data()), s.size()}; }

std::string replace_last(std::string s, const std::string& from, const std::string& to) {
  const size_t p = s.rfind(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("VEMO_REGISTRY", (root_ + "/registry").c_str(), 1);
    vw::SetMessageBoxHandler([](const vw::MessageBoxRecord&) { return vw::IDOK; });
    id_ = kvf::make_identity("Hostile Signer", root_);
    ASSERT_EQ(PDF_Client_Init(), 0);
  }
  void TearDown() override {
    for (void* a : apps_) PDF_Client_CloseFile(a);
  }

  // A document signed once in field Sig1 by an outside signer; `payload` bytes of noise in
  // a stream of the signed revision make it as large as wanted.
  static std::string signed_doc(size_t payload = 0) {
    kvf::Update u;
    u.sign_widget = 4;
    if (payload) {
      std::string noise(payload, '\0');
      std::mt19937 rng(7);
      for (char& c : noise) c = static_cast<char>(rng());
      u.objects[20] = "<< /Length " + std::to_string(payload) + " >>\nstream\n" + noise + "\nendstream";
    }
    return kvf::append_update(kvf::base_pdf(), u, id_.get());
  }

  // PDF_Client_Verify over every signature of the file, opened through the exports.
  int verify_file(const std::string& bytes, const std::string& name, int* count = nullptr) {
    const std::string in = root_ + "/" + name, work = root_ + "/work-" + name;
    kvf::write_file(in, bytes);
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    EXPECT_EQ(PDF_Client_OpenFile(app, vw::Utf8ToUtf16(in).c_str(), vw::Utf8ToUtf16(work).c_str()), 0);
    int n = 0;
    const int rc = PDF_Client_Verify(app, 0, &n);
    if (count) *count = n;
    return rc;
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
  std::vector<void*> apps_;
};
std::string Hostile::root_;
std::unique_ptr<kvf::Identity> Hostile::id_;

}  // namespace

TEST_F(Hostile, StartxrefAndPrevPast64BitsAreNoSections) {
  const std::string doc = signed_doc();
  const std::string last_x = doc.substr(doc.rfind("startxref\n") + 10, doc.rfind("\n%%EOF") - doc.rfind("startxref\n") - 10);
  for (const char* number : {"9999999999999999999", "9223372036854775808", "99999999999999999999",
                             "-9223372036854775809"}) {
    SCOPED_TRACE(number);
    // The last startxref names no section: the chain is broken, the revisions that are still
    // whole are found, and the signature short of the file's end is not taken as unchanged.
    const std::string bad_start = replace_last(doc, "startxref\n" + last_x, std::string("startxref\n") + number);
    RevisionMap m = scan_revisions(bytes_of(bad_start));
    EXPECT_FALSE(m.intact);
    // A Prev past 64 bits breaks the chain the same way.
    const std::string bad_prev = replace_last(doc, "/Prev ", std::string("/Prev ") + number + " /Was ");
    m = scan_revisions(bytes_of(bad_prev));
    EXPECT_FALSE(m.intact);
    ASSERT_FALSE(m.revisions.empty());
    EXPECT_EQ(m.revisions.back().end, static_cast<int64_t>(bad_prev.size()));
  }
  // The largest number that fits still reads (and names no section of this file).
  const std::string max = replace_last(doc, "startxref\n" + last_x, "startxref\n9223372036854775807");
  EXPECT_FALSE(scan_revisions(bytes_of(max)).intact);
  // Through the exports: the damaged chain answers, and the signature does not pass.
  EXPECT_EQ(verify_file(doc, "good.pdf"), 0);
  EXPECT_EQ(verify_file(doc + "startxref\n9999999999999999999\n%%EOF\n", "start.pdf"), VEMO_ERR_VERIFY);
}

TEST(HostileRanges, EndsNearInt64MaxLieOutsideEveryFile) {
  EXPECT_EQ((RangePair{INT64_MAX, 1}.end()), INT64_MAX);
  EXPECT_EQ((RangePair{INT64_MAX - 5, INT64_MAX}.end()), INT64_MAX);
  EXPECT_EQ((RangePair{100, 20}.end()), 120);
  const std::string dir = kvf::temp_dir();
  const std::string doc = kvf::base_pdf();
  kvf::write_file(dir + "/doc.pdf", doc);
  auto file = DocFile::open(dir + "/doc.pdf");
  ASSERT_TRUE(file);
  const int64_t n = file->size();
  const ValueSpan own{10, 20};
  struct Case {
    std::vector<RangePair> pairs;
    RangeFault fault;
  } cases[] = {
      {{{0, 10}, {INT64_MAX - 5, 10}}, RangeFault::kOutsideFile},
      {{{0, INT64_MAX}, {INT64_MAX, INT64_MAX}}, RangeFault::kOverlap},
      {{{0, 10}, {20, INT64_MAX}}, RangeFault::kOutsideFile},
      {{{0, 10}, {20, n - 20}}, RangeFault::kRangesOk},
      {{{0, 10}, {INT64_MIN, 5}}, RangeFault::kNegative},
  };
  for (const Case& c : cases) EXPECT_EQ(check_ranges(c.pairs, kKindSignature, own, *file), c.fault);
  // The covered length is counted without overflow and capped.
  EXPECT_EQ(covered_length({{0, 10}, {20, n - 20}}, n), n - 10);
  EXPECT_EQ(covered_length({{0, 10}, {INT64_MAX - 5, 10}}, n), -1);
  EXPECT_EQ(covered_length({{0, INT64_MAX}, {0, INT64_MAX}}, INT64_MAX), -1);
  EXPECT_EQ(covered_length({{0, kMaxCoveredBytes + 1}}, INT64_MAX), -1);
  EXPECT_EQ(signature_bytes({{0, INT64_MAX}, {INT64_MAX, 1}}, file->bytes()), std::vector<unsigned char>{});
}

TEST(HostileRanges, OffsetsPast32BitsAreReadWhole) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  pdf_document* doc = pdf_create_document(ctx);
  pdf_obj* field = pdf_new_dict(ctx, doc, 2);
  pdf_obj* v = pdf_dict_put_dict(ctx, field, PDF_NAME(V), 2);
  pdf_obj* br = pdf_dict_put_array(ctx, v, PDF_NAME(ByteRange), 4);
  for (int64_t x : {int64_t{0}, int64_t{3000000000}, int64_t{3000070000}, int64_t{5000000000}})
    pdf_array_push_int(ctx, br, x);
  std::vector<RangePair> p = read_pairs(ctx, field, kKindSignature);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].length, 3000000000);
  EXPECT_EQ(p[1].offset, 3000070000);
  EXPECT_EQ(p[1].end(), 8000070000);
  pdf_drop_obj(ctx, field);
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
}

// A 1 MB signed file followed by 2 MB of "startxref N %%EOF" records that all name an
// "xref" without a trailer: each record once cost a search to the end of the file.
TEST_F(Hostile, TailOfStartxrefRecordsIsReadInOnePass) {
  std::string doc = signed_doc(1 << 20);
  const int64_t signed_end = static_cast<int64_t>(doc.size());
  const int64_t xref = signed_end;
  doc += "xref\n0 1\n0000000000 65535 f \n";
  const std::string record = "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  while (doc.size() < static_cast<size_t>(signed_end) + (2 << 20)) doc += record;
  RevisionMap m = scan_revisions(bytes_of(doc));
  EXPECT_FALSE(m.intact);
  EXPECT_TRUE(m.is_revision_end(signed_end));
  // Verification and the sign list answer, and the signature counts as changed after signing.
  int count = 0;
  EXPECT_EQ(verify_file(doc, "tail.pdf", &count), VEMO_ERR_VERIFY);
  EXPECT_EQ(count, 1);
  void* signs = nullptr;
  void* empties = nullptr;
  int listed = 0;
  // The file road's output appears when it is written.
  const std::string work = root_ + "/work-tail.pdf";
  ASSERT_EQ(PDF_Client_OutFile(apps_.back(), vw::Utf8ToUtf16(work).c_str()), 0);
  WIN_InitSignList(apps_.back(), work.c_str(), &listed, &signs, &empties);
  ASSERT_NE(signs, nullptr);
  const auto& list = *static_cast<vemo_sign_list*>(signs);
  bool changed = false;
  for (const vemo_sign_record& r : list) changed = changed || (r.present && r.status == 2);
  EXPECT_TRUE(changed);
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
}

// A cross-reference stream in the signed part that promises more than its bytes hold (a row
// of 2^31 bytes, a subsection near the highest object number), and a later update whose
// startxref points nowhere, so that the change analysis reads each revision from the bytes
// that end it. The kernel opens such a file as a damaged one; the analysis must read the signed
// revision the same way. It read it with MuPDF alone, which read the 2^31-byte rows one by one
// or made a table of 8 million entries: the check of one such file ran for minutes (the
// suite's time limit ends it). The signature alone holds; the file with the update is refused.
TEST_F(Hostile, CrossReferenceStreamInTheSignedPartIsReadAsTheOpenReadsIt) {
  struct Section {
    const char* what;
    const char* w;
    bool below_highest;  // the stream's subsection names object 8388000 instead of itself
  };
  const Section sections[] = {
      {"sound stream", "1 4 1", false},
      {"rows of 2^31 bytes", "1 2147483647 1", false},
      {"subsection near the highest object number", "1 4 1", true},
  };
  for (const Section& x : sections) {
    SCOPED_TRACE(x.what);
    // Object 9 is the stream itself; its one row says where it lies.
    std::string doc = kvf::base_pdf();
    const long long prev = kvf::last_int(doc, R"(startxref\s+(\d+))");
    const size_t at = doc.size();
    std::string rows = {1, static_cast<char>(at >> 24), static_cast<char>(at >> 16), static_cast<char>(at >> 8),
                        static_cast<char>(at), 0};
    const std::string index = x.below_highest ? "8388000 1" : "9 1";
    doc += "9 0 obj\n<< /Type /XRef /Size 10 /W [" + std::string(x.w) + "] /Index [" + index + "] /Root 1 0 R /Prev " +
           std::to_string(prev) + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    kvf::Update sign;
    sign.sign_widget = 4;
    const std::string signed_pdf = kvf::append_update(doc, sign, id_.get());
    int count = 0;
    EXPECT_EQ(verify_file(signed_pdf, "xref-signed.pdf", &count), 0);
    EXPECT_EQ(count, 1);
    // An unsigned update whose startxref points nowhere.
    std::string later = kvf::append_update(signed_pdf, kvf::Update{}, id_.get());
    later = replace_last(later, "startxref\n" + std::to_string(kvf::last_int(later, R"(startxref\s+(\d+))")), "startxref\n12");
    EXPECT_EQ(verify_file(later, "xref-later.pdf", &count), VEMO_ERR_VERIFY);
    const std::string path = root_ + "/xref-later.pdf";
    EXPECT_EQ(kvf::first_change_reason(path).rfind("revision 4: unreadable", 0), 0u) << kvf::first_change_reason(path);
  }
}

// A later update that MuPDF must repair (its sections do not read) and whose object header
// names a number far beyond what the file holds: MuPDF's repair would make its table that
// long (hundreds of megabytes for 8388000). The file is refused at once, and the change
// analysis, which opens each revision from its prefix, finds that revision unreadable: the
// signature is never taken as unchanged.
TEST_F(Hostile, DamagedUpdateNamingAnObjectBeyondTheFileIsRefused) {
  const std::string doc = signed_doc();
  struct Row {
    const char* what;
    std::string update;
  };
  const Row rows[] = {
      {"object 8388000, startxref to nowhere",
       "8388000 0 obj\n<< /Type /Annot >>\nendobj\nstartxref\n999999\n%%EOF\n"},
      {"object 2180814 in a trailer that does not read",
       "99 0 obj\n<< /S /Span >>\nendobj\nxref\n99 1\n0000000000 65535 f \ntrailer\n<< /Size 6 2180814 0 obj "
       "/Root 1 0 R\nstartxref\n" + std::to_string(doc.size() + 31) + "\n%%EOF\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string damaged = doc + r.update;
    const std::string in = root_ + "/far-object.pdf", work = root_ + "/work-far-object.pdf";
    kvf::write_file(in, damaged);
    void* app = nullptr;
    ASSERT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    EXPECT_NE(PDF_Client_OpenFile(app, vw::Utf8ToUtf16(in).c_str(), vw::Utf8ToUtf16(work).c_str()), 0);
    EXPECT_NE(kvf::first_change_reason(in).find(": unreadable"), std::string::npos) << kvf::first_change_reason(in);
  }
}
