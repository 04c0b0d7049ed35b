// Batch, same-seal batch and paging sealing exports, file and window forms, and the first
// phase of two-phase signing for a point, a batch and a paging seal.
#include "orbisk/orbisk.h"

#include "exports_batch_common.h"
#include "kernel_codes.h"
#include "paging_slices.h"
#include "seal_records.h"
#include "seal_appearance.h"
#include "seal_place.h"
#include "sign_dict.h"
#include "twophase_pack.h"
#include "view_trace.h"
#include "win32/win32.h"

#include <cryptane.h>

#include <cmath>
#include <cstring>
#include <string>

using vemo_seal::fz_guard;

namespace {

pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

// How a member gets its picture and certificate flag and what it shows.
struct Source {
  const unsigned char* pic = nullptr;  // caller's bytes (null: the device's picture)
  int len = 0;
  bool boxes = true;                    // message boxes (else log lines only)
  int rsa = -1;                         // certificate flag given by the caller (-1: ask the device)
};

// Reads the picture for a member: the caller's bytes or the device's seal. 0, -2024 or -2004.
int load_picture(pdfapp_t* app, const Source& src, vemo_picture_ptr& pic,
                 const char* name) {
  VLOG_TRACE("[%s]:vemo_pdf_get_Pic %s", name, "begin");
  // The pointer alone picks the source: a caller's picture that cannot be decoded is an error and
  // does not fall back to the device.
  if (!src.pic) {
    const int rc = vbatch::device_picture(app, pic);
    if (rc != 0) {
      VLOG_ERROR("vemo_pdf_get_Pic return failed, error = %d", rc);
      // A cancelled choice keeps its own code, so that callers can tell it from a failure; other
      // device errors are folded into the no-picture code.
      return rc == VEMO_ERR_SEAL_CANCELLED ? rc : VEMO_ERR_NO_PICTURE;
    }
  } else {
    pic = vbatch::decode_picture(app, src.pic, src.len);
    if (!pic) {
      VLOG_ERROR("vemo_pdf_get_Pic return failed, error = %d", VEMO_ERR_NO_PICTURE);
      return VEMO_ERR_NO_PICTURE;
    }
  }
  VLOG_TRACE("[%s]:vemo_pdf_get_Pic %s", name, "ok");
  return 0;
}

// The certificate flag: the caller's, or the device's (-2003 after the kernel's message).
int load_cert_flag(const Source& src, int* rsa, const char* name) {
  // Zero is a given flag too; only a negative value sends the question to the device.
  if (src.rsa >= 0) {
    *rsa = src.rsa;
    return 0;
  }
  VLOG_TRACE("[%s]:GetCertType %s", name, "begin");
  if (vbatch::cert_type(rsa, src.boxes) != 0) return VEMO_ERR_CERT_TYPE;
  VLOG_TRACE("[%s]:GetCertType %s", name, "ok");
  return 0;
}

// Only reports that the range ends past the document and stops at the last page; lowering the end
// page is left to the caller.
void end_page_lowered(bool boxes) {
  if (boxes)
    vbatch::box("结束页超出文档页数，将签至尾页！", vbatch::kHintCaption, vw::MB_OK);
  else
    VLOG_ERROR("结束页超出文档页数，将签至尾页！");
}

// Places the batch: information objects on every page of [start, end] but the sign page, then
// the signed widget on the sign page, all under the caller's undo record. The point is in
// the caller's coordinate type, converted for each page on that page's own box.
int place_batch(pdfapp_t* app, vemo_picture& pic, int start, int end, int sign_page, float x, float y, int type,
                bool window, int rsa, vemo_seal_undo* undo, std::string* sig_name) {
  fz_context* ctx = app->ctx;
  pdf_document* doc = pdfapp_pdf(app);
  const int mode = vbatch::seal_mode();
  // The pages of the range get information objects; the sign page comes last (also when the
  // range is empty).
  std::vector<int> order;
  for (int p = start; p <= end; ++p)
    if (p != sign_page) order.push_back(p);
  // The 0 stands for the sign page and cannot clash with a real page, as batch_seal refuses a
  // start below 1. For start 2, end 5 and sign page 3 the order is 2, 4, 5, 0; with sign page 7 it
  // is 2, 3, 4, 5, 0.
  order.push_back(0);
  for (int p : order) {
    const bool sign = p == 0;
    const int page = sign ? sign_page : p;
    const int index = page - 1;
    int code = -1;
    const int degrees = vbatch::page_rotation(ctx, doc, index, &code);
    if (code < 0) {
      VLOG_ERROR("page rotate is %d", degrees);
      // Objects already placed on earlier pages are in the undo record, and the caller returns
      // without committing it.
      return VEMO_ERR_ROTATION;
    }
    // Fresh copies for each page, because convert_point changes its arguments in place; converting
    // x and y themselves would carry one page's result into the next.
    float px = x, py = y;
    vbatch::convert_point(app, index, code, type, window, px, py);
    vemo_page_geom geom = vemo_page_geometry(ctx, doc, index);
    // Each page's object gets a name of its own; only the signed widget's name is handed back.
    const std::string name = vbatch::field_name();
    pdf_obj* annot = sign ? vemo_pdf_create_widget(ctx, doc, geom.page, name.c_str(), rsa, mode, undo)
                          : vemo_pdf_create_inform(ctx, doc, geom.page, name.c_str(), undo);
    try {
      fz_guard(ctx, [&] { pdf_dict_put(ctx, annot, PDF_NAME(P), geom.page); });
      vbatch::display_size(app, pic, code);
      if (sign)
        vemo_pdf_sign_signature(ctx, doc, geom, annot, px, py, pic, rsa, mode);
      else
        vemo_pdf_add_image(ctx, doc, geom, annot, px, py, pic, 0);
    } catch (...) {
      // The reference is ours on both paths: dropped here before the exception goes on to the
      // export's guarded(), and below after success.
      pdf_drop_obj(ctx, annot);
      throw;
    }
    pdf_drop_obj(ctx, annot);
    if (sign && sig_name) *sig_name = name;
  }
  return 0;
}

// Window save step: complete, reopen; the kernel's message and -2023 on failure.
// On success the new seal (widget name on page index) joins the process's seal list.
int window_save(pdfapp_t* app, bool two_phase, int page_index, const std::string& name) {
  // The first phase of two-phase signing has its own save; the other window forms save and show in
  // one step. page_index counts from 0, unlike the page numbers of the exports.
  const int h = two_phase ? vemo_twophase_save(app) : vbatch::save_and_show(app, 0);
  if (h != 0) {
    vbatch::save_failure_box(h);
    VLOG_ERROR("vemo_pdfapp_save_and_show failed, error = %d", h);
    return VEMO_ERR_SAVE;
  }
  vemo_list_new_seal(app, page_index, name);
  return 0;
}

// ---------------------------------------------------------------- batch seal
enum class Form { File, FileEx, Window };

// The caller's point, converted on each page's own box, lies on every page of [first, last]
// and on the sign page. Pages whose rotation is no quarter turn are left to the placement,
// which answers them with its own code.
bool point_on_pages(pdfapp_t* app, pdf_document* doc, int first, int last, int sign_page, float x, float y,
                    int type, bool window) {
  // Takes a page number from 1. The point is copied before the conversion, so each page is tested
  // from the caller's original values.
  auto on_page = [&](int page) {
    const int index = page - 1;
    int code = -1;
    vbatch::page_rotation(app->ctx, doc, index, &code);
    if (code < 0) return true;
    float px = x, py = y;
    vbatch::convert_point(app, index, code, type, window, px, py);
    return vbatch::point_on_page(app->ctx, doc, index, px, py);
  };
  for (int page = first; page <= last; ++page)
    if (!on_page(page)) return false;
  // The sign page may lie outside the range, so it is tested by itself. When the range is empty,
  // this is the only test made.
  return on_page(sign_page);
}

// The comparison is exact: "RSA" gives 1, while null, "rsa" or other text gives 0. It never gives
// a negative value, so a flag made here always counts as given and the device is not asked.
int cert_text_flag(const char* type) { return type && std::strcmp(type, "RSA") == 0 ? 1 : 0; }

// The document and the member's point: the window forms' point moved by the view's pan, then
// on every page of [first, last] and on sign_page. 0, -2010 or -2014.
int locate(pdfapp_t* app, Form form, int first, int last, int sign_page, float& x, float& y, int type,
           pdf_document*& doc) {
  doc = vbatch::document_of(app);
  if (!doc) return VEMO_ERR_NOT_PDF;
  if (form == Form::Window) {
    // x and y are the caller's variables, changed in place: with x 300 and panx 40 the later steps
    // see 260. This must happen once, and before any page conversion.
    x -= static_cast<float>(app->panx);
    y -= static_cast<float>(app->pany);
  }
  // Tested for the whole range before a picture is fetched or an object placed, so a point that
  // misses one page stops the job while nothing has been added.
  if (!point_on_pages(app, doc, first, last, sign_page, x, y, type, form == Form::Window)) {
    VLOG_ERROR("input param is error");
    return VEMO_ERR_ARGUMENT;
  }
  return 0;
}

// The picture and the certificate flag of a member. A window form without the caller's flag
// reads the certificate type first (its code answered as it is, logged under cert_scope), then
// the picture, whose failure is -2004 with picture_log (null: its own code); the others read
// the picture, then the flag.
int load_source(pdfapp_t* app, Form form, const Source& src, const char* name, const char* cert_scope,
                const char* picture_log, vemo_picture_ptr& pic, int* rsa) {
  // A caller's flag of 0 or 1 skips this branch even in a window form, so the picture is then read
  // first and GetCertType is not called here.
  if (form == Form::Window && src.rsa < 0) {
    char type_text[10] = {};
    const int rc = GetCertType(type_text);
    if (rc != 0) {
      VLOG_ERROR("[%s]:GetCertType failed, error = %d", cert_scope, rc);
      return rc;
    }
    *rsa = cert_text_flag(type_text);
    const int p = load_picture(app, src, pic, name);
    // same_seal passes a text, so even a cancelled choice becomes the no-picture code there;
    // batch_seal passes null and keeps the cancel code.
    if (p != 0 && picture_log) {
      VLOG_ERROR("%s, error = %d", picture_log, VEMO_ERR_NO_PICTURE);
      return VEMO_ERR_NO_PICTURE;
    }
    return p;
  }
  if (const int p = load_picture(app, src, pic, name)) return p;
  return load_cert_flag(src, rsa, name);
}

// Shared body of the batch exports. It runs from argument checks through the range, the point, and
// the picture and flag to placement, so a failure in the earlier steps returns before anything is
// placed. Only the window form saves and reopens at the end; the file forms leave the changed
// document open for the caller.
int batch_seal(pdfapp_t* app, Form form, const Source& src, int start, int end, int sign_page, float x, float y,
               int type, const unsigned char* cert, int cert_len, bool two_phase) {
  const char* name = "PDF_Client_BatchSealByCoordinate";
  if (form == Form::Window) {
    // The cast turns a negative type into a huge number, so one comparison admits just 0, 1 and 2.
    // The window form does not compare end with start: an end before the start is an empty range,
    // and only the sign page is sealed.
    if (!app || !std::isfinite(x) || !std::isfinite(y) || static_cast<unsigned>(type) > 2) return VEMO_ERR_ARGUMENT;
    if (sign_page < 1 || sign_page > app->pagecount || start < 1) return VEMO_ERR_PAGE;
  } else {
    // The file forms refuse a reversed range here, and as an argument error; a bad sign page has
    // the page code.
    if (!app || start < 1 || end < 1 || end < start || !std::isfinite(x) || !std::isfinite(y) ||
        static_cast<unsigned>(type) > 2) {
      VLOG_ERROR("input param is error");
      return VEMO_ERR_ARGUMENT;
    }
    if (sign_page < 1 || sign_page > app->pagecount) {
      VLOG_ERROR("input page number is error");
      return VEMO_ERR_PAGE;
    }
  }
  // start is not compared again after the lowering. In a document of 10 pages, start 12 and end 15
  // become 12 and 10: an empty range, which leaves the sign page alone to be sealed.
  if (end > app->pagecount) {
    end_page_lowered(form != Form::FileEx);
    end = app->pagecount;
  }
  pdf_document* doc = nullptr;
  if (const int rc = locate(app, form, start, end, sign_page, x, y, type, doc)) return rc;
  int rsa = 0;
  vemo_picture_ptr pic;
  // The null keeps load_picture's own code, so a cancelled choice reaches the caller as such.
  if (const int rc = load_source(app, form, src, name, name, nullptr, pic, &rsa)) return rc;
  // Opened only now that the fallible preparation is done. Each return or exception before
  // commit() leaves the record uncommitted.
  vbatch::Rollback rb(app->ctx, doc);
  std::string sig_name;
  const int rc =
      place_batch(app, *pic, start, end, sign_page, x, y, type, form == Form::Window, rsa, &rb.undo, &sig_name);
  if (rc != 0) return rc;
  // Committed before window_save, which reopens the document, while the record was opened on the
  // document as it is now.
  rb.commit();
  // The certificate is handed over before window_save starts the two-phase save.
  if (two_phase) SetPackHashCert(cert, cert_len);
  if (form == Form::Window) {
    if (const int s = window_save(app, two_phase, sign_page - 1, sig_name)) return s;
  }
  VLOG_TRACE("[PDF_Client_BatchSealByCoordinate]: %s", "ok");
  return 0;
}

// ---------------------------------------------------------------- same-seal batch
int same_seal(pdfapp_t* app, Form form, const Source& src, int start, int end, float x, float y, int type) {
  const char* name = form == Form::File ? "PDF_Client_BatchSameSealByCoordinate" : "PDF_Client_BatchSealByCoordinate";
  // A bad range in a window form is left to the next check, which answers with the page code; the
  // file forms answer it here as an argument error.
  if (!app || (form != Form::Window && (start < 1 || end < 1 || end < start)) || !std::isfinite(x) || !std::isfinite(y) ||
      static_cast<unsigned>(type) > 2) {
    VLOG_ERROR("input param is error");
    return VEMO_ERR_ARGUMENT;
  }
  if (form == Form::Window) {
    // The window form refuses an end past the last page, where the file forms lower it.
    if (start < 1 || end < start || end > app->pagecount) return VEMO_ERR_PAGE;
  } else {
    if (end > app->pagecount) {
      // FileEx logs the lowering and File does it silently; neither shows a message box here.
      if (form == Form::FileEx) end_page_lowered(false);
      end = app->pagecount;
    }
    // Once this has passed, start <= end holds again: end is either unchanged or equal to the page
    // count, which start does not exceed.
    if (start > app->pagecount) {
      VLOG_ERROR("input page number is error");
      return VEMO_ERR_PAGE;
    }
  }
  pdf_document* doc = nullptr;
  // The start page is passed three times because the only widget is placed there; the other pages
  // of the range are not tested against the point.
  if (const int rc = locate(app, form, start, start, start, x, y, type, doc)) return rc;
  int rsa = 0;
  vemo_picture_ptr pic;
  if (const int rc = load_source(app, form, src, name, "vemo_pdf_get_PicEx", "vemo_pdf_get_PicEx failed", pic, &rsa))
    return rc;
  fz_context* ctx = app->ctx;
  const int index = start - 1;
  int code = -1;
  const int degrees = vbatch::page_rotation(ctx, doc, index, &code);
  if (code < 0) {
    VLOG_ERROR(form == Form::Window ? "rotation failed" : "page rotate is %d", degrees);
    return VEMO_ERR_ROTATION;
  }
  // Converting the caller's x and y in place is fine here, since a single page is used and locate
  // has finished with the original values.
  vbatch::convert_point(app, index, code, type, form == Form::Window, x, y);
  vbatch::Rollback rb(ctx, doc);
  const int mode = vbatch::seal_mode();
  vemo_page_geom geom = vemo_page_geometry(ctx, doc, index);
  const std::string field = vbatch::field_name();
  // One widget on the start page stands for the whole range, which goes along as start and end in
  // page numbers from 1. No objects are placed on the other pages here, unlike in place_batch.
  pdf_obj* w = vemo_pdf_create_widgetEx(ctx, doc, geom.page, start, end, field.c_str(), rsa, mode, &rb.undo);
  try {
    fz_guard(ctx, [&] { pdf_dict_put(ctx, w, PDF_NAME(P), geom.page); });
    vbatch::display_size(app, *pic, code);
    vemo_pdf_sign_signature(ctx, doc, geom, w, x, y, *pic, rsa, mode);
  } catch (...) {
    pdf_drop_obj(ctx, w);
    throw;
  }
  pdf_drop_obj(ctx, w);
  rb.commit();
  if (form == Form::Window) {
    if (const int s = window_save(app, false, index, field)) return s;
    VLOG_TRACE("[WIN_BatchSameSealByCoordinate]: %s", "ok");
  } else {
    VLOG_TRACE("[PDF_Client_BatchSealByCoordinate]: %s", "ok");
  }
  return 0;
}

// ---------------------------------------------------------------- paging seal
int paging_seal(pdfapp_t* app, Form form, const Source& src, int start, int end, int share, int vpos, int offset,
                int placement, const unsigned char* cert, int cert_len, bool two_phase) {
  // start must be below end, as a seal cut into slices needs at least two pages. share and vpos
  // run from 10 to 90, both ends included; a negative offset is refused, while one that is too
  // large is lowered further down.
  if (!app || start < 1 || end < 1 || start >= end || share < 10 || share > 90 || vpos < 10 || vpos > 90 ||
      offset < 0) {
    VLOG_ERROR("input param is error");
    return VEMO_ERR_ARGUMENT;
  }
  if (end > app->pagecount) {
    // The notices of this function are always message boxes; the source's boxes setting is not
    // consulted. With 10 pages, start 10 and end 12 pass the first check, end becomes 10, and the
    // second check refuses the range.
    end_page_lowered(true);
    end = app->pagecount;
  }
  if (offset > 20) {
    vbatch::box("页边距超出范围，将签至最大偏移位置！", vbatch::kHintCaption, vw::MB_OK);
    // An offset of 25 is sealed as 20 after the notice, not refused.
    offset = 20;
  }
  // The range is checked again after the end page was lowered: the start page must lie in
  // the document and before the end page.
  if (start > app->pagecount || start >= end) {
    VLOG_ERROR("input page number is error");
    return VEMO_ERR_PAGE;
  }
  pdf_document* doc = vbatch::document_of(app);
  if (!doc) return VEMO_ERR_NOT_PDF;
  // Owns the device's picture when the caller gave none. data then points into it, so it has to
  // live until the last slice has been cut.
  std::vector<unsigned char> bytes;
  const unsigned char* data = src.pic;
  int len = src.len;
  if (!data) {
    int n = 0;
    // Asked first without a buffer, so that a cancelled choice is told apart from a failure before
    // the bytes are read.
    int rc = GetSealInfo(nullptr, &n);
    if (rc == CRY_CHOICE_CANCELLED || rc == CRY_CHOICE_CANCELLED_ALT) {
      VLOG_ERROR("use cancelled sign, error = %d", rc);
      return VEMO_ERR_SEAL_CANCELLED;
    }
    if (rc != 0) {
      VLOG_ERROR("get stamp failed, error = %d", rc);
      vbatch::box("图片获取失败！", vbatch::kErrorCaption, vw::MB_OKCANCEL);
      return VEMO_ERR_NO_PICTURE;
    }
    if (vbatch::device_picture_bytes(bytes) != 0) {
      vbatch::box("图片获取失败！", vbatch::kErrorCaption, vw::MB_OK);
      VLOG_ERROR("GetSealInfo failed, error = %d", rc);
      return VEMO_ERR_NO_PICTURE;
    }
    data = bytes.data();
    len = static_cast<int>(bytes.size());
  }
  int rsa = 0;
  // The two-phase export supplies its flag from the certificate text; the other paging exports
  // leave it at -1 and the device is asked.
  if (src.rsa >= 0) {
    rsa = src.rsa;
  } else {
    VLOG_TRACE("[PDF_Client_PagingSeal]:GetCertType %s", "begin");
    const int rc = vbatch::cert_type(&rsa, true);
    if (rc != 0) {
      VLOG_ERROR("GetCertType failed, error = %d", rc);
      return VEMO_ERR_CERT_TYPE;
    }
  }
  fz_context* ctx = app->ctx;
  VLOG_TRACE("[PDF_Client_PagingSeal]:vemo_pdf_get_Pic %s", "begin");
  vemo_picture_ptr first;
  // Slice 0 belongs to the start page and will carry the signature. It is cut before anything is
  // placed, because the position below is worked out from this picture.
  if (const int rc = vemo_paging_cut_slice(app, data, len, 0, static_cast<float>(share), &first)) {
    VLOG_ERROR("get seal pic failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  const int index = start - 1;
  // The rotation is only passed on; an unsuitable one is reported by the position step that
  // follows.
  const int degrees = vbatch::page_rotation(ctx, doc, index, nullptr);
  float x = 0, y = 0;
  if (const int rc = vemo_rotate_translate_pos(app, index, *first, degrees, vpos, offset, 0, &x, &y, nullptr)) {
    VLOG_ERROR("vemo_rotate_translate_pos failed, error = %d", rc);
    return VEMO_ERR_ROTATION;
  }
  vbatch::Rollback rb(ctx, doc);
  // Placement 1 picks the variant that takes no share; any other value uses the share given. The
  // slices and the signed seal go into the same undo record, so a failure at either step leaves
  // all of it uncommitted.
  const int placed = placement == 1 ? vemo_batch_add_inform_mid(app, data, len, start, end, vpos, offset, &rb.undo)
                                    : vemo_batch_add_inform(app, data, len, start, end, share, vpos, offset, &rb.undo);
  if (placed != 0) {
    VLOG_ERROR("[PDF_Client_PagingSeal]:vemo_batch_add_inform err");
    return VEMO_ERR_SLICES;
  }
  // The signed seal goes on the start page, after the information slices, and its field name is
  // what the window form lists after saving.
  const std::string field = vbatch::add_signed_seal(ctx, doc, index, x, y, *first, rsa, &rb.undo);
  rb.commit();
  if (two_phase) SetPackHashCert(cert, cert_len);
  if (form == Form::Window) {
    if (const int s = window_save(app, two_phase, index, field)) return s;
  }
  VLOG_TRACE("[PDF_Client_PagingSeal]: %s", "ok");
  return 0;
}

// Runs an export body: nothing thrown crosses the export; a MuPDF error is a failed step.
template <class F>
int guarded(F&& f) {
  // Codes returned by the body pass through unchanged. Only exceptions become the step code, and
  // those not derived from std::exception do so without a log line.
  try {
    return f();
  } catch (const std::exception& e) {
    VLOG_ERROR("sealing failed: %s", e.what());
    return VEMO_ERR_STEP;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// A caller's picture for a member (null: the device's).
Source caller_picture(const unsigned char* pic, int len, Form form, int rsa = -1) {
  Source src;
  src.pic = pic;
  src.len = len;
  // Only FileEx turns the boxes off, for callers that expect log lines instead of dialogs.
  src.boxes = form != Form::FileEx;
  src.rsa = rsa;
  return src;
}

// The paging members that take the caller's picture need one: -2014 without a record, else
// -2004 (0: there is one).
int paging_picture_missing(void* app, const unsigned char* pic, int len) {
  // Checked ahead of paging_seal, which would take a null picture as a request for the device's
  // seal.
  if (pic && len > 0) return 0;
  return app ? VEMO_ERR_NO_PICTURE : VEMO_ERR_ARGUMENT;
}

}  // namespace

// ---------------------------------------------------------------- exports
ORBISK_API int PDF_Client_BatchSealByCoordinate(void* app, int start, int end, int signPage, float x, float y,
                                                int type) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_BatchSealByCoordinate");
    // An empty Source means the device's picture, message boxes on, and the certificate flag asked
    // from the device.
    return batch_seal(as_app(app), Form::File, Source{}, start, end, signPage, x, y, type, nullptr, 0, false);
  });
}

ORBISK_API int PDF_Client_BatchSealByCoordinateEx(void* app, int start, int end, int signPage, float x, float y,
                                                  int type, const unsigned char* pic, int len) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_BatchSealByCoordinateEx");
    // With a document record the call goes on after the log line, and a null picture then makes
    // batch_seal read the device's seal. The paging exports end here instead.
    if (!pic || len <= 0) {
      VLOG_ERROR("vemo_pdf_get_Pic return failed, error = %d", VEMO_ERR_NO_PICTURE);
      if (!app) return VEMO_ERR_ARGUMENT;
    }
    return batch_seal(as_app(app), Form::FileEx, caller_picture(pic, len, Form::FileEx), start, end, signPage, x, y,
                      type, nullptr, 0, false);
  });
}

ORBISK_API int WIN_BatchSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end,
                                         int signPage, float x, float y, int type) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_BatchSealByCoordinate");
    // A null picture is allowed and selects the device's seal. The point is in window coordinates,
    // so the view's pan is taken off in locate.
    return batch_seal(as_app(app), Form::Window, caller_picture(pic, len, Form::Window), start, end, signPage, x, y,
                      type, nullptr, 0, false);
  });
}

ORBISK_API int PDF_Client_BatchSameSealByCoordinate(void* app, int start, int end, float x, float y, int type) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_BatchSameSealByCoordinate");
    return same_seal(as_app(app), Form::File, Source{}, start, end, x, y, type);
  });
}

ORBISK_API int PDF_Client_BatchSameSealByCoordinateEx(void* app, int start, int end, float x, float y, int type,
                                                      const unsigned char* pic, int len) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_BatchSameSealByCoordinateEx");
    return same_seal(as_app(app), Form::FileEx, caller_picture(pic, len, Form::FileEx), start, end, x, y, type);
  });
}

ORBISK_API int WIN_BatchSameSealByCoordinate(void* app, const unsigned char* pic, int len, int start, int end,
                                             float x, float y, int type) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_BatchSameSealByCoordinate");
    // No flag is passed, so load_source reads the certificate type before the picture.
    return same_seal(as_app(app), Form::Window, caller_picture(pic, len, Form::Window), start, end, x, y, type);
  });
}

ORBISK_API int PDF_Client_PagingSeal(void* app, int start, int end, int share, int vpos, int offset, int placement) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_PagingSeal");
    return paging_seal(as_app(app), Form::File, Source{}, start, end, share, vpos, offset, placement, nullptr, 0,
                       false);
  });
}

ORBISK_API int PDF_Client_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset,
                                       int placement, const unsigned char* pic, int len) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_PagingSealEx");
    if (const int rc = paging_picture_missing(app, pic, len)) return rc;
    return paging_seal(as_app(app), Form::FileEx, caller_picture(pic, len, Form::FileEx), start, end, share, vpos,
                       offset, placement, nullptr, 0, false);
  });
}

ORBISK_API int WIN_PagingSealEx(void* app, int start, int end, int share, int vpos, int offset, int placement,
                                const unsigned char* pic, int len) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_PagingSealEx");
    if (const int rc = paging_picture_missing(app, pic, len)) return rc;
    return paging_seal(as_app(app), Form::Window, caller_picture(pic, len, Form::Window), start, end, share, vpos,
                       offset, placement, nullptr, 0, false);
  });
}

// ---------------------------------------------------------------- two-phase, first phase
ORBISK_API int WIN_SealByCoordinate_GenOrgPdf(void* p, const unsigned char* pic, int len, int page, float x, float y,
                                              int type, const char* certType, const unsigned char* cert,
                                              int certLen) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_SealByCoordinate_GenOrgPdf");
    pdfapp_t* app = as_app(p);
    if (!app || !std::isfinite(x) || !std::isfinite(y) || static_cast<unsigned>(type) > 2) {
      VLOG_ERROR("input param is error");
      return VEMO_ERR_ARGUMENT;
    }
    if (page < 1 || page > app->pagecount) {
      VLOG_ERROR("input page number is error");
      return VEMO_ERR_PAGE;
    }
    pdf_document* doc = vbatch::document_of(app);
    if (!doc) return VEMO_ERR_NOT_PDF;
    // The same pan correction as in locate, made here because this export places a single seal
    // without going through that function.
    x -= static_cast<float>(app->panx);
    y -= static_cast<float>(app->pany);
    // The seal goes on the page shown; the page number is only checked.
    const int index = app->pageno - 1;
    int code = -1;
    const int degrees = vbatch::page_rotation(app->ctx, doc, index, &code);
    if (code < 0) {
      VLOG_ERROR("[PDF_Client_SealByCoordinate]:rotate not supported, rotate = %d", degrees);
      return VEMO_ERR_ROTATION;
    }
    vbatch::convert_point(app, index, code, type, true, x, y);
    // Tested after the conversion, as the check works on the page's own coordinates.
    if (!vbatch::point_on_page(app->ctx, doc, index, x, y)) {
      VLOG_ERROR("input param is error");
      return VEMO_ERR_ARGUMENT;
    }
    vemo_picture_ptr picture = vbatch::decode_picture(app, pic, len);
    if (!picture) {
      // The box is for a missing picture only; one that is present but cannot be decoded is just
      // logged.
      if (!pic || len <= 0) vbatch::box("签章图片为空！", vbatch::kErrorCaption, vw::MB_OK);
      VLOG_ERROR("vemo_pdf_get_Pic failed, error = %d", VEMO_ERR_NO_PICTURE);
      return VEMO_ERR_NO_PICTURE;
    }
    vbatch::display_size(app, *picture, code);
    vemo_seal_request req;
    req.page_index = index;
    req.cx = x;
    req.cy = y;
    // The request only borrows the picture; the smart pointer above keeps it alive through
    // vemo_seal_place.
    req.pic = picture.get();
    req.rsa = cert_text_flag(certType);
    req.seal_mode = vbatch::seal_mode();
    req.name = vbatch::field_name();
    if (const int rc = vemo_seal_place(app->ctx, doc, req, nullptr)) return rc;
    SetPackHashCert(cert, certLen);
    if (const int s = window_save(app, true, index, req.name)) return s;
    VLOG_TRACE("[PDF_Client_SealByCoordinate]: %s", "ok");
    return 0;
  });
}

ORBISK_API int WIN_BatchSealByCoordinate_GenOrgPdf(void* app, const unsigned char* pic, int len, int start, int end,
                                                   int signPage, float x, float y, int type, const char* certType,
                                                   const unsigned char* cert, int certLen) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_BatchSealByCoordinate_GenOrgPdf");
    // The certificate text always yields 0 or 1, so the device is not asked for its type; the
    // picture still comes from the device if pic is null.
    return batch_seal(as_app(app), Form::Window, caller_picture(pic, len, Form::Window, cert_text_flag(certType)),
                      start, end, signPage, x, y, type, cert, certLen, true);
  });
}

ORBISK_API int WIN_PagingSealEx_GenOrgPdf(void* app, int start, int end, int share, int vpos, int offset, int mode,
                                          const unsigned char* pic, int len, const char* certType,
                                          const unsigned char* cert, int certLen) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_PagingSealEx_GenOrgPdf");
    if (const int rc = paging_picture_missing(app, pic, len)) return rc;
    // The final true makes paging_seal hand over the certificate and use the two-phase save.
    return paging_seal(as_app(app), Form::Window, caller_picture(pic, len, Form::Window, cert_text_flag(certType)),
                       start, end, share, vpos, offset, mode, cert, certLen, true);
  });
}

// ---------------------------------------------------------------- two-phase, second phase
ORBISK_API int Pdf_GetOrgPdfHash(unsigned char* out, int* len) {
  try {
    return GetOriginalSignPdfHash(out, len);
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

ORBISK_API int WIN_Pack_Pdf(void* p, const unsigned char* sig, int len) {
  return guarded([&]() -> int {
    pdfapp_t* app = as_app(p);
    if (!app) return VEMO_ERR_ARGUMENT;
    // Copied before the close, since docpath belongs to the record being closed and the path is
    // needed for packing and reopening.
    const std::string path = app->docpath ? app->docpath : "";
    pdfapp_close(app);
    const vemo_pack_result r = vemo_twophase_pack(app, path, sig, len);
    if (r == VEMO_PACK_OK) {
      // Packing ran with the document closed, so the file is opened again from the same path to
      // show the signed result.
      pdfapp_open_progressive(app, path.c_str(), 0, 0);
      return 0;
    }
    // A refused signature leaves the prepared file as it was: show it again, so that the right
    // signature can still be packed.
    if (r != VEMO_PACK_NOTHING && r != VEMO_PACK_OTHER_FILE && !path.empty())
      pdfapp_open_progressive(app, path.c_str(), 0, 0);
    // All pack failures give the same -1. The result only decides whether the file is shown again:
    // with nothing prepared, another file or an empty path, the document stays closed.
    return -1;
  });
}
