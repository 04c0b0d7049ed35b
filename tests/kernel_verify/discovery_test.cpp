// Which signatures a document holds: every field of the form whose value is a signature,
// whether or not a widget of it sits on a page, found the same way by the seal count, the
// sign list and the verification, through the kernel's exports and the real certificate
// library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "verify_signlist.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

// pdfsig's "Signature Validation" line of each signature, in its order.
std::vector<std::string> pdfsig_validations(const std::string& path) {
  std::string out;
  kvf::run("pdfsig '" + path + "' 2>&1", &out);
  std::vector<std::string> v;
  const std::string key = "Signature Validation: ";
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
    v.push_back(out.substr(at + key.size(), out.find('\n', at) - at - key.size()));
  return v;
}

class Discovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);  // for the seals added over found signatures
    id_ = kvf::make_identity("Discovery Signer", root_);
  }
  static void TearDownTestSuite() { id_.reset(); }

  // What the kernel's exports say of one file.
  struct Seen {
    int seal_count = -1;
    int verify_all = 0;
    int verify_count = -1;
    std::vector<int> verify_each;
    int listed_valid = 0;  // sign-list records of a signature revision marked valid
    int listed = 0;        // sign-list records of a signature revision
  };

  Seen look(const std::string& pdf) {
    const std::string dir = kvf::temp_dir();
    const std::string in = dir + "/in.pdf", work = dir + "/work.pdf";
    kvf::write_file(in, pdf);
    Seen s;
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    EXPECT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(work).c_str()), 0);
    s.seal_count = PDF_Client_Seal_GetCount(app);
    s.verify_all = PDF_Client_Verify(app, 0, &s.verify_count);
    for (int n = 1; n <= s.verify_count; ++n) {
      int c = 0;
      s.verify_each.push_back(PDF_Client_Verify(app, n, &c));
    }
    int count = 0;
    void* signs = nullptr;
    void* empties = nullptr;
    WIN_InitSignList(app, in.c_str(), &count, &signs, &empties);
    if (signs)
      for (const vemo_sign_record& r : *static_cast<vemo_sign_list*>(signs)) {
        if (!r.present) continue;
        ++s.listed;
        if (r.status == 1) ++s.listed_valid;
      }
    WIN_ReleaseSignList(signs);
    WIN_ReleaseSignList(empties);
    PDF_Client_CloseFile(app);
    return s;
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
};
std::string Discovery::root_;
std::unique_ptr<kvf::Identity> Discovery::id_;

// The page of the fixture with another list of annotations.
std::string page_with(const std::string& annots) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
         "/Contents 5 0 R " + annots + " >>";
}

// Signs field 4 of the fixture laid out as `layout` says.
struct Layout {
  const char* name;
  std::string field;                   // body of field 4 (V is added by the signer)
  std::map<int, std::string> objects;  // further objects of the signing update
};

// Field 4 of the fixture 100 levels down the form's tree: each level a field of its own with
// one kid (objects 13 to 112), the signed field the kid of the last; no page shows it. Its
// type is its own, or inherited from the top level.
Layout deep_layout(bool type_at_top = false) {
  constexpr int kFirst = 13, kLevels = 100;
  Layout l{type_at_top ? "100 levels down the form, its type from the top" : "100 levels down the form",
           std::string(type_at_top ? "" : "/FT /Sig ") + "/T (Deep) /Parent " +
               std::to_string(kFirst + kLevels - 1) + " 0 R",
           {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [13 0 R 6 0 R] /SigFlags 3 >> >>"},
            {3, page_with("/Annots [6 0 R]")}}};
  for (int n = kFirst; n < kFirst + kLevels; ++n) {
    const int kid = n + 1 < kFirst + kLevels ? n + 1 : 4;
    l.objects[n] = "<< " + std::string(type_at_top && n == kFirst ? "/FT /Sig " : "") + "/T (L" +
                   std::to_string(n) + ") /Kids [" + std::to_string(kid) + " 0 R]" +
                   (n > kFirst ? " /Parent " + std::to_string(n - 1) + " 0 R" : std::string()) + " >>";
  }
  return l;
}

std::vector<Layout> layouts() {
  return {
      deep_layout(),
      deep_layout(/*type_at_top=*/true),
      // An invisible signature: the field is listed in the form only; no page shows it.
      {"form only, no widget", "/FT /Sig /T (Inv)", {{3, page_with("/Annots [6 0 R]")}}},
      // An invisible signature whose widget has a zero rectangle and sits in no page's list.
      {"widget on no page", "/Type /Annot /Subtype /Widget /FT /Sig /T (Inv) /Rect [0 0 0 0] /F 132",
       {{3, page_with("/Annots [6 0 R]")}}},
      // The field and its widget apart: Kids and Annots both indirect arrays; the widget
      // names its parent.
      {"kid widget with parent",
       "/FT /Sig /T (Sig1) /Kids 10 0 R",
       {{10, "[11 0 R]"},
        {11, "<< /Type /Annot /Subtype /Widget /Rect [100 600 250 700] /F 4 /P 3 0 R /Parent 4 0 R >>"},
        {12, "[11 0 R 6 0 R]"},
        {3, page_with("/Annots 12 0 R")}}},
      // The same, but the widget does not name its parent: only the form's tree leads to it.
      {"kid widget without parent",
       "/FT /Sig /T (Sig1) /Kids 10 0 R",
       {{10, "[11 0 R]"},
        {11, "<< /Type /Annot /Subtype /Widget /Rect [100 600 250 700] /F 4 /P 3 0 R >>"},
        {12, "[11 0 R 6 0 R]"},
        {3, page_with("/Annots 12 0 R")}}},
      // Ancestors whose /Parent entries come back to each other: the type is found on the way
      // and the walk of the chain to its top ends.
      {"parents in a loop",
       "/T (Looped) /Parent 13 0 R",
       {{13, "<< /FT /Sig /T (A) /Kids [4 0 R] /Parent 14 0 R >>"},
        {14, "<< /T (B) /Kids [13 0 R] /Parent 13 0 R >>"},
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [14 0 R 6 0 R] /SigFlags 3 >> >>"},
        {3, page_with("/Annots [6 0 R]")}}},
      // A field nested below a non-terminal field reached through an indirect Kids array.
      {"nested under a parent field",
       "/FT /Sig /T (Inner) /Parent 13 0 R",
       {{13, "<< /T (Outer) /Kids 14 0 R >>"},
        {14, "[4 0 R]"},
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [13 0 R 6 0 R] /SigFlags 3 >> >>"},
        {3, page_with("/Annots [6 0 R]")}}},
  };
}

std::string signed_as(const Layout& l, const kvf::Identity& id) {
  kvf::Update u;
  u.sign_widget = 4;
  u.widget = l.field;
  u.look = kvf::Update::Look::kNone;
  u.objects = l.objects;
  return kvf::append_update(kvf::base_pdf(), u, &id);
}

TEST_F(Discovery, EverySignedFieldOfTheFormIsFoundVerifiedCountedAndListed) {
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(l.name);
    const Seen s = look(signed_as(l, *id_));
    EXPECT_EQ(s.seal_count, 1);
    EXPECT_EQ(s.verify_count, 1);
    EXPECT_EQ(s.verify_all, 0);
    EXPECT_EQ(s.verify_each, std::vector<int>{0});
    EXPECT_EQ(s.listed, 1);
    EXPECT_EQ(s.listed_valid, 1);
  }
}

TEST_F(Discovery, AFoundSignatureThatIsBrokenFails) {
  // The same layouts with a damaged signature value, and with a later change of the signed
  // page content: each is found and refused, never passed over as "no signature".
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(l.name);
    std::string pdf = signed_as(l, *id_);
    const size_t at = pdf.find("/Contents <") + 11 + 200;  // inside the signature's DER
    pdf[at] = pdf[at] == '0' ? '1' : '0';
    Seen s = look(pdf);
    EXPECT_EQ(s.verify_count, 1);
    EXPECT_EQ(s.verify_all, VEMO_ERR_VERIFY);
    EXPECT_EQ(s.listed_valid, 0);

    s = look(kvf::append_content_change(signed_as(l, *id_), "Changed after signing"));
    EXPECT_EQ(s.verify_count, 1);
    EXPECT_EQ(s.verify_all, VEMO_ERR_VERIFY);
  }
}

TEST_F(Discovery, AFieldWithASignatureDictionaryButNoSignatureTypeIsStillASignature) {
  // The value decides: a field whose V holds byte ranges and contents is checked as a
  // signature even when its type says otherwise; one whose value is plain text is not.
  Layout l{"text-typed", "/FT /Tx /T (Odd)", {{3, page_with("/Annots [6 0 R]")}}};
  Seen s = look(signed_as(l, *id_));
  EXPECT_EQ(s.verify_count, 1);
  EXPECT_EQ(s.verify_all, 0);
  kvf::Update u;
  u.objects[4] = "<< /FT /Tx /T (Plain) /V (just text) >>";
  u.objects[3] = page_with("/Annots [6 0 R]");
  s = look(kvf::append_update(kvf::base_pdf(), u, nullptr));
  EXPECT_EQ(s.verify_all, VEMO_ERR_NO_SIGNATURE);
  EXPECT_EQ(s.seal_count, 0);
}

TEST_F(Discovery, ASignatureWithoutContentsIsFoundFailsAndKeepsTheFileAsItIs) {
  // A signature dictionary that lost its Contents: counted and refused, and the file is not
  // rewritten as an unsigned one would be (the rewrite would drop its revisions).
  kvf::Update u;
  u.objects[4] = "<< " + kvf::widget_body(4) + " /V 10 0 R >>";
  u.objects[10] = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] >>";
  const std::string pdf = kvf::append_update(kvf::base_pdf(), u, nullptr);
  const Seen s = look(pdf);
  EXPECT_EQ(s.seal_count, 1);
  EXPECT_EQ(s.verify_count, 1);
  EXPECT_EQ(s.verify_all, VEMO_ERR_VERIFY);
  const std::string dir = kvf::temp_dir();
  kvf::write_file(dir + "/in.pdf", pdf);
  PDF_Client_RewritePDF(u16(dir + "/in.pdf").c_str());
  EXPECT_EQ(kvf::read_file(dir + "/in.pdf"), pdf);
}

// A form whose tree cannot be read whole may hide a signature: an object of it that the file
// holds but that does not parse fails verification, whether or not a signature was found
// beside it. A reference to an object that is not there is null, as the format says, and
// hides nothing.
TEST_F(Discovery, AFormThatCannotBeReadWholeFailsVerification) {
  const std::string broken = "<< /T (Broken) /Kids [ 16 0 R ) >>";
  struct Case {
    const char* what;
    std::map<int, std::string> objects;  // beside the signed field 4 nested under field 13
    int verify_all;
  };
  const Case cases[] = {
      {"a kid of the outer field that does not parse", {{14, "[4 0 R 15 0 R]"}, {15, broken}}, VEMO_ERR_VERIFY},
      {"a top field that does not parse",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [15 0 R 13 0 R 6 0 R] /SigFlags 3 >> >>"},
        {14, "[4 0 R]"},
        {15, broken}},
       VEMO_ERR_VERIFY},
      {"a kid that is not there", {{14, "[4 0 R 99 0 R]"}}, 0},
      {"a kid that is null", {{14, "[4 0 R 15 0 R]"}, {15, "null"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l{c.what,
             "/FT /Sig /T (Inner) /Parent 13 0 R",
             {{13, "<< /T (Outer) /Kids 14 0 R >>"},
              {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [13 0 R 6 0 R] /SigFlags 3 >> >>"},
              {3, page_with("/Annots [6 0 R]")}}};
    for (const auto& [num, body] : c.objects) l.objects[num] = body;
    const Seen s = look(signed_as(l, *id_));
    EXPECT_EQ(s.verify_all, c.verify_all);
  }
}

// The signed field 100 levels down the form: pdfsig finds it valid, and a changed covered byte
// makes it a digest mismatch there; our verification agrees on both. A seal added over the
// broken file does not hide it: the file holds two signatures and the first one fails.
TEST_F(Discovery, ASignatureFarDownTheFormIsJudgedAsPdfsigJudgesIt) {
  for (const bool type_at_top : {false, true}) {
  SCOPED_TRACE(type_at_top ? "type from the top" : "type of its own");
  const std::string dir = kvf::temp_dir();
  const std::string good = signed_as(deep_layout(type_at_top), *id_);
  kvf::write_file(dir + "/good.pdf", good);
  EXPECT_EQ(pdfsig_validations(dir + "/good.pdf"), std::vector<std::string>{"Signature is Valid."});
  Seen s = look(good);
  EXPECT_EQ(s.verify_count, 1);
  EXPECT_EQ(s.verify_all, 0);

  std::string broken = good;
  const size_t at = broken.find("Hello sealed world");
  ASSERT_NE(at, std::string::npos);
  broken[at] = 'J';
  kvf::write_file(dir + "/broken.pdf", broken);
  EXPECT_EQ(pdfsig_validations(dir + "/broken.pdf"), std::vector<std::string>{"Digest Mismatch."});
  s = look(broken);
  EXPECT_EQ(s.verify_count, 1);
  EXPECT_EQ(s.verify_all, VEMO_ERR_VERIFY);

  void* app = nullptr;
  ASSERT_EQ(PDF_Client_InitFile(&app), 0);
  ASSERT_EQ(PDF_Client_OpenFile(app, u16(dir + "/broken.pdf").c_str(), u16(dir + "/w.pdf").c_str()), 0);
  ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 300, 400, 0, u"Over"), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(dir + "/sealed.pdf").c_str()), 0);
  PDF_Client_CloseFile(app);
  const std::vector<std::string> outside = pdfsig_validations(dir + "/sealed.pdf");
  ASSERT_EQ(outside.size(), 2u);
  EXPECT_EQ(outside[0], "Digest Mismatch.");
  EXPECT_EQ(outside[1], "Signature is Valid.");
  s = look(kvf::read_file(dir + "/sealed.pdf"));
  EXPECT_EQ(s.verify_count, 2);
  EXPECT_EQ(s.verify_all, VEMO_ERR_VERIFY);
  ASSERT_EQ(s.verify_each.size(), 2u);
  EXPECT_EQ(s.verify_each[0], VEMO_ERR_VERIFY);
  EXPECT_EQ(s.verify_each[1], 0);
  }
}

}  // namespace
