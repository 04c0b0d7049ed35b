// Empty signature fields signed by name and under a window point, the script sealing exports
// and the clearing of form limits, on a document with text fields, empty and signed
// signature fields and a link.
#include "batch_env.h"

#include <cstring>

namespace {

using bx::SealEnv;

class EmptyField : public SealEnv {
 protected:
  void SetUp() override {
    SealEnv::SetUp();
    src = path("fields.pdf");
    bx::make_fields_pdf(ctx, src);
  }

  // Names (T) of the AcroForm's Fields of the open document; "-" when there is no AcroForm.
  std::vector<std::string> form_fields(pdfapp_t* app) {
    pdf_obj* form = pdf_dict_getp(app->ctx, pdf_trailer(app->ctx, pdfapp_pdf(app)), "Root/AcroForm");
    if (!form) return {"-"};
    std::vector<std::string> names;
    pdf_obj* fields = pdf_dict_get(app->ctx, form, PDF_NAME(Fields));
    for (int i = 0; i < pdf_array_len(app->ctx, fields); ++i)
      names.push_back(pdf_to_text_string(app->ctx, pdf_dict_get(app->ctx, pdf_array_get(app->ctx, fields, i),
                                                                PDF_NAME(T))));
    return names;
  }

  // The annotation of the open document with this T on page index.
  pdf_obj* annot_named(pdfapp_t* app, int page, const char* t) {
    pdf_obj* annots = pdf_dict_get(app->ctx, pdf_lookup_page_obj(app->ctx, pdfapp_pdf(app), page), PDF_NAME(Annots));
    for (int k = 0; k < pdf_array_len(app->ctx, annots); ++k) {
      pdf_obj* a = pdf_array_get(app->ctx, annots, k);
      if (std::strcmp(pdf_to_text_string(app->ctx, pdf_dict_get(app->ctx, a, PDF_NAME(T))), t) == 0) return a;
    }
    return nullptr;
  }

  // The window point over a page-space point of the current page.
  void window_point(pdfapp_t* app, float px, float py, int* x, int* y) {
    fz_point p = fz_transform_point(fz_make_point(px, py), pdfapp_view_ctm(app));
    *x = static_cast<int>(p.x) - fz_pixmap_x(app->ctx, pdfapp_image(app)) + app->panx;
    *y = static_cast<int>(p.y) - fz_pixmap_y(app->ctx, pdfapp_image(app)) + app->pany;
  }

  std::string src;
};

TEST_F(EmptyField, SignsOnlyAnEmptySignatureFieldByItsFullName) {
  const std::string out = path("out.pdf");
  pdfapp_t* app = open_file(src, out);
  struct Case {
    const char16_t* name;
    int code;
  };
  for (Case c : {Case{u"name", -2011}, Case{u"inner", -2011}, Case{u"nothing", -2011}, Case{u"", -2014}})
    EXPECT_EQ(PDF_Client_SealNullField(app, c.name), c.code);
  EXPECT_EQ(count_in_memory(app, "VEMO:Annot"), 0);

  ASSERT_EQ(PDF_Client_SealNullField(app, u"sig1"), 0);
  ASSERT_EQ(PDF_Client_SealNullField(app, u"group.inner"), 0);
  // Signed now: not an empty field any more.
  EXPECT_EQ(PDF_Client_SealNullField(app, u"sig1"), -2011);
  // An RSA key keeps the form as it was.
  EXPECT_EQ(form_fields(app), (std::vector<std::string>{"name", "sig1", "sig2", "group"}));
  ASSERT_EQ(write(app), 0);
  const std::string verdict = pdfsig(out);
  EXPECT_EQ(count(verdict, "Signature is Valid"), 2) << verdict;
  std::string q;
  EXPECT_EQ(fx::run("qpdf --check '" + out + "'", &q), 0) << q;
  // The picture is centred in the field.
  for (const auto& a : bx::annots_of(ctx, out))
    if (a.name == "sig1") {
      EXPECT_NEAR((a.rect.x0 + a.rect.x1) / 2, 175, 0.5);
      EXPECT_NEAR((a.rect.y0 + a.rect.y1) / 2, 450, 0.5);
    }
}

TEST_F(EmptyField, Sm2KeyTakesOnlyThatFieldOutOfTheForm) {
  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  const std::string out = path("out.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_EQ(PDF_Client_SealNullField(app, u"sig1"), 0);
  EXPECT_EQ(form_fields(app), (std::vector<std::string>{"name", "sig2", "group"}));
  pdf_obj* sig1 = annot_named(app, 0, "sig1");
  ASSERT_NE(sig1, nullptr);
  EXPECT_STREQ(pdf_to_name(app->ctx, pdf_dict_get(app->ctx, sig1, PDF_NAME(Subtype))), "VEMO:Annot");
  EXPECT_STREQ(pdf_to_name(app->ctx, pdf_dict_getp(app->ctx, sig1, "V/SubFilter")), "VEMO.SM2.pkcs7.detached");
  // A field under a parent leaves only its parent's Kids.
  ASSERT_EQ(PDF_Client_SealNullField(app, u"group.inner"), 0);
  EXPECT_EQ(form_fields(app), (std::vector<std::string>{"name", "sig2", "group"}));
  pdf_obj* group = pdf_array_get(app->ctx, pdf_dict_getp(app->ctx, pdf_trailer(app->ctx, pdfapp_pdf(app)),
                                                          "Root/AcroForm/Fields"), 2);
  EXPECT_EQ(pdf_array_len(app->ctx, pdf_dict_get(app->ctx, group, PDF_NAME(Kids))), 0);
  ASSERT_EQ(write(app), 0);
  // The certificate stand-in's verifier accepts the SM2 signature over the covered bytes.
  auto bytes = fx::read_file(out);
  auto br = fx::last_byte_range(bytes);
  ASSERT_GE(br.size(), 4u);
  std::vector<unsigned char> covered;
  for (size_t i = 0; i + 1 < br.size(); i += 2)
    covered.insert(covered.end(), bytes.begin() + br[i], bytes.begin() + br[i] + br[i + 1]);
  auto der = fx::contents_der(bytes, br);
  EXPECT_EQ(P7VerifyData(covered.data(), static_cast<int>(covered.size()), der.data(), static_cast<int>(der.size())),
            0);
}

TEST_F(EmptyField, CertificateFailureLeavesTheFieldAsItWas) {
  pdfapp_t* app = open_file(src, path("out.pdf"));
  setenv("VEMO_TEST", "1", 1);
  setenv("VEMO_CRYPTANE_FAULTS", "GetCertType=-2031", 1);
  ASSERT_EQ(SetCurrentCertID("sm2-signer"), 0);
  EXPECT_EQ(PDF_Client_SealNullField(app, u"sig1"), -2003);
  unsetenv("VEMO_CRYPTANE_FAULTS");
  unsetenv("VEMO_TEST");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "获取印章失败！");
  pdf_obj* sig1 = annot_named(app, 0, "sig1");
  EXPECT_STREQ(pdf_to_name(app->ctx, pdf_dict_get(app->ctx, sig1, PDF_NAME(Subtype))), "Widget");
  EXPECT_EQ(pdf_dict_get(app->ctx, sig1, PDF_NAME(V)), nullptr);
  EXPECT_EQ(form_fields(app), (std::vector<std::string>{"name", "sig1", "sig2", "group"}));
}

TEST_F(EmptyField, ZeroRectFieldGetsAValueButNoAppearance) {
  pdfapp_t* app = open_file(src, path("out.pdf"));
  ASSERT_EQ(PDF_Client_SealNullField(app, u"sig2"), 0);
  pdf_obj* sig2 = annot_named(app, 0, "sig2");
  EXPECT_NE(pdf_dict_get(app->ctx, sig2, PDF_NAME(V)), nullptr);
  EXPECT_EQ(pdf_dict_get(app->ctx, sig2, PDF_NAME(AP)), nullptr);
}

TEST_F(EmptyField, ClearPdfLimitRemovesSignatureWidgetsAndTheForm) {
  pdfapp_t* app = open_file(src, path("out.pdf"));
  ASSERT_EQ(PDF_Client_ClearPDFLimit(app), 0);
  EXPECT_EQ(form_fields(app), std::vector<std::string>{"-"});
  EXPECT_EQ(count_in_memory(app, "Widget"), 1) << "the text field stays";
  EXPECT_EQ(count_in_memory(app, "Link"), 1);
  EXPECT_EQ(annot_named(app, 0, "sig1"), nullptr);
  EXPECT_EQ(annot_named(app, 1, "inner"), nullptr);
  // The removals reach the file as an update that qpdf accepts.
  ASSERT_EQ(write(app), 0);
  std::string q;
  EXPECT_EQ(fx::run("qpdf --check '" + path("out.pdf") + "'", &q), 0) << q;
  // Again, now without a form: still fine.
  EXPECT_EQ(PDF_Client_ClearPDFLimit(app), 0);
  EXPECT_EQ(PDF_Client_ClearPDFLimit(nullptr), -2014);
}

TEST_F(EmptyField, WindowPointClassifiesAndSignsTheEmptyField) {
  const std::string file = path("win.pdf");
  fx::write_file(file, fx::read_file(src));
  pdfapp_t* app = open_window(file);
  ASSERT_NE(pdfapp_image(app), nullptr);
  const auto opened = fx::read_file(file);
  int x, y, tx, ty, ex, ey;
  window_point(app, 175, 842 - 450, &x, &y);   // sig1
  window_point(app, 200, 842 - 710, &tx, &ty);  // the text field
  window_point(app, 500, 300, &ex, &ey);        // nothing
  char url[2048] = {};
  EXPECT_EQ(WIN_FocusType(app, x, y, url), 2);
  EXPECT_EQ(WIN_Focus_Empty_Seal(app, x, y), 1);
  EXPECT_EQ(WIN_FocusType(app, tx, ty, url), 0);
  EXPECT_EQ(WIN_FocusType(app, ex, ey, url), 0);
  EXPECT_EQ(WIN_SignEmptySeal(app, ex, ey), 0) << "nothing under the point: nothing written";
  EXPECT_EQ(fx::read_file(file), opened);

  ASSERT_EQ(WIN_SignEmptySeal(app, x, y), 0);
  ASSERT_NE(app->doc, nullptr);
  EXPECT_EQ(count(pdfsig(file), "Signature is Valid"), 1);
  // The field now holds a signature.
  window_point(app, 175, 842 - 450, &x, &y);
  EXPECT_EQ(WIN_FocusType(app, x, y, url), 1);
  EXPECT_EQ(WIN_Focus_Empty_Seal(app, x, y), 0);
}

TEST_F(EmptyField, FocusRectangleMarksOnlyAMatchingSignatureField) {
  const std::string file = path("focus.pdf");
  fx::write_file(file, fx::read_file(src));
  pdfapp_t* app = open_window(file);
  ASSERT_NE(pdfapp_image(app), nullptr);
  auto pixels = [&] {
    const unsigned char* p = fz_pixmap_samples(app->ctx, pdfapp_image(app));
    return std::vector<unsigned char>(p, p + static_cast<size_t>(fz_pixmap_stride(app->ctx, pdfapp_image(app))) *
                                                static_cast<size_t>(fz_pixmap_height(app->ctx, pdfapp_image(app))));
  };
  const auto before = pixels();
  // sig1 (100, 400, 250, 500) as shown on the page image.
  const fz_rect shown = fz_transform_rect(fz_make_rect(100, 842 - 500, 250, 842 - 400), pdfapp_view_ctm(app));
  const fz_irect r = fz_round_rect(shown);
  int miss[4] = {r.x0 + 7, r.y0, r.x1, r.y1};
  WIN_SetFocusWidgetRect(app, 0, miss);
  EXPECT_EQ(pixels(), before);
  int hit[4] = {r.x0, r.y0, r.x1 + 50, r.y1 + 50};  // right and bottom are not compared
  WIN_SetFocusWidgetRect(app, 0, hit);
  EXPECT_NE(pixels(), before);
}

TEST_F(EmptyField, ScriptPointsAreScaledOntoThePage) {
  const std::string out = path("out.pdf");
  pdfapp_t* app = open_file(src, out);
  ASSERT_NE(pdfapp_image(app), nullptr);
  EXPECT_EQ(PDF_Client_SealPDFJS(app, 1, 595, 200, 595, 842, u"rsa-signer"), -2014);
  EXPECT_EQ(PDF_Client_SealPDFJS(app, 0, 100, 200, 595, 842, u"rsa-signer"), -2014);
  EXPECT_EQ(PDF_Client_Seal_ForJS(app, 3, 100, 200, 595, 842, 1), -2014);
  // (100, 200) on a 595 x 842 drawing of the page is (100, 200) of the page as shown.
  ASSERT_EQ(PDF_Client_SealPDFJS(app, 1, 100, 200, 595, 842, u"rsa-signer"), 0);
  // The certificate flag 0 makes an SM2 seal whatever key is in use.
  ASSERT_EQ(PDF_Client_Seal_ForJS(app, 2, 300, 400, 595, 842, 0), 0);
  ASSERT_EQ(write(app), 0);
  auto bytes = fx::read_file(out);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("VEMO.SM2.pkcs7.detached"), std::string::npos);
  int found = 0;
  for (const auto& a : bx::annots_of(ctx, out)) {
    if (a.page == 0 && a.name.size() == 32) {
      EXPECT_NEAR(a.centre_shown.x, 100, 1.0);
      EXPECT_NEAR(a.centre_shown.y, 200, 1.0);
      ++found;
    }
    if (a.page == 1 && a.name.size() == 32) {
      EXPECT_NEAR(a.centre_shown.x, 300, 1.0);
      EXPECT_NEAR(a.centre_shown.y, 400, 1.0);
      ++found;
    }
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
