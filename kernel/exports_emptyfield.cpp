// Focus and empty-field exports (what lies under a window point, signing an empty signature
// field in place), and the file exports that sign a named empty field, seal at a point of a
// web page's drawing, and clear a document's form limits.
#include "orbisk/orbisk.h"

#include "Util/vemo_util.h"
#include "exports_batch_common.h"
#include "kernel_codes.h"
#include "page_index.h"
#include "seal_appearance.h"
#include "seal_exports.h"
#include "sign_dict.h"
#include "view_trace.h"
#include "vemo_widgets.h"
#include "win32/win32.h"

#include <cryptane.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using vemo_seal::fz_guard;

namespace {

pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }
const float kEps = 0.000001f;

// Room the viewer control gives for a script's address.
constexpr size_t kUrlRoom = 2048;

template <class F>
int guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    VLOG_ERROR("empty-field sealing failed: %s", e.what());
    return VEMO_ERR_STEP;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// Window point to page space, as the mouse handler converts it.
fz_point window_to_page(pdfapp_t* app, int x, int y) {
  float ox = 0, oy = 0;
  if (pdfapp_image(app)) {
    ox = static_cast<float>(fz_pixmap_x(app->ctx, pdfapp_image(app)));
    oy = static_cast<float>(fz_pixmap_y(app->ctx, pdfapp_image(app)));
  }
  const fz_point w = fz_make_point(static_cast<float>(x - app->panx) + ox, static_cast<float>(y - app->pany) + oy);
  return fz_transform_point(w, fz_invert_matrix(pdfapp_view_ctm(app)));
}

bool is_sig_kind(int kind) {
  return kind == PDF_WIDGET_TYPE_SIGNATURE_KIND || kind == PDF_WIDGET_TYPE_SEAL ||
         kind == PDF_WIDGET_TYPE_PARALLEL_SIG;
}

// The focused signature-kind widget's empty flag after a press at the point: 1 empty, 0
// signed, -1 nothing focused.
int press_and_classify(pdfapp_t* app, int x, int y) {
  const fz_point p = window_to_page(app, x, y);
  if (vemo_pass_event(app, 0, p) == 0 || !app->focus_obj) return -1;
  pdf_page* page = app->page ? pdf_page_from_fz_page(app->ctx, app->page) : nullptr;
  if (!page) return -1;
  for (const vemo_widget& w : vemo_page_widgets(app->ctx, page))
    if (pdf_to_num(app->ctx, w.obj) == pdf_to_num(app->ctx, app->focus_obj) && is_sig_kind(w.kind))
      return w.empty_sig ? 1 : 0;
  return -1;
}

// A push button under the point whose action is a script: the address between the first
// pair of double quotes after the script's first character, read as text (the script never
// runs). 3 copied, -5 no such pair, -6 no buffer, 4 a button with another action, 0 none.
int push_button_address(pdfapp_t* app, int x, int y, char* url) {
  pdf_page* page = app->page ? pdf_page_from_fz_page(app->ctx, app->page) : nullptr;
  if (!page) return 0;
  const fz_point p = window_to_page(app, x, y);
  fz_context* ctx = app->ctx;
  for (const vemo_widget& w : vemo_page_widgets(ctx, page)) {
    if (w.kind != VEMO_WIDGET_PUSHBUTTON || (w.flags & (2 | 32))) continue;
    if (p.x < w.rect.x0 || p.x > w.rect.x1 || p.y < w.rect.y0 || p.y > w.rect.y1) continue;
    std::string script;
    bool js = false;
    fz_guard(ctx, [&] {
      pdf_obj* a = pdf_dict_get(ctx, w.obj, PDF_NAME(A));
      if (pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(S)), PDF_NAME(JavaScript))) {
        js = true;
        pdf_obj* js_obj = pdf_dict_get(ctx, a, PDF_NAME(JS));
        if (pdf_is_string(ctx, js_obj)) {
          script.assign(pdf_to_str_buf(ctx, js_obj), pdf_to_str_len(ctx, js_obj));
        } else if (pdf_is_stream(ctx, js_obj)) {
          fz_buffer* b = pdf_load_stream(ctx, js_obj);
          unsigned char* data = nullptr;
          size_t n = fz_buffer_storage(ctx, b, &data);
          script.assign(reinterpret_cast<const char*>(data), n);
          fz_drop_buffer(ctx, b);
        }
      }
    });
    if (!js) return 4;
    VLOG_TRACE("[WIN_FocusType]code: %s", script.c_str());
    if (!url) return -6;
    const size_t open = script.size() > 1 ? script.find('"', 1) : std::string::npos;
    const size_t close = open == std::string::npos ? open : script.find('"', open + 1);
    if (close == std::string::npos) return -5;
    const std::string address = script.substr(open + 1, close - open - 1);
    if (address.size() >= kUrlRoom) return -5;
    std::memcpy(url, address.c_str(), address.size() + 1);
    VLOG_TRACE("[WIN_FocusType]sUrl: %s", url);
    return 3;
  }
  return 0;
}

// Full field name: the T values of the field and its ancestors joined by ".", each read as
// a text string (UTF-16 with a byte-order mark, or raw bytes as older names were written).
std::string full_name(fz_context* ctx, pdf_obj* field) {
  std::string name;
  vemo_up_parents(ctx, field, [&](pdf_obj* f) {
    if (pdf_obj* t = pdf_dict_get(ctx, f, PDF_NAME(T))) {
      const std::string part = vemo_text_string(ctx, t);
      name = name.empty() ? part : part + "." + name;
    }
    return false;
  });
  return name;
}

// What signing an empty field changes in the document, so that a failure can put it back.
struct EmptyFieldUndo {
  fz_context* ctx;
  pdf_obj* widget = nullptr;    // kept
  pdf_obj* old_p = nullptr;     // kept
  pdf_obj* old_subtype = nullptr;
  pdf_obj* removed_from = nullptr;  // array the field was taken out of (kept)
  int removed_at = -1;
  pdf_obj* xrefstm = nullptr;
  pdf_obj* trailer = nullptr;
  bool armed = true;
  ~EmptyFieldUndo() {
    if (armed) {
      fz_try(ctx) {
        if (old_p) pdf_dict_put(ctx, widget, PDF_NAME(P), old_p); else pdf_dict_del(ctx, widget, PDF_NAME(P));
        if (old_subtype) pdf_dict_put(ctx, widget, PDF_NAME(Subtype), old_subtype);
        if (removed_from) pdf_array_insert(ctx, removed_from, widget, removed_at);
        if (xrefstm) pdf_dict_put(ctx, trailer, PDF_NAME(XRefStm), xrefstm);
      }
      fz_catch(ctx) { VLOG_ERROR("cannot restore the empty field"); }
    }
    pdf_drop_obj(ctx, widget);
    pdf_drop_obj(ctx, old_p);
    pdf_drop_obj(ctx, old_subtype);
    pdf_drop_obj(ctx, removed_from);
    pdf_drop_obj(ctx, xrefstm);
  }
};

// Takes the one field out of the form: out of AcroForm/Fields, or out of its parent's Kids.
void remove_from_form(fz_context* ctx, pdf_document* doc, pdf_obj* widget, EmptyFieldUndo& undo) {
  pdf_obj* parent = pdf_dict_get(ctx, widget, PDF_NAME(Parent));
  pdf_obj* arr = parent ? pdf_dict_get(ctx, parent, PDF_NAME(Kids))
                        : pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
  for (int i = 0; i < pdf_array_len(ctx, arr); ++i)
    if (pdf_to_num(ctx, pdf_array_get(ctx, arr, i)) == pdf_to_num(ctx, widget)) {
      undo.removed_from = pdf_keep_obj(ctx, arr);
      undo.removed_at = i;
      pdf_array_delete(ctx, arr, i);
      return;
    }
}

// Signs a named empty signature field of any page (the file form; the window form signs the
// focused field through vemo_sign_empty_field): the picture at its display size centred in
// the field, not fitted to it, then the signature dictionary. With a certificate that is not RSA the field becomes
// the kernel's own annotation and leaves the form (only this field; the form stays). A
// failure leaves the field as it was.
int sign_empty_widget(pdfapp_t* app, pdf_document* doc, int page_index, pdf_obj* widget, vemo_picture* pic, int rsa) {
  fz_context* ctx = app->ctx;
  int code = -1;
  const int degrees = vbatch::page_rotation(ctx, doc, page_index, &code);
  if (code < 0) {
    VLOG_ERROR("rotate = %d", degrees);
    return VEMO_ERR_ROTATION;
  }
  vemo_page_geom geom = vemo_page_geometry(ctx, doc, page_index);
  EmptyFieldUndo undo{ctx};
  const int xref_len = pdf_xref_len(ctx, doc);
  try {
    fz_guard(ctx, [&] {
      undo.widget = pdf_keep_obj(ctx, widget);
      undo.old_p = pdf_keep_obj(ctx, pdf_dict_get(ctx, widget, PDF_NAME(P)));
      pdf_dict_put(ctx, widget, PDF_NAME(P), geom.page);
      if (!rsa) {
        undo.old_subtype = pdf_keep_obj(ctx, pdf_dict_get(ctx, widget, PDF_NAME(Subtype)));
        remove_from_form(ctx, doc, widget, undo);
        pdf_dict_put_drop(ctx, widget, PDF_NAME(Subtype), pdf_new_name(ctx, "VEMO:Annot"));
      }
      undo.trailer = pdf_trailer(ctx, doc);
      pdf_obj* xs = pdf_dict_get(ctx, undo.trailer, PDF_NAME(XRefStm));
      if (xs) {
        undo.xrefstm = pdf_keep_obj(ctx, xs);
        pdf_dict_del(ctx, undo.trailer, PDF_NAME(XRefStm));
      }
    });
    if (!pic) {
      vbatch::box("签章图片为空！", vbatch::kErrorCaption, vw::MB_OK);
      VLOG_ERROR("sign image is empty");
      throw VEMO_ERR_NO_PICTURE;
    }
    fz_rect r{};
    fz_guard(ctx, [&] { r = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect)); });
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    vbatch::display_size(app, *pic, code);
    vemo_pdf_sign_signature(ctx, doc, geom, widget, cx, cy, *pic, rsa, vbatch::seal_mode());
  } catch (...) {
    // Objects made for the seal become free again; the field's own keys are put back by undo.
    fz_try(ctx) {
      pdf_dict_del(ctx, widget, PDF_NAME(V));
      pdf_dict_del(ctx, widget, PDF_NAME(AP));
      // Emptied, not freed: the cross-reference keeps its length for a later write.
      for (int num = xref_len; num < pdf_xref_len(ctx, doc); ++num) {
        pdf_obj* empty = pdf_new_dict(ctx, doc, 0);
        fz_try(ctx) pdf_update_object(ctx, doc, num, empty);
        fz_always(ctx) pdf_drop_obj(ctx, empty);
        fz_catch(ctx) fz_rethrow(ctx);
      }
    }
    fz_catch(ctx) {}
    throw;
  }
  undo.armed = false;
  return 0;
}

int sign_empty_widget_code(pdfapp_t* app, pdf_document* doc, int page_index, pdf_obj* widget, vemo_picture* pic,
                           int rsa) {
  try {
    return sign_empty_widget(app, doc, page_index, widget, pic, rsa);
  } catch (int code) {
    return code;
  }
}

// Picture of the device's seal and the certificate flag, with the messages of the empty-field
// signers. 0, -2004 or -2003.
int device_picture_and_flag(pdfapp_t* app, vemo_picture_ptr& pic, int* rsa) {
  const int rc = vbatch::device_picture(app, pic);
  if (rc != 0) {
    VLOG_ERROR("vemo_pdf_get_Pic failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  char type[10] = {};
  const int t = GetCertType(type);
  if (t != 0) {
    vbatch::box("获取印章失败！", vbatch::kErrorCaption, vw::MB_OK);
    VLOG_ERROR("GetCertType failed, error = %d", t);
    return VEMO_ERR_CERT_TYPE;
  }
  *rsa = std::strcmp(type, "RSA") == 0 ? 1 : 0;
  return 0;
}

// Shared by the two script exports: the point of the web page's drawing, already scaled onto
// the rendered page image, sealed on the page.
int seal_script_point(pdfapp_t* app, pdf_document* doc, int index, int code, float X, float Y, int rsa,
                      const char* name) {
  fz_context* ctx = app->ctx;
  float x = X, y = Y;
  // A window point, converted on the box of the page being sealed.
  vbatch::convert_point(app, index, code, 1, false, x, y);
  vemo_picture_ptr pic;
  const int rc = vbatch::device_picture(app, pic);
  if (rc != 0 && rc != VEMO_ERR_NO_PICTURE) {
    VLOG_ERROR("vemo_pdf_get_Pic failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  if (!pic) {
    vbatch::box("签章图片为空！", vbatch::kErrorCaption, vw::MB_OK);
    VLOG_ERROR("get pic failed");
    return VEMO_ERR_NO_PICTURE;
  }
  vbatch::display_size(app, *pic, code);
  vbatch::Rollback rb(ctx, doc);
  vbatch::add_signed_seal(ctx, doc, index, x, y, *pic, rsa, &rb.undo);
  rb.commit();
  VLOG_TRACE("[%s]: %s", name, "ok");
  return 0;
}

fz_rect page_box(fz_context* ctx, pdf_document* doc, int index) {
  fz_rect box{};
  fz_guard(ctx, [&] {
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, doc, index), &box, &ctm);
  });
  return box;
}

// The checks both script-point exports make before sealing: the point lies inside the
// script's page of size w x h, the page exists, a page was rendered and its rotation is one
// the kernel draws. Each export keeps its own log texts.
struct ScriptPoint {
  pdf_document* doc = nullptr;
  int index = 0;     // page index
  int rotation = 0;  // rotation code of the page
  float iw = 0, ih = 0;  // rendered page image size
};

int check_script_point(pdfapp_t* app, int page, float x, float y, float w, float h, const char* fn,
                       const char* bad_args, const char* bad_page, ScriptPoint* sp) {
  if (!app || !(x >= 0) || !(y >= 0) || !(w > kEps) || !(h > kEps) || !(x < w) || !(y < h)) {
    VLOG_ERROR("%s", bad_args);
    return VEMO_ERR_ARGUMENT;
  }
  if (page < 1 || page > app->pagecount) {
    VLOG_ERROR("%s", bad_page);
    return VEMO_ERR_ARGUMENT;
  }
  sp->doc = pdfapp_pdf(app);
  if (!sp->doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  if (!pdfapp_image(app)) {
    VLOG_ERROR("image is null");
    return VEMO_ERR_NO_IMAGE;
  }
  sp->index = page - 1;
  sp->rotation = -1;
  vbatch::page_rotation(app->ctx, sp->doc, sp->index, &sp->rotation);
  if (sp->rotation < 0) {
    VLOG_ERROR("[%s]:rotate not supported", fn);
    return VEMO_ERR_ROTATION;
  }
  sp->iw = static_cast<float>(fz_pixmap_width(app->ctx, pdfapp_image(app)));
  sp->ih = static_cast<float>(fz_pixmap_height(app->ctx, pdfapp_image(app)));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- focus and empty fields
ORBISK_API int WIN_FocusType(void* p, int x, int y, char* url) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_FocusType");
    pdfapp_t* app = as_app(p);
    if (!app) return VEMO_ERR_ARGUMENT;
    if (!pdfapp_image(app)) {
      VLOG_ERROR("image is null");
      return VEMO_ERR_NO_IMAGE;
    }
    if (!pdfapp_pdf(app)) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    const int kind = press_and_classify(app, x, y);
    if (kind >= 0) return kind == 1 ? 2 : 1;
    return push_button_address(app, x, y, url);
  });
}

ORBISK_API int WIN_Focus_Empty_Seal(void* p, int x, int y) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_Focus_Empty_Seal");
    pdfapp_t* app = as_app(p);
    if (!app || !pdfapp_image(app)) return 0;
    if (!pdfapp_pdf(app)) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    return press_and_classify(app, x, y) == 1 ? 1 : 0;
  });
}

ORBISK_API int WIN_SignEmptySeal(void* p, int x, int y) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_SignEmptySeal");
    pdfapp_t* app = as_app(p);
    if (!app || !pdfapp_image(app)) return 0;
    pdf_document* doc = vbatch::document_of(app);
    if (!doc) return VEMO_ERR_NOT_PDF;
    if (press_and_classify(app, x, y) != 1) return 0;
    pdf_obj* widget = pdf_keep_obj(app->ctx, app->focus_obj);
    int rc = 0;
    try {
      rc = vemo_sign_empty_field(app, widget);
    } catch (...) {
      pdf_drop_obj(app->ctx, widget);
      throw;
    }
    pdf_drop_obj(app->ctx, widget);
    if (rc != 0) return rc;
    const int h = vbatch::save_and_show(app, 0);
    if (h != 0) {
      vbatch::save_failure_box(h);
      VLOG_ERROR("vemo_pdfapp_save_and_show failed, error = %d", h);
      return VEMO_ERR_SAVE;
    }
    return 0;
  });
}

ORBISK_API void WIN_SetFocusWidgetRect(void* p, int pageIndex, int* rect) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app || !rect) return;
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc || pageIndex < 0 || pageIndex >= app->pagecount) return;
    fz_context* ctx = app->ctx;
    pdf_obj* pageobj = nullptr;
    fz_guard(ctx, [&] { pageobj = pdf_lookup_page_obj(ctx, doc, pageIndex); });
    const fz_matrix ctm = pdfapp_view_ctm(app);
    for (const vemo_widget& w : vemo_page_obj_widgets(ctx, doc, pageobj)) {
      if (!is_sig_kind(w.kind)) continue;
      const fz_irect r = fz_round_rect(fz_transform_rect(w.rect, ctm));
      if (r.x0 == rect[0] && r.y0 == rect[1]) {
        const pdfapp_irect focus{r.x0, r.y0, r.x1, r.y1};
        pdfapp_showpage(app, 0, 1, 0, 0, 0, &focus);
        return;
      }
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------- empty field, script, restriction
ORBISK_API int PDF_Client_SealNullField(void* p, const char16_t* fieldName) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_SealNullField");
    pdfapp_t* app = as_app(p);
    if (!app || !fieldName || !*fieldName) {
      VLOG_ERROR("sFieldName is empty");
      return VEMO_ERR_ARGUMENT;
    }
    const std::string wanted = vemo_ws2s(fieldName);
    if (wanted.size() > 511) {
      VLOG_ERROR("sFieldName is too long");
      return VEMO_ERR_ARGUMENT;
    }
    pdf_document* doc = vbatch::document_of(app);
    if (!doc) return VEMO_ERR_NOT_PDF;
    fz_context* ctx = app->ctx;
    int found_page = -1;
    vemo_widget found{};
    const vemo::PageIndex pages(ctx, doc);
    for (int i = 0; i < pages.count() && found_page < 0; ++i) {
      pdf_obj* pageobj = pages.page(i);
      for (const vemo_widget& w : vemo_page_obj_widgets(ctx, doc, pageobj)) {
        std::string name;
        fz_guard(ctx, [&] { name = full_name(ctx, w.obj); });
        if (name == wanted) {
          found = w;
          found_page = i;
          break;
        }
      }
    }
    // Only an empty signature field is signed here: a text field or a field that already
    // holds a signature stays as it is.
    if (found_page < 0 || !is_sig_kind(found.kind) || !found.empty_sig) {
      VLOG_ERROR("get sign field failed");
      return VEMO_ERR_NO_EMPTY_FIELD;
    }
    int code = -1;
    vbatch::page_rotation(ctx, doc, found_page, &code);
    if (code < 0) {
      VLOG_ERROR("[PDF_Client_SealNullField]:rotate not supported");
      return VEMO_ERR_ROTATION;
    }
    vemo_picture_ptr pic;
    int rsa = 0;
    if (const int rc = device_picture_and_flag(app, pic, &rsa)) return rc;
    pdf_obj* widget = pdf_keep_obj(ctx, found.obj);
    int rc = 0;
    try {
      rc = sign_empty_widget_code(app, doc, found_page, widget, pic.get(), rsa);
    } catch (...) {
      pdf_drop_obj(ctx, widget);
      throw;
    }
    pdf_drop_obj(ctx, widget);
    if (rc != 0) return rc;
    VLOG_TRACE("[PDF_Client_SealNullField]: %s", "ok");
    return 0;
  });
}

ORBISK_API int PDF_Client_SealPDFJS(void* p, int page, float x, float y, float w, float h, const char16_t* certId) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_SealPDFJS");
    pdfapp_t* app = as_app(p);
    ScriptPoint sp;
    if (const int rc = check_script_point(app, page, x, y, w, h, "PDF_Client_SealPDFJS", "input param is empty",
                                          "page number is error", &sp))
      return rc;
    const float X = sp.iw * x / w, Y = sp.ih * y / h;
    const std::string id = certId ? vemo_ws2s(certId) : std::string();
    if (id.size() > 511) {
      VLOG_ERROR("certificate identifier is too long");
      return VEMO_ERR_ARGUMENT;
    }
    char type[10] = {};
    const int t = GetCertTypeForJs(id.c_str(), type);
    if (t != 0) {
      vbatch::box("获取印章失败！", vbatch::kErrorCaption, vw::MB_OK);
      VLOG_ERROR("GetCertTypeForJs failed, error = %d", t);
      return VEMO_ERR_CERT_TYPE;
    }
    type[sizeof type - 1] = 0;
    const int rsa = std::strcmp(type, "RSA") == 0 ? 1 : 0;
    return seal_script_point(app, sp.doc, sp.index, sp.rotation, X, Y, rsa, "PDF_Client_SealPDFJS");
  });
}

ORBISK_API int PDF_Client_Seal_ForJS(void* p, int page, float x, float y, float w, float h, int rsa) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_Seal_ForJS");
    pdfapp_t* app = as_app(p);
    ScriptPoint sp;
    if (const int rc = check_script_point(app, page, x, y, w, h, "PDF_Client_Seal_ForJS", "input param is error",
                                          "paeg count error", &sp))
      return rc;
    pdf_document* doc = sp.doc;
    const float iw = sp.iw, ih = sp.ih;
    const fz_rect first = page_box(app->ctx, doc, 0);
    const fz_rect sealed = page_box(app->ctx, doc, sp.index);
    const float A = std::max(iw, ih) / std::max(first.x1, first.y1);
    const float B = std::min(iw, ih) / std::min(first.x1, first.y1);
    const float L = std::max(sealed.x1, sealed.y1), S = std::min(sealed.x1, sealed.y1);
    float X, Y;
    if (w > h) {
      X = x * L / w * A;
      Y = y * S / h * B;
    } else {
      X = x * S / w * A;
      Y = y * L / h * B;
    }
    return seal_script_point(app, doc, sp.index, sp.rotation, X, Y, rsa ? 1 : 0, "PDF_Client_Seal_ForJS");
  });
}

ORBISK_API int PDF_Client_ClearPDFLimit(void* p) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_ClearPDFLimit");
    pdfapp_t* app = as_app(p);
    if (!app) {
      VLOG_ERROR("app is null");
      return VEMO_ERR_ARGUMENT;
    }
    pdf_document* doc = vbatch::document_of(app);
    if (!doc) return VEMO_ERR_NOT_PDF;
    fz_context* ctx = app->ctx;
    fz_guard(ctx, [&] {
      pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
      if (root) pdf_dict_del(ctx, root, PDF_NAME(AcroForm));
    });
    const vemo::PageIndex pages(ctx, doc);
    for (int i = 0; i < pages.count(); ++i) {
      pdf_obj* pageobj = pages.page(i);
      std::vector<int> nums;
      for (const vemo_widget& w : vemo_page_obj_widgets(ctx, doc, pageobj))
        if (w.kind == PDF_WIDGET_TYPE_SIGNATURE_KIND) nums.push_back(pdf_to_num(ctx, w.obj));
      if (nums.empty()) continue;
      fz_guard(ctx, [&] {
        pdf_obj* annots = pdf_dict_get(ctx, pageobj, PDF_NAME(Annots));
        for (int k = pdf_array_len(ctx, annots) - 1; k >= 0; --k) {
          const int num = pdf_to_num(ctx, pdf_array_get(ctx, annots, k));
          if (num > 0 && std::find(nums.begin(), nums.end(), num) != nums.end()) {
            pdf_array_delete(ctx, annots, k);
            pdf_delete_object(ctx, doc, num);
          }
        }
      });
    }
    VLOG_TRACE("[PDF_Client_ClearPDFLimit]: %s", "ok");
    return 0;
  });
}
