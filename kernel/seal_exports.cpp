/*
 * Exports the sealing, picture, certificate and saving calls, with the helpers they share. A seal
 * runs through argument checks, page rotation, conversion of the point to PDF user space,
 * certificate type, picture loading with its display size, and finally vemo_seal_place. Window
 * sealing works on the current page and then saves and reopens the document; file sealing changes
 * only the open document, and a later call such as PDF_Client_OutFile writes it. The page number,
 * pan, resolution and picture DPI in the pdfapp_t record steer the conversions. No C++ exception
 * leaves an exported function: it is turned into a return code, or swallowed where there is none.
 */
#include "seal_exports.h"

#include "exports_batch_common.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "seal_place.h"
#include "seal_records.h"
#include "seal_widget.h"
#include "sign_write.h"
#include "vemo_widgets.h"
#include "view_exports.h"
#include "view_trace.h"
#include "view_util.h"
#include "file_io.h"

#include <Util/vemo_util.h>
#include <cryptane.h>
#include <stampwerk.h>
#include <win32/win32.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

using vemo_seal::FzError;

namespace {

pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

const char* const kErr = "错误";

int box(const char* text, unsigned type = vw::MB_OK) { return vemo_seal::message_box(text, kErr, type); }

// The current page (1-based pageno) of the record is switched to the sealed page while the
// point conversions run, so that they use that page's box.
struct SealedPage {
  pdfapp_t* app;
  int saved;
  SealedPage(pdfapp_t* a, int page_no) : app(a), saved(a->pageno) { app->pageno = page_no; }
  // The destructor puts the page number back on every way out, also when a conversion throws.
  ~SealedPage() { app->pageno = saved; }
};

// Converts (x, y) of the coordinate type to PDF user space on the page.
fz_point convert_point(pdfapp_t* app, int page_no, float x, float y, int type, int rot) {
  // Has to stay alive until the return, so that each conversion below sees page_no as the current
  // page.
  SealedPage sp(app, page_no);
  // The outputs start as the input point, so they hold defined values whatever the conversion
  // does.
  float px = x, py = y;
  switch (type) {
    case 0:
      PDF_Client_Coodinate_Trans(app, x, y, &px, &py, rot, 1);
      break;
    case 1: {
      // Type 1 takes two steps: the point is scaled first, and the scaled point, not the original,
      // is then transformed.
      float sx = x, sy = y;
      PDF_Client_Coodinate_ScaleEx(app, x, y, &sx, &sy);
      px = sx;
      py = sy;
      PDF_Client_Coodinate_TransEx(app, sx, sy, &px, &py, rot, 0);
      break;
    }
    // Type 2 ends up here, since the exports let only 0, 1 and 2 through and file_seal skips the
    // conversion for -1.
    default:
      PDF_Client_Coodinate_Trans(app, x, y, &px, &py, rot, 0);
      break;
  }
  return {px, py};
}

// Answers a negative code both for a page that cannot be looked up and for a rotation without a
// code, so callers need only test for less than 0.
int page_rotation_code(pdfapp_t* app, pdf_document* doc, int page_index) {
  int deg = 0;
  try {
    pdf_obj* page = nullptr;
    vemo_seal::fz_guard(app->ctx, [&] { page = pdf_lookup_page_obj(app->ctx, doc, page_index); });
    deg = vemo_page_rotation(app->ctx, page);
  } catch (const FzError&) {
    return -1;
  }
  return vemo_rotation_code(deg);
}

// Decodes picture bytes into a seal picture with its palette record; -2004 when they are not
// a picture (after the decoder's box, the getter's box).
int decode(pdfapp_t* app, const unsigned char* bytes, int len, vemo_picture_ptr& out, const char* log_line) {
  if (!bytes || len <= 0) {
    box("图片获取失败！");
    vemo_seal::log(vemo_seal::Level::error, "%s", log_line);
    return VEMO_ERR_NO_PICTURE;
  }
  vemo_gif_palette pal{};
  vemo_picture_ptr pic;
  try {
    pic = vemo_fz_new_image_from_buffer(app->ctx, bytes, static_cast<size_t>(len), &pal);
  } catch (const FzError& e) {
    // A decoder error is only logged, while a null result below also shows a box. In both cases
    // out is emptied so that no earlier picture is taken for this one.
    vemo_seal::log(vemo_seal::Level::error, "decoding the seal picture failed: %s", e.what());
    out.reset();
    return VEMO_ERR_NO_PICTURE;
  }
  if (!pic) {
    out.reset();
    box("图片获取失败！");
    vemo_seal::log(vemo_seal::Level::error, "%s", log_line);
    return VEMO_ERR_NO_PICTURE;
  }
  // The palette is filled during decoding and joins the picture before ownership moves to out, so
  // a caller never gets a decoded picture without it.
  pic->gif_palette = pal;
  out = std::move(pic);
  return 0;
}

// The picture's display size: its pixels as a window size converted to page units, at the
// picture DPI, turned for the page rotation.
void display_size(pdfapp_t* app, vemo_picture& pic, int rot, bool ex, float wpx, float hpx) {
  // A view without a resolution counts as 96, which also keeps the division below from meeting 0.
  const float res = app->resolution > 0 ? static_cast<float>(app->resolution) : 96.0f;
  float w = wpx * 72.0f / res, h = hpx * 72.0f / res;  // what the conversion gives for a view at res
  if (ex)
    PDF_Client_Coodinate_ScaleEx(app, wpx, hpx, &w, &h);
  else
    PDF_Client_Coodinate_Scale(app, wpx, hpx, &w, &h);
  // A picture DPI of 96 leaves the size alone and a higher one shrinks it. If 200 by 100 pixels
  // were converted to 150 by 75, a DPI of 192 makes that 75 by 37.5, and rotation code 1 then
  // turns it into 37.5 by 75.
  const float dpi = vemo_pic_dpi(app);
  w = w * 96.0f / dpi;
  h = h * 96.0f / dpi;
  // A size turns with the page; it has no origin, so only the exchange of width and height
  // applies for the quarter turns.
  if (rot == 1 || rot == 3) std::swap(w, h);
  pic.disp_w = w;
  pic.disp_h = h;
}

int from_device(pdfapp_t* app, vemo_picture_ptr& out, bool ok_cancel) {
  int len = 0;
  // The device is asked twice: a call without a buffer yields the length, a second one fetches the
  // bytes.
  int rc = GetSealInfo(nullptr, &len);
  // These two codes mean that the user cancelled, so no message box follows and the caller gets a
  // code of its own.
  if (rc == 17 || rc == 20) {
    vemo_seal::log(vemo_seal::Level::warning, "user cancelled multil key online eseal");
    return VEMO_ERR_SEAL_CANCELLED;
  }
  if (rc != 0 || len <= 0) {
    box("图片获取失败！");
    vemo_seal::log(vemo_seal::Level::error, "get stamp pic failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  std::vector<unsigned char> buf(static_cast<size_t>(len) + 1, 0);
  int cap = len + 1;
  rc = GetSealInfo(buf.data(), &cap);
  // After the second call cap holds the length actually delivered. It is checked against the
  // buffer size because decode reads that many bytes.
  if (rc != 0 || cap <= 0 || cap > len + 1) {
    box("图片获取失败！", ok_cancel ? vw::MB_OKCANCEL : vw::MB_OK);
    vemo_seal::log(vemo_seal::Level::error, "get stamp pic failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  return decode(app, buf.data(), cap, out, "vemo_fz_new_image_from_buffer return null");
}

// The field name for a seal: the caller's (system code page, at most 127 bytes) or a new one.
bool field_name(const char16_t* wide, std::string& name) {
  if (wide && *wide) {
    std::string s = vw::Utf16ToUtf8(wide);  // the system code page is UTF-8
    // The limit counts UTF-8 bytes, not characters: 42 Chinese characters of three bytes each take
    // 126 and pass, 43 take 129 and are refused. On refusal name is left untouched.
    if (s.size() > 127) return false;
    name = s;
  } else {
    // Reached for a null name and for an empty one. The buffer has room for 32 characters and the
    // terminator.
    char buf[33] = {};
    vemo_cal_fieldname(buf);
    name = buf;
  }
  return true;
}

// Places one seal in the open document (all or nothing); 0, -2009, or -1 on a library error.
int place(pdfapp_t* app, pdf_document* doc, vemo_seal_request& req) {
  try {
    // Only MuPDF errors are caught here. Other exceptions travel on to guarded in the export,
    // whose default answer is the same code.
    return vemo_seal_place(app->ctx, doc, req, nullptr);
  } catch (const FzError& e) {
    vemo_seal::log(vemo_seal::Level::error, "placing the seal failed: %s", e.what());
    return VEMO_ERR_STEP;
  }
}

// Asks for the length first and then converts. An empty result always comes with a non-zero *rc,
// and *rc above 0 can only be the converter's own code, which file_seal relies on when it decides
// whether to go on with the original bytes.
std::vector<unsigned char> convert_picture(const unsigned char* pic, int len, int* rc) {
  std::vector<unsigned char> out;
  int n = 0;
  *rc = SealFormatConvert(pic, len, nullptr, &n);
  if (*rc != 0 || n <= 0) {
    // The converter reported success but gave no length; without this the caller would see an
    // empty result with code 0.
    if (*rc == 0) *rc = VEMO_ERR_NO_PICTURE;
    return out;
  }
  out.assign(static_cast<size_t>(n) + 1, 0);
  int cap = n + 1;
  *rc = SealFormatConvert(pic, len, out.data(), &cap);
  if (*rc != 0 || cap <= 0 || cap > n + 1) {
    if (*rc == 0) *rc = VEMO_ERR_NO_PICTURE;
    out.clear();
    return out;
  }
  // Cuts off the spare byte and anything the converter did not fill.
  out.resize(static_cast<size_t>(cap));
  return out;
}

int window_seal(void* p, const unsigned char* pic, int len, int page, float x, float y, int type, bool inka,
                int pw, int ph, const unsigned char* evidence, int evidence_len) {
  pdfapp_t* app = as_app(p);
  // The cast turns a negative type into a very large number, so one comparison refuses both sides
  // of the range 0 to 2. NaN and infinite coordinates are refused before any arithmetic uses them.
  if (!app || !std::isfinite(x) || !std::isfinite(y) || static_cast<unsigned>(type) > 2) {
    VLOG_ERROR("input param is error");
    return VEMO_ERR_ARGUMENT;
  }
  if (page < 1 || page > app->pagecount) {
    VLOG_ERROR("page number is error");
    return VEMO_ERR_PAGE;
  }
  // Takes the scroll offset out of the window point, so that the conversion starts from the page's
  // own origin.
  x -= static_cast<float>(app->panx);
  y -= static_cast<float>(app->pany);
  pdf_document* doc = vbatch::document_of(app);
  if (!doc) return VEMO_ERR_NOT_PDF;
  const int page_index = app->pageno - 1;
  const int rot = page_rotation_code(app, doc, page_index);
  if (rot < 0) {
    VLOG_ERROR("rotation failed");
    return VEMO_ERR_ROTATION;
  }
  const fz_point pt = convert_point(app, app->pageno, x, y, type, rot);
  // The test needs PDF user space, so it can only follow the conversion.
  if (!vbatch::point_on_page(app->ctx, doc, page_index, pt.x, pt.y)) {
    VLOG_ERROR("input param is error");
    return VEMO_ERR_ARGUMENT;
  }
  char name[33] = {};
  vemo_cal_fieldname(name);
  int rsa = 0;
  int rc = vbatch::cert_type(&rsa, false);
  if (rc != 0) {
    VLOG_ERROR("[vemo_pdf_get_PicEx]:GetCertType failed, error = %d", rc);
    return rc;
  }
  vemo_picture_ptr picture;
  // The Inka variant is sized from the caller's pw and ph, the other one from the pixels of the
  // decoded picture.
  rc = inka ? vemo_pdf_get_PicInka(app, picture, rot, pic, len, pw, ph) : vemo_pdf_get_PicEx(app, picture, rot, pic, len);
  if (rc != 0) {
    VLOG_ERROR("vemo_pdf_get_PicEx failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  if (!picture) {
    box("签章图片为空！");
    VLOG_ERROR("get pic failed");
    return VEMO_ERR_NO_PICTURE;
  }
  vemo_seal_request req;
  req.page_index = page_index;
  req.cx = pt.x;
  req.cy = pt.y;
  // The request only borrows the picture and the evidence bytes. The picture stays owned by the
  // local pointer, which must outlive place.
  req.pic = picture.get();
  req.rsa = rsa;
  req.seal_mode = GetEsealMode();
  req.name = name;
  req.inka = inka;
  req.evidence = evidence;
  req.evidence_len = evidence_len;
  rc = place(app, doc, req);
  // A rotation error keeps its own code; every other placing failure is reported as VEMO_ERR_SAVE
  // after a message box.
  if (rc == VEMO_ERR_ROTATION) {
    VLOG_ERROR("rotation failed");
    return rc;
  }
  if (rc != 0) {
    vbatch::save_failure_box(rc);
    VLOG_ERROR("vemo_pdfapp_save_and_show failed, error = %d", rc);
    return VEMO_ERR_SAVE;
  }
  // This closes and reopens the document, so doc and objects taken from it must not be used
  // afterwards. The lines below need only the record, the page index and the name.
  const int h = vemo_pdfapp_save_and_show(app);
  if (h != 0) {
    vbatch::save_failure_box(h);
    VLOG_ERROR("vemo_pdfapp_save_and_show failed, error = %d", h);
    return VEMO_ERR_SAVE;
  }
  vemo_list_new_seal(app, page_index, name);
  VLOG_TRACE("[WIN_SealByCoordinate]: %s", "ok");
  return 0;
}

// The file-sealing members share this road after their own argument checks.
struct FileSeal {
  const char* scope;            // log prefix
  // With -1 the x and y given are already PDF user space.
  int type = 0;                 // coordinate type (-1: no conversion)
  float x = 0, y = 0;
  // The seal gets a display size of 0 by 0 and its position is not checked.
  bool no_picture = false;
  // The picture comes from GetSealInfo; pic and len are then not used.
  bool from_device = false;
  // Uses rect, in PDF user space, in place of x and y.
  bool fitted = false;
  float rect[4] = {0, 0, 0, 0};
  int r = 0;
  bool point_pos = false;       // rectangle of the display size around (x, y)
  // Only the value 1 sends the picture through SealFormatConvert first.
  int convert = 0;
  // When set, a positive code from the converter means going on with the original bytes instead of
  // failing.
  bool positive_convert_ok = false;
  // Null or empty asks for a generated field name.
  const char16_t* name = nullptr;
  const unsigned char* pic = nullptr;
  int len = 0;
};

// Checks come first and place is the last step, so an error before it leaves the document without
// a seal. Nothing is saved here: the caller's document stays open with the change in memory.
int file_seal(pdfapp_t* app, int page, FileSeal& fs) {
  pdf_document* doc = vbatch::document_of(app);
  if (!doc) return VEMO_ERR_NOT_PDF;
  const int page_index = page - 1;
  const int rot = page_rotation_code(app, doc, page_index);
  if (rot < 0) {
    VLOG_ERROR("[%s]:rotate not supported", fs.scope);
    return VEMO_ERR_ROTATION;
  }
  fz_point pt{fs.x, fs.y};
  if (fs.type >= 0) pt = convert_point(app, page, fs.x, fs.y, fs.type, rot);
  // For a fitted seal two opposite corners must lie on the page, otherwise the single point. A
  // seal without a picture has no place on the page to test.
  const bool placed = fs.fitted ? vbatch::point_on_page(app->ctx, doc, page_index, fs.rect[0], fs.rect[1]) &&
                                      vbatch::point_on_page(app->ctx, doc, page_index, fs.rect[2], fs.rect[3])
                                : fs.no_picture || vbatch::point_on_page(app->ctx, doc, page_index, pt.x, pt.y);
  if (!placed) {
    VLOG_ERROR("input param is error");
    return VEMO_ERR_ARGUMENT;
  }
  std::string name;
  if (!field_name(fs.name, name)) {
    VLOG_ERROR("field name is too long");
    return VEMO_ERR_ARGUMENT;
  }
  VLOG_TRACE("[%s]:GetCertType %s", fs.scope, "begin");
  int rsa = 0;
  // The certificate type is read before the picture, so a missing certificate is reported without
  // asking the device for a seal image.
  int rc = vbatch::cert_type(&rsa, true);
  if (rc != 0) {
    VLOG_ERROR("GetCertType failed, error = %d", rc);
    return VEMO_ERR_CERT_TYPE;
  }
  VLOG_TRACE("[%s]:GetCertType %s", fs.scope, "ok");
  vemo_picture_ptr picture;
  // The first matching source wins: the device, then the converter, then the caller's bytes. For
  // those bytes a seal with a coordinate type goes through vemo_pdf_get_Pic and the rest through
  // vemo_pdf_get_PicEx, which differ in the conversion used for the display size.
  if (fs.from_device) {
    rc = vemo_pdf_get_Pic(app, picture, rot);
  } else if (fs.convert == 1) {
    VLOG_TRACE("[%s]:SealFormatConvert %s", fs.scope, "begin");
    int crc = 0;
    auto converted = convert_picture(fs.pic, fs.len, &crc);
    // A negative code always ends here, and so does a positive one unless the member allows it. In
    // the allowed case converted is empty and the original bytes are loaded below.
    if (converted.empty() && !(fs.positive_convert_ok && crc > 0)) {
      VLOG_ERROR("SealFormatConvert failed, error = %d", crc);
      return VEMO_ERR_NO_PICTURE;
    }
    VLOG_TRACE("[%s]:SealFormatConvert %s", fs.scope, "ok");
    if (converted.empty())
      rc = vemo_pdf_get_PicEx(app, picture, rot, fs.pic, fs.len);
    else
      rc = vemo_pdf_get_PicEx(app, picture, rot, converted.data(), static_cast<int>(converted.size()));
  } else if (fs.type >= 0 && !fs.no_picture) {
    rc = vemo_pdf_get_Pic(app, picture, rot, fs.pic, fs.len);
  } else {
    rc = vemo_pdf_get_PicEx(app, picture, rot, fs.pic, fs.len);
  }
  if (rc != 0) {
    VLOG_ERROR("vemo_pdf_get_Pic failed, error = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  if (!picture) {
    box("签章图片为空！", fs.point_pos ? vw::MB_OKCANCEL : vw::MB_OK);
    VLOG_ERROR("vemo_pdf_get_Pic failed, sign image is empty");
    return VEMO_ERR_NO_PICTURE;
  }
  vemo_seal_request req;
  req.page_index = page_index;
  req.pic = picture.get();
  req.rsa = rsa;
  req.seal_mode = GetEsealMode();
  req.name = name;
  if (fs.no_picture) {
    // The picture is still loaded and handed on, but without any extent and at the origin.
    picture->disp_w = picture->disp_h = 0;
    req.cx = req.cy = 0;
  } else if (fs.fitted) {
    req.fitted = true;
    // The rectangle is copied because the request has an array of its own; the centre is the
    // midpoint of the two corners.
    std::memcpy(req.rect, fs.rect, sizeof req.rect);
    req.r = fs.r;
    req.cx = (fs.rect[0] + fs.rect[2]) * 0.5f;
    req.cy = (fs.rect[1] + fs.rect[3]) * 0.5f;
  } else if (fs.point_pos) {
    const float w = picture->disp_w, h = picture->disp_h;
    // On a quarter turn the rectangle takes the picture's sides exchanged. A 60 by 20 picture at
    // 90 degrees gives hw = 10 and hh = 30, so the rectangle is 20 wide and 60 high around the
    // point.
    const bool turned = fs.r == 90 || fs.r == 270;
    req.fitted = true;
    req.r = fs.r;
    req.cx = fs.x;
    req.cy = fs.y;
    const float hw = (turned ? h : w) / 2, hh = (turned ? w : h) / 2;
    req.rect[0] = fs.x - hw;
    req.rect[1] = fs.y - hh;
    req.rect[2] = fs.x + hw;
    req.rect[3] = fs.y + hh;
  } else {
    req.cx = pt.x;
    req.cy = pt.y;
  }
  rc = place(app, doc, req);
  // Placing errors go back unchanged here, whereas window_seal folds most of them into one code.
  if (rc != 0) return rc;
  VLOG_TRACE("[%s]: %s", fs.scope, "ok");
  return 0;
}

// The log lines of a file-sealing member's argument checks (null: the check logs nothing).
struct FileChecks {
  const char* no_app = nullptr;  // the record is missing (null: logged as a wrong argument)
  const char* args = nullptr;    // an argument is wrong
  const char* page = nullptr;    // the page is outside the document
};

const FileChecks kCoordinateChecks{nullptr, "input param is error", "input page number is error"};

// A point of a file-sealing member: a number, of coordinate type 0, 1 or 2. Where it may lie is
// the page box's to say (file_seal).
bool point_ok(float x, float y, int type) {
  // A type of -1 becomes the largest unsigned value and fails the comparison, so no separate test
  // for negatives is needed.
  return std::isfinite(x) && std::isfinite(y) && static_cast<unsigned>(type) <= 2;
}

// A file-sealing member: the record, the member's own arguments (args_ok), the page, then the
// shared road.
int file_member(void* p, int page, bool args_ok, const FileChecks& checks, FileSeal& fs) {
  pdfapp_t* app = as_app(p);
  // The order of the checks decides the answer when several things are wrong: record, arguments,
  // page. args_ok was worked out before this call, so the expression a member passes must not
  // touch the record, which may still be null.
  if (!app && checks.no_app) {
    VLOG_ERROR("%s", checks.no_app);
    return VEMO_ERR_ARGUMENT;
  }
  if (!app || !args_ok) {
    if (checks.args) VLOG_ERROR("%s", checks.args);
    return VEMO_ERR_ARGUMENT;
  }
  // Page numbers count from 1; file_seal turns them into the index from 0.
  if (page < 1 || page > app->pagecount) {
    if (checks.page) VLOG_ERROR("%s", checks.page);
    return VEMO_ERR_PAGE;
  }
  return file_seal(app, page, fs);
}

// Runs an export body: nothing thrown crosses the export, it answers on_throw instead.
template <class F>
int guarded(F&& body, int on_throw = VEMO_ERR_STEP) {
  // A MuPDF error is caught here only if it came through fz_guard, because a bare longjmp is no
  // C++ exception. Bodies must therefore keep raising calls inside the guard.
  try {
    return body();
  } catch (...) {
    return on_throw;
  }
}

// The content pictures need a certificate: its type is read first, and its failure answered.
template <class F>
int with_cert_type(F&& make) {
  char type[10] = {};
  // Only the return code matters; the type text itself is not passed on to make.
  int rc = GetCertType(type);
  if (rc != 0) {
    VLOG_ERROR("[WIN_get_stamppic]:GetCertType failed, error = %d", rc);
    return rc;
  }
  return make();
}

bool paths_differ(const std::string& a, const std::string& b) {
  // Equal text settles the matter at once; otherwise same_file decides, so that one file under two
  // names is not treated as a separate output.
  return a != b && !vview::same_file(a, b);
}

// The folder an output path names exists: an output elsewhere is the document's file copied
// there first, which fails (as a copy) when the folder is missing.
bool output_folder_exists(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A bare name such as a.pdf means the current folder, /a.pdf the root, and /x/a.pdf gives /x.
  // The root needs its own case because cutting at position 0 would leave an empty string.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted.
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ======================================================================= picture getters

float vemo_pic_dpi(const pdfapp_t* app) {
  // Answers 96 for a missing record and for a DPI that is unset, zero or negative, which keeps
  // display_size from dividing by zero.
  return app && app->pic_dpi > 0 ? static_cast<float>(app->pic_dpi) : 96.0f;
}

int vemo_pdf_get_Pic(pdfapp_t* app, vemo_picture_ptr& out, int rot) {
  VTRACE_FRAME("vemo_pdf_get_Pic");
  int rc = from_device(app, out, rot < 0);
  // A negative rot means that no display size is wanted; it also selects the OK/Cancel box in
  // from_device.
  if (rc == 0 && out && rot >= 0) display_size(app, *out, rot, false, static_cast<float>(out->width), static_cast<float>(out->height));
  return rc;
}

int vemo_pdf_get_Pic(pdfapp_t* app, vemo_picture_ptr& out, int rot, const unsigned char* bytes, int len) {
  VTRACE_FRAME("vemo_pdf_get_Pic");
  int rc = decode(app, bytes, len, out, "vemo_fz_new_image_from_buffer failed");
  if (rc == 0 && out && rot >= 0) display_size(app, *out, rot, false, static_cast<float>(out->width), static_cast<float>(out->height));
  return rc;
}

int vemo_pdf_get_PicEx(pdfapp_t* app, vemo_picture_ptr& out, int rot, const unsigned char* bytes, int len) {
  VTRACE_FRAME("vemo_pdf_get_PicEx");
  int rc = decode(app, bytes, len, out, rot < 0 ? "get stamp pic failed" : "vemo_fz_new_image_from_buffer return null");
  // Same steps as vemo_pdf_get_Pic with bytes, except that the size goes through the ScaleEx
  // conversion.
  if (rc == 0 && out && rot >= 0) display_size(app, *out, rot, true, static_cast<float>(out->width), static_cast<float>(out->height));
  return rc;
}

int vemo_pdf_get_PicInka(pdfapp_t* app, vemo_picture_ptr& out, int rot, const unsigned char* bytes, int len, int w,
                         int h) {
  VTRACE_FRAME("vemo_pdf_get_PicInka");
  int rc = decode(app, bytes, len, out, "vemo_fz_new_image_from_buffer return null");
  // The size comes from the caller's w and h, so the decoded pixel count has no influence on how
  // large the seal appears.
  if (rc == 0 && out && rot >= 0) display_size(app, *out, rot, true, static_cast<float>(w), static_cast<float>(h));
  return rc;
}

int vemo_pdf_get_Pic_pagingseal(pdfapp_t* app, const unsigned char* bytes, int len, float start, float extent,
                                vemo_picture_ptr& out) {
  VTRACE_FRAME("vemo_pdf_get_Pic_pagingseal");
  int n = 0;
  // The slice is cut in two calls, the first for the length and the second for the bytes. Unlike
  // the getters above, this one sets no display size; the caller has to do that for the slice.
  int rc = SealCrop(start, extent, bytes, len, nullptr, &n);
  if (rc != 0) {
    VLOG_ERROR("SealCrop error, iRes = %d", rc);
    return rc;
  }
  if (n <= 0) return VEMO_ERR_NO_PICTURE;
  std::vector<unsigned char> slice(static_cast<size_t>(n) + 1, 0);
  int cap = n + 1;
  rc = SealCrop(start, extent, bytes, len, slice.data(), &cap);
  if (rc != 0) {
    VLOG_ERROR("SealCrop return less than 0, iRes = %d", rc);
    return rc;
  }
  // Guards the read in decode: the reported length must be positive and fit the buffer.
  if (cap <= 0 || cap > n + 1) return VEMO_ERR_NO_PICTURE;
  return decode(app, slice.data(), cap, out, "get stamp pic failed");
}

// ======================================================================= empty fields

int vemo_sign_empty_field(pdfapp_t* app, pdf_obj* widget) {
  // A missing record or widget counts as nothing to sign and answers 0, the same as success.
  if (!app || !widget) return 0;
  pdf_document* doc = vbatch::document_of(app);
  if (!doc) return VEMO_ERR_NOT_PDF;
  fz_context* ctx = app->ctx;
  const int page_index = app->pageno - 1;
  vemo_page_geom page;
  try {
    // The field is signed as lying on the current page, and its P entry is set to that page below.
    page = vemo_page_geometry(ctx, doc, page_index);
  } catch (const FzError&) {
    return VEMO_ERR_PAGE;
  }
  const int rot = vemo_rotation_code(page.rotate);
  if (rot < 0) {
    VLOG_ERROR("rotate = %d", page.rotate);
    return VEMO_ERR_ROTATION;
  }
  vemo_picture_ptr picture;
  int rc = vemo_pdf_get_Pic(app, picture, rot);
  if (rc != 0) {
    VLOG_ERROR("vemo_pdf_get_Pic error, err = %d", rc);
    return VEMO_ERR_NO_PICTURE;
  }
  int rsa = 0;
  rc = vbatch::cert_type(&rsa, false);
  if (rc != 0) {
    box("获取印章失败！");
    VLOG_ERROR("GetCertType error, err = %d", rc);
    return VEMO_ERR_CERT_TYPE;
  }
  if (!picture) {
    box("签章图片为空！");
    VLOG_ERROR("sign pic is empty");
    return VEMO_ERR_NO_PICTURE;
  }
  vemo_seal_undo undo;
  pdf_obj* old_subtype = nullptr;
  pdf_obj* old_p = nullptr;
  pdf_obj* old_ap = nullptr;
  pdf_obj* fields = nullptr;
  // Stays -1 when the field was not taken out of the form, which tells the rollback that there is
  // nothing to put back.
  int removed_at = -1;
  try {
    vemo_seal_undo_begin(ctx, doc, undo);
    fz_rect r{};
    vemo_seal::fz_guard(ctx, [&] {
      // The old values are kept with references of their own, since replacing the dictionary
      // entries would otherwise release them before a rollback could use them.
      old_subtype = pdf_keep_obj(ctx, pdf_dict_get(ctx, widget, PDF_NAME(Subtype)));
      old_p = pdf_keep_obj(ctx, pdf_dict_get(ctx, widget, PDF_NAME(P)));
      old_ap = pdf_keep_obj(ctx, pdf_dict_get(ctx, widget, PDF_NAME(AP)));
      pdf_dict_put(ctx, widget, PDF_NAME(P), page.page);
      if (!rsa) {
        // An SM2 seal stands outside the form: this field leaves AcroForm/Fields (the rest of
        // the form, other fields included, stays).
        fields = pdf_dict_getl(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), PDF_NAME(AcroForm), PDF_NAME(Fields),
                               nullptr);
        // The entry is found by object number, searching from the end. Its index is remembered so
        // that a rollback restores the old order of the fields.
        for (int i = pdf_array_len(ctx, fields) - 1; i >= 0; --i)
          if (pdf_to_num(ctx, pdf_array_get(ctx, fields, i)) == pdf_to_num(ctx, widget)) {
            pdf_array_delete(ctx, fields, i);
            removed_at = i;
            break;
          }
        pdf_dict_put_drop(ctx, widget, PDF_NAME(Subtype), pdf_new_name(ctx, "VEMO:Annot"));
      }
      pdf_dict_del(ctx, pdf_trailer(ctx, doc), PDF_NAME(XRefStm));
      r = pdf_dict_get_rect(ctx, widget, PDF_NAME(Rect));
    });
    // The field's own rectangle gives both the area to fit into and the centre, and the picture is
    // not turned.
    const float rect[4] = {r.x0, r.y0, r.x1, r.y1};
    vemo_pdf_sign_signatureEx(ctx, doc, page, widget, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, *picture, rsa, rect, 0);
  } catch (const FzError& e) {
    // The field goes back to what it was: in the form, its own subtype, no value, no appearance.
    fz_try(ctx) {
      // Put back at the same index it was taken from; nothing else has changed the array's order
      // in between.
      if (removed_at >= 0) pdf_array_insert(ctx, fields, widget, removed_at);
      if (old_subtype) pdf_dict_put(ctx, widget, PDF_NAME(Subtype), old_subtype);
      // An entry that did not exist before is deleted rather than left with the new value; AP is
      // handled the same way.
      if (old_p)
        pdf_dict_put(ctx, widget, PDF_NAME(P), old_p);
      else
        pdf_dict_del(ctx, widget, PDF_NAME(P));
      pdf_dict_del(ctx, widget, PDF_NAME(V));
      if (old_ap)
        pdf_dict_put(ctx, widget, PDF_NAME(AP), old_ap);
      else
        pdf_dict_del(ctx, widget, PDF_NAME(AP));
    }
    // An error while restoring is swallowed on purpose, so that the references are still dropped
    // and the undo record is still rolled back.
    fz_catch(ctx) {}
    pdf_drop_obj(ctx, old_subtype);
    pdf_drop_obj(ctx, old_p);
    pdf_drop_obj(ctx, old_ap);
    vemo_seal_undo_rollback(ctx, doc, undo);
    VLOG_ERROR("signing the empty field failed: %s", e.what());
    return VEMO_ERR_STEP;
  }
  pdf_drop_obj(ctx, old_subtype);
  pdf_drop_obj(ctx, old_p);
  pdf_drop_obj(ctx, old_ap);
  // Closes the undo record once signing has succeeded. The signed field so far exists only in the
  // open document; nothing is saved here.
  vemo_seal_undo_commit(ctx, undo);
  return 0;
}

// ======================================================================= save functions

int vemo_pdfapp_save(pdfapp_t* app, const char* path, const vemo_output_target* target) {
  VTRACE_FRAME("vemo_pdfapp_save");
  pdf_document* doc = pdfapp_pdf(app);
  // No PDF or no path answers 0 although nothing is written, so callers that need a file must
  // check both first, as PDF_Client_OutFile does.
  if (!doc || !path) return 0;
  if (!app->docpath) {
    // A document read from memory has no file that the update could follow.
    VLOG_ERROR("fz_write_document failed, rv = %d", VEMO_WRITE_FAILED);
    return VEMO_WRITE_FAILED;
  }
  // The open file serves as the base and path receives the result, so the two may be the same or
  // differ. The record stays open, unlike in save_and_show.
  auto res = vemo_write_incremental(app->ctx, doc, app->docpath, path, 0, vemo_current_signer(), target);
  if (res.code != 0) VLOG_ERROR("fz_write_document failed, rv = %d", res.code);
  return res.code;
}

static int save_and_show(pdfapp_t* app, int org_hash_mode) {
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) return 0;
  if (!app->docpath) {
    // The record is closed on this path too, so after any failure past the first check no document
    // is open.
    pdfapp_close(app);
    return VEMO_WRITE_FAILED;
  }
  // A copy of its own, because the path is needed again for reopening after the record has been
  // closed.
  const std::string path = app->docpath;
  // Clears the offset left by an earlier run, so that a value found after the write belongs to
  // this one.
  if (org_hash_mode == 1) vemo_set_prepared_contents_offset(0);
  auto res = vemo_write_incremental(app->ctx, doc, path, path, org_hash_mode, vemo_current_signer());
  // Closed before the result is looked at. When the write fails the document is therefore not
  // reopened, and the caller gets only the code.
  pdfapp_close(app);
  if (res.code != 0) return res.code;
  pdfapp_open_progressive(app, path.c_str(), 1, 0);
  return 0;
}

int vemo_pdfapp_save_and_show(pdfapp_t* app) {
  VTRACE_FRAME("vemo_pdfapp_save_and_show");
  return save_and_show(app, 0);
}

int vemo_pdfapp_save_and_show_GenOrgPdf(pdfapp_t* app) {
  VTRACE_FRAME("vemo_pdfapp_save_and_show_GenOrgPdf");
  return save_and_show(app, 1);
}

// ======================================================================= window sealing

SEAL_API int WIN_SealByCoordinate(void* app, const unsigned char* pic, int len, int page, float x, float y, int type) {
  return guarded([&] {
    VTRACE_FRAME("WIN_SealByCoordinate");
    return window_seal(app, pic, len, page, x, y, type, false, 0, 0, nullptr, 0);
  });
}

SEAL_API int WIN_SealByCoordinateInka(void* app, const unsigned char* pic, int len, int page, float x, float y,
                                      int type, int picWidth, int picHeight, const unsigned char* evidence,
                                      int evidenceLen) {
  return guarded([&] {
    VTRACE_FRAME("WIN_SealByCoordinateInka");
    return window_seal(app, pic, len, page, x, y, type, true, picWidth, picHeight, evidence, evidenceLen);
  });
}

// ======================================================================= device and selection

// A member that hands the call to the certificate library inside its trace frame.
#define PASS(name, call)   \
  return guarded([&] {     \
    VTRACE_FRAME(name);    \
    return call;           \
  });

// PASS expands to the complete return statement with its semicolon, so it fills the function body
// alone.
SEAL_API int WIN_GetStampPicEx(unsigned char* out, int* length) { PASS("WIN_GetStampPicEx", GetSealInfo(out, length)) }
SEAL_API int PDF_Client_GetSelectedCertId(unsigned char* out, int* length) {
  PASS("PDF_Client_GetSelectedCertId", GetSelectedCertId(out, length))
}
SEAL_API int PDF_Client_GetSelectedSeal(unsigned char* out, int* length) {
  PASS("PDF_Client_GetSelectedSeal", GetSelectedSeal(out, length))
}
SEAL_API int PDF_Client_SetCertSeal(const char* certId, int certIdLength, const char* seal, int sealLength, int mode) {
  PASS("PDF_Client_SetCertSeal", SetCertSeal(certId, certIdLength, seal, sealLength, mode))
}
SEAL_API int PDF_Client_SetContentSignCertId(const char* certId, int length) {
  PASS("PDF_Client_SetContentSignCertId", SetContentSignCertId(certId, length))
}

SEAL_API int WIN_GetContentPic(const char* text, unsigned char* out, int* length, int fontSize, int color,
                               const char* fontName, int frame, int charSpace, int lineSpace, int vertical,
                               int maxWidth, int maxHeight) {
  return guarded([&] {
    VTRACE_FRAME("WIN_GetContentPic");
    return with_cert_type([&] {
      // The library takes the output buffer and length first, while the export takes the text
      // first; keep this in mind when changing either list.
      return GetContentPicture(out, length, text, fontSize, color, fontName, frame, charSpace, lineSpace, vertical,
                               maxWidth, maxHeight);
    });
  });
}

SEAL_API int WIN_GetPicByContentInfo(int contentType, const char* info, const char* reserved, unsigned char* out,
                                     int* length) {
  return guarded([&] {
    VTRACE_FRAME("WIN_GetPicByContentInfo");
    return with_cert_type([&] { return GetPicByContentInfo(contentType, info, reserved, out, length); });
  });
}

SEAL_API int UkeyLoginIn(const char* user, const char* password) {
  return guarded([&] {
    VTRACE_FRAME("UkeyLoginIn");
    int rc = LoginIn(user, password);
    if (rc != 0) VLOG_ERROR("LoginIn error %d", rc);
    return rc;
  });
}

SEAL_API int WIN_HashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                          int certLength, unsigned char* out, int* outLength) {
  return guarded([&] {
    VTRACE_FRAME("WIN_HashData");
    int rc = GetHashData(algorithm, data, length, cert, certLength, out, outLength);
    VLOG_TRACE("[WIN_HashData]: %s", "ok");
    return rc;
  });
}

SEAL_API int WIN_HashFile(const char* algorithm, const char* path, const unsigned char* cert, int certLength,
                          unsigned char* out, int* outLength) {
  return guarded([&] {
    int rc = GetFileHash(algorithm, path, cert, certLength, out, outLength);
    VLOG_TRACE("[WIN_HashFile]: %s", "ok");
    return rc;
  });
}

SEAL_API int WIN_GetUserCert(unsigned char* out, int* length) { PASS("WIN_GetUserCert", GetCertBase64Data(out, length)) }
SEAL_API int GetCertInfo(const unsigned char* cert, int certLength, int field, unsigned char* out, int* length) {
  return guarded([&] { return ParseCertFieldData(cert, certLength, field, out, length); });
}
SEAL_API int PDF_Client_SetCertId(const char* certId) {
  return guarded([&] { return SetCurrentCertID(certId); });
}
SEAL_API int WIN_SetAppId(const char* appId, int length) {
  return guarded([&] { return SetAppId(appId, length); });
}
SEAL_API int WIN_Logout(void) { PASS("WIN_Logout", Logout()) }
SEAL_API int WIN_GetEsealMode(void) {
  return guarded([] { return GetEsealMode(); });
}
SEAL_API int WIN_GetSealPicSize(int* width, int* height) {
  return guarded([&] { return GetSealPicSize(width, height); });
}
SEAL_API int WIN_ResetEsealData(void) {
  return guarded([] { return ResetEsealData(); });
}

// The script members below answer 0 also when the library throws.
SEAL_API int PDF_Client_SetServerUrl_ForJS(void) {
  return guarded(
      [] {
        VTRACE_FRAME("PDF_Client_SetServerUrl_ForJS");
        SetOnlineUrl();
        return 0;
      },
      0);
}

SEAL_API int PDF_Client_ClearCertID_ForJS(void) {
  return guarded(
      [] {
        VTRACE_FRAME("PDF_Client_ClearCertID_ForJS");
        ClearSelectKeyID();
        return 0;
      },
      0);
}

SEAL_API int PDF_Client_SelectKey_ForJS(int* isRsa) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_SelectKey_ForJS");
    char type[10] = {};
    int rc = GetCertType(type);
    if (rc != 0) {
      // Two codes have a text of their own, -1 is logged without a box, and any other failure
      // shows the general message.
      if (rc == -2031)
        box("未能检测到usb-key！");
      else if (rc == -2033)
        box("证书未在有效期内！");
      else if (rc != -1)
        box("获取证书类型失败！");
      VLOG_ERROR("GetCertType error, error = %d", rc);
    }
    // Comparing four bytes includes the terminator, so only exactly RSA matches and not a longer
    // name beginning with it. The flag is written before the failure return, which gives the
    // caller a defined value either way.
    if (isRsa) *isRsa = std::memcmp(type, "RSA", 4) == 0 ? 1 : 0;
    if (rc != 0) return rc;  // a failure is reported, never answered as success
    VLOG_TRACE("[PDF_Client_SelectKey_ForJS]: %s", "ok");
    return 0;
  });
}

SEAL_API int PDF_Client_GetSealPic_ForJS(char** picBase64) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_GetSealPic_ForJS");
    int rc = GetDragSealPic(picBase64);
    if (rc != 0) {
      VLOG_ERROR("GetDragSealPic error, error = %d", rc);
      // Three library codes reach the script unchanged so that it can tell them apart; the rest
      // become the general picture error.
      return rc == -2016 || rc == -2019 || rc == -2032 ? rc : VEMO_ERR_NO_PICTURE;
    }
    char type[10] = {};
    rc = GetCertType(type);
    if (rc != 0) {
      VLOG_ERROR("GetCertType error, error = %d", rc);
      // The picture has been fetched already, yet a certificate failure still decides the answer.
      // Again only the listed codes pass through as they are.
      return rc == -1 || rc == -2031 || rc == -2033 ? rc : VEMO_ERR_CERT_TYPE;
    }
    VLOG_TRACE("[PDF_Client_GetSealPic_ForJS]: %s", "ok");
    return 0;
  });
}

SEAL_API void WIN_SetPicDPI(void* app, int dpi) {
  try {
    VLOG_TRACE("[WIN_SetPicDPI]: begin");
    // The value is stored as given: vemo_pic_dpi reads 0 or less as 96, so 0 restores the default.
    // It affects pictures loaded from now on, because the display size is worked out at loading.
    if (app) as_app(app)->pic_dpi = dpi;
  } catch (...) {
  }
}

// ======================================================================= file sealing

SEAL_API int PDF_Client_SealByCoordinateEx(void* p, int page, float x, float y, int type, const char16_t* name,
                                           const unsigned char* pic, int len) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_SealByCoordinateEx");
    // Designated initialisers must follow the order of the members in FileSeal; those left out
    // keep their defaults.
    FileSeal fs{.scope = "PDF_Client_SealByCoordinate", .type = type, .x = x, .y = y, .name = name, .pic = pic,
                .len = len};
    // A null picture passes only together with length 0. It then fails in decode as a missing
    // picture, not as a wrong argument. The name must not be null but may be empty, which gives a
    // generated one.
    return file_member(p, page, point_ok(x, y, type) && name && (pic || len == 0), kCoordinateChecks, fs);
  });
}

SEAL_API int PDF_Client_SealByCoordinate(void* p, int page, float x, float y, int type, const char16_t* name) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_SealByCoordinate");
    // No picture bytes are passed, so the device supplies the image during the call.
    FileSeal fs{.scope = "PDF_Client_SealByCoordinate", .type = type, .x = x, .y = y, .from_device = true,
                .name = name};
    return file_member(p, page, point_ok(x, y, type) && name, kCoordinateChecks, fs);
  });
}

SEAL_API int PDF_Client_SealNoPicByCoordinateEx(void* p, int page, int type, const char16_t* name,
                                                const unsigned char* pic, int len) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_SealNoPicByCoordinateEx");
    FileSeal fs{.scope = "PDF_Client_SealByCoordinate", .type = -1, .no_picture = true, .name = name, .pic = pic,
                .len = len};
    // The type is checked for its range only; the shared road gets -1 because there is no point to
    // convert.
    return file_member(p, page, static_cast<unsigned>(type) <= 2 && name && (pic || len == 0), kCoordinateChecks,
                       fs);
  });
}

SEAL_API int PDF_Client_SealOfPicByCenter(void* p, const unsigned char* pic, int len, int convert, int page, float x,
                                          float y) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_SealOfPicByCenter");
    // No name is given, so the field gets a generated one. Type 0 sends the point through the
    // conversion.
    FileSeal fs{.scope = "PDF_Client_SealOfPicByCoordinate", .type = 0, .x = x, .y = y, .convert = convert,
                .pic = pic, .len = len};
    return file_member(p, page, point_ok(x, y, 0) && (pic || len == 0),
                       {"app not created", "fx fy is error", "page count is error"}, fs);
  });
}

SEAL_API int PDF_Client_SealOfPicByCoordinate(void* p, const unsigned char* pic, int len, int convert, int page,
                                              float x0, float y0, float x1, float y1, int rotation) {
  return guarded([&] {
    VTRACE_FRAME("PDF_Client_SealOfPicByCoordinate");
    FileSeal fs{.scope = "PDF_Client_SealOfPicByCoordinate", .type = -1, .fitted = true, .rect = {x0, y0, x1, y1},
                .r = rotation, .convert = convert, .pic = pic, .len = len};
    // The strict comparisons refuse empty and reversed rectangles, and also NaN, for which every
    // comparison is false.
    return file_member(p, page, x0 < x1 && y0 < y1 && rotation % 90 == 0 && (pic || len == 0),
                       {"app is null", "input param is error", "npage is error"}, fs);
  });
}

SEAL_API int PDF_Client_SealOfPicWithPointPos(void* p, const unsigned char* pic, int len, int convert, int page,
                                              float x, float y, int rotation) {
  return guarded([&] {
    VLOG_TRACE("[PDF_Client_SealOfPicWithPointPos]: %s", "begin");
    FileSeal fs{.scope = "PDF_Client_SealOfPicWithPointPos", .type = -1, .x = x, .y = y, .r = rotation,
                .point_pos = true, .convert = convert, .positive_convert_ok = true, .pic = pic, .len = len};
    const bool quarter = rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
    // The empty FileChecks means that wrong arguments are answered with a code but not logged.
    return file_member(p, page, point_ok(x, y, 0) && quarter && (pic || len == 0), {}, fs);
  });
}

// ======================================================================= saving

SEAL_API int PDF_Client_OutFile(void* p, const char16_t* path) {
  try {
    VTRACE_FRAME("PDF_Client_OutFile");
    pdfapp_t* app = as_app(p);
    if (!app || !path || !*path) {
      VLOG_ERROR("input param is empty");
      return VEMO_ERR_ARGUMENT;
    }
    std::string out;
    if (!vview::path_to_utf8(path, out)) {
      VLOG_ERROR("WideCharToMultiByte failed, file name = %s", vemo_ws2s(path).c_str());
      return VEMO_ERR_PATH;
    }
    // Checked here because vemo_pdfapp_save would answer 0 for a missing PDF, which would look
    // like a written file.
    if (!pdfapp_pdf(app) || !app->docpath) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    // Another output path gets the document's file and the update together, in one rename;
    // a copy of the unchanged file alone when there is nothing to write.
    int rc = 0;
    bool changed = false;
    vemo_seal::fz_guard(app->ctx, [&] { changed = pdf_has_unsaved_changes(app->ctx, pdfapp_pdf(app)) != 0; });
    // A failure leaves the system's cause of a failed write in errno for the caller, and 0
    // when it has another cause.
    vemo_clear_output_errno();
    // errno is set as the very last step, since the logging before it may change it.
    auto failed = [](int code) {
      errno = vemo_output_errno();
      return code;
    };
    // Tested before any writing, so that a missing folder gives ENOENT and the copy error whether
    // or not there are changes.
    if (paths_differ(out, app->docpath) && !output_folder_exists(out)) {
      VLOG_ERROR("vemo_copyfile failed: no folder for %s", out.c_str());
      errno = ENOENT;
      return VEMO_ERR_OUT_COPY;
    }
    // Either way the output is written beside itself and renamed over it when complete, also
    // when it is the document's own file; a new output gets the mode of any new file (0666 less
    // the umask), not that of the input, which may be read-only or the kernel's private copy.
    const vemo_output_target target{std::string(), !app->file_copy.empty() && app->file_copy == app->docpath};
    // The plain copy is used only for an unchanged document going elsewhere. A changed one, or one
    // going to its own path, takes the save below.
    if (!changed && paths_differ(out, app->docpath)) {
      const std::string from = app->docpath;
      auto copy = [&from](int fd) { return vemo_io::copy_file_into(from.c_str(), fd); };
      if (!vemo_replace_output(out, target.made_from, copy)) {
        VLOG_ERROR("vemo_copyfile failed");
        return failed(VEMO_ERR_OUT_COPY);
      }
    } else {
      rc = vemo_pdfapp_save(app, out.c_str(), &target);
    }
    if (rc != 0) {
      VLOG_ERROR("vemo_pdfapp_save faield");
      return failed(rc);
    }
    VLOG_TRACE("[PDF_Client_OutFile]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// Folds every failure into VEMO_ERR_SAVE after showing the box for the detailed code. After a
// failure the document is closed, as save_and_show closes it before looking at the result.
SEAL_API int WIN_SaveReload(void* p) {
  try {
    VTRACE_FRAME("WIN_SaveReload");
    pdfapp_t* app = as_app(p);
    if (!app) return VEMO_ERR_ARGUMENT;
    int c = vemo_pdfapp_save_and_show(app);
    if (c != 0) {
      vbatch::save_failure_box(c);
      VLOG_ERROR("vemo_pdfapp_save_and_show failed, error = %d", c);
      return VEMO_ERR_SAVE;
    }
    return 0;
  } catch (...) {
    return VEMO_ERR_SAVE;
  }
}

SEAL_API int Win_SaveFileAfterReload(void* p, const char16_t* path) {
  try {
    VTRACE_FRAME("Win_SaveFileAfterReload");
    pdfapp_t* app = as_app(p);
    if (!app || !path || !*path || !app->docpath) return VEMO_ERR_ARGUMENT;
    std::string out;
    if (!vview::path_to_utf8(path, out)) return VEMO_ERR_ARGUMENT;
    const std::string from = app->docpath;
    // Copies the file as it stands on disk, so changes not yet saved are not included;
    // WIN_SaveReload has to run first if they matter. When both paths name the same file nothing
    // is copied and the answer is 0.
    if (paths_differ(out, from) &&
        !vemo_replace_output(out, {}, [&from](int fd) { return vemo_io::copy_file_into(from.c_str(), fd); })) {
      VLOG_ERROR("[Win_SaveFileAfterReload]:vemo_copyfile  %s,error:%d", "failed", VEMO_ERR_ARGUMENT);
      return VEMO_ERR_ARGUMENT;
    }
    VLOG_TRACE("[Win_SaveFileAfterReload]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_ARGUMENT;
  }
}
