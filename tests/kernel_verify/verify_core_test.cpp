// Signature checks over documents signed by outside signers, and the tampering a forger
// would try against them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "fixture.h"
#include "verify_doc.h"
#include "verify_revision.h"

using namespace vemo::verify;

namespace {

struct Verdict {
  std::string name;
  int code;
  std::string text;
};

class VerifyCore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvf::temp_dir();
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ctx_ = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx_);
    fz_set_warning_callback(ctx_, nullptr, nullptr);
    fz_set_error_callback(ctx_, nullptr, nullptr);
    if (!id_) id_ = kvf::make_identity("Test Signer", dir_);
  }
  void TearDown() override { fz_drop_context(ctx_); }

  std::string save(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    kvf::write_file(p, bytes);
    return p;
  }

  std::vector<Verdict> verify(const std::string& path) {
    std::vector<Verdict> out;
    pdf_document* doc = mu::open_document(ctx_, path.c_str());
    if (!doc) {
      ADD_FAILURE() << "cannot open " << path;
      return out;
    }
    auto file = DocFile::open(path);
    // The certificate library decides; OpenSSL's CMS check gives a second opinion on the
    // same bytes, which must agree on whether each signature holds.
    const P7Checker openssl{&kvf::openssl_verify_data, &kvf::openssl_verify_file, {}, {}};
    std::vector<SigVerdict> second = verify_document(ctx_, doc, *file, openssl);
    for (auto& v : verify_document(ctx_, doc, *file, library_checker())) {
      out.push_back({v.field.name, v.result.code, v.result.text});
      if (out.size() <= second.size()) {
        EXPECT_EQ(v.result.code == 0, second[out.size() - 1].result.code == 0)
            << path << ": " << v.field.name << " library " << v.result.code << ", OpenSSL "
            << second[out.size() - 1].result.code;
      }
    }
    EXPECT_EQ(out.size(), second.size());
    pdf_drop_document(ctx_, doc);
    return out;
  }

  // A document signed in Sig1, then in Sig2, each in its own update.
  std::string two_seals() {
    kvf::Update u1;
    u1.sign_widget = 4;
    kvf::Update u2;
    u2.sign_widget = 6;
    return kvf::append_update(kvf::append_update(kvf::base_pdf(), u1, id_.get()), u2, id_.get());
  }

  std::string dir_;
  fz_context* ctx_ = nullptr;
  static std::unique_ptr<kvf::Identity> id_;
};
std::unique_ptr<kvf::Identity> VerifyCore::id_;

std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  size_t p = s.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

// Rewrites the n-th ByteRange array text (same length, so nothing else moves).
std::string set_byte_range(std::string s, int nth, const std::string& text) {
  size_t p = 0;
  for (int i = 0; i <= nth; ++i) p = s.find("/ByteRange [", p + 1);
  size_t b = p + 12, e = s.find(']', b);
  std::string t = text;
  EXPECT_LE(t.size(), e - b);
  t.resize(e - b, ' ');
  s.replace(b, e - b, t);
  return s;
}

std::vector<long long> byte_range(const std::string& s, int nth) {
  size_t p = 0;
  for (int i = 0; i <= nth; ++i) p = s.find("/ByteRange [", p + 1);
  std::vector<long long> v;
  const char* c = s.c_str() + p + 12;
  for (int i = 0; i < 4; ++i) v.push_back(strtoll(c, const_cast<char**>(&c), 10));
  return v;
}

}  // namespace

TEST(DerLength, LongShortAndBrokenForms) {
  // 30 82 05 3A: a 1342-byte object in a 65536-byte reservation.
  std::vector<unsigned char> b(65536, 0xAB);
  b[0] = 0x30; b[1] = 0x82; b[2] = 0x05; b[3] = 0x3A;
  EXPECT_EQ(der_length(b.data(), 65536), 1342);
  EXPECT_EQ(b[1342], 0);
  // 30 45 ...: short form read as "five length bytes" far beyond the buffer: whole size.
  unsigned char s[] = {0x30, 0x45, 0x06, 0x09, 0x2A, 0x86, 0x48};
  EXPECT_EQ(der_length(s, sizeof s), static_cast<int>(sizeof s));
  unsigned char z[] = {0x30, 0x00, 0, 0};  // an empty object: total 2
  EXPECT_EQ(der_length(z, sizeof z), 2);
  EXPECT_EQ(der_length(nullptr, 0), 0);
  // Indefinite length (BER, as NSS writes PKCS#7): 30 80 {02 01 05} {30 80 04 00 00 00} 00 00, then padding.
  std::vector<unsigned char> ber = {0x30, 0x80, 0x02, 0x01, 0x05, 0x30, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  ber.resize(64, 0);
  EXPECT_EQ(der_length(ber.data(), 64), 13);
}

TEST(Revisions, FoundFromTheChainNotFromMarkerTexts) {
  std::string base = kvf::base_pdf();
  RevisionMap r0 = scan_revisions({reinterpret_cast<const unsigned char*>(base.data()), base.size()});
  ASSERT_TRUE(r0.intact);
  ASSERT_EQ(r0.revisions.size(), 1u);
  EXPECT_EQ(r0.revisions[0].end, static_cast<int64_t>(base.size()));

  // An update whose content stream holds "%%EOF" and "startxref" texts: still two revisions.
  std::string two = kvf::append_content_change(base, "fake) Tj ET\n%%EOF\nstartxref\n9\n%%EOF\nBT (x");
  RevisionMap r1 = scan_revisions({reinterpret_cast<const unsigned char*>(two.data()), two.size()});
  ASSERT_TRUE(r1.intact);
  ASSERT_EQ(r1.revisions.size(), 2u);
  EXPECT_EQ(r1.revisions[0].end, static_cast<int64_t>(base.size()));
  EXPECT_EQ(r1.revisions[1].end, static_cast<int64_t>(two.size()));
  EXPECT_EQ(r1.sections_after(static_cast<int64_t>(base.size())), 1);

  // A Prev that points back to itself ends the walk and marks the chain broken.
  size_t x = two.rfind("startxref\n") + 10;
  std::string self = std::to_string(std::stoll(two.substr(x)));
  std::string loop = replace_once(two, "/Prev " + std::to_string(std::stoll(base.substr(base.rfind("startxref\n") + 10))),
                                  "/Prev " + self + std::string(4 - std::min<size_t>(4, self.size() - 3), ' '));
  RevisionMap r2 = scan_revisions({reinterpret_cast<const unsigned char*>(loop.data()), loop.size()});
  EXPECT_FALSE(r2.intact);

  // No startxref at all.
  std::string none = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
  EXPECT_FALSE(scan_revisions({reinterpret_cast<const unsigned char*>(none.data()), none.size()}).intact);
}

TEST(Revisions, AnEarlierRevisionIsClosedByItsMarkerWithOrWithoutTheLineEnd) {
  // A signer that wrote its revision as the end of the file, without a line end after
  // "%%EOF", covers the bytes up to the marker; the next writer adds the line end.
  const std::string base = kvf::base_pdf();
  ASSERT_EQ(base.substr(base.size() - 6), "%%EOF\n");
  const std::string two = kvf::append_content_change(base, "later");
  const Bytes file{reinterpret_cast<const unsigned char*>(two.data()), two.size()};
  const RevisionMap revs = scan_revisions(file);
  ASSERT_EQ(revs.revisions.size(), 2u);
  const int64_t end = static_cast<int64_t>(base.size()), marker = end - 1;
  EXPECT_EQ(revs.revisions[0].marker_end, marker);
  struct {
    int64_t at;
    bool closes;
    int64_t revision_end;
  } cases[] = {
      {end, true, end},
      {marker, true, end},            // "%%EOF" without its line end
      {marker - 1, false, -1},        // inside the marker
      {end + 1, false, -1},           // the first byte of the next revision
      {static_cast<int64_t>(two.size()), true, static_cast<int64_t>(two.size())},
      {static_cast<int64_t>(two.size()) - 1, true, static_cast<int64_t>(two.size())},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closes_revision(revs, file, c.at), c.closes) << c.at;
    EXPECT_EQ(revs.revision_end(c.at), c.revision_end) << c.at;
  }
  // The document before the second revision is the same whichever of the two ends names it.
  EXPECT_EQ(end_before_revision(revs, static_cast<int64_t>(two.size()) - 1), end);
  EXPECT_EQ(end_before_revision(revs, static_cast<int64_t>(two.size())), end);
}

// The last trailer of `pdf` made to say "Prev 0" (same length, so no offset moves): a
// writer that lost the link to the revisions before its own.
std::string cut_last_prev(const std::string& pdf) {
  const size_t at = pdf.rfind("/Prev ");
  size_t end = at + 6;
  while (end < pdf.size() && isdigit(static_cast<unsigned char>(pdf[end]))) ++end;
  std::string s = pdf;
  s.replace(at, end - at, "/Prev 0" + std::string(end - at - 7, ' '));
  return s;
}

TEST(Revisions, ABrokenPrevChainIsRecoveredFromRecordsBetweenObjectsOnly) {
  const std::string base = kvf::base_pdf();
  const auto bytes = [](const std::string& s) { return Bytes{reinterpret_cast<const unsigned char*>(s.data()), s.size()}; };
  const auto ends = [&](const std::string& s) {
    std::vector<int64_t> out;
    for (const Revision& r : scan_revisions(bytes(s)).revisions) out.push_back(r.end);
    return out;
  };
  const auto size = [](const std::string& s) { return static_cast<int64_t>(s.size()); };

  // Three revisions, the last one's trailer says Prev 0: the chain reaches only the last,
  // the two before it are recovered from their own startxref records.
  const std::string mid = kvf::append_content_change(base, "a");
  const std::string broken = cut_last_prev(kvf::append_content_change(mid, "b"));
  ASSERT_NE(broken.rfind("/Prev 0 "), std::string::npos);
  EXPECT_FALSE(scan_revisions(bytes(broken)).intact);
  EXPECT_EQ(ends(broken), (std::vector<int64_t>{size(base), size(mid), size(broken)}));

  // The middle update's content stream holds a whole cross-reference section of its own,
  // closed by "startxref <it> %%EOF": text inside a stream, never a revision end.
  std::string hostile = kvf::append_content_change(
      base, "x) Tj ET\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\nPPPPPPPPPP\n%%EOF\nBT (y");
  const size_t fake = hostile.find("xref\n0 1\n", base.size());
  char digits[11];
  snprintf(digits, sizeof digits, "%010zu", fake);
  hostile = replace_once(hostile, "PPPPPPPPPP", digits);
  const int64_t fake_end = static_cast<int64_t>(hostile.find("%%EOF\n", fake) + 6);
  const std::string hostile_broken = cut_last_prev(kvf::append_content_change(hostile, "b"));
  EXPECT_EQ(ends(hostile_broken), (std::vector<int64_t>{size(base), size(hostile), size(hostile_broken)}));
  EXPECT_FALSE(scan_revisions(bytes(hostile_broken)).is_revision_end(fake_end));

  // The same record inside a string of a dictionary between objects does not count either.
  std::string in_string = base + "9 0 obj\n<< /Note (xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n" +
                          "PPPPPPPPPP\n%%EOF\n) >>\nendobj\n";
  snprintf(digits, sizeof digits, "%010zu", in_string.find("xref\n0 1\n", base.size()));
  in_string = replace_once(in_string, "PPPPPPPPPP", digits);
  const std::string string_broken = cut_last_prev(kvf::append_content_change(in_string, "b"));
  EXPECT_EQ(ends(string_broken), (std::vector<int64_t>{size(base), size(string_broken)}));

  // A whole chain is still read from the chain: nothing of this changes an intact file.
  EXPECT_TRUE(scan_revisions(bytes(kvf::append_content_change(mid, "b"))).intact);
}

TEST(Revisions, ARangeMayCoverBlankLinesAfterARevisionButNothingElse) {
  // Some signers cover one more line end after "%%EOF", others stop at the marker: both
  // close the revision; a range that takes in any other byte of the next update, or stops
  // inside the marker, does not.
  std::string base = kvf::base_pdf();
  std::string two = kvf::append_content_change(base + "\r\n \n", "later");
  const Bytes b{reinterpret_cast<const unsigned char*>(two.data()), two.size()};
  const RevisionMap map = scan_revisions(b);
  ASSERT_EQ(map.revisions.size(), 2u);
  const int64_t end = static_cast<int64_t>(base.size());
  struct Case {
    int64_t end;
    bool closes;
  } cases[] = {{end, true}, {end + 2, true}, {end + 4, true}, {end + 5, false}, {end - 1, true}, {end - 2, false},
               {static_cast<int64_t>(two.size()), true}, {static_cast<int64_t>(two.size()) + 1, false}};
  for (const Case& c : cases) EXPECT_EQ(closes_revision(map, b, c.end), c.closes) << c.end - end;
}

TEST_F(VerifyCore, UntouchedTwoSealDocumentVerifies) {
  auto v = verify(save("two.pdf", two_seals()));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].name, "Sig1");
  EXPECT_EQ(v[1].name, "Sig2");
  EXPECT_EQ(v[0].code, 0) << v[0].text;
  EXPECT_EQ(v[1].code, 0) << v[1].text;
}

TEST_F(VerifyCore, TamperTable) {
  const std::string good = two_seals();
  const std::string one = kvf::append_update(kvf::base_pdf(), [] { kvf::Update u; u.sign_widget = 4; return u; }(),
                                             id_.get());
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> codes;  // per signature in signing order; -99: any non-zero failure
    const char* text;        // expected in the first failing text, or null
  };
  std::vector<Case> cases;
  {
    std::string s = replace_once(good, "Hello sealed world", "Jello sealed world");
    cases.push_back({"flipped covered byte", s, {-99, -99}, "does not verify"});
  }
  cases.push_back({"appended unsigned update", kvf::append_content_change(good, "changed"), {2, 2}, nullptr});
  {
    kvf::Update u2;
    u2.sign_widget = 6;
    std::string s = kvf::append_update(kvf::append_content_change(one, "between"), u2, id_.get());
    cases.push_back({"update between two seals", s, {2, 0}, nullptr});
  }
  {
    kvf::Update u2;
    u2.sign_widget = 6;
    std::string content = "BT /F1 24 Tf 72 720 Td (hidden change) Tj ET";
    u2.objects[5] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    cases.push_back({"change inside a later seal's update", kvf::append_update(one, u2, id_.get()), {2, 0}, nullptr});
  }
  {
    kvf::Update u;
    u.sign_widget = 4;
    u.range_start = 1;
    cases.push_back({"ByteRange not starting at 0", kvf::append_update(kvf::base_pdf(), u, id_.get()), {1},
                     "does not start at 0"});
  }
  {
    kvf::Update u;
    u.sign_widget = 4;
    u.gap_elsewhere = true;
    cases.push_back({"gap that is not this signature's Contents", kvf::append_update(kvf::base_pdf(), u, id_.get()),
                     {1}, "not this signature's Contents"});
  }
  {
    // Contents emptied in place: the digits become zeros.
    std::string s = one;
    size_t lt = s.find('<', s.find("/Contents", s.find("/ByteRange")));
    size_t gt = s.find('>', lt);
    for (size_t i = lt + 1; i < gt; ++i) s[i] = '0';
    cases.push_back({"signature stripped of its Contents", s, {-99}, nullptr});
  }
  {
    std::string s = one;
    size_t lt = s.find('<', s.find("/Contents", s.find("/ByteRange")));
    size_t gt = s.find('>', lt);
    s.replace(lt + 1, gt - lt - 1, std::string(gt - lt - 1, ' '));
    cases.push_back({"Contents with no digits", s, {1}, "Not signed"});
  }
  {
    auto r = byte_range(one, 0);
    std::string s = set_byte_range(one, 0, "0 " + std::to_string(r[1]) + " " + std::to_string(r[2] - 10) + " " +
                                               std::to_string(r[3] + 10));
    cases.push_back({"overlapping pairs", s, {1}, "ByteRange"});
    s = set_byte_range(one, 0, "0 " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
                                   std::to_string(r[3] + 100));
    cases.push_back({"range outside the file", s, {1}, "outside the file"});
    s = set_byte_range(one, 0, "0 " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " -5");
    cases.push_back({"negative length", s, {1}, "negative"});
    s = set_byte_range(one, 0, "0 " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
                                   std::to_string(r[3] - 7));
    cases.push_back({"range ending inside a revision", s, {1}, "revision end"});
  }
  {
    // An appended update whose startxref points nowhere: MuPDF repairs the file, and only
    // a signature over the whole file could still be said to hold.
    std::string s = kvf::append_content_change(good, "broken");
    size_t at = s.rfind("startxref\n") + 10;
    s[at] = s[at] == '9' ? '1' : '9';
    cases.push_back({"appended update with a broken cross-reference chain", s, {2, 2}, nullptr});
  }
  cases.push_back({"objects appended without a cross-reference section",
                   good + "99 0 obj\n<< /Injected true >>\nendobj\n", {2, 2}, nullptr});
  {
    std::string s = replace_once(one, "/ByteRange [", "/ByteRangX [");
    cases.push_back({"V without ByteRange", s, {1}, "Not signed"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = verify(save("case.pdf", c.bytes));
    ASSERT_EQ(v.size(), c.codes.size());
    bool text_seen = c.text == nullptr;
    for (size_t i = 0; i < v.size(); ++i) {
      if (c.codes[i] == -99) {
        EXPECT_NE(v[i].code, 0) << "signature " << i;
      } else {
        EXPECT_EQ(v[i].code, c.codes[i]) << "signature " << i << ": " << v[i].text;
      }
      if (c.text && v[i].text.find(c.text) != std::string::npos) text_seen = true;
    }
    EXPECT_TRUE(text_seen) << "expected text: " << c.text << ", got: " << (v.empty() ? "" : v[0].text);
  }
}

TEST_F(VerifyCore, FieldsWithTheSameNameAreBothChecked) {
  // Two different fields both named Sig1; the second one is forged (its bytes changed).
  kvf::Update u1;
  u1.sign_widget = 4;
  kvf::Update u2;
  u2.sign_widget = 6;
  u2.widget = replace_once(kvf::widget_body(6), "(Sig2)", "(Sig1)");
  // The second field carries the name before the first signature: renaming a field later
  // is a change of the signed document.
  const std::string named = replace_once(kvf::base_pdf(), "(Sig2)", "(Sig1)");
  std::string s = kvf::append_update(kvf::append_update(named, u1, id_.get()), u2, id_.get());
  auto v = verify(save("same-name.pdf", s));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].name, "Sig1");
  EXPECT_EQ(v[1].name, "Sig1");
  EXPECT_EQ(v[0].code, 0);
  EXPECT_EQ(v[1].code, 0);
  // Break only the second signature's own bytes: its Contents digits near the end.
  size_t lt = s.rfind("/Contents <") + 11;
  s[lt + 40] = s[lt + 40] == 'A' ? 'B' : 'A';
  v = verify(save("same-name-bad.pdf", s));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].code, 0);
  EXPECT_NE(v[1].code, 0);
}

TEST_F(VerifyCore, OutsideSignersAreListedAndVerified) {
  std::string base = save("base.pdf", kvf::base_pdf());
  std::string out;
  std::string one = dir_ + "/mutool1.pdf", two = dir_ + "/mutool2.pdf";
  ASSERT_EQ(kvf::run("mutool sign -s " + id_->p12_path + " -P pw -o " + one + " " + base + " 4", &out), 0) << out;
  ASSERT_EQ(kvf::run("mutool sign -s " + id_->p12_path + " -P pw -o " + two + " " + one + " 6", &out), 0) << out;
  auto v = verify(two);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].code, 0) << v[0].text;
  EXPECT_EQ(v[1].code, 0) << v[1].text;
  // pdfsig agrees that both are valid.
  kvf::run("pdfsig " + two, &out);
  size_t valid = 0;
  for (size_t p = out.find("Signature is Valid"); p != std::string::npos; p = out.find("Signature is Valid", p + 1))
    ++valid;
  EXPECT_EQ(valid, 2u) << out;

  // A content change appended to the mutool file: both now report a change, and pdfsig
  // says the last one no longer covers the whole document.
  std::string changed = save("mutool-changed.pdf", kvf::append_content_change(kvf::read_file(two), "after"));
  v = verify(changed);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].code, 2);
  EXPECT_EQ(v[1].code, 2);
  kvf::run("pdfsig " + changed, &out);
  EXPECT_EQ(out.find("Total document signed"), std::string::npos) << out;
}

TEST_F(VerifyCore, PopplerSignaturesAreListedAndVerified) {
  // An NSS database holding the test identity, for pdfsig's signer.
  std::string nss = dir_ + "/nss", out;
  ASSERT_EQ(kvf::run("mkdir -p " + nss + " && certutil -N -d sql:" + nss + " --empty-password", &out), 0) << out;
  ASSERT_EQ(kvf::run("pk12util -i " + id_->p12_path + " -d sql:" + nss + " -W pw", &out), 0) << out;
  std::string base = save("base.pdf", kvf::base_pdf());
  std::string a = dir_ + "/poppler1.pdf", b = dir_ + "/poppler2.pdf";
  const std::string nick = "\"Test Signer\"";
  kvf::run("pdfsig -nssdir sql:" + nss + " -nick " + nick + " -add-signature -new-signature-field-name Added " + base +
               " " + a,
           &out);
  if (access(a.c_str(), F_OK) != 0) GTEST_SKIP() << "pdfsig cannot sign here: " << out;

  kvf::run("pdfsig -nssdir sql:" + nss + " -nick " + nick + " -sign Sig1 " + a + " " + b, &out);
  ASSERT_EQ(access(b.c_str(), F_OK), 0) << out;
  auto v = verify(b);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].name, "Added");
  EXPECT_EQ(v[1].name, "Sig1");
  EXPECT_EQ(v[0].code, 0) << v[0].text;
  EXPECT_EQ(v[1].code, 0) << v[1].text;
}
// Signatures of a file whose last writer lost the link to the revisions before its own
// (its trailer says Prev 0, so every reader has to repair it): each signature is judged
// against the revisions recovered from the file's own records, and the repair must show what
// those revisions' tables show.
TEST_F(VerifyCore, ALostPrevLinkKeepsEachSignatureJudgedByWhatFollowsIt) {
  const std::string two = two_seals();
  // The lost link in the last signed update itself: that signature is made again over the
  // changed trailer, as its writer made it.
  std::string lost = cut_last_prev(two);
  {
    const std::vector<long long> br = byte_range(lost, 1);
    const std::string covered = lost.substr(0, static_cast<size_t>(br[1])) +
                                lost.substr(static_cast<size_t>(br[2]), static_cast<size_t>(br[3]));
    const std::string h = kvf::hex(kvf::sign_with(*id_, covered));
    ASSERT_LT(h.size(), static_cast<size_t>(br[2] - br[1] - 2));
    lost.replace(static_cast<size_t>(br[1]) + 1, h.size(), h);
  }
  // A later change to the page content with the link lost.
  const std::string changed = cut_last_prev(kvf::append_content_change(two, "Pay 100000 EUR"));
  // A shadow: the lost-link update's table names a new page content, and a copy of the
  // signed content defined after it (named by no table) is what a repair would pick.
  std::string shadow = cut_last_prev(kvf::append_content_change(two, "Pay 100000 EUR"));
  {
    const size_t o = two.find("5 0 obj");
    const std::string original = two.substr(o, two.find("endobj", o) + 7 - o);
    const size_t x = shadow.rfind("\nxref\n") + 1;
    shadow.insert(x, original);
    const size_t sx = shadow.rfind("startxref\n") + 10;
    const size_t sx_end = shadow.find('\n', sx);
    shadow.replace(sx, sx_end - sx, std::to_string(x + original.size()));
  }
  struct Case {
    const char* name;
    const std::string& bytes;
    int sig1, sig2;
  } cases[] = {{"lost", lost, 0, 0}, {"changed", changed, 2, 2}, {"shadow", shadow, 2, 2}};
  for (const Case& c : cases) {
    const std::string path = save(std::string(c.name) + ".pdf", c.bytes);
    ASSERT_NE(c.bytes.rfind("/Prev 0 "), std::string::npos) << c.name;
    auto v = verify(path);
    ASSERT_EQ(v.size(), 2u) << c.name;
    EXPECT_EQ(v[0].code, c.sig1) << c.name << ": " << v[0].text;
    EXPECT_EQ(v[1].code, c.sig2) << c.name << ": " << v[1].text;
  }
  // pdfsig, reading the same lost-link file, finds both signatures valid.
  std::string out;
  kvf::run("pdfsig " + dir_ + "/lost.pdf 2>&1", &out);
  size_t valid = 0;
  for (size_t p = out.find("Signature is Valid"); p != std::string::npos; p = out.find("Signature is Valid", p + 1))
    ++valid;
  EXPECT_EQ(valid, 2u) << out;
}
