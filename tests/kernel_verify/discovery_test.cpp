// Which signatures a document holds: every field of the form whose value is a signature,
// whether or not a widget of it sits on a page, found the same way by the seal count, the
// sign list and the verification, through the kernel's exports and the real certificate
// library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "verify_signlist.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

class Discovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/false);
    ASSERT_EQ(PDF_Client_Init(), 0);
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

std::vector<Layout> layouts() {
  return {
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

}  // namespace
