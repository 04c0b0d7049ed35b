/*
 * Carries a seal from its inputs to a signed widget: picture bytes are fetched and decoded, the
 * caller's point is turned into PDF user space, and the widget is created and signed. A caller
 * needs the page's rotation code first, since both the display size and the point conversion
 * depend on it. MuPDF calls run inside fz_guard, which turns library errors into FzError, so most
 * helpers here can throw. Saving is a separate last step that closes and reopens the document, so
 * document and page pointers obtained earlier must not be used after it.
 */
#include "exports_batch_common.h"

#include "Util/vemo_util.h"
#include "kernel_codes.h"
#include "seal_exports.h"
#include "sign_dict.h"
#include "sign_write.h"
#include "view_exports.h"
#include "view_trace.h"
#include "win32/win32.h"

#include <cryptane.h>

#include <cmath>
#include <cstring>
#include <string>

namespace vbatch {

const char* const kErrorCaption = "错误";
const char* const kHintCaption = "提示";

int box(const char* text, const char* caption, unsigned type) { return vw::MessageBox(text, caption, type); }

// A page index that cannot be looked up leaves by FzError before code is written. The page object
// is borrowed from the document and is not dropped; code may be null.
int page_rotation(fz_context* ctx, pdf_document* doc, int page_index, int* code) {
  int degrees = 0;
  pdf_obj* page = nullptr;
  vemo_seal::fz_guard(ctx, [&] { page = pdf_lookup_page_obj(ctx, doc, page_index); });
  degrees = vemo_page_rotation(ctx, page);
  if (code) *code = vemo_rotation_code(degrees);
  return degrees;
}

// For example, 300 x 150 pixels at resolution 144 and 192 DPI give 300 * 72 / 144 * 96 / 192 = 75
// by 37.5; rotation code 1 turns that into 37.5 by 75.
void display_size(const pdfapp_t* app, vemo_picture& pic, int code) {
  const float res = app && app->resolution > 0 ? static_cast<float>(app->resolution) : 72.0f;
  const float dpi = vemo_pic_dpi(app);
  float w = static_cast<float>(pic.width) * 72.0f / res * 96.0f / dpi;
  float h = static_cast<float>(pic.height) * 72.0f / res * 96.0f / dpi;
  if (code == 1 || code == 3) std::swap(w, h);
  pic.disp_w = w;
  pic.disp_h = h;
}

namespace {
// The conversions read the app record's current page for the page box; they are pointed at
// the sealed page for the call.
struct SealedPage {
  pdfapp_t* app;
  int saved;
  // Page indexes count from 0 but pageno counts from 1, hence the + 1. The destructor puts the old
  // page back on every way out, so the viewer's current page is unchanged afterwards.
  SealedPage(pdfapp_t* a, int page_index) : app(a), saved(a->pageno) { a->pageno = page_index + 1; }
  ~SealedPage() { app->pageno = saved; }
};
}  // namespace

// x and y are both input and output. The conversions take the input by value, so writing back to
// the same variables is harmless, and a conversion that returns early leaves the point as it was.
void convert_point(pdfapp_t* app, int page_index, int code, int type, bool window, float& x, float& y) {
  SealedPage on(app, page_index);
  switch (type) {
    case 0:
      PDF_Client_Coodinate_Trans(app, x, y, &x, &y, code, 1);
      break;
    case 1:
      // Scaling must come first: it undoes the view matrix, and the second call then flips or
      // rotates the scaled point against the page box. The Ex form also adds the box's lower
      // corner in some rotations, which matters when the box does not start at 0, 0.
      if (window) {
        PDF_Client_Coodinate_ScaleEx(app, x, y, &x, &y);
        PDF_Client_Coodinate_TransEx(app, x, y, &x, &y, code, 0);
      } else {
        PDF_Client_Coodinate_Scale(app, x, y, &x, &y);
        PDF_Client_Coodinate_Trans(app, x, y, &x, &y, code, 0);
      }
      break;
    default:
      PDF_Client_Coodinate_Trans(app, x, y, &x, &y, code, 0);
      break;
  }
}

// Points on the edge count as inside. A page that cannot be read gives false instead of an
// exception, so callers see it as a point off the page.
bool point_on_page(fz_context* ctx, pdf_document* doc, int page_index, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  fz_rect box = fz_empty_rect;
  try {
    vemo_seal::fz_guard(ctx, [&] {
      fz_matrix ctm;
      pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, doc, page_index), &box, &ctm);
    });
  } catch (const vemo_seal::FzError&) {
    return false;
  }
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

fz_point page_space_to_user(fz_context* ctx, pdf_document* doc, int page_index, float x, float y) {
  fz_point p = fz_make_point(x, y);
  vemo_seal::fz_guard(ctx, [&] {
    pdf_obj* page = pdf_lookup_page_obj(ctx, doc, page_index);
    fz_rect box;
    fz_matrix ctm;
    pdf_page_obj_transform(ctx, page, &box, &ctm);
    // ctm maps user space to page space, so its inverse goes back. On an unrotated 612 x 792 page,
    // (100, 92) from the top left becomes (100, 700).
    p = fz_transform_point(p, fz_invert_matrix(ctm));
  });
  return p;
}

// rsa is written only on success. A code of -1 is returned without a log line or message box, even
// when boxes is true.
int cert_type(int* rsa, bool boxes) {
  char type[10] = {};
  const int rc = GetCertType(type);
  if (rc != 0) {
    const char* text = nullptr;
    if (rc == VEMO_ERR_CERT_VALIDITY) {
      VLOG_ERROR("cert is out of validate date");
      text = "证书未在有效期内！";
    } else if (rc == VEMO_ERR_NO_KEY) {
      VLOG_ERROR("not find key");
      text = "未能检测到usb-key！";
    } else if (rc != -1) {
      VLOG_ERROR("get cert type failed");
      text = "获取证书类型失败！";
    }
    if (boxes && text) box(text, kErrorCaption, vw::MB_OK);
    return rc;
  }
  // strcmp needs a terminator even if the library filled all ten bytes.
  type[sizeof type - 1] = 0;
  *rsa = std::strcmp(type, "RSA") == 0 ? 1 : 0;
  return 0;
}

int seal_mode() { return GetEsealMode(); }

int device_picture_bytes(std::vector<unsigned char>& out) {
  int len = 0;
  int rc = GetSealInfo(nullptr, &len);
  if (rc != 0) return rc;
  if (len <= 0) return CRY_ERR_GENERAL;
  out.assign(static_cast<size_t>(len) + 1, 0);
  // The library is told len, not the larger buffer size, so the extra zero byte stays beyond the
  // capacity it was given.
  int cap = len;
  rc = GetSealInfo(out.data(), &cap);
  if (rc != 0) return rc;
  // The second call may report fewer bytes than the first, and the vector is then trimmed to that;
  // more bytes than were asked for is an error.
  if (cap <= 0 || cap > len) return CRY_ERR_GENERAL;
  out.resize(static_cast<size_t>(cap));
  return 0;
}

vemo_picture_ptr decode_picture(pdfapp_t* app, const unsigned char* data, int len) {
  vemo_picture_ptr pic;
  if (vemo_pdf_get_Pic(app, pic, -1, data, len) != 0) return nullptr;
  // An empty picture is treated like a failed decode, so callers need only one null check.
  if (pic && (pic->width <= 0 || pic->height <= 0)) pic.reset();
  return pic;
}

int device_picture(pdfapp_t* app, vemo_picture_ptr& pic) {
  const int rc = vemo_pdf_get_Pic(app, pic, -1);
  // Success without a picture becomes an error here, so a zero result guarantees that pic is set.
  if (rc == 0 && !pic) return VEMO_ERR_NO_PICTURE;
  return rc;
}

pdf_document* document_of(pdfapp_t* app) {
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) VLOG_ERROR("idoc is null");
  return doc;
}

std::string field_name() {
  // 32 digits plus the terminator.
  char name[33] = {};
  vemo_cal_fieldname(name);
  return name;
}

int save_and_show(pdfapp_t* app, int org_hash_mode) {
  return org_hash_mode == 1 ? vemo_pdfapp_save_and_show_GenOrgPdf(app) : vemo_pdfapp_save_and_show(app);
}

// The widget reference is owned here and dropped on both paths. The exception is rethrown after
// the drop so that the caller's Rollback can remove the recorded objects.
std::string add_signed_seal(fz_context* ctx, pdf_document* doc, int page_index, float x, float y, vemo_picture& pic,
                            int rsa, vemo_seal_undo* undo) {
  const int mode = seal_mode();
  vemo_page_geom geom = vemo_page_geometry(ctx, doc, page_index);
  std::string field = field_name();
  pdf_obj* w = vemo_pdf_create_widget(ctx, doc, geom.page, field.c_str(), rsa, mode, undo);
  try {
    // The widget is linked to its page before signing starts.
    vemo_seal::fz_guard(ctx, [&] { pdf_dict_put(ctx, w, PDF_NAME(P), geom.page); });
    vemo_pdf_sign_signature(ctx, doc, geom, w, x, y, pic, rsa, mode);
  } catch (...) {
    pdf_drop_obj(ctx, w);
    throw;
  }
  pdf_drop_obj(ctx, w);
  return field;
}

void save_failure_box(int code) {
  std::string text;
  switch (code) {
    case 4638: text = "印章验证失败！"; break;
    case 4642: text = "签章时间不在印章有效期内！"; break;
    case 4647: text = "印章有效期错误！"; break;
    // Codes without a text of their own are shown as a number.
    default: text = "合章失败,错误码：" + std::to_string(code); break;
  }
  box(text.c_str(), kErrorCaption, vw::MB_OK);
}

}  // namespace vbatch
