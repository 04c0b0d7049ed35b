// Documents changed after a signature, honestly or not, verified through the kernel's
// exports and the real certificate library: later signatures as other signers write them
// (cross-reference streams, object streams, no /Type, fields made on the fly), the updates
// long-term signers add (document security store, document time stamps), certification
// levels and field locks, and the attacks that reach a signed object through a later update.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cryptane.h"
#include "fixture.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "seal_exports.h"
#include "update_maker.h"
#include "verify_diff.h"
#include "verify_signlist.h"
#include "view_exports.h"
#include "win32/win32.h"

namespace {

std::u16string u16(const std::string& s) { return vw::Utf8ToUtf16(s); }

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>";
const std::string kPageHead = "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R";
const std::string kResources = "/Resources << /Font << /F1 7 0 R >> >>";

std::string page(const std::string& annots, const std::string& resources = kResources) {
  return "<< " + kPageHead + " " + resources + " /Annots " + annots + " >>";
}

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string form_xobject(const std::string& drawing) {
  return stream("/Type /XObject /Subtype /Form /BBox [0 0 150 100] /Resources << >>", drawing);
}

std::string sig_dict(const std::string& extra = "/Type /Sig", const std::string& subfilter = "adbe.pkcs7.detached") {
  return "<< " + extra + " /Filter /Adobe.PPKLite /SubFilter /" + subfilter + " /M (D:20260101120000Z) " +
         kvf::sig_placeholder() + " >>";
}

// The update that signs widget `w` (its body without V and AP): signature dictionary `sig`,
// appearance stream `ap`.
kvf::RawUpdate signing(int w, const std::string& widget, int sig, int ap, const std::string& sig_body = sig_dict()) {
  kvf::RawUpdate u;
  u.objects[sig] = sig_body;
  u.objects[ap] = form_xobject("q 0 0 1 RG 0 0 150 100 re S Q");
  u.objects[w] = "<< " + widget + " /V " + std::to_string(sig) + " 0 R /AP << /N " + std::to_string(ap) + " 0 R >> >>";
  u.sig = sig;
  return u;
}

// An unsigned update of plain objects.
kvf::RawUpdate plain(std::map<int, std::string> objects) {
  kvf::RawUpdate u;
  u.objects = std::move(objects);
  return u;
}

const char* kCertifiedRef =
    "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P %d /V /1.2 "
    ">> >>]";

std::string certify_ref(int p) {
  char buf[256];
  snprintf(buf, sizeof buf, kCertifiedRef, p);
  return buf;
}

class LaterUpdates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = kvf::temp_dir();
    kvf::use_private_home(root_, /*with_device=*/true);
    ASSERT_EQ(PDF_Client_Init(), 0);
    ASSERT_EQ(LoginIn("", "1234"), 0);
    id_ = kvf::make_identity("Later Signer", root_);
    tsa_ = kvf::make_tsa(root_);
    // The documents' time stamps come from this authority: the user trusts it.
    vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "TimeStampRoots", tsa_->cert);
  }
  void SetUp() override { dir_ = kvf::temp_dir(); }
  void TearDown() override {
    for (void* a : apps_) PDF_Client_CloseFile(a);
  }

  void* open_file(const std::string& in) {
    void* app = nullptr;
    EXPECT_EQ(PDF_Client_InitFile(&app), 0);
    apps_.push_back(app);
    const std::string work = dir_ + "/work" + std::to_string(apps_.size()) + ".pdf";
    EXPECT_EQ(PDF_Client_OpenFile(app, u16(in).c_str(), u16(work).c_str()), 0);
    return app;
  }

  // qpdf accepts the file, and PDF_Client_Verify answers each signature as `sound` says (0 or
  // -2008, the count being its length) and all together 0 only when all are sound, which it returns.
  bool verifies_as(const std::string& path, const std::vector<bool>& sound) {
    std::string out;
    EXPECT_EQ(kvf::run("qpdf --check " + path, &out), 0) << out;
    void* app = open_file(path);
    const int n = static_cast<int>(sound.size());
    int count = -1;
    bool all = true;
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(PDF_Client_Verify(app, i, &count), sound[static_cast<size_t>(i - 1)] ? 0 : VEMO_ERR_VERIFY)
          << "signature " << i;
      all = all && sound[static_cast<size_t>(i - 1)];
    }
    EXPECT_EQ(count, n);
    EXPECT_EQ(PDF_Client_Verify(app, 0, &count), all ? 0 : VEMO_ERR_VERIFY);
    return all;
  }

  std::string save(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    kvf::write_file(path, bytes);
    return path;
  }

  std::string add(const std::string& pdf, const kvf::RawUpdate& u) { return kvf::append_raw(pdf, u, id_.get(), tsa_.get()); }

  // The base document signed in field Sig1 (object 4): signature 9, appearance 10.
  std::string first_signed(const std::string& before, const std::string& sig_body = sig_dict()) {
    return add(before, signing(4, kvf::widget_body(4), 9, 10, sig_body));
  }
  // Field Sig2 (object 6) signed: signature 11, appearance `ap`.
  std::string second_signed(const std::string& before, int ap = 12, const std::string& sig_body = sig_dict()) {
    return add(before, signing(6, kvf::widget_body(6), 11, ap, sig_body));
  }

  // A certified first signature: the catalog's Perms names it.
  std::string certified(int p, const std::string& before = kvf::base_pdf(), const std::string& fields = "4 0 R 6 0 R") {
    kvf::RawUpdate u = signing(4, kvf::widget_body(4), 9, 10, sig_dict("/Type /Sig " + certify_ref(p)));
    u.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> "
                   "/Perms << /DocMDP 9 0 R >> >>";
    return add(before, u);
  }

  // The base document with a text field "Name" (object 20) holding "Ann".
  std::string with_text_field() {
    return add(kvf::base_pdf(), plain({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 20 0 R] /SigFlags 3 >> >>"},
        {3, page("[4 0 R 6 0 R 20 0 R]")},
        {20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [50 300 250 330] /F 4 /P 3 0 R /V (Ann) >>"},
    }));
  }
  // The text field filled with "Bob" and given its appearance.
  std::string filled(const std::string& before) {
    return add(before, plain({
        {20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [50 300 250 330] /F 4 /P 3 0 R /V (Bob) "
             "/AP << /N 21 0 R >> >>"},
        {21, form_xobject("BT /F1 12 Tf (Bob) Tj ET")},
    }));
  }

  // Document security store (objects 30..35) and then a document time stamp in a new
  // invisible field (36, value 37) listed in the catalog `catalog_fields` and on page 1.
  std::string long_term(const std::string& signed_pdf, const std::string& perms = "") {
    std::string cert = kvf::read_file(tsa_->cert);
    std::string s = add(signed_pdf, plain({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> " + perms +
                " /DSS 30 0 R >>"},
        {30, "<< /Certs 31 0 R /OCSPs 32 0 R /CRLs 33 0 R /VRI 34 0 R >>"},
        {31, "[35 0 R]"},
        {32, "[]"},
        {33, "[]"},
        {34, "<< >>"},
        {35, stream("", cert)},
    }));
    kvf::RawUpdate ts;
    ts.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 36 0 R] /SigFlags 3 >> " + perms +
                    " /DSS 30 0 R >>";
    ts.objects[3] = page("[4 0 R 6 0 R 36 0 R]");
    ts.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 37 0 R >>";
    ts.objects[37] = "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
    ts.sig = 37;
    ts.timestamp = true;
    s = add(s, ts);
    // A later store update rewrites an array the store holds indirectly.
    return add(s, plain({{31, "[35 0 R 38 0 R]"}, {38, stream("", cert)}}));
  }

  // Each case verified signature by signature and all together as `sound` says; a refused
  // one's reason names what `refused` says.
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<bool> sound;
    const char* refused = nullptr;
  };
  void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      verifies_as(save("case.pdf", c.bytes), c.sound);
      if (c.refused) {
        // The reason names the rule and what it refused.
        const auto bytes = vemo::verify::Bytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        std::vector<int64_t> ends;
        for (const auto& r : vemo::verify::scan_revisions(bytes).revisions) ends.push_back(r.end);
        ASSERT_GE(ends.size(), 2u);
        fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        const vemo::verify::ChangeReport report = vemo::verify::analyse_changes(ctx, bytes, ends[ends.size() - 2], ends.back());
        fz_drop_context(ctx);
        EXPECT_TRUE(report.changed);
        EXPECT_NE(report.reason.find(c.refused), std::string::npos) << report.reason;
      }
    }
  }

  static std::string root_;
  static std::unique_ptr<kvf::Identity> id_;
  static std::unique_ptr<kvf::Tsa> tsa_;
  std::string dir_;
  std::vector<void*> apps_;
};
std::string LaterUpdates::root_;
std::unique_ptr<kvf::Identity> LaterUpdates::id_;
std::unique_ptr<kvf::Tsa> LaterUpdates::tsa_;

}  // namespace

// Each document is verified signature by signature (n = 1, 2, ...) and all together (n = 0);
// `sound` lists, per signature in signing order, whether it must verify.
TEST_F(LaterUpdates, HonestLaterUpdatesPassAndAttacksFail) {
  const std::string base = kvf::base_pdf();
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<bool> sound;
    int pdfsig_unread = 0;  // sound signatures pdfsig does not read as signed
  };
  std::vector<Case> cases;

  {
    // Adobe Reader's second signature: metadata and an indirect form before the first one;
    // the second update is a cross-reference stream with the catalog, the form, the page
    // and a field made on the fly packed in an object stream, the metadata rewritten, and
    // a signature dictionary with no /Type.
    std::string s = add(base, plain({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R /Metadata 21 0 R >>"},
        {20, "<< /Fields [4 0 R 6 0 R] /SigFlags 3 >>"},
        {21, stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta>first</x:xmpmeta>")},
    }));
    s = first_signed(s);
    kvf::RawUpdate u;
    u.xref_stream = true;
    u.packed[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R /Metadata 21 0 R >>";
    u.packed[20] = "<< /Fields [4 0 R 6 0 R 22 0 R] /SigFlags 3 /DR << /Font << /Helv 23 0 R >> >> /DA (/Helv 0 Tf 0 g) >>";
    u.packed[3] = page("[4 0 R 6 0 R 22 0 R]");
    u.packed[22] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature3) /Rect [300 100 450 200] /F 4 /P 3 0 R "
                   "/V 24 0 R /AP << /N 25 0 R >> >>";
    u.packed[23] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    u.objects[21] = stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta>second, longer</x:xmpmeta>");
    u.objects[24] = sig_dict("");
    u.objects[25] = form_xobject("q 0 1 0 RG 0 0 150 100 re S Q");
    u.sig = 24;
    cases.push_back({"second signature in a cross-reference stream update", add(s, u), {true, true}});
  }
  {
    std::string s = first_signed(base);
    s = add(s, plain({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> "
                          "/Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >> >>"}}));
    cases.push_back({"extensions added directly", s, {true}});
  }
  {
    std::string s = first_signed(base);
    s = add(s, plain({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> "
                          "/Extensions 20 0 R >>"},
                      {20, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>"}}));
    s = second_signed(s);
    s = add(s, plain({{20, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 11 >> >>"}}));
    cases.push_back({"indirect extensions updated", s, {true, true}});
  }
  // Object 8 is an empty stream nothing uses: a later signature may take its number.
  cases.push_back({"appearance reusing an unused object number", second_signed(first_signed(base), 8), {true, true}});
  {
    std::string s = add(base, plain({{6, "<< " + kvf::widget_body(6) + " /AP 7 0 R >>"}}));
    cases.push_back({"nonsensical appearance replaced by the signer", second_signed(first_signed(s)), {true, true}});
  }
  cases.push_back({"document security store and time stamp", long_term(first_signed(base)), {true, true}});
  {
    // A signature field whose only widget is its kid, with the page's annotations and the
    // form's fields held in indirect arrays.
    std::string s = add(base, plain({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 22 0 R /SigFlags 3 >> >>"},
        {3, page("23 0 R")},
        {20, "<< /FT /Sig /T (Kid) /Kids [21 0 R] >>"},
        {21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [300 300 450 400] /F 4 /P 3 0 R >>"},
        {22, "[4 0 R 6 0 R 20 0 R]"},
        {23, "[4 0 R 6 0 R 21 0 R]"},
    }));
    s = first_signed(s);
    kvf::RawUpdate u;
    u.objects[20] = "<< /FT /Sig /T (Kid) /Kids [21 0 R] /V 24 0 R >>";
    u.objects[21] = "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [300 300 450 400] /F 4 /P 3 0 R "
                    "/AP << /N 25 0 R >> >>";
    u.objects[24] = sig_dict();
    u.objects[25] = form_xobject("q 1 0 0 RG 0 0 150 100 re S Q");
    u.sig = 24;
    // pdfsig lists the kid's field but reads it as unsigned; mutool reads it signed
    // (KidWidgetSignatureIsCountedAndListed).
    cases.push_back({"signature in a kid widget", add(s, u), {true, true}, 1});
  }
  cases.push_back({"certified for form filling, then signed", second_signed(certified(2)), {true, true}});
  cases.push_back({"certified against changes, then time-stamped",
                   long_term(certified(1), "/Perms << /DocMDP 9 0 R >>"), {true, true}});
  {
    std::string s = first_signed(base);
    s = add(s, plain({{3, page("[4 0 R 6 0 R 20 0 R]")},
                      {20, "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] /C [1 0 0] >>"}}));
    cases.push_back({"annotation added to an uncertified document", s, {true}});
    s = add(certified(3), plain({{3, page("[4 0 R 6 0 R 20 0 R]")},
                                 {20, "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] /C [1 0 0] >>"}}));
    cases.push_back({"annotation added to a document certified for annotations", s, {true}});
  }
  {
    // A comment (its T is its author) edited after a certification that allows annotations,
    // and after one that does not.
    const std::string noted = add(base, plain({
        {3, page("[4 0 R 6 0 R 20 0 R]")},
        {20, "<< /Type /Annot /Subtype /Text /T (Ann) /Contents (first note) /Rect [50 50 70 70] >>"},
    }));
    const std::string edit = "<< /Type /Annot /Subtype /Text /T (Ann) /Contents (edited note) /Rect [50 50 70 70] >>";
    cases.push_back({"comment edited in a document certified for annotations",
                     add(certified(3, noted), plain({{20, edit}})), {true}});
    cases.push_back({"comment edited in a document certified for form filling",
                     add(certified(2, noted), plain({{20, edit}})), {false}});
  }
  cases.push_back({"form filled in a document certified for form filling",
                   filled(certified(2, with_text_field(), "4 0 R 6 0 R 20 0 R")), {true}});
  {
    // A hybrid update: the page and the catalog sit in an object stream that only the
    // cross-reference stream named by the trailer's XRefStm lists.
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 12);
    u.hybrid = true;
    u.packed[1] = kCatalog;
    u.packed[3] = page("[4 0 R 6 0 R]");
    cases.push_back({"second signature in a hybrid update", add(first_signed(base), u), {true, true}});
  }

  // Attacks and forbidden changes.
  {
    // A form XObject drawn by the page is also the empty field's appearance; signing the
    // field rewrites it in place.
    std::string s = add(base, plain({
        {3, page("[4 0 R 6 0 R]", "/Resources << /Font << /F1 7 0 R >> /XObject << /Fm0 20 0 R >> >>")},
        {5, stream("", "BT /F1 24 Tf 72 720 Td (Hello sealed world) Tj ET q 1 0 0 1 72 500 cm /Fm0 Do Q")},
        {6, "<< " + kvf::widget_body(6) + " /AP << /N 20 0 R >> >>"},
        {20, form_xobject("BT /F1 12 Tf (Pay 100) Tj ET")},
    }));
    s = first_signed(s);
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 20);
    u.objects[20] = form_xobject("BT /F1 12 Tf (Pay 999999) Tj ET");
    cases.push_back({"appearance shared with page content rewritten", add(s, u), {false, true}});
  }
  {
    std::string s = add(base, plain({
        {3, page("[4 0 R 6 0 R 21 0 R]")},
        {6, "<< " + kvf::widget_body(6) + " /AP << /N 20 0 R >> >>"},
        {20, form_xobject("BT /F1 12 Tf (Approved) Tj ET")},
        {21, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 200 150] /AP << /N 20 0 R >> >>"},
    }));
    s = first_signed(s);
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 20);
    u.objects[20] = form_xobject("BT /F1 12 Tf (Rejected) Tj ET");
    cases.push_back({"appearance shared with another annotation rewritten", add(s, u), {false, true}});
  }
  {
    std::string s = add(base, plain({
        {3, page("[4 0 R 6 0 R 21 0 R]")},
        {6, "<< " + kvf::widget_body(6) + " /AP 22 0 R >>"},
        {20, form_xobject("BT /F1 12 Tf (Approved) Tj ET")},
        {21, "<< /Type /Annot /Subtype /Stamp /Rect [50 50 200 150] /AP 22 0 R >>"},
        {22, "<< /N 20 0 R >>"},
    }));
    s = first_signed(s);
    kvf::RawUpdate u;
    u.objects[6] = "<< " + kvf::widget_body(6) + " /V 11 0 R /AP 22 0 R >>";
    u.objects[11] = sig_dict();
    u.objects[22] = "<< /N 23 0 R >>";
    u.objects[23] = form_xobject("BT /F1 12 Tf (Rejected) Tj ET");
    u.sig = 11;
    cases.push_back({"indirect appearance dictionary shared and rewritten", add(s, u), {false, true}});
  }
  {
    // The later update names a new catalog whose page tree shows other content.
    std::string s = first_signed(base);
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 12);
    u.root = "30 0 R";
    u.objects[30] = "<< /Type /Catalog /Pages 31 0 R /AcroForm << /Fields [4 0 R 6 0 R] /SigFlags 3 >> >>";
    u.objects[31] = "<< /Type /Pages /Kids [32 0 R] /Count 1 >>";
    u.objects[32] = "<< /Type /Page /Parent 31 0 R /MediaBox [0 0 612 792] /Contents 33 0 R " + kResources +
                    " /Annots [4 0 R 6 0 R] >>";
    u.objects[33] = stream("", "BT /F1 24 Tf 72 720 Td (Other world) Tj ET");
    cases.push_back({"trailer naming another catalog", add(s, u), {false, true}});
  }
  {
    // The original file hides a second body of object 5 inside an unused stream; a later
    // cross-reference entry points object 5 at it, writing no new object at all.
    const std::string hidden = "5 0 obj\n" + stream("", "BT /F1 24 Tf 72 720 Td (Shadow world) Tj ET") + "\nendobj\n";
    std::string s = add(base, plain({{8, stream("", hidden)}}));
    const int64_t at = static_cast<int64_t>(s.rfind("5 0 obj\n<<"));
    s = first_signed(s);
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 12);
    u.redirect[5] = at;
    cases.push_back({"entry redirected to bytes already in the file", add(s, u), {false, true}});
  }
  cases.push_back({"certified against changes, then signed", second_signed(certified(1)), {false, true}});
  cases.push_back({"form filled in a document certified against changes",
                   filled(certified(1, with_text_field(), "4 0 R 6 0 R 20 0 R")), {false}});
  {
    // The hybrid update's object stream turns the page, which readers of the table alone
    // would not see.
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 12);
    u.hybrid = true;
    u.packed[3] = "<< " + kPageHead + " " + kResources + " /Annots [4 0 R 6 0 R] /Rotate 90 >>";
    cases.push_back({"page changed in a hybrid update's object stream", add(first_signed(base), u), {false, true}});
  }
  {
    std::string s = certified(2);
    s = add(s, plain({{3, page("[4 0 R 6 0 R 20 0 R]")},
                      {20, "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] /C [1 0 0] >>"}}));
    cases.push_back({"annotation added to a document certified for form filling", s, {false}});
  }
  {
    // The first signature locks field Sig2.
    std::string lock = "/Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type "
                       "/TransformParams /Action /Include /Fields [(Sig2)] /V /1.2 >> >>]";
    cases.push_back({"locked field signed later", second_signed(first_signed(base, sig_dict("/Type /Sig " + lock))),
                     {false, true}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = save("case.pdf", c.bytes);
    std::string out;
    const bool all = verifies_as(path, c.sound);
    const int n = static_cast<int>(c.sound.size());
    if (all) {
      // pdfsig finds every signature's bytes intact (it lists time stamps as of an unknown
      // type and does not check them: openssl ts does, in the test below).
      kvf::run("pdfsig " + path, &out);
      EXPECT_EQ(count_of(out, "Signature is Valid."), n - c.pdfsig_unread - count_of(out, "Signature Type: unknown"))
          << out;
      EXPECT_EQ(out.find("Digest Mismatch"), std::string::npos) << out;
    }
  }
}

// The kid widget document counts two signatures in every count the kernel keeps.
TEST_F(LaterUpdates, KidWidgetSignatureIsCountedAndListed) {
  std::string s = add(kvf::base_pdf(), plain({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 20 0 R] /SigFlags 3 >> >>"},
      {3, page("[4 0 R 6 0 R 21 0 R]")},
      {20, "<< /FT /Sig /T (Kid) /Kids [21 0 R] >>"},
      {21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [300 300 450 400] /F 4 /P 3 0 R >>"},
  }));
  s = first_signed(s);
  kvf::RawUpdate u;
  u.objects[20] = "<< /FT /Sig /T (Kid) /Kids [21 0 R] /V 24 0 R >>";
  u.objects[21] = "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [300 300 450 400] /F 4 /P 3 0 R "
                  "/AP << /N 25 0 R >> >>";
  u.objects[24] = sig_dict();
  u.objects[25] = form_xobject("q 1 0 0 RG 0 0 150 100 re S Q");
  u.sig = 24;
  const std::string bytes = add(s, u);
  const std::string path = save("kid.pdf", bytes);
  // pdfsig lists the field; mutool reads its kid widget as signed by our signer.
  std::string out;
  kvf::run("pdfsig " + path, &out);
  EXPECT_NE(out.find("Signature Field Name: Kid"), std::string::npos) << out;
  kvf::run("mutool sign " + path, &out);
  EXPECT_NE(out.find("21: Distinguished name: cn=Later Signer"), std::string::npos) << out;

  EXPECT_EQ(WIN_GetSealCount(u16(path).c_str()), 2);
  void* app = open_file(path);
  EXPECT_EQ(PDF_Client_Seal_GetCount(app), 2);
  void* signs = nullptr;
  void* empties = nullptr;
  int count = 0;
  WIN_InitSignList(app, static_cast<pdfapp_t*>(app)->docpath, &count, &signs, &empties);
  std::vector<std::string> names;
  std::vector<int> statuses;
  if (signs)
    for (const vemo_sign_record& r : *static_cast<vemo_sign_list*>(signs))
      if (r.present) {
        names.emplace_back(r.name);
        statuses.push_back(r.status);
      }
  WIN_ReleaseSignList(signs);
  WIN_ReleaseSignList(empties);
  EXPECT_EQ(names, (std::vector<std::string>{"Sig1", "Kid"}));
  EXPECT_EQ(statuses, (std::vector<int>{1, 1}));
  // The file holds signatures: it is never rewritten.
  EXPECT_EQ(PDF_Client_RewritePDF(u16(path).c_str()), 0);
  EXPECT_EQ(kvf::read_file(path), bytes);
}

// A document time stamp is a time-stamp token over its covered bytes: openssl agrees with
// the kernel on the sound one, and a token over other bytes is refused.
TEST_F(LaterUpdates, DocumentTimeStampIsCheckedAsATimeStampToken) {
  const std::string signed_pdf = first_signed(kvf::base_pdf());
  kvf::RawUpdate ts;
  ts.objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 36 0 R] /SigFlags 3 >> >>";
  ts.objects[3] = page("[4 0 R 6 0 R 36 0 R]");
  ts.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 37 0 R >>";
  ts.objects[37] = "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
  ts.sig = 37;
  ts.timestamp = true;
  const std::string good = add(signed_pdf, ts);
  const std::string path = save("stamped.pdf", good);
  // openssl ts checks the token over the covered bytes as well.
  const std::string covered = save("covered.bin", kvf::covered_by_last(good));
  kvf::write_file(dir_ + "/token.der", kvf::last_contents_der(good));
  std::string out;
  EXPECT_EQ(kvf::run("openssl ts -verify -data " + covered + " -in " + dir_ + "/token.der -token_in -CAfile " +
                         tsa_->cert + " -untrusted " + tsa_->cert,
                     &out),
            0)
      << out;
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(open_file(path), 2, &count), 0);
  EXPECT_EQ(count, 2);

  // The same token moved into a document whose covered bytes differ.
  std::string moved = good;
  const size_t at = moved.find("Hello sealed world");
  moved[at] = 'J';
  EXPECT_EQ(PDF_Client_Verify(open_file(save("moved.pdf", moved)), 2, &count), VEMO_ERR_VERIFY);
  // A detached CMS signature dressed as a time stamp is no time-stamp token.
  std::string dressed = second_signed(signed_pdf, 12, sig_dict("/Type /DocTimeStamp", "ETSI.RFC3161"));
  EXPECT_EQ(PDF_Client_Verify(open_file(save("dressed.pdf", dressed)), 2, &count), VEMO_ERR_VERIFY);
}

// A document certified against changes is not sealed: the seal is refused with its code
// before any byte is written, and the document stays as it was.
TEST_F(LaterUpdates, SealingADocumentCertifiedAgainstChangesIsRefused) {
  const std::string original = certified(1);
  const std::string in = save("certified.pdf", original);
  const std::string out = dir_ + "/sealed.pdf";
  void* app = open_file(in);
  int rc = PDF_Client_SealByCoordinate(app, 1, 300, 300, 0, u"seal");
  if (rc == 0) rc = PDF_Client_OutFile(app, u16(out).c_str());
  EXPECT_EQ(rc, VEMO_ERR_NO_WRITE);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  EXPECT_EQ(kvf::read_file(in), original);
  int count = 0;
  EXPECT_EQ(PDF_Client_Verify(open_file(in), 0, &count), 0);
  EXPECT_EQ(count, 1);

  // Certified for form filling and signing: the seal goes in and both verify.
  const std::string in2 = save("certified2.pdf", certified(2));
  app = open_file(in2);
  ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 300, 300, 0, u"seal"), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(out).c_str()), 0);
  EXPECT_EQ(PDF_Client_Verify(open_file(out), 0, &count), 0);
  EXPECT_EQ(count, 2);
}

// Each later update must be claimed by a rule for the certification level it needs; what no
// rule claims is a change, however it is reached and whether or not the signed revision
// defined the object. `refused` names an object or key the reason must name.
TEST_F(LaterUpdates, EveryChangeIsClaimedByARule) {
  const std::string base = kvf::base_pdf();
  std::vector<Case> cases;

  // Certified at level p (0: signed, not certified).
  auto signed_at = [&](int p, const std::string& doc, const std::string& fields = "4 0 R 6 0 R") {
    return p == 0 ? first_signed(doc) : certified(p, doc, fields);
  };
  auto catalog = [](int p, const std::string& form_extra, const std::string& extra, const std::string& fields = "4 0 R 6 0 R") {
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 " + form_extra + " >> " +
           (p ? "/Perms << /DocMDP 9 0 R >> " : "") + extra + " >>";
  };

  {
    // A text field whose only widget is its kid; the field's format action is object 22.
    const std::string doc = add(base, plain({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 20 0 R] /SigFlags 3 >> >>"},
        {3, page("[4 0 R 6 0 R 21 0 R]")},
        {20, "<< /FT /Tx /T (Amount) /V (1) /Kids [21 0 R] /AA << /F 22 0 R >> >>"},
        {21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [50 300 250 330] /F 4 /P 3 0 R >>"},
        {22, "<< /S /JavaScript /JS (event.value = '1';) >>"},
    }));
    for (int p : {0, 1, 2}) {
      const std::string s = signed_at(p, doc, "4 0 R 6 0 R 20 0 R");
      cases.push_back({p == 0 ? "field action rewritten, uncertified" : p == 1 ? "field action rewritten, P=1" : "field action rewritten, P=2",
                       add(s, plain({{22, "<< /S /JavaScript /JS (app.alert('owned'); event.value = '999';) >>"}})), {false},
                       "object 22"});
    }
  }
  {
    // A form XObject of the page's resources, named /P.
    const std::string doc = add(base, plain({
        {3, page("[4 0 R 6 0 R]", "/Resources << /Font << /F1 7 0 R >> /XObject << /P 20 0 R >> >>")},
        {5, stream("", "BT /F1 24 Tf 72 720 Td (Hello sealed world) Tj ET q 1 0 0 1 72 500 cm /P Do Q")},
        {20, form_xobject("BT /F1 12 Tf (Pay 100 EUR) Tj ET")},
    }));
    cases.push_back({"page resource named /P replaced",
                     add(first_signed(doc), plain({{20, form_xobject("BT /F1 12 Tf (Pay 100000 EUR) Tj ET")}})), {false},
                     "object 20"});
  }
  {
    // The signed page draws objects 30 and 40, which the signed revision does not define.
    const std::string doc = add(base, plain({{3, "<< " + kPageHead.substr(0, kPageHead.find("/Contents")) +
                                                     "/Contents [5 0 R 30 0 R 40 0 R] " + kResources +
                                                     " /Annots [4 0 R 6 0 R] >>"}}));
    const std::string s = first_signed(doc);
    // The same with the numbers below the signed revision's highest one (50): a reader asked
    // for object 30 of the signed revision must not be shown the later definition.
    kvf::RawUpdate high = plain({{50, "<< /Producer (Writer 1) >>"}});
    high.info = "50 0 R";
    const std::string gap = first_signed(add(doc, high));
    cases.push_back({"references to nothing, defined later below the highest number",
                     add(gap, plain({{30, stream("", "BT /F1 24 Tf 72 600 Td (Second line) Tj ET")},
                                     {40, stream("", "BT /F1 24 Tf 72 500 Td (Third line) Tj ET")}})),
                     {false}, "object 30"});
    cases.push_back({"references to nothing defined later",
                     add(s, plain({{30, stream("", "BT /F1 24 Tf 72 600 Td (Second line) Tj ET")},
                                   {40, stream("", "BT /F1 24 Tf 72 500 Td (Third line) Tj ET")}})),
                     {false}, "object 30"});
  }
  {
    const std::string dr = "/NeedAppearances true /DR << /Font << /Helv 20 0 R >> >>";
    const kvf::RawUpdate res = plain({{1, catalog(1, dr, "")}, {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
    cases.push_back({"form resources and NeedAppearances, P=1", add(certified(1), res), {false}, "NeedAppearances"});
    cases.push_back({"form resources and NeedAppearances, P=2",
                     add(certified(2), plain({{1, catalog(2, dr, "")}, {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}})),
                     {true}});
  }
  {
    // The information dictionary (object 20) with its title held indirectly (21).
    kvf::RawUpdate info = plain({{20, "<< /Title 21 0 R /Producer (Writer 1) /ModDate (D:20260101120000Z) >>"},
                                 {21, "(Contract A)"}});
    info.info = "20 0 R";
    const std::string doc = add(base, info);
    cases.push_back({"indirect information value rewritten, P=1", add(certified(1, doc), plain({{21, "(Contract B)"}})), {false},
                     "object 21"});
    cases.push_back({"direct information value rewritten, P=1",
                     add(certified(1, doc), plain({{20, "<< /Title (Contract B) /Producer (Writer 1) >>"}})), {false}, "Title"});
    cases.push_back({"information rewritten with new author and producer, uncertified",
                     add(first_signed(doc), plain({{20, "<< /Title 21 0 R /Author (Ann) /Producer (Writer 2) >>"},
                                                   {21, "(Contract A, final)"}})),
                     {true}});
    cases.push_back({"information dates only, P=1",
                     add(certified(1, doc),
                         plain({{20, "<< /Title 21 0 R /Producer (Writer 1) /ModDate (D:20260202120000Z) /CreationDate "
                                     "(D:20250101120000Z) >>"}})),
                     {true}});
  }
  {
    // The same page written again with its numbers and names spelled differently.
    const std::string s = first_signed(base);
    cases.push_back({"numbers and names written differently",
                     add(s, plain({{3, "<< /Type /P#61ge /Parent 2 0 R /MediaBox [0.0 0 612.0 792.00] /Contents 5 0 R " +
                                           kResources + " /Annots [4 0 R 6 0 R] >>"}})),
                     {true}});
    cases.push_back({"numbers really changed",
                     add(s, plain({{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.5 792] /Contents 5 0 R " + kResources +
                                           " /Annots [4 0 R 6 0 R] >>"}})),
                     {false}, "MediaBox"});
  }
  {
    // A second signature whose update writes the catalog's Version and Extensions.
    kvf::RawUpdate u = signing(6, kvf::widget_body(6), 11, 12);
    u.objects[1] = catalog(0, "", "/Version /2.0 /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>");
    cases.push_back({"catalog Version and Extensions with the second signature", add(first_signed(base), u), {true, true}});
    kvf::RawUpdate bad = plain({{1, catalog(0, "", "/OpenAction << /S /JavaScript /JS (app.alert(1)) >>")}});
    cases.push_back({"catalog OpenAction added", add(first_signed(base), bad), {false}, "OpenAction"});
  }
  {
    // Long-term validation data: a security store with VRI entries, the ESIC extension and the
    // information dictionary's new dates, in one update.
    kvf::RawUpdate info = plain({{20, "<< /Producer (Writer 1) /ModDate (D:20260101120000Z) >>"}});
    info.info = "20 0 R";
    const std::string s = first_signed(add(base, info));
    const std::string cert = kvf::read_file(tsa_->cert);
    cases.push_back({"security store with VRI, extensions and information dates",
                     add(s, plain({{1, catalog(0, "", "/DSS 30 0 R /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>")},
                                   {20, "<< /Producer (Writer 1) /ModDate (D:20260303120000Z) >>"},
                                   {30, "<< /Certs [31 0 R] /OCSPs [] /CRLs [] /VRI << /0A1B2C << /Cert [31 0 R] /TU (D:20260303120000Z) >> >> >>"},
                                   {31, stream("", cert)}})),
                     {true}});
  }
  {
    // Comments as a viewer adds them: FreeText annotations and an /AP name tree in /Names.
    auto comments = [&](int p) {
      return plain({{1, catalog(p, "", "/Names << /AP 22 0 R >>")},
                    {3, page("[4 0 R 6 0 R 20 0 R 21 0 R]")},
                    {20, "<< /Type /Annot /Subtype /FreeText /Rect [50 50 250 90] /DA (/Helv 12 Tf 0 g) /Contents (Looks good) "
                         "/AP << /N 23 0 R >> >>"},
                    {21, "<< /Type /Annot /Subtype /FreeText /Rect [50 100 250 140] /DA (/Helv 12 Tf 0 g) /Contents (Agreed) >>"},
                    {22, "<< /Names [(note1) 23 0 R] >>"},
                    {23, form_xobject("BT /Helv 12 Tf (Looks good) Tj ET")}});
    };
    cases.push_back({"FreeText comments and an /AP name tree, uncertified", add(first_signed(base), comments(0)), {true}});
    cases.push_back({"FreeText comments and an /AP name tree, P=2", add(certified(2), comments(2)), {false}, "AP"});
  }
  {
    // Form filling that sets the field's default appearance.
    const std::string s = certified(2, with_text_field(), "4 0 R 6 0 R 20 0 R");
    cases.push_back({"form filling that sets /DA, P=2",
                     add(s, plain({{20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [50 300 250 330] /F 4 /P 3 0 R "
                                        "/V (Bob) /DA (/Helv 12 Tf 0 0 1 rg) /AP << /N 21 0 R >> >>"},
                                   {21, form_xobject("BT /F1 12 Tf (Bob) Tj ET")}})),
                     {true}});
    cases.push_back({"form filling that also sets the field's flags, P=2",
                     add(s, plain({{20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [50 300 250 330] /F 4 /P 3 0 R "
                                        "/V (Bob) /Ff 1 >>"}})),
                     {false}, "Ff"});
  }
  {
    // The second signer writes the field lock it signs with into the field it signs and
    // sets the widget's Locked flag; another flag is a change.
    std::string body = kvf::widget_body(6);
    body.replace(body.find("/F 4"), 4, "/F 132");
    kvf::RawUpdate u = signing(6, body + " /Lock 30 0 R", 11, 12);
    u.objects[30] = "<< /Type /SigFieldLock /Action /All >>";
    cases.push_back({"field lock written by the signer", add(first_signed(base), u), {true, true}});
    body.replace(body.find("/F 132"), 6, "/F 134");
    cases.push_back({"signer hides its field", add(first_signed(base), signing(6, body, 11, 12)), {false, true}, "entry F"});
  }
  {
    // A document time stamp over a document certified against changes: invisible it is
    // claimed; with a widget over the whole page (painting it white) it is not.
    auto stamp = [&](const std::string& rect, const std::string& flags) {
      kvf::RawUpdate ts;
      ts.objects[1] = catalog(1, "", "", "4 0 R 6 0 R 36 0 R");
      ts.objects[3] = page("[4 0 R 6 0 R 36 0 R]");
      ts.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp) /Rect " + rect + " /F " + flags +
                       " /P 3 0 R /V 37 0 R /AP << /N 38 0 R >> >>";
      ts.objects[37] = "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
      ts.objects[38] = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >>", "1 g 0 0 612 792 re f");
      ts.sig = 37;
      ts.timestamp = true;
      return ts;
    };
    cases.push_back({"invisible document time stamp, P=1", add(certified(1), stamp("[0 0 0 0]", "132")), {true, true}});
    cases.push_back({"document time stamp painting the page, P=1", add(certified(1), stamp("[0 0 612 792]", "4")), {false, true},
                     "visible widget"});
  }
  {
    // The page's text rewritten to other words of the same length: the stream's dictionary
    // is unchanged, its data is not.
    std::string s = first_signed(base);
    cases.push_back({"content stream rewritten at the same length",
                     add(s, plain({{5, stream("", "BT /F1 24 Tf 72 720 Td (Hello forged world) Tj ET")}})), {false},
                     "object 5"});
  }
  {
    // A tagged document: the page's text is marked content 0 of paragraph 43 under the
    // document element 41; the parent tree (42) maps the page's key 0 to it.
    auto tagged_catalog = [&](int p, const std::string& fields) {
      return catalog(p, "", "/StructTreeRoot 40 0 R /MarkInfo << /Marked true >>", fields);
    };
    const std::string tagged_page_head = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R " + kResources +
                                         " /StructParents 0";
    const std::string doc = add(base, plain({
        {1, tagged_catalog(0, "4 0 R 6 0 R")},
        {3, tagged_page_head + " /Annots [4 0 R 6 0 R] >>"},
        {5, stream("", "/P << /MCID 0 >> BDC BT /F1 24 Tf 72 720 Td (Hello sealed world) Tj ET EMC")},
        {40, "<< /Type /StructTreeRoot /K 41 0 R /ParentTree 42 0 R /ParentTreeNextKey 1 >>"},
        {41, "<< /Type /StructElem /S /Document /P 40 0 R /K [43 0 R] >>"},
        {42, "<< /Nums [0 [43 0 R]] >>"},
        {43, "<< /Type /StructElem /S /P /P 41 0 R /Pg 3 0 R /K 0 >>"},
    }));
    // A second signature in a new field (30) with what the structure needs for it: a Form
    // element (44) holding an object reference (45) to the widget, the widget's parent tree
    // key 1, the page's tab order. `change` rewrites some of those objects.
    auto second = [&](int p, std::map<int, std::string> change = {}) {
      kvf::RawUpdate u = signing(30, "/Type /Annot /Subtype /Widget /FT /Sig /T (Second) /Rect [300 100 450 200] /F 4 /P 3 0 R "
                                     "/StructParent 1", 31, 32);
      u.objects[1] = tagged_catalog(p, "4 0 R 6 0 R 30 0 R");
      u.objects[3] = tagged_page_head + " /Tabs /S /Annots [4 0 R 6 0 R 30 0 R] >>";
      u.objects[40] = "<< /Type /StructTreeRoot /K 41 0 R /ParentTree 42 0 R /ParentTreeNextKey 2 >>";
      u.objects[41] = "<< /Type /StructElem /S /Document /P 40 0 R /K [43 0 R 44 0 R] >>";
      u.objects[42] = "<< /Nums [0 [43 0 R] 1 44 0 R] >>";
      u.objects[44] = "<< /Type /StructElem /S /Form /P 41 0 R /Pg 3 0 R /K 45 0 R /Alt (Second signature) >>";
      u.objects[45] = "<< /Type /OBJR /Obj 30 0 R /Pg 3 0 R >>";
      for (auto& [num, body] : change) u.objects[num] = body;
      return u;
    };
    for (int p : {0, 2}) {
      const std::string level = p ? ", P=" + std::to_string(p) : ", uncertified";
      // Signed in Sig1, certified at P=p with the tagged catalog.
      kvf::RawUpdate first = signing(4, kvf::widget_body(4), 9, 10, p ? sig_dict("/Type /Sig " + certify_ref(p)) : sig_dict());
      if (p) first.objects[1] = tagged_catalog(p, "4 0 R 6 0 R");
      const std::string signed_doc = add(doc, first);
      cases.push_back({"tagged document signed again with its structure entries" + level, add(signed_doc, second(p)),
                       {true, true}});
      cases.push_back({"tagged document signed again, the paragraph given an actual text" + level,
                       add(signed_doc, second(p, {{43, "<< /Type /StructElem /S /P /P 41 0 R /Pg 3 0 R /K 0 /ActualText "
                                                       "(The buyer pays 900 EUR.) >>"}})),
                       {false, true}, "entry ActualText"});
      cases.push_back({"tagged document signed again, key 0 of the parent tree moved" + level,
                       add(signed_doc, second(p, {{42, "<< /Nums [0 [44 0 R] 1 44 0 R] >>"}})), {false, true},
                       "object 42, of the logical structure, entry Nums"});
      // Writers that build the parent tree anew: a new node (its pairs' arrays objects of their
      // own, or under a kid), or the node's pairs moved into an array object. What it maps
      // decides.
      const std::string root_to_46 = "<< /Type /StructTreeRoot /K 41 0 R /ParentTree 46 0 R /ParentTreeNextKey 2 >>";
      const std::string old_tree = "<< /Nums [0 [43 0 R]] >>";
      cases.push_back({"tagged document signed again, the parent tree written anew" + level,
                       add(signed_doc, second(p, {{40, root_to_46}, {42, old_tree}, {46, "<< /Nums [0 47 0 R 1 44 0 R] >>"},
                                                  {47, "[43 0 R]"}})),
                       {true, true}});
      cases.push_back({"tagged document signed again, the parent tree written anew under a kid" + level,
                       add(signed_doc, second(p, {{40, root_to_46}, {42, old_tree}, {46, "<< /Kids [48 0 R] >>"},
                                                  {48, "<< /Limits [0 1] /Nums [0 [43 0 R] 1 44 0 R] >>"}})),
                       {true, true}});
      cases.push_back({"tagged document signed again, the parent tree's pairs moved into an array object" + level,
                       add(signed_doc, second(p, {{42, "<< /Nums 47 0 R >>"}, {47, "[0 [43 0 R] 1 44 0 R]"}})), {true, true}});
      cases.push_back({"tagged document signed again, the parent tree written anew with key 0 moved" + level,
                       add(signed_doc, second(p, {{40, root_to_46}, {42, old_tree}, {46, "<< /Nums [0 47 0 R 1 44 0 R] >>"},
                                                  {47, "[44 0 R]"}})),
                       {false, true}, "entry ParentTree"});
      cases.push_back({"tagged document signed again, the parent tree written anew without key 0" + level,
                       add(signed_doc, second(p, {{40, root_to_46}, {42, old_tree}, {46, "<< /Nums [1 44 0 R] >>"}})),
                       {false, true}, "entry ParentTree"});
      cases.push_back({"tagged document signed again, the parent tree written anew over the paragraph element" + level,
                       add(signed_doc, second(p, {{40, "<< /Type /StructTreeRoot /K 41 0 R /ParentTree 43 0 R /ParentTreeNextKey 2 >>"},
                                                  {42, old_tree}, {43, "<< /Nums [0 [43 0 R] 1 44 0 R] >>"}})),
                       {false, true}, "object 43"});
      cases.push_back({"tagged document signed again, the new element claiming marked content" + level,
                       add(signed_doc, second(p, {{44, "<< /Type /StructElem /S /Form /P 41 0 R /Pg 3 0 R /K [45 0 R 0] >>"}})),
                       {false, true}, "holds more than new annotations"});
    }

    // The same document with a tagged note (60): its Annot element 61 holds an object
    // reference 62 to it, and the parent tree maps the note's key 1 to the element. Where
    // annotations may change (uncertified, P=3), the note may go with its element and pair, and
    // what the element says of it may change with it; nothing else of the structure may.
    const std::string note = "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /F 4 /P 3 0 R /StructParent 1 "
                             "/Contents (Amount checked) >>";
    const std::string noted = add(doc, plain({
        {3, tagged_page_head + " /Annots [4 0 R 6 0 R 60 0 R] >>"},
        {40, "<< /Type /StructTreeRoot /K 41 0 R /ParentTree 42 0 R /ParentTreeNextKey 2 >>"},
        {41, "<< /Type /StructElem /S /Document /P 40 0 R /K [43 0 R 61 0 R] >>"},
        {42, "<< /Nums [0 [43 0 R] 1 61 0 R] >>"},
        {60, note},
        {61, "<< /Type /StructElem /S /Annot /P 41 0 R /Pg 3 0 R /Alt (Note: Amount checked) /K 62 0 R >>"},
        {62, "<< /Type /OBJR /Obj 60 0 R /Pg 3 0 R >>"},
    }));
    const std::string without_note = tagged_page_head + " /Annots [4 0 R 6 0 R] >>";
    const std::string document_alone = "<< /Type /StructElem /S /Document /P 40 0 R /K [43 0 R] >>";
    const std::string paragraph_pair = "<< /Nums [0 [43 0 R]] >>";
    auto alt = [](const std::string& text, const std::string& kids = "62 0 R") {
      return "<< /Type /StructElem /S /Annot /P 41 0 R /Pg 3 0 R /Alt (" + text + ") /K " + kids + " >>";
    };
    for (int p : {0, 2, 3}) {
      const std::string level = p ? ", P=" + std::to_string(p) : ", uncertified";
      const bool annotate = p != 2;
      kvf::RawUpdate first = signing(4, kvf::widget_body(4), 9, 10, p ? sig_dict("/Type /Sig " + certify_ref(p)) : sig_dict());
      if (p) first.objects[1] = tagged_catalog(p, "4 0 R 6 0 R");
      const std::string s = add(noted, first);
      cases.push_back({"tagged note deleted with its element and parent tree pair" + level,
                       add(s, plain({{3, without_note}, {41, document_alone}, {42, paragraph_pair}})), {annotate},
                       annotate ? nullptr : "was removed"});
      cases.push_back({"tagged note deleted, its element and pair removed, the parent tree written anew" + level,
                       add(s, plain({{3, without_note}, {41, document_alone}, {40, "<< /Type /StructTreeRoot /K 41 0 R "
                                                                                       "/ParentTree 46 0 R /ParentTreeNextKey 2 >>"},
                                     {46, "<< /Nums [0 47 0 R] >>"}, {47, "[43 0 R]"}})),
                       {annotate}});
      cases.push_back({"tagged note's element given another alternate text with the note's contents" + level,
                       add(s, plain({{60, "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /F 4 /P 3 0 R "
                                          "/StructParent 1 /Contents (Amount checked twice) >>"},
                                     {61, alt("Note: Amount checked twice")}})),
                       {annotate}, annotate ? nullptr : "entry Alt"});
      // Not the bookkeeping of a deleted note: the note stays on the page, the paragraph's
      // pair goes with the note's, the element gains the page's text, the paragraph's text
      // changes beside the note's.
      cases.push_back({"tagged note kept on the page, its element and pair removed" + level,
                       add(s, plain({{41, document_alone}, {42, paragraph_pair}})), {false}, "entry K"});
      cases.push_back({"tagged note deleted, the paragraph's pair removed with the note's" + level,
                       add(s, plain({{3, without_note}, {41, document_alone}, {42, "<< /Nums [] >>"}})), {false},
                       "entry Nums"});
      cases.push_back({"tagged note deleted, the paragraph removed with its element" + level,
                       add(s, plain({{3, without_note}, {41, "<< /Type /StructElem /S /Document /P 40 0 R /K [] >>"},
                                     {42, paragraph_pair}})),
                       {false}, "entry K"});
      cases.push_back({"tagged note's element given the page's text and another alternate text" + level,
                       add(s, plain({{61, alt("The buyer pays 900 EUR.", "[62 0 R 0]")}})), {false}, "entry Alt"});
      cases.push_back({"tagged note's element given another alternate text, the paragraph an actual text" + level,
                       add(s, plain({{61, alt("Note: Amount checked twice")},
                                     {43, "<< /Type /StructElem /S /P /P 41 0 R /Pg 3 0 R /K 0 /ActualText "
                                          "(The buyer pays 900 EUR.) >>"}})),
                       {false}, "object 43, of the logical structure, entry ActualText"});
    }
  }
  {
    // One object in two roles before signing: the information dictionary that is also the
    // page's resources (20), and the page's font listed among its annotations. Their content
    // use decides at every level.
    kvf::RawUpdate prep = plain({{3, page("[4 0 R 6 0 R 7 0 R]", "/Resources 20 0 R")},
                                 {20, "<< /Font << /F1 7 0 R >> /Producer (Writer 1) >>"}});
    prep.info = "20 0 R";
    const std::string doc = add(base, prep);
    for (int p : {0, 2, 3}) {
      const std::string level = p ? ", P=" + std::to_string(p) : ", uncertified";
      const std::string s = signed_at(p, doc);
      cases.push_back({"information dictionary that is the page's resources given another font" + level,
                       add(s, plain({{20, "<< /Font << /F1 21 0 R >> /Producer (Writer 1) >>"},
                                     {21, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}})),
                       {false}, "page content: object 20"});
      cases.push_back({"font listed among the annotations rewritten" + level,
                       add(s, plain({{7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}})), {false},
                       "page content: object 7"});
    }
  }
  {
    // A widget's appearance replaced while its field's value stays, and with a new value.
    const std::string s = first_signed(filled(with_text_field()), sig_dict());
    cases.push_back({"appearance swapped in the widget, value kept, uncertified",
                     add(s, plain({{20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [50 300 250 330] /F 4 /P 3 "
                                        "0 R /V (Bob) /AP << /N 22 0 R >> >>"},
                                   {22, form_xobject("BT /F1 12 Tf (Mallory) Tj ET")}})),
                     {false}, "entry AP was changed while its value stayed"});
    cases.push_back({"appearance stream rewritten in place, value kept, uncertified",
                     add(s, plain({{21, form_xobject("BT /F1 12 Tf (Mallory) Tj ET")}})), {false}, "object 21"});
    cases.push_back({"appearance renewed with a new value, uncertified",
                     add(s, plain({{20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [50 300 250 330] /F 4 /P 3 "
                                        "0 R /V (Mallory) /AP << /N 22 0 R >> >>"},
                                   {22, form_xobject("BT /F1 12 Tf (Mallory) Tj ET")}})),
                     {true}});
  }
  {
    // A choice field (20) with its selected items (I), filled at P=2; its options changed is
    // not filling.
    const std::string choice = "/Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (Pick) /Rect [50 300 250 330] /F 4 /P 3 0 R "
                               "/Opt [(Alpha) (Beta) (Gamma)]";
    const std::string doc = add(base, plain({{1, catalog(0, "", "", "4 0 R 6 0 R 20 0 R")},
                                             {3, page("[4 0 R 6 0 R 20 0 R]")},
                                             {20, "<< " + choice + " /V (Alpha) /I [0] >>"}}));
    const std::string s = certified(2, doc, "4 0 R 6 0 R 20 0 R");
    cases.push_back({"choice field filled with V and I, P=2",
                     add(s, plain({{20, "<< " + choice + " /V (Gamma) /I [2] /AP << /N 21 0 R >> >>"},
                                   {21, form_xobject("BT /F1 12 Tf (Gamma) Tj ET")}})),
                     {true}});
    std::string other = choice;
    other.replace(other.find("(Gamma)"), 7, "(Omega)");
    cases.push_back({"choice field's options changed with its value, P=2",
                     add(s, plain({{20, "<< " + other + " /V (Omega) /I [2] >>"}})), {false}, "entry Opt"});
  }
  {
    // A FreeText annotation (20) deleted after signing: allowed where annotations may change;
    // a signature field's widget is not an annotation one may delete.
    const std::string doc = add(base, plain({{3, page("[4 0 R 6 0 R 20 0 R]")},
                                             {20, "<< /Type /Annot /Subtype /FreeText /Rect [50 50 250 90] /DA (/Helv 12 Tf 0 g) "
                                                  "/Contents (Note) >>"}}));
    cases.push_back({"annotation deleted, P=3", add(certified(3, doc), plain({{3, page("[4 0 R 6 0 R]")}})), {true}});
    cases.push_back({"annotation deleted, uncertified", add(first_signed(doc), plain({{3, page("[4 0 R 6 0 R]")}})), {true}});
    cases.push_back({"annotation deleted, P=2", add(certified(2, doc), plain({{3, page("[4 0 R 6 0 R]")}})), {false},
                     "was removed"});
    cases.push_back({"signature widget deleted, P=3", add(certified(3, doc), plain({{3, page("[4 0 R 20 0 R]")}})), {false},
                     "was removed"});
  }
  {
    // The page inherits its MediaBox from the page tree; an annotation tool copies it into the
    // page it annotates (iText's append mode), or writes another one.
    const std::string doc = add(base, plain({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                                             {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R " + kResources +
                                                     " /Annots [4 0 R 6 0 R] >>"}}));
    auto annotated = [&](const std::string& box) {
      return plain({{3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R " + kResources + " " + box +
                            " /Annots [4 0 R 6 0 R 20 0 R] >>"},
                    {20, "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (Checked) >>"}});
    };
    cases.push_back({"annotation added with the inherited MediaBox copied, P=3",
                     add(certified(3, doc), annotated("/MediaBox [0 0 612.0 792] /Rotate 0")), {true}});
    cases.push_back({"annotation added with another MediaBox, P=3",
                     add(certified(3, doc), annotated("/MediaBox [0 0 612 900]")), {false}, "entry MediaBox"});
  }
  {
    // New signature fields after certification: a visible empty one (drawing over the page),
    // an invisible one, and ones carrying an action, written in the widget or as an object.
    auto new_field = [&](int p, const std::string& rect, const std::string& extra, std::map<int, std::string> more = {}) {
      kvf::RawUpdate u = plain(std::move(more));
      u.objects[1] = catalog(p, "", "", "4 0 R 6 0 R 30 0 R");
      u.objects[3] = page("[4 0 R 6 0 R 30 0 R]");
      u.objects[30] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Extra) /Rect " + rect + " /F 4 /P 3 0 R " + extra + " >>";
      return u;
    };
    const std::string cover = "/AP << /N 31 0 R >>";
    const std::map<int, std::string> white = {{31, stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >>",
                                                          "1 g 0 0 612 792 re f")}};
    cases.push_back({"empty visible signature field added, P=3",
                     add(certified(3), new_field(3, "[0 0 612 792]", cover, white)), {false}, "visible widget"});
    cases.push_back({"empty visible signature field added, P=2",
                     add(certified(2), new_field(2, "[0 0 612 792]", cover, white)), {false}, "visible widget"});
    cases.push_back({"empty visible signature field added, uncertified",
                     add(first_signed(base), new_field(0, "[0 0 612 792]", cover, white)), {true}});
    cases.push_back({"empty invisible signature field added, P=2", add(certified(2), new_field(2, "[0 0 0 0]", "")), {true}});
    const std::string js = "<< /S /JavaScript /JS (app.alert('x');) >>";
    cases.push_back({"empty signature field with an action in its widget, P=2",
                     add(certified(2), new_field(2, "[0 0 0 0]", "/AA << /PO " + js + " >>")), {false}, "entry AA"});
    cases.push_back({"empty signature field with an action as its own object, P=2",
                     add(certified(2), new_field(2, "[0 0 0 0]", "/AA 32 0 R", {{32, "<< /PO " + js + " >>"}})), {false},
                     "entry AA"});
  }
  {
    // Document time stamps over a document certified against changes, with the action in the
    // time stamp's widget, or a widget that is printed though not shown on screen.
    auto stamp = [&](const std::string& rect, const std::string& flags, const std::string& extra = "") {
      kvf::RawUpdate ts;
      ts.objects[1] = catalog(1, "", "", "4 0 R 6 0 R 36 0 R");
      ts.objects[3] = page("[4 0 R 6 0 R 36 0 R]");
      ts.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp) /Rect " + rect + " /F " + flags +
                       " /P 3 0 R /V 37 0 R /AP << /N 38 0 R >> " + extra + " >>";
      ts.objects[37] = "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
      ts.objects[38] = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >>", "1 g 0 0 612 792 re f");
      ts.sig = 37;
      ts.timestamp = true;
      return ts;
    };
    cases.push_back({"document time stamp printed but not shown (NoView, Print), P=1",
                     add(certified(1), stamp("[0 0 612 792]", "36")), {false, true}, "visible widget"});
    cases.push_back({"document time stamp neither shown nor printed (NoView), P=1",
                     add(certified(1), stamp("[0 0 612 792]", "32")), {true, true}});
    cases.push_back({"document time stamp with an action in its widget, P=1",
                     add(certified(1), stamp("[0 0 0 0]", "132", "/AA << /PO << /S /JavaScript /JS (app.alert(1);) >> >>")),
                     {false, true}, "entry AA"});
  }
  {
    // The first signature locks field Name (20, FieldMDP Include [Name]); a second field under
    // the same name drawn over it changes the locked field, a field under another name does
    // not (uncertified); no new field other than a signature field is form filling (P=3).
    const std::string lock = "/Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type "
                             "/TransformParams /Action /Include /Fields [(Name)] /V /1.2 >> >>]";
    const std::string doc = with_text_field();
    auto second_field = [&](int p, const std::string& name) {
      return plain({{1, catalog(p, "", "", "4 0 R 6 0 R 20 0 R 30 0 R")},
                    {3, page("[4 0 R 6 0 R 20 0 R 30 0 R]")},
                    {30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [50 300 250 330] /F 4 /P 3 0 R "
                         "/V (Mallory) /AP << /N 31 0 R >> >>"},
                    {31, form_xobject("1 g 0 0 200 30 re f BT 0 g /F1 12 Tf (Mallory) Tj ET")}});
    };
    const std::string locked = first_signed(doc, sig_dict("/Type /Sig " + lock));
    cases.push_back({"second field named like a locked one, uncertified", add(locked, second_field(0, "Name")), {false},
                     "the locked field Name was added"});
    cases.push_back({"field under a name no lock names, uncertified", add(locked, second_field(0, "Other")), {true}});
    cases.push_back({"text field added, P=3", add(certified(3, doc, "4 0 R 6 0 R 20 0 R"), second_field(3, "Other")), {false},
                     "form fields"});
  }
  {
    // The first signature's field lock permits no changes (P 1) or form filling only (P 2):
    // what the uncertified document would allow after it is refused for that signature.
    auto lock_p = [&](int p, const std::string& doc) {
      return add(doc, signing(4, kvf::widget_body(4) + " /Lock << /Type /SigFieldLock /P " + std::to_string(p) + " >>", 9, 10));
    };
    const kvf::RawUpdate note = plain({{3, page("[4 0 R 6 0 R 20 0 R]")},
                                       {20, "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (Checked) >>"}});
    cases.push_back({"annotation after a lock with P 1", add(lock_p(1, base), note), {false}, "lock permits"});
    cases.push_back({"signature after a lock with P 1", second_signed(lock_p(1, base)), {false, true}, "lock permits"});
    cases.push_back({"annotation after a lock with P 2", add(lock_p(2, base), note), {false}, "lock permits"});
    const std::string doc = with_text_field();
    cases.push_back({"form filling after a lock with P 2", filled(lock_p(2, doc)), {true}});
    cases.push_back({"form filling after a lock with P 1", filled(lock_p(1, doc)), {false}, "lock permits"});
    // A lock of every field (Action All) with P 2 locks the fields the signed document has: its
    // empty field Sig2 may not be signed nor Name filled, while a signature in a new field is
    // the signing P 2 permits.
    auto lock_all = [&](const std::string& before) {
      return add(before, signing(4, kvf::widget_body(4) + " /Lock << /Type /SigFieldLock /Action /All /P 2 >>", 9, 10));
    };
    kvf::RawUpdate new_field = signing(30, "/Type /Annot /Subtype /Widget /FT /Sig /T (Third) /Rect [300 100 450 200] /F 4 /P 3 0 R",
                                       31, 32);
    new_field.objects[1] = catalog(0, "", "", "4 0 R 6 0 R 30 0 R");
    new_field.objects[3] = page("[4 0 R 6 0 R 30 0 R]");
    cases.push_back({"signature in a new field after an All lock with P 2", add(lock_all(base), new_field), {true, true}});
    cases.push_back({"locked empty field signed after an All lock with P 2", second_signed(lock_all(base)), {false, true},
                     "field lock: the locked field Sig2 was signed"});
    cases.push_back({"form filling after an All lock with P 2", filled(lock_all(doc)), {false},
                     "field lock: the locked field Name was changed"});
    // A document time stamp after a lock with P 1: as after a certification against changes,
    // only with a widget nobody sees.
    auto stamp = [&](const std::string& rect) {
      kvf::RawUpdate ts;
      ts.objects[1] = catalog(0, "", "", "4 0 R 6 0 R 36 0 R");
      ts.objects[3] = page("[4 0 R 6 0 R 36 0 R]");
      ts.objects[36] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp) /Rect " + rect + " /F 4 /P 3 0 R /V 37 0 R >>";
      ts.objects[37] = "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 " + kvf::sig_placeholder() + " >>";
      ts.sig = 37;
      ts.timestamp = true;
      return ts;
    };
    cases.push_back({"invisible document time stamp after a lock with P 1", add(lock_p(1, base), stamp("[0 0 0 0]")), {true, true}});
    cases.push_back({"visible document time stamp after a lock with P 1", add(lock_p(1, base), stamp("[0 0 612 792]")),
                     {false, true}, "lock permits"});
  }

  expect_cases(cases);
}

// A signature counts only in the revision that made it, every changed object is judged as what
// it was and is, fields are read as one tree (inherited values, locks of every signature), and
// a page's annotations are a sequence.
TEST_F(LaterUpdates, SignaturesObjectsAndFieldsAreJudgedAsWhatTheyAre) {
  const std::string base = kvf::base_pdf();
  const std::string s = first_signed(base);
  std::vector<Case> cases;
  auto catalog = [](const std::string& fields, const std::string& extra = "") {
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> " + extra + " >>";
  };
  const std::string visible = "/Type /Annot /Subtype /Widget /FT /Sig /T (Again) /Rect [100 400 300 500] /F 4 /P 3 0 R";
  {
    // The first signature's dictionary (9) named again: by a new field, by the empty field, and
    // a new signature's dictionary named by two fields.
    cases.push_back({"a new field names the earlier signature dictionary",
                     add(s, plain({{1, catalog("4 0 R 6 0 R 30 0 R")},
                                   {3, page("[4 0 R 6 0 R 30 0 R]")},
                                   {30, "<< " + visible + " /V 9 0 R /AP << /N 31 0 R >> >>"},
                                   {31, form_xobject("BT /F1 12 Tf (Pay 900 EUR) Tj ET")}})),
                     {false}, "names the earlier signature dictionary object 9"});
    cases.push_back({"the empty field names the earlier signature dictionary",
                     add(s, plain({{6, "<< " + kvf::widget_body(6) + " /V 9 0 R /AP << /N 31 0 R >> >>"},
                                   {31, form_xobject("BT /F1 12 Tf (Approved) Tj ET")}})),
                     {false}, "names the earlier signature dictionary object 9"});
    kvf::RawUpdate twice = signing(6, kvf::widget_body(6), 11, 12);
    twice.objects[1] = catalog("4 0 R 6 0 R 30 0 R");
    twice.objects[3] = page("[4 0 R 6 0 R 30 0 R]");
    twice.objects[30] = "<< " + visible + " /V 11 0 R /AP << /N 12 0 R >> >>";
    cases.push_back({"a new signature dictionary named by two fields", add(s, twice), {false, true}, "is named by 2 fields"});
    // Its widget listed on the page a second time.
    cases.push_back({"the signed widget listed twice", add(s, plain({{3, page("[4 0 R 6 0 R 4 0 R]")}})), {false},
                     "is listed twice"});
    // Another signer's widget with highlighting mode and colour is signing.
    cases.push_back({"a new signature widget with H and C",
                     add(s, [&] {
                       kvf::RawUpdate u = signing(30, visible + " /H /P /C [1 0 0]", 31, 32);
                       u.objects[1] = catalog("4 0 R 6 0 R 30 0 R");
                       u.objects[3] = page("[4 0 R 6 0 R 30 0 R]");
                       return u;
                     }()),
                     {true, true}});
  }
  {
    // Two annotations (a square 20 under a note 21) on the signed page.
    const std::string doc = add(base, plain({{3, page("[4 0 R 6 0 R 20 0 R 21 0 R]")},
                                             {20, "<< /Type /Annot /Subtype /Square /Rect [60 700 300 740] /IC [1 1 0] >>"},
                                             {21, "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (Checked) >>"}}));
    const std::string signed_doc = first_signed(doc);
    cases.push_back({"annotations reordered", add(signed_doc, plain({{3, page("[4 0 R 6 0 R 21 0 R 20 0 R]")}})), {false},
                     "were reordered"});
    cases.push_back({"a new annotation put before the old ones",
                     add(signed_doc, plain({{3, page("[22 0 R 4 0 R 6 0 R 20 0 R 21 0 R]")},
                                            {22, "<< /Type /Annot /Subtype /Text /Rect [80 50 100 70] /Contents (New) >>"}})),
                     {false}, "were reordered"});
    cases.push_back({"a new annotation appended",
                     add(signed_doc, plain({{3, page("[4 0 R 6 0 R 20 0 R 21 0 R 22 0 R]")},
                                            {22, "<< /Type /Annot /Subtype /Text /Rect [80 50 100 70] /Contents (New) >>"}})),
                     {true}});
    cases.push_back({"a note rewritten into a square",
                     add(signed_doc, plain({{21, "<< /Type /Annot /Subtype /Square /Rect [50 50 70 70] /IC [1 1 1] >>"}})),
                     {false}, "was changed into another kind"});
    cases.push_back({"a note's text changed", add(signed_doc, plain({{21, "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] "
                                                                          "/Contents (Checked twice) >>"}})),
                     {true}});
  }
  {
    // A second page (40) holding only a note; certified P=3, then every annotation of that page
    // deleted with its list.
    const std::string doc = add(base, plain({{2, "<< /Type /Pages /Kids [3 0 R 40 0 R] /Count 2 >>"},
                                             {40, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
                                                  "/Annots [41 0 R] >>"},
                                             {41, "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] >>"}}));
    const kvf::RawUpdate bare = plain({{40, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>"}});
    cases.push_back({"a page's whole annotation list deleted, P=3", add(certified(3, doc), bare), {true}});
    cases.push_back({"a page's whole annotation list deleted, P=2", add(certified(2, doc), bare),
                     {false}, "was removed"});
  }
  {
    // The text field Name (20): its type changed, its look changed at P=3 and P=2.
    const std::string tx = "/Type /Annot /Subtype /Widget /T (Name) /Rect [50 300 250 330] /F 4 /P 3 0 R /V (Ann)";
    const std::string doc = with_text_field();
    cases.push_back({"a text field turned into a choice field",
                     add(first_signed(doc), plain({{20, "<< " + tx + " /FT /Ch /Opt [(Ann) (Bob)] >>"}})), {false},
                     "was changed into another kind"});
    const kvf::RawUpdate look = plain({{20, "<< " + tx + " /FT /Tx /MK << /BG [1 1 0] >> /AP << /N 21 0 R >> >>"},
                                       {21, form_xobject("1 1 0 rg 0 0 200 30 re f BT /F1 12 Tf (Ann) Tj ET")}});
    cases.push_back({"a widget's look and characteristics changed, P=3",
                     add(certified(3, doc, "4 0 R 6 0 R 20 0 R"), look), {true}});
    cases.push_back({"a widget's look and characteristics changed, P=2",
                     add(certified(2, doc, "4 0 R 6 0 R 20 0 R"), look), {false}, "entry AP was changed while its value stayed"});
  }
  {
    // Field grp (20) with the kid grp.a (21), whose value it inherits.
    const std::string doc = add(base, plain({{1, catalog("4 0 R 6 0 R 20 0 R")},
                                             {3, page("[4 0 R 6 0 R 21 0 R]")},
                                             {20, "<< /FT /Tx /T (grp) /V (one) /Kids [21 0 R] >>"},
                                             {21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /T (a) /Rect [50 300 250 330] "
                                                  "/F 4 /P 3 0 R >>"}}));
    auto locked = [&](const std::string& params) {
      return add(doc, signing(4, kvf::widget_body(4), 9, 10,
                              sig_dict("/Type /Sig /Reference [<< /Type /SigRef /TransformMethod /FieldMDP /TransformParams "
                                       "<< /Type /TransformParams " + params + " /V /1.2 >> >>]")));
    };
    const kvf::RawUpdate parent_value = plain({{20, "<< /FT /Tx /T (grp) /V (two) /Kids [21 0 R] >>"}});
    cases.push_back({"an ancestor's value changed under a lock on its kid",
                     add(locked("/Action /Include /Fields [(grp.a)]"), parent_value), {false}, "grp.a was changed through grp"});
    cases.push_back({"the same lock named in UTF-16",
                     add(locked("/Action /Include /Fields [<FEFF006700720070002E0061>]"), parent_value), {false},
                     "grp.a was changed through grp"});
    cases.push_back({"an ancestor's value changed without a lock", add(first_signed(doc), parent_value), {true}});
    // An Exclude lock locks the fields the signed document has: not a later signature's new field.
    const std::string excl = locked("/Action /Exclude /Fields [(Sig2)]");
    kvf::RawUpdate third = signing(30, visible, 31, 32);
    third.objects[1] = catalog("4 0 R 6 0 R 20 0 R 30 0 R");
    third.objects[3] = page("[4 0 R 6 0 R 21 0 R 30 0 R]");
    cases.push_back({"a signature in a new field after an Exclude lock", add(excl, third), {true, true}});
    cases.push_back({"the excluded empty field signed after an Exclude lock", second_signed(excl), {true, true}});
    cases.push_back({"a field the Exclude lock keeps changed", add(excl, parent_value), {false}, "field lock"});
  }
  {
    // A new field 70 levels under a new top field, with a script: judged however deep it sits.
    kvf::RawUpdate deep = plain({{1, catalog("4 0 R 6 0 R 30 0 R")}});
    for (int i = 30; i < 99; ++i)
      deep.objects[i] = "<< /T (l" + std::to_string(i) + ")" + (i > 30 ? " /Parent " + std::to_string(i - 1) + " 0 R" : "") +
                        " /Kids [" + std::to_string(i + 1) + " 0 R] >>";
    deep.objects[99] = "<< /FT /Tx /T (end) /Parent 98 0 R /AA << /K << /S /JavaScript /JS (app.alert(1)) >> >> >>";
    cases.push_back({"a new field with a script 70 levels down", add(s, deep), {false}, "holds the entry AA"});
  }
  {
    // Long-term validation after a certification against changes may record its producer.
    kvf::RawUpdate info = plain({{20, "<< /Producer (Writer 1) >>"}});
    info.info = "20 0 R";
    const std::string p1 = certified(1, add(base, info));
    const std::string cert = kvf::read_file(tsa_->cert);
    cases.push_back({"information producer with a security store, P=1",
                     add(p1, plain({{1, catalog("4 0 R 6 0 R", "/Perms << /DocMDP 9 0 R >> /DSS 30 0 R")},
                                    {20, "<< /Producer (Writer 2) >>"},
                                    {30, "<< /Certs [31 0 R] >>"},
                                    {31, stream("", cert)}})),
                     {true}});
    cases.push_back({"information producer alone, P=1", add(p1, plain({{20, "<< /Producer (Writer 2) >>"}})), {false},
                     "information"});
    cases.push_back({"information title with a security store, P=1",
                     add(p1, plain({{1, catalog("4 0 R 6 0 R", "/Perms << /DocMDP 9 0 R >> /DSS 30 0 R")},
                                    {20, "<< /Producer (Writer 2) /Title (The buyer pays 900 EUR) >>"},
                                    {30, "<< /Certs [] >>"}})),
                     {false}, "entry Title"});
  }
  {
    // The page's font dictionary (20) is an object of its own, and the signed content names a
    // font /F2 it does not define.
    const std::string doc = add(base, plain({{3, page("[4 0 R 6 0 R]", "/Resources << /Font 20 0 R >>")},
                                             {5, stream("", "BT /F1 24 Tf 72 720 Td (Hello) Tj ET BT /F2 24 Tf 72 600 Td "
                                                            "(Pay 100 EUR) Tj ET")},
                                             {20, "<< /F1 7 0 R >>"}}));
    const std::string p2 = certified(2, doc);
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    cases.push_back({"a font name nothing uses added to the shared font dictionary, P=2",
                     add(p2, plain({{20, "<< /F1 7 0 R /Helv 21 0 R >>"}, {21, font}})), {true}});
    cases.push_back({"a font name the signed content uses added, P=2",
                     add(p2, plain({{20, "<< /F1 7 0 R /F2 21 0 R >>"}, {21, font}})), {false}, "object 20"});
    cases.push_back({"a font of the shared dictionary replaced, P=2",
                     add(p2, plain({{20, "<< /F1 21 0 R >>"}, {21, font}})), {false}, "object 20"});
  }
  {
    // A second signature whose revision ends at "%%EOF" with no line end, its ranges up to
    // there; the next writer begins its update with the line end. The signature was made in
    // its revision, and the sealing road agrees.
    kvf::RawUpdate second = signing(6, kvf::widget_body(6), 11, 12);
    second.line_end_after_eof = false;
    const std::string two = add(first_signed(base), second);
    ASSERT_EQ(two.substr(two.size() - 5), "%%EOF");
    const std::string after = add(two, plain({{20, "<< /Producer (Writer 2) >>"}}));
    cases.push_back({"a signature whose revision ends without a line end, then an update", after, {true, true}});
    std::string why;
    const auto bytes = vemo::verify::Bytes(reinterpret_cast<const unsigned char*>(after.data()), after.size());
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    std::vector<int64_t> signed_ends;
    for (const auto& r : vemo::verify::scan_revisions(bytes.first(two.size())).revisions) signed_ends.push_back(r.end);
    EXPECT_FALSE(vemo::verify::update_breaks_signature(ctx, bytes, static_cast<int64_t>(two.size()), signed_ends, &why))
        << why;
    fz_drop_context(ctx);
  }
  {
    // The page's resources (22) and its graphics states (24) are objects of their own; the
    // signed content names a graphics state /G#53 (that is, GS) and a form /X1 that neither
    // defines. The empty field Sig2 has an appearance dictionary of its own (26).
    const std::string doc = add(base, plain({{3, page("[4 0 R 6 0 R]", "/Resources 22 0 R")},
                                             {5, stream("", "/G#53 gs BT /F1 24 Tf 72 720 Td (Hello) Tj ET /X1 Do")},
                                             {6, "<< " + kvf::widget_body(6) + " /AP 26 0 R >>"},
                                             {20, "<< /F1 7 0 R >>"},
                                             {22, "<< /Font 20 0 R /ExtGState 24 0 R >>"},
                                             {24, "<< >>"},
                                             {26, "<< /N 27 0 R >>"},
                                             {27, form_xobject("")}}));
    const std::string p2 = certified(2, doc);
    const std::string state = "<< /Type /ExtGState /CA 0.5 >>";
    const std::string drawing = form_xobject("0 0 1 rg 0 0 150 100 re f");
    cases.push_back({"a graphics state nothing uses added to the page's own dictionary of them, P=2",
                     add(p2, plain({{24, "<< /GX 25 0 R >>"}, {25, state}})), {true}});
    cases.push_back({"a graphics state the signed content names through an escaped name added, P=2",
                     add(p2, plain({{24, "<< /GS 25 0 R >>"}, {25, state}})), {false}, "object 24"});
    cases.push_back({"a new category of the page's resources with a form the signed content draws, P=2",
                     add(p2, plain({{22, "<< /Font 20 0 R /ExtGState 24 0 R /XObject << /X1 28 0 R >> >>"}, {28, drawing}})),
                     {false}, "object 22"});
    cases.push_back({"the same category as an object of its own, P=2",
                     add(p2, plain({{22, "<< /Font 20 0 R /ExtGState 24 0 R /XObject 29 0 R >>"},
                                    {28, drawing},
                                    {29, "<< /X1 28 0 R >>"}})),
                     {false}, "object 22"});
    cases.push_back({"a rollover appearance added to the empty field's appearance dictionary, P=2",
                     add(p2, plain({{26, "<< /N 27 0 R /R 28 0 R >>"}, {28, drawing}})), {false}, "object 26"});
  }
  expect_cases(cases);
}

// A linearized file with cross-reference streams (qpdf), signed by pdfsig, then sealed by the
// kernel: its first revision's main section is named by no startxref of its own, and both
// signatures still verify, as pdfsig says.
TEST_F(LaterUpdates, SealOverALinearizedFileAnotherToolSigned) {
  std::string out;
  const std::string base = save("base.pdf", kvf::base_pdf());
  const std::string lin = dir_ + "/lin.pdf", signed_pdf = dir_ + "/signed.pdf", sealed = dir_ + "/sealed.pdf";
  ASSERT_EQ(kvf::run("qpdf --linearize --object-streams=generate " + base + " " + lin, &out), 0) << out;
  const std::string nss = dir_ + "/nss";
  ASSERT_EQ(kvf::run("mkdir -p " + nss + " && certutil -N -d sql:" + nss + " --empty-password", &out), 0) << out;
  ASSERT_EQ(kvf::run("pk12util -i " + id_->p12_path + " -d sql:" + nss + " -W pw", &out), 0) << out;
  ASSERT_EQ(kvf::run("pdfsig -nssdir sql:" + nss + " -nick \"Later Signer\" -add-signature -new-signature-field-name Outside " +
                         lin + " " + signed_pdf,
                     &out),
            0)
      << out;
  void* app = open_file(signed_pdf);
  ASSERT_EQ(PDF_Client_SealByCoordinate(app, 1, 300, 300, 0, u"seal"), 0);
  ASSERT_EQ(PDF_Client_OutFile(app, u16(sealed).c_str()), 0);
  kvf::run("pdfsig " + sealed, &out);
  EXPECT_EQ(count_of(out, "Signature is Valid."), 2) << out;
  int count = 0;
  void* check = open_file(sealed);
  EXPECT_EQ(PDF_Client_Verify(check, 1, &count), 0);
  EXPECT_EQ(PDF_Client_Verify(check, 2, &count), 0);
  EXPECT_EQ(PDF_Client_Verify(check, 0, &count), 0);
  EXPECT_EQ(count, 2);
}
