// Two-phase signing with an outside signer: the first phase leaves a file that qpdf accepts
// with a Contents of zeros and the certificate library's hash of the covered bytes; openssl
// cms signs those bytes; packing writes the signature, which pdfsig then reports valid.
// Signatures that do not belong to the prepared file are refused and leave it as it was.
#include "batch_env.h"

#include <algorithm>

namespace {

using bx::SealEnv;

// Gives each test a fresh copy of a ten-page PDF, a seal picture and a key with its own
// certificate. The helpers follow the order the two phases need: a GenOrgPdf call prepares the
// file, covered() extracts what must be signed, outside_sign() produces the signature, and
// WIN_Pack_Pdf puts it in place.
class TwoPhase : public SealEnv {
 protected:
  void SetUp() override {
    SealEnv::SetUp();
    src = path("ten.pdf");
    bx::make_pdf(ctx, src, bx::ten_pages());
    gif = bx::band_gif(120, 80);
    std::string out;
    // The key is written without a passphrase so the later signing runs without a prompt. The
    // certificate is converted to DER because the first phase takes it as raw bytes with a length,
    // while openssl cms keeps using the PEM file.
    ASSERT_EQ(fx::run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Outside Signer' -keyout '" +
                          path("key.pem") + "' -out '" + path("cert.pem") + "' && openssl x509 -in '" + path("cert.pem") +
                          "' -outform DER -out '" + path("cert.der") + "'",
                      &out),
              0)
        << out;
    cert = fx::read_file(path("cert.der"));
  }

  // Tests seal and overwrite this copy, so src stays as made and one test can derive several
  // independent files from it.
  std::string copy_of_fixture(const std::string& name) {
    const std::string file = path(name);
    fx::write_file(file, fx::read_file(src));
    return file;
  }

  // The covered bytes of the file's last signature, written to covered.bin.
  std::string covered(const std::string& file) {
    auto bytes = fx::read_file(file);
    auto br = fx::last_byte_range(bytes);
    EXPECT_EQ(br.size(), 4u);
    // The byte range holds offset and length pairs. With {0, 1000, 9000, 500} this takes bytes 0
    // to 999 and then 9000 to 9499, 1500 in all, leaving out the Contents string between them. The
    // two parts must be joined in this order, as the signature digest runs over them as one
    // message.
    std::vector<unsigned char> c(bytes.begin() + br[0], bytes.begin() + br[0] + br[1]);
    c.insert(c.end(), bytes.begin() + br[2], bytes.begin() + br[2] + br[3]);
    // The name is fixed, so each call overwrites the bytes of the one before; sign them before
    // calling again for another file.
    const std::string out = path("covered.bin");
    fx::write_file(out, c);
    return out;
  }

  // openssl cms as the outside signer: detached SignedData over the given bytes.
  std::vector<unsigned char> outside_sign(const std::string& data_file) {
    std::string out;
    // Without -binary openssl would translate line endings as for mail text, and the digest would
    // no longer match the PDF bytes.
    EXPECT_EQ(fx::run("openssl cms -sign -binary -md sha256 -outform DER -in '" + data_file + "' -signer '" +
                          path("cert.pem") + "' -inkey '" + path("key.pem") + "' -out '" + path("sig.der") + "'",
                      &out),
              0)
        << out;
    return fx::read_file(path("sig.der"));
  }

  std::string org_hash() {
    int n = 0;
    // The first call, with no buffer, only asks for the length. The second takes the capacity in
    // cap and leaves the number of bytes written there, so the spare zero byte of the buffer never
    // enters the string.
    EXPECT_EQ(Pdf_GetOrgPdfHash(nullptr, &n), 0);
    std::vector<unsigned char> h(static_cast<size_t>(n) + 1, 0);
    int cap = n;
    EXPECT_EQ(Pdf_GetOrgPdfHash(h.data(), &cap), 0);
    return std::string(h.begin(), h.begin() + cap);
  }

  // The prepared file passes qpdf and its Contents is nothing but "0".
  void expect_prepared(const std::string& file) {
    std::string q;
    EXPECT_EQ(fx::run("qpdf --check '" + file + "'", &q), 0) << q;
    auto bytes = fx::read_file(file);
    auto br = fx::last_byte_range(bytes);
    ASSERT_EQ(br.size(), 4u);
    // The second range must reach the last byte of the file, otherwise something could follow it
    // that the signature does not cover.
    ASSERT_EQ(br[2] + br[3], static_cast<int64_t>(bytes.size()));
    // As the first range starts at 0, its length is also the index of the first uncovered byte.
    // With br[1] = 1000 and br[2] = 9000, "<" is at 1000, ">" at 8999 and the zeros fill 1001 to
    // 8998.
    EXPECT_EQ(bytes[static_cast<size_t>(br[1])], '<');
    EXPECT_EQ(bytes[static_cast<size_t>(br[2] - 1)], '>');
    EXPECT_TRUE(std::all_of(bytes.begin() + br[1] + 1, bytes.begin() + br[2] - 1, [](unsigned char c) { return c == '0'; }));
    // The library's hash is the SHA-256 of the covered bytes.
    std::string b64;
    // The -w0 option keeps base64 from breaking or ending the line, so its output can be compared
    // directly with the library's text.
    fx::run("openssl dgst -sha256 -binary '" + covered(file) + "' | base64 -w0", &b64);
    EXPECT_EQ(org_hash(), b64);
  }

  std::string src;
  std::vector<unsigned char> gif;
  std::vector<unsigned char> cert;
};

TEST_F(TwoPhase, BatchSealPreparedSignedOutsideAndPacked) {
  const std::string file = copy_of_fixture("batch.pdf");
  pdfapp_t* app = open_window(file);
  ASSERT_EQ(WIN_BatchSealByCoordinate_GenOrgPdf(app, gif.data(), static_cast<int>(gif.size()), 1, 4, 2, 100, 100, 2,
                                                "RSA", cert.data(), static_cast<int>(cert.size())),
            0);
  ASSERT_NE(app->doc, nullptr) << "the prepared file is shown";
  expect_prepared(file);
  const auto prepared = fx::read_file(file);

  // A signature over other bytes is refused; the file stays as it was and is shown again.
  fx::write_file(path("other.bin"), std::vector<unsigned char>{'x', 'y', 'z'});
  // This is a well-formed signature by the right key; only the digest inside it differs, so it has
  // to be compared with the prepared bytes to be refused.
  auto wrong = outside_sign(path("other.bin"));
  EXPECT_EQ(WIN_Pack_Pdf(app, wrong.data(), static_cast<int>(wrong.size())), -1);
  EXPECT_EQ(fx::read_file(file), prepared);
  ASSERT_NE(app->doc, nullptr);
  // Bytes that are no signature at all, and a signature longer than the reserved room.
  std::vector<unsigned char> noise(3000, 0x5a);
  EXPECT_EQ(WIN_Pack_Pdf(app, noise.data(), static_cast<int>(noise.size())), -1);
  // Written as hex, 40,000 bytes would need 80,000 digits.
  std::vector<unsigned char> huge(40000, 0x30);
  EXPECT_EQ(WIN_Pack_Pdf(app, huge.data(), static_cast<int>(huge.size())), -1);
  EXPECT_EQ(fx::read_file(file), prepared);

  // The right signature.
  auto sig = outside_sign(covered(file));
  // The three refusals before this must not have used up the prepared state.
  ASSERT_EQ(WIN_Pack_Pdf(app, sig.data(), static_cast<int>(sig.size())), 0);
  ASSERT_NE(app->doc, nullptr) << "reopened";
  const auto packed = fx::read_file(file);
  // The signature goes into room already reserved, so no offset moves and the byte range stays
  // true. The loop below also relies on equal sizes, as it indexes both files with one i.
  ASSERT_EQ(packed.size(), prepared.size());
  // Only the digits after "<" changed.
  auto br = fx::last_byte_range(packed);
  for (size_t i = 0; i < packed.size(); ++i)
    if (packed[i] != prepared[i]) {
      ASSERT_GT(static_cast<int64_t>(i), br[1]);
      // Each signature byte becomes two digits. For br[1] = 1000 and 1500 bytes, changes may lie
      // from 1001 to 4000; the digits after that stay zero.
      ASSERT_LT(static_cast<int64_t>(i), br[1] + 1 + 2 * static_cast<int64_t>(sig.size()));
    }
  const std::string verdict = pdfsig(file);
  EXPECT_EQ(count(verdict, "Signature is Valid"), 1) << verdict;
  // One signature covers all four seal annotations.
  EXPECT_EQ(bx::annots_of(ctx, file).size(), 4u);

  // Nothing is prepared any more: refused, and the document is closed.
  EXPECT_EQ(WIN_Pack_Pdf(app, sig.data(), static_cast<int>(sig.size())), -1);
  EXPECT_EQ(app->doc, nullptr);
  EXPECT_EQ(fx::read_file(file), packed);
}

TEST_F(TwoPhase, PackingIntoAnotherFileIsRefused) {
  const std::string a = copy_of_fixture("a.pdf");
  const std::string b = copy_of_fixture("b.pdf");
  pdfapp_t* app_a = open_window(a);
  pdfapp_t* app_b = open_window(b);
  ASSERT_EQ(WIN_SealByCoordinate_GenOrgPdf(app_a, gif.data(), static_cast<int>(gif.size()), 1, 200, 200, 2, "RSA",
                                           cert.data(), static_cast<int>(cert.size())),
            0);
  const auto prepared_a = fx::read_file(a), original_b = fx::read_file(b);
  auto sig = outside_sign(covered(a));
  // The signature is right for a.pdf, but this window shows b.pdf, so neither file may change.
  EXPECT_EQ(WIN_Pack_Pdf(app_b, sig.data(), static_cast<int>(sig.size())), -1);
  EXPECT_EQ(fx::read_file(b), original_b);
  EXPECT_EQ(fx::read_file(a), prepared_a);
  // The prepared document still takes its signature.
  EXPECT_EQ(WIN_Pack_Pdf(app_a, sig.data(), static_cast<int>(sig.size())), 0);
  EXPECT_EQ(count(pdfsig(a), "Signature is Valid"), 1);
}

TEST_F(TwoPhase, PlaceholderThatIsNoLongerZerosIsRefused) {
  const std::string file = copy_of_fixture("p.pdf");
  pdfapp_t* app = open_window(file);
  ASSERT_EQ(WIN_PagingSealEx_GenOrgPdf(app, 1, 3, 30, 50, 0, 0, gif.data(), static_cast<int>(gif.size()), "RSA",
                                       cert.data(), static_cast<int>(cert.size())),
            0);
  expect_prepared(file);
  auto sig = outside_sign(covered(file));
  auto bytes = fx::read_file(file);
  auto br = fx::last_byte_range(bytes);
  // The tenth digit after "<" lies outside the covered ranges, so the signature still matches the
  // covered bytes. Only a look at the placeholder itself can reveal the change.
  bytes[static_cast<size_t>(br[1] + 10)] = '7';
  fx::write_file(file, bytes);
  EXPECT_EQ(WIN_Pack_Pdf(app, sig.data(), static_cast<int>(sig.size())), -1);
  // The comparison is with the altered bytes: a refusal does not put the zero back.
  EXPECT_EQ(fx::read_file(file), bytes);
}

TEST_F(TwoPhase, PagingSealPackedIsValid) {
  const std::string file = copy_of_fixture("paging.pdf");
  pdfapp_t* app = open_window(file);
  ASSERT_EQ(WIN_PagingSealEx_GenOrgPdf(app, 2, 6, 20, 30, 0, 0, gif.data(), static_cast<int>(gif.size()), "RSA",
                                       cert.data(), static_cast<int>(cert.size())),
            0);
  auto sig = outside_sign(covered(file));
  ASSERT_EQ(WIN_Pack_Pdf(app, sig.data(), static_cast<int>(sig.size())), 0);
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
  EXPECT_EQ(bx::annots_of(ctx, file).size(), 5u);
}

TEST_F(TwoPhase, KeywordSealWithGb18030NeedleInMultiMode) {
  const std::string file = copy_of_fixture("kw.pdf");
  // Word positions are read before sealing, by a tool independent of the kernel, and serve as the
  // expected places.
  const auto words = bx::pdftotext_words(file, dir);
  pdfapp_t* app = open_window(file);
  // Two bytes per character in GB18030. The search through words below uses the same text in
  // UTF-8, so a match shows that the needle was converted.
  const char gb[] = "\xBA\xCF\xCD\xAC\xD7\xA8\xD3\xC3";  // 合同专用
  ASSERT_EQ(WIN_KeywordsSeal_GenOrgPdf(app, gb, 1, 1, gif.data(), static_cast<int>(gif.size()), "RSA", cert.data(),
                                       static_cast<int>(cert.size())),
            0);
  expect_prepared(file);
  auto sig = outside_sign(covered(file));
  ASSERT_EQ(WIN_Pack_Pdf(app, sig.data(), static_cast<int>(sig.size())), 0);
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
  auto annots = bx::annots_of(ctx, file);
  ASSERT_EQ(annots.size(), 2u);
  for (const auto& a : annots) {
    auto w = std::find_if(words.begin(), words.end(), [&](const bx::Word& w) {
      // Annotation pages count from 0 and word pages from 1.
      return w.text == "合同专用" && w.page == a.page + 1;
    });
    ASSERT_NE(w, words.end());
    EXPECT_NEAR(a.centre_shown.x, (w->x0 + w->x1) / 2, 3.0);
    EXPECT_NEAR(a.centre_shown.y, (w->y0 + w->y1) / 2, 3.0);
  }
  // Search type 1 walks from the last page: the signature is on page 9.
  auto widget = std::find_if(annots.begin(), annots.end(), [](const bx::Annot& a) { return a.subtype == "Widget"; });
  ASSERT_NE(widget, annots.end());
  // Index 8 is page 9; the other annotation is not the signature widget.
  EXPECT_EQ(widget->page, 8);
}

TEST_F(TwoPhase, CertificateTypeTextSelectsTheSignatureKind) {
  const std::string file = copy_of_fixture("sm2.pdf");
  pdfapp_t* app = open_window(file);
  // The certificate is still the RSA one from SetUp, so the signature kind found in the file can
  // only come from the "SM2" text.
  ASSERT_EQ(WIN_SealByCoordinate_GenOrgPdf(app, gif.data(), static_cast<int>(gif.size()), 1, 200, 200, 2, "SM2",
                                           cert.data(), static_cast<int>(cert.size())),
            0);
  auto bytes = fx::read_file(file);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("VEMO.SM2.pkcs7.detached"), std::string::npos);
  // Refusals of the first phase.
  EXPECT_EQ(WIN_SealByCoordinate_GenOrgPdf(app, gif.data(), static_cast<int>(gif.size()), 11, 200, 200, 2, "RSA",
                                           cert.data(), static_cast<int>(cert.size())),
            -2015);
  EXPECT_EQ(WIN_SealByCoordinate_GenOrgPdf(nullptr, gif.data(), static_cast<int>(gif.size()), 1, 200, 200, 2, "RSA",
                                           cert.data(), static_cast<int>(cert.size())),
            -2014);
  EXPECT_EQ(WIN_KeywordsSeal_GenOrgPdf(app, "NOWHERE", 1, 0, gif.data(), static_cast<int>(gif.size()), "RSA",
                                       cert.data(), static_cast<int>(cert.size())),
            -2007);
  // A keyword call with 0 as the first number after the needle is refused as a bad argument, with
  // a different code from the needle that is not found above.
  EXPECT_EQ(WIN_KeywordsSeal_GenOrgPdf(app, "SEALHERE", 0, 0, gif.data(), static_cast<int>(gif.size()), "RSA",
                                       cert.data(), static_cast<int>(cert.size())),
            -2014);
}

}  // namespace
