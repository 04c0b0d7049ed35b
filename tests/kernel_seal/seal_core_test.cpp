// Sealing a document below the exports: picture decoding, the widget, the layered appearance,
// the signature dictionary and the completed incremental update, checked with pdfsig, qpdf,
// openssl cms and mutool.
#include "seal_fixtures.h"
#include "seal_place.h"
#include "seal_widget.h"
#include "sign_dict.h"
#include "sign_write.h"

#include <win32/win32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Seals generated PDFs end to end and judges the files by reading them back, partly through
// command-line tools. A test gets its own directory, MuPDF context and signer. The seal helper
// decodes a picture, places it in an open document and writes the update, so tests that need just
// the finished file start from there, while others call the steps themselves to look between them.
// Message boxes end up in a list instead of on screen.
class SealCore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fx::make_temp_dir();
    // The home, runtime, config and registry paths are redirected before anything else is created,
    // so code that consults these variables works inside the temporary directory. TearDown does
    // not restore them; the next SetUp overwrites them.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    signer = std::make_unique<fx::OpenSslSigner>(dir);
    boxes.clear();
    // The handler captures this fixture, so it must be removed before the fixture is destroyed.
    // Answering IDOK lets the calling code go on without a person at the screen.
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r.text);
      return vw::IDOK;
    });
  }
  // The handler goes first because it points into this object, and the directory goes last because
  // the signer was built on it. Setting VEMO_KEEP_TEST_DIR to any value, even an empty one, keeps
  // the files for inspection.
  void TearDown() override {
    vw::SetMessageBoxHandler(nullptr);
    signer.reset();
    fz_drop_context(ctx);
    if (!getenv("VEMO_KEEP_TEST_DIR")) fx::remove_tree(dir);
  }

  // Seals page `page` of the file at (cx, cy) with a w x h picture (display size in PDF units,
  // already turned for the page), writing to out (the file itself when empty).
  vemo_write_result seal(const std::string& path, int page, float cx, float cy, float w, float h, int rsa = 1,
                         const std::string& out = "", vemo_signer* with = nullptr, int seal_mode = 0) {
    // The picture is 200 x 100 pixels whatever w and h are; the size on the page comes from disp_w
    // and disp_h alone. On a page turned by 90 or 270 degrees the caller swaps w and h.
    auto gif = fx::make_gif(200, 100);
    vemo_gif_palette pal{};
    auto pic = vemo_fz_new_image_from_buffer(ctx, gif.data(), gif.size(), &pal);
    EXPECT_TRUE(pic);
    // The decoder hands the palette back through a separate argument, so it has to be copied into
    // the picture before the request uses it.
    pic->gif_palette = pal;
    pic->disp_w = w;
    pic->disp_h = h;
    pdf_document* doc = pdf_open_document(ctx, path.c_str());
    vemo_seal_request req;
    req.page_index = page;
    req.cx = cx;
    req.cy = cy;
    req.pic = pic.get();
    req.rsa = rsa;
    req.seal_mode = seal_mode;
    // The counter starts at zero in a new fixture, so the first seal of a test is "seal1", a name
    // one test looks for. Later seals in the same test get different field names.
    req.name = "seal" + std::to_string(++counter);
    EXPECT_EQ(vemo_seal_place(ctx, doc, req, nullptr), 0);
    // Passing the input path as output makes the sealed file replace its own original. The 0 asks
    // for a signature now; the two-phase test passes 1 to have the bytes hashed instead.
    auto res = vemo_write_incremental(ctx, doc, path, out.empty() ? path : out, 0, with ? *with : *signer);
    pdf_drop_document(ctx, doc);
    return res;
  }

  // The exit status is dropped on purpose of the callers' checks: they search the text, so a
  // failed run shows up as a missing phrase.
  std::string pdfsig(const std::string& path) {
    std::string out;
    fx::run("pdfsig '" + path + "'", &out);
    return out;
  }

  // openssl cms -verify over the ByteRange bytes of the last signature.
  bool cms_verifies(const std::string& path) {
    auto file = fx::read_file(path);
    auto br = fx::last_byte_range(file);
    // A file without a usable ByteRange fails here, before the four entries are indexed.
    if (br.size() != 4) return false;
    // The signed data is the file with the Contents value cut out. With [0 1000 132074 500] the
    // copy holds bytes 0 to 999 followed by 500 bytes from 132074, 1500 in all. The first range is
    // taken from the start of the file, so br[0] is assumed to be 0.
    std::vector<unsigned char> covered(file.begin(), file.begin() + br[1]);
    covered.insert(covered.end(), file.begin() + br[2], file.begin() + br[2] + br[3]);
    fx::write_file(dir + "/covered.bin", covered);
    fx::write_file(dir + "/sig.der", fx::contents_der(file, br));
    std::string out;
    // The signature is detached, so the covered bytes go in through -content. -binary keeps
    // openssl from translating line ends, which would change the digest; -CAfile makes the
    // signer's certificate the trust anchor, and -purpose any drops the check on what the
    // certificate may be used for.
    int rc = fx::run("openssl cms -verify -binary -inform DER -in '" + dir + "/sig.der' -content '" + dir +
                         "/covered.bin' -CAfile '" + signer->cert_pem + "' -purpose any -out /dev/null",
                     &out);
    return rc == 0 && out.find("Verification successful") != std::string::npos;
  }

  std::string dir;
  fz_context* ctx = nullptr;
  std::unique_ptr<fx::OpenSslSigner> signer;
  // Texts of the boxes raised so far, in order; a test that counts them clears the list before
  // each case.
  std::vector<std::string> boxes;
  int counter = 0;
};

// Decodes small pictures and checks the palette data apart from any PDF. hival is the highest
// index, not the number of colours, so a table of four entries gives 3.
TEST_F(SealCore, PictureKeepsPaletteIndicesAndMasksTheTransparentIndex) {
  auto gif = fx::make_gif(20, 10, true, 4);
  vemo_gif_palette pal{};
  auto pic = vemo_fz_new_image_from_buffer(ctx, gif.data(), gif.size(), &pal);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 20);
  EXPECT_EQ(pic->height, 10);
  EXPECT_EQ(pal.hival, 3);
  EXPECT_EQ(pal.has_transparency, 1);
  EXPECT_EQ(pal.transparent_index, 0u);
  // Indices and mask both hold one byte per pixel, so 20 x 10 gives 200 entries. The sizes are
  // asserted because the loop below indexes both arrays.
  ASSERT_EQ(pic->indices.size(), 200u);
  ASSERT_EQ(pic->smask.size(), 200u);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(pic->smask[i], pic->indices[i] == 0 ? 0 : 255);
  // Pixels are stored row by row: row 5, column 10 is entry 5 * 20 + 10 = 110.
  EXPECT_EQ(pic->indices[5 * 20 + 10], 1);  // the disc's centre is red
  EXPECT_EQ(pic->indices[0], 0);            // the corner is transparent

  // Two table entries: hival 1. Without a control extension index 0 is masked all the same.
  auto two = fx::make_gif(8, 8, false, 2);
  vemo_gif_palette pal2{};
  auto pic2 = vemo_fz_new_image_from_buffer(ctx, two.data(), two.size(), &pal2);
  ASSERT_TRUE(pic2);
  EXPECT_EQ(pal2.hival, 1);
  EXPECT_EQ(pal2.has_transparency, 0);
  // The mask is made from index 0 even though has_transparency is 0, so the flag alone does not
  // tell whether a picture has masked pixels.
  EXPECT_EQ(pic2->smask[0], 0);
}

TEST_F(SealCore, PicturesThatAreNotGifAreRefusedWithTheirBox) {
  // The first case has a GIF signature but just seven bytes, and is reported as an unknown format.
  // The other two are recognised as PNG and JPEG, and get the message that only transparent GIF
  // seals are supported.
  struct Case {
    std::vector<unsigned char> bytes;
    const char* box;
  } cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a', 0}, "未知的图像格式！"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}, "仅支持透明Gif签章图片！"},
      {{0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0, 0}, "仅支持透明Gif签章图片！"},
  };
  for (auto& c : cases) {
    boxes.clear();
    vemo_gif_palette pal{};
    // Refusal here is a null picture plus exactly one box. The eight-byte input further down gets
    // past this check and fails with an exception instead, so callers have to handle both.
    EXPECT_FALSE(vemo_fz_new_image_from_buffer(ctx, c.bytes.data(), c.bytes.size(), &pal));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
  }
  // Eight bytes that start like a GIF but are no whole GIF: the decoder's error.
  std::vector<unsigned char> broken = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
  vemo_gif_palette pal{};
  EXPECT_THROW(vemo_fz_new_image_from_buffer(ctx, broken.data(), broken.size(), &pal), vemo_seal::FzError);
}

TEST_F(SealCore, SealedFileIsValidForOutsideCheckersAndStartsWithTheOriginal) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  auto before = fx::read_file(path);
  auto res = seal(path, 0, 300, 420, 100, 50);
  ASSERT_EQ(res.code, 0);
  EXPECT_EQ(res.signatures, 1);
  auto after = fx::read_file(path);
  // The length is asserted first because std::equal takes its range from the shorter file and
  // would otherwise read past the end of the longer one.
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the original is not a prefix";

  std::string out;
  fx::write_file(dir + "/orig.pdf", before);
  // The same prefix check by an outside tool; -n limits it to the original's length, since the
  // sealed file goes on after that.
  EXPECT_EQ(fx::run("cmp -n " + std::to_string(before.size()) + " '" + path + "' '" + dir + "/orig.pdf'", &out), 0)
      << out;
  std::string sig = pdfsig(path);
  EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
  // pdfsig prints this when the signed ranges reach the end of the file, so bytes appended after
  // signing would make it disappear.
  EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
  EXPECT_EQ(fx::run("qpdf --check '" + path + "'", &out), 0) << out;
  EXPECT_TRUE(cms_verifies(path));

  // ByteRange [0 C E L-E]: Contents is "<" 131072 digits ">".
  auto br = fx::last_byte_range(after);
  ASSERT_EQ(br.size(), 4u);
  EXPECT_EQ(br[0], 0);
  // The gap holds 131072 hex digits, room for 65536 bytes of signature, plus the two angle
  // brackets, which are themselves outside the signed ranges.
  EXPECT_EQ(br[2] - br[1], 131072 + 2);
  EXPECT_EQ(br[2] + br[3], static_cast<int64_t>(after.size()));
  EXPECT_EQ(after[br[1]], '<');
  EXPECT_EQ(after[br[2] - 1], '>');
  // The second range begins directly after ">", so the rest of the signature dictionary, from
  // Filter on, is covered by the signature.
  EXPECT_EQ(std::string(after.begin() + br[2], after.begin() + br[2] + 7), "/Filter");
}

TEST_F(SealCore, SignatureDictionaryKeepsItsKeysInOrder) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  ASSERT_EQ(seal(path, 0, 300, 420, 100, 50, /*rsa=*/0).code, 0);
  auto file = fx::read_file(path);
  std::string s(file.begin(), file.end());
  // Searching backwards finds the dictionary of the newest update. The later searches start from
  // this position, so they cannot match something earlier in the file.
  auto at = s.rfind("/Type/Sig/ByteRange[");
  ASSERT_NE(at, std::string::npos);
  auto c = s.find("/Contents<", at);
  auto f = s.find(">/Filter/Adobe.PPKLite/SubFilter/VEMO.SM2.pkcs7.detached/M(D:", at);
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(f, std::string::npos);
  // c is at the slash of "/Contents<", which is 10 characters long, and f is at the closing ">".
  // The distance is therefore 10 plus the 131072 digits.
  EXPECT_EQ(f - c, 10u + 131072u);
  EXPECT_NE(s.find("+08'00')/Location(", f), std::string::npos);
  EXPECT_NE(s.find("/Reason(ePolicy)/ContactInfo(", f), std::string::npos);

  // The widget as mutool reads it: an SM2 seal outside the AcroForm.
  std::string out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/AcroForm", &out), 0);
  EXPECT_EQ(out.find("Fields"), std::string::npos) << out;
  // mutool counts array entries from 1, so Kids/1 is the page with index 0 and Annots/1 its first
  // annotation.
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots/1", &out), 0);
  EXPECT_NE(out.find("/Subtype /VEMO:Annot"), std::string::npos) << out;
  // 132 is 4 + 128, the PDF annotation flags Print and Locked.
  EXPECT_NE(out.find("/F 132"), std::string::npos) << out;
  EXPECT_NE(out.find("/FT /Sig"), std::string::npos) << out;
  EXPECT_NE(out.find("/T (seal1)"), std::string::npos) << out;
}

TEST_F(SealCore, RsaWidgetJoinsTheFormWithSigFlagsThree) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  ASSERT_EQ(seal(path, 0, 300, 420, 100, 50, 1).code, 0);
  std::string out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/AcroForm", &out), 0);
  // 3 is 1 + 2: the document contains signatures, and it should be saved by appending only, since
  // a full rewrite would invalidate them.
  EXPECT_NE(out.find("/SigFlags 3"), std::string::npos) << out;
  EXPECT_NE(out.find("/Fields ["), std::string::npos) << out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots/1/V/SubFilter", &out), 0);
  EXPECT_NE(out.find("/adbe.pkcs7.detached"), std::string::npos) << out;
}

TEST_F(SealCore, ThreeSealsInARowKeepEarlierOnesValid) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0, 0});
  for (int i = 0; i < 3; ++i) {
    auto before = fx::read_file(path);
    // The seals go to pages 0, 1 and 0 at x = 150, 250 and 350. At 80 units wide, the two on page
    // 0 span 110 to 190 and 310 to 390 and do not overlap. Each round takes the previous sealed
    // file as its original.
    ASSERT_EQ(seal(path, i % 2, 150 + 100 * i, 300, 80, 40).code, 0);
    auto after = fx::read_file(path);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  }
  std::string sig = pdfsig(path);
  size_t valid = 0;
  // Counts the matches; stepping on by one after a hit keeps find from returning the same one
  // again.
  for (size_t at = 0; (at = sig.find("Signature is Valid", at)) != std::string::npos; ++at) ++valid;
  EXPECT_EQ(valid, 3u) << sig;
  auto last = sig.rfind("Signature #3");
  ASSERT_NE(last, std::string::npos);
  // Only the last signature can cover the whole file, because the earlier ones end where their own
  // update ended. The search therefore starts at the third entry.
  EXPECT_NE(sig.find("Total document signed", last), std::string::npos) << sig;
  std::string out;
  EXPECT_EQ(fx::run("qpdf --check '" + path + "'", &out), 0) << out;
}

// A file whose cross-reference is a stream (objects in object streams) takes the update the
// same way.
TEST_F(SealCore, FileWithCrossReferenceStreamsIsSealed) {
  std::string plain = dir + "/plain.pdf", path = dir + "/doc.pdf";
  fx::make_pdf(ctx, plain, {0, 90});
  std::string out;
  ASSERT_EQ(fx::run("qpdf --object-streams=generate '" + plain + "' '" + path + "'", &out), 0) << out;
  // grep exits with 0 only if something matched, so this proves the input really has the intended
  // form. -a makes it search binary data as text.
  ASSERT_EQ(fx::run("grep -c -a /XRef '" + path + "'", &out), 0) << "no cross-reference stream: " << out;
  auto before = fx::read_file(path);
  // Page index 1 is turned by 90 degrees, so the wide picture is given as 50 x 100.
  ASSERT_EQ(seal(path, 1, 300, 420, 50, 100).code, 0);
  auto after = fx::read_file(path);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  std::string sig;
  fx::run("pdfsig '" + path + "'", &sig);
  EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
  EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
  EXPECT_EQ(fx::run("qpdf --check '" + path + "'", &out), 0) << out;
  EXPECT_TRUE(cms_verifies(path));
}

// A seal taken back after its widget was made leaves no widget, form entry or object behind.
TEST_F(SealCore, RollbackTakesTheWidgetBackOut) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  pdf_document* doc = pdf_open_document(ctx, path.c_str());
  // Taken before the undo record begins: any object number from here upwards was created by the
  // widget.
  const int objects = pdf_xref_len(ctx, doc);
  vemo_seal_undo undo;
  vemo_seal_undo_begin(ctx, doc, undo);
  pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
  pdf_obj* w = vemo_pdf_create_widget(ctx, doc, page, "gone", /*rsa=*/1, 0, &undo);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots))), 1);
  EXPECT_NE(pdf_dict_getl(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), PDF_NAME(AcroForm), nullptr), nullptr);
  // The caller owns the returned reference and drops it before the rollback; the document's own
  // references are what the rollback has to remove.
  pdf_drop_obj(ctx, w);
  vemo_seal_undo_rollback(ctx, doc, undo);
  EXPECT_EQ(pdf_dict_get(ctx, page, PDF_NAME(Annots)), nullptr);
  EXPECT_EQ(pdf_dict_getl(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), PDF_NAME(AcroForm), nullptr), nullptr);
  // Rolling back does not shorten the object table. Numbers that were handed out stay, and each
  // must now resolve to an empty dictionary.
  for (int num = objects; num < pdf_xref_len(ctx, doc); ++num) {
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    pdf_obj* o = pdf_resolve_indirect(ctx, ref);
    EXPECT_TRUE(pdf_is_dict(ctx, o) && pdf_dict_len(ctx, o) == 0) << num;
    pdf_drop_obj(ctx, ref);
  }
  // Whatever the document still writes holds no seal.
  ASSERT_EQ(vemo_write_incremental(ctx, doc, path, path, 0, *signer).code, 0);
  pdf_drop_document(ctx, doc);
  // The document can still be written after a rollback, but with no seal pending the signer must
  // not be called.
  EXPECT_EQ(signer->calls, 0);
  std::string out;
  EXPECT_EQ(fx::run("qpdf --check '" + path + "'", &out), 0) << out;
  fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots", &out);
  // An indirect reference is printed as "n 0 R", so a capital R would mean that an annotation is
  // still listed.
  EXPECT_EQ(out.find("R"), std::string::npos) << out;
}

// One widget listed on a run of pages, and an information object that is no form field.
TEST_F(SealCore, WidgetOnARunOfPagesAndInformObject) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0, 0, 0, 0, 0});
  pdf_document* doc = pdf_open_document(ctx, path.c_str());
  pdf_obj* first = pdf_lookup_page_obj(ctx, doc, 0);
  // With 1 and 4 the same object ends up on page indices 0 to 3, while index 4 stays without it.
  pdf_obj* w = vemo_pdf_create_widgetEx(ctx, doc, first, 1, 4, "run", 1, 0, nullptr);
  const int num = pdf_to_num(ctx, w);
  for (int i = 0; i < 5; ++i) {
    pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots));
    // Comparing object numbers shows that the pages share one widget rather than copies, and a
    // length of 1 shows that no page lists it twice.
    const bool listed = pdf_array_len(ctx, annots) == 1 && pdf_to_num(ctx, pdf_array_get(ctx, annots, 0)) == num;
    EXPECT_EQ(listed, i < 4) << "page " << i;
  }
  pdf_obj* inform = vemo_pdf_create_inform(ctx, doc, pdf_lookup_page_obj(ctx, doc, 4), "info", nullptr);
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, inform, PDF_NAME(Subtype))), "VEMO:Inform");
  EXPECT_EQ(pdf_dict_get(ctx, inform, PDF_NAME(FT)), nullptr);
  EXPECT_EQ(pdf_dict_get_int(ctx, inform, PDF_NAME(F)), 132);
  pdf_obj* fields = pdf_dict_getl(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), PDF_NAME(AcroForm), PDF_NAME(Fields), nullptr);
  // The run of pages gives one form field, not four, and the information object adds none.
  ASSERT_EQ(pdf_array_len(ctx, fields), 1);
  EXPECT_EQ(pdf_to_num(ctx, pdf_array_get(ctx, fields, 0)), num);
  // Keys in the order the widget was made with.
  const char* order[] = {"F", "Type", "Subtype", "Rect", "FT", "T"};
  ASSERT_GE(pdf_dict_len(ctx, w), 6);
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, w, i)), order[i]);
  pdf_drop_obj(ctx, w);
  pdf_drop_obj(ctx, inform);
  pdf_drop_document(ctx, doc);
}

TEST_F(SealCore, FailedSigningLeavesTheFilesAsTheyWere) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  auto before = fx::read_file(path);
  std::string other = dir + "/out.pdf";
  // The output path already holds a file, so the test also catches a failed write that truncates
  // or replaces it.
  fx::write_file(other, before);
  signer->fail_code = 4642;
  // The signer's own error code comes back unchanged as the result of the write.
  EXPECT_EQ(seal(path, 0, 300, 420, 100, 50).code, 4642);
  EXPECT_EQ(fx::read_file(path), before);
  EXPECT_EQ(seal(path, 0, 300, 420, 100, 50, 1, other).code, 4642);
  EXPECT_EQ(fx::read_file(other), before);
  // No temporary file is left beside the output either.
  std::string out;
  // -A includes names starting with a dot, so a hidden temporary file would be seen too.
  fx::run("ls -A '" + dir + "'", &out);
  EXPECT_EQ(out.find(".vmo"), std::string::npos) << out;

  // A signature larger than the room of Contents is refused the same way.
  struct Huge : vemo_signer {
    int sign_data(const unsigned char*, int64_t, const std::string&, std::vector<unsigned char>& sig) override {
      // One byte more than fits: 65537 bytes need 131074 hex digits and the room is 131072.
      // Signing itself succeeds, so the refusal has to come from the size check.
      sig.assign(65537, 0x30);
      return 0;
    }
    int sign_file(const std::string&, const std::string&, std::vector<unsigned char>&) override { return -1; }
    int hash_data(const unsigned char*, int64_t) override { return 0; }
    int hash_file(const std::string&) override { return 0; }
  } huge;
  EXPECT_NE(seal(path, 0, 300, 420, 100, 50, 1, "", &huge).code, 0);
  EXPECT_EQ(fx::read_file(path), before);
}

TEST_F(SealCore, OutputToAnotherPathIsTheOriginalPlusTheUpdate) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  auto before = fx::read_file(path);
  std::string other = dir + "/out.pdf";
  ASSERT_EQ(seal(path, 0, 300, 420, 100, 50, 1, other).code, 0);
  EXPECT_EQ(fx::read_file(path), before);
  auto after = fx::read_file(other);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_NE(pdfsig(other).find("Signature is Valid"), std::string::npos);
}

TEST_F(SealCore, RepairedFileIsRefusedAndLeftAlone) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  auto bytes = fx::read_file(path);
  // Break the startxref offset: MuPDF repairs the file when it opens it.
  std::string s(bytes.begin(), bytes.end());
  auto at = s.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  // "startxref" is nine characters and a line feed follows, so the offset starts at +10 and runs
  // to the next line feed.
  s.replace(at + 10, s.find('\n', at + 10) - (at + 10), "999");
  std::vector<unsigned char> broken(s.begin(), s.end());
  fx::write_file(path, broken);
  EXPECT_EQ(seal(path, 0, 300, 420, 100, 50).code, VEMO_WRITE_FAILED);
  // Compared with the damaged bytes, not the good ones: MuPDF's repair in memory must not reach
  // the disk.
  EXPECT_EQ(fx::read_file(path), broken);
}

TEST_F(SealCore, NothingChangedWritesNothing) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  auto before = fx::read_file(path);
  pdf_document* doc = pdf_open_document(ctx, path.c_str());
  auto res = vemo_write_incremental(ctx, doc, path, path, 0, *signer);
  pdf_drop_document(ctx, doc);
  // Having nothing to write counts as success, so a result of 0 does not by itself mean that a
  // signature was made.
  EXPECT_EQ(res.code, 0);
  EXPECT_EQ(signer->calls, 0);
  EXPECT_EQ(fx::read_file(path), before);
}

// Every page rotation: the seal shows upright where it was placed, red over white, and the
// black bar under it stays black (Multiply).
TEST_F(SealCore, SealShowsAtItsPlaceOnEveryPageRotation) {
  for (int rot : {0, 90, 180, 270}) {
    SCOPED_TRACE(rot);
    std::string path = dir + "/rot" + std::to_string(rot) + ".pdf";
    fx::make_pdf(ctx, path, {rot});
    const bool turned = rot == 90 || rot == 270;
    // A 100 x 50 picture (upright on screen) covers 50 x 100 of user space on a turned page.
    float w = turned ? 50 : 100, h = turned ? 100 : 50;
    const float cx = 300, cy = 600;  // on the black square
    ASSERT_EQ(seal(path, 0, cx, cy, w, h).code, 0);
    auto centre = fx::pixel_at(ctx, path, 0, cx, cy, dir);
    EXPECT_LT(centre.r, 60);  // black under red stays black
    EXPECT_LT(centre.g, 60);
    // For h = 50 this is 17.5 units above the centre, and for h = 100 it is 35.
    auto red = fx::pixel_at(ctx, path, 0, cx, cy + 0.7f * h / 2, dir);  // inside the disc, off the square
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    // 70 units is beyond the seal's half height, which is at most 50.
    auto outside = fx::pixel_at(ctx, path, 0, cx, cy + 70, dir);
    EXPECT_GT(outside.g, 200);  // white page, no seal
    // The corner of the picture's box is transparent: page white shows through.
    auto corner = fx::pixel_at(ctx, path, 0, cx - w / 2 + 1.5f, cy + h / 2 - 1.5f, dir);
    EXPECT_GT(corner.g, 200);
    // Upright on screen: the blue mark of the picture's top-left corner is at the top left of
    // the 100 x 50 pixels the seal takes on the rendered page.
    auto mark = fx::pixel_at(ctx, path, 0, cx, cy, dir, -50 + 17, -25 + 15);
    EXPECT_GT(mark.b, 200);
    EXPECT_LT(mark.r, 60);
    // The point opposite, at +33 and +10, must not be blue; this tells an upright seal from one
    // turned by 180 degrees.
    auto other_corner = fx::pixel_at(ctx, path, 0, cx, cy, dir, 50 - 17, 25 - 15);
    EXPECT_LT(other_corner.b, 100);
    std::string sig = pdfsig(path);
    EXPECT_NE(sig.find("Signature is Valid"), std::string::npos) << sig;
  }
}

// The signing time is written in UTC+8 whatever zone the machine is in.
TEST_F(SealCore, SigningTimeIsInUtcPlusEightWhateverTheMachineZone) {
  const char* old = getenv("TZ");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  // 2026-02-03 01:05:07 UTC is 09:05:07 in UTC+8.
  const std::time_t t = 1770080707;
  for (const char* tz : {"UTC", "America/New_York", "Asia/Kolkata"}) {
    setenv("TZ", tz, 1);
    // Makes the C library take up the new zone. The zones lie at, behind and ahead of UTC, the
    // last by a half-hour offset, so use of local time would show.
    tzset();
    EXPECT_EQ(vemo_sig_time_text(t), "D:20260203090507+08'00'") << tz;
  }
  // The environment belongs to the whole process, so the zone is put back for the tests that
  // follow.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Seal mode 2: an SM2 seal joins the form all the same, and its FRM layer set is n2 and n3.
TEST_F(SealCore, SealModeTwoGivesAFormWidgetWithTheShortLayerSet) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  ASSERT_EQ(seal(path, 0, 300, 420, 80, 40, /*rsa=*/0, "", nullptr, /*seal_mode=*/2).code, 0);
  std::string out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots/1", &out), 0);
  EXPECT_NE(out.find("/Subtype /Widget"), std::string::npos) << out;
  // The rectangle is centred on (300, 420): 300 ± 40 gives 260 and 340, 420 ± 20 gives 400 and
  // 440.
  EXPECT_NE(out.find("/Rect [ 260 400 340 440 ]"), std::string::npos) << out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/AcroForm/SigFlags", &out), 0);
  EXPECT_NE(out.find("3"), std::string::npos) << out;
  // -b writes the stream data as it is, so the line break bytes in the comparison below can match
  // exactly.
  ASSERT_EQ(fx::run("mutool show -b '" + path + "' trailer/Root/Pages/Kids/1/Annots/1/AP/N/Resources/XObject/FRM", &out), 0);
  EXPECT_EQ(out.find("/n0"), std::string::npos) << out;
  EXPECT_EQ(out.find("/n1"), std::string::npos) << out;
  // n2 is drawn unscaled, then n3 over it at 0.4 of its size and 20 units to the right.
  EXPECT_NE(out.find("q 1 0 0 1 0 0 cm /n2 Do Q\n\r q 0.4 0 0 0.4 20 0 cm /n3 Do Q"), std::string::npos) << out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots/1/AP/N/Resources/XObject/FRM/Resources/XObject/n2", &out), 0);
  EXPECT_NE(out.find("/Alp1 gs"), std::string::npos) << out;
  EXPECT_NE(out.find("/BM /Multiply"), std::string::npos) << out;
  EXPECT_NE(out.find("/ca .99"), std::string::npos) << out;
  ASSERT_EQ(fx::run("mutool show '" + path + "' trailer/Root/Pages/Kids/1/Annots/1/AP/N/Resources/XObject/FRM/Resources/XObject/n2/Resources/XObject/Img0", &out), 0);
  EXPECT_NE(out.find("/ColorSpace [ /Indexed /DeviceRGB 3 <"), std::string::npos) << out;
  EXPECT_NE(out.find("/SMask"), std::string::npos) << out;
  EXPECT_NE(out.find("/BitsPerComponent 8"), std::string::npos) << out;
}

// Two phases: the covered bytes are only hashed (Contents stays all "0"), the prepared offset
// points at "<", and a signature made later over the same bytes is packed into place.
TEST_F(SealCore, PreparedSignatureIsPackedLater) {
  std::string path = dir + "/doc.pdf";
  fx::make_pdf(ctx, path, {0});
  struct Holder : vemo_signer {
    std::vector<unsigned char> held;
    // Both signing calls fail, so the write can succeed only if it asks for a hash and never for a
    // signature.
    int sign_data(const unsigned char*, int64_t, const std::string&, std::vector<unsigned char>&) override { return -1; }
    int sign_file(const std::string&, const std::string&, std::vector<unsigned char>&) override { return -1; }
    int hash_data(const unsigned char* d, int64_t n) override {
      held.assign(d, d + n);
      return 0;
    }
    int hash_file(const std::string&) override { return -1; }
  } holder;
  auto gif = fx::make_gif(200, 100);
  vemo_gif_palette pal{};
  auto pic = vemo_fz_new_image_from_buffer(ctx, gif.data(), gif.size(), &pal);
  pic->disp_w = 100;
  pic->disp_h = 50;
  pdf_document* doc = pdf_open_document(ctx, path.c_str());
  vemo_seal_request req;
  req.pic = pic.get();
  req.cx = 300;
  req.cy = 400;
  req.name = "twophase";
  ASSERT_EQ(vemo_seal_place(ctx, doc, req, nullptr), 0);
  // Cleared first, so that the offset read after the write must come from this write.
  vemo_set_prepared_contents_offset(0);
  auto res = vemo_write_incremental(ctx, doc, path, path, 1, holder);
  pdf_drop_document(ctx, doc);
  ASSERT_EQ(res.code, 0);
  auto file = fx::read_file(path);
  auto br = fx::last_byte_range(file);
  ASSERT_EQ(br.size(), 4u);
  EXPECT_EQ(vemo_prepared_contents_offset(), br[1]);
  EXPECT_EQ(std::string(file.begin() + br[1] + 1, file.begin() + br[2] - 1), std::string(131072, '0'));
  // Rebuilt from the finished file rather than from the ranges handed to the signer: all bytes
  // outside "<...>" up to the end. A match means that nothing covered changed after hashing.
  std::vector<unsigned char> covered(file.begin(), file.begin() + br[1]);
  covered.insert(covered.end(), file.begin() + br[2], file.end());
  EXPECT_EQ(holder.held, covered);

  std::vector<unsigned char> sig;
  ASSERT_EQ(signer->sign_data(covered.data(), static_cast<int64_t>(covered.size()), "", sig), 0);
  ASSERT_EQ(vemo_pack_contents_hex(path, sig.data(), static_cast<int>(sig.size())), 0);
  // Packing uses up the stored offset, and with it back at 0 the second call is refused instead of
  // overwriting the signature.
  EXPECT_EQ(vemo_prepared_contents_offset(), 0);
  EXPECT_EQ(vemo_pack_contents_hex(path, sig.data(), static_cast<int>(sig.size())), -1) << "packed twice";
  std::string out;
  fx::run("pdfsig '" + path + "'", &out);
  EXPECT_NE(out.find("Signature is Valid"), std::string::npos) << out;
  // The digits replace zeros inside the reserved room. A change in length would move the second
  // range and break the ByteRange.
  EXPECT_EQ(fx::read_file(path).size(), file.size());
}

}  // namespace
