// The sign list: one record per revision of the document (the signatures in signing order,
// content revisions after them) and one per empty signature field; and the two queries
// about the last signature.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cryptane.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "verify_api.h"
#include "verify_exports_common.h"
#include "verify_signlist.h"
#include "view_trace.h"
#include "win32/win32.h"

using namespace vemo::verify;

// Turns the signed and empty seals of the open document into records for a caller, and answers two
// questions about the last signature. WIN_InitSignList refills the shared lists vemo_seals() and
// vemo_empty_seals(), then update_sign_list joins them with the revisions of the file;
// WIN_UpdateSignList runs only that second step on whatever the shared lists hold. fill_signer
// finds a seal by its number in the shared list, so that list must not change while records are
// built. Win_GetLastSign gathers lists of its own and leaves the shared ones alone.
int vemo_seal_list_checker(pdfapp_t* app, pdf_obj* widget, int kind, int* cert_failed) {
  fz_context* ctx = app->ctx;
  pdf_document* doc = pdfapp_pdf(app);
  char err[256] = {0};
  int rc = kind == kKindSeal ? vemo_check_single_Ex(ctx, doc, widget, app->docpath, err, 256)
                             : vemo_check_single(ctx, doc, widget, app->docpath, err, 256);
  if (rc == 0 && cert_failed)
    *cert_failed = vemo_check_cert_time(ctx, doc, widget, kind, kind == kKindSeal, app->docpath) != 0 ? 1 : 0;
  return rc;
}

namespace {
// The seal list verifies through this module as soon as the kernel is loaded.
struct RegisterChecker {
  RegisterChecker() { vemo_set_seal_checker(&vemo_seal_list_checker); }
} register_checker;
}  // namespace

// n is 1-based and must fit both count and the list: with 3 records and count 2, n = 3 is refused.
// On success *out is a malloc buffer that the caller releases with free.
int ExtractP7FromPdf(pdfapp_t* app, const vemo_seal_list& list, int count, int n, unsigned char** out, int* outLen,
                     char* time) {
  if (out) *out = nullptr;
  if (!app || count < 1 || n < 1 || n > count || n > static_cast<int>(list.size())) return VEMO_ERR_ARGUMENT;
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  fz_context* ctx = app->ctx;
  const vemo_seal_record& rec = list[static_cast<size_t>(n - 1)];
  pdf_obj* w = find_record_field(ctx, doc, rec.page, rec.obj_num, rec.obj_gen, rec.name);
  if (!w) {
    VLOG_ERROR("pdf_signature_widget_contents error");
    return VEMO_ERR_NO_PKCS7;
  }
  int kind = signature_kind(ctx, doc, w);
  // The time goes out before the signature bytes are read, so a call that fails later can still
  // have filled it. The buffer must hold 256 bytes.
  if (time) copy_bounded(time, 256, signing_time_text(ctx, w, kind == kKindSeal ? kKindSeal : kKindSignature));
  std::unique_ptr<DocFile> file = DocFile::open(app->docpath ? app->docpath : "");
  std::vector<unsigned char> p7;
  if (file) p7 = signature_bytes(read_pairs(ctx, w, kind == kKindSeal ? kKindSeal : kKindSignature), file->bytes());
  if (p7.empty()) {
    VLOG_ERROR("pdf_signature_widget_contents error");
    return VEMO_ERR_NO_PKCS7;
  }
  auto* buf = static_cast<unsigned char*>(malloc(p7.size()));
  if (!buf) return VEMO_ERR_NO_PKCS7;
  memcpy(buf, p7.data(), p7.size());
  *out = buf;
  *outLen = static_cast<int>(p7.size());
  return 0;
}

namespace {

// Signer (field 17) and time of signed seal n into a record.
void fill_signer(pdfapp_t* app, int n, vemo_sign_record* r) {
  char time[256] = {0};
  unsigned char* p7 = nullptr;
  int p7len = 0;
  const vemo_seal_list& seals = vemo_seals();
  int rc = ExtractP7FromPdf(app, seals, static_cast<int>(seals.size()), n, &p7, &p7len, time);
  if (rc != 0) {
    VLOG_ERROR("ExtractP7FromPdf error = %d", rc);
    return;
  }
  int clen = 0;
  // The first call passes no buffer and only learns the length; the second gets a zeroed buffer
  // one byte longer.
  rc = ParseP7FieldData(p7, p7len, 2, nullptr, &clen);
  std::vector<unsigned char> cert;
  if (rc == 0) {
    cert.assign(static_cast<size_t>(clen) + 1, 0);
    int cap = clen + 1;
    rc = ParseP7FieldData(p7, p7len, 2, cert.data(), &cap);
    clen = cap;
  }
  free(p7);
  if (rc != 0) {
    VLOG_ERROR("ParseP7FieldData error = %d", rc);
    return;
  }
  // Stored before the signer is parsed, so a certificate whose field 17 cannot be read still
  // leaves the time in the record.
  copy_bounded(r->time, sizeof r->time, time);
  unsigned char signer[256] = {0};
  int slen = 256;
  rc = ParseCertFieldData(cert.data(), clen, 17, signer, &slen);
  if (rc != 0) {
    VLOG_ERROR("ParseCertFieldData error = %d", rc);
    return;
  }
  copy_bounded(r->signer, sizeof r->signer,
               std::string(reinterpret_cast<char*>(signer), strnlen(reinterpret_cast<char*>(signer), 256)));
}

// Appends to both lists and clears neither. With one revision before two signatures that each
// close their own, S = 2, E = 3 and D = 0, so L = 3: a blank record, then the signatures. One more
// content revision gives L = 4 and a last record of status 3. Status 0 marks the first record, 1
// unchanged, 2 changed after signing, 4 failed verification.
void update_sign_list(pdfapp_t* app, const char* path, int* count, vemo_sign_list* signs, vemo_sign_list* empties) {
  if (!signs || !empties) {
    VLOG_ERROR("vecSigns or vecEmptySigns is null");
    return;
  }
  for (const vemo_seal_record& s : vemo_empty_seals()) {
    vemo_sign_record r;
    memset(&r, 0, sizeof r);
    copy_bounded(r.name, sizeof r.name, s.name);
    r.page = s.page + 1;
    memcpy(r.rect, s.rect, sizeof r.rect);
    empties->push_back(r);
  }
  std::stable_sort(empties->begin(), empties->end(),
                   [](const vemo_sign_record& a, const vemo_sign_record& b) { return a.page < b.page; });
  // The revisions of the file, from its cross-reference chain.
  std::shared_ptr<DocFile> file = document_file(pdfapp_pdf(app), path ? path : "");
  if (!file) {
    VLOG_ERROR("fopen error");
    return;
  }
  const RevisionMap& revs = file->revisions();
  const vemo_seal_list& seals = vemo_seals();
  const int S = static_cast<int>(seals.size());
  int D = 0;
  // D counts the seals whose value occurs again later in the list, so three seals with one value
  // add 2.
  for (int i = 0; S >= 2 && i < S; ++i) {
    for (int j = i + 1; j < S; ++j) {
      if (seals[static_cast<size_t>(i)].value == seals[static_cast<size_t>(j)].value) {
        ++D;
        break;
      }
    }
  }
  const int E = static_cast<int>(revs.revisions.size());
  const int L = E + D;
  // Set before the next check, so a refused document still reports its signed seals. It is S, not
  // the number of records.
  if (count) *count = S;
  // The blank first record comes on top of one per seal, so L must exceed S. One revision with one
  // signature gives L = 1 and S = 1: the message appears and signs stays untouched.
  if (L <= S) {
    vw::MessageBox("文档包含非本软件实现的签章，可能出现不可知错误！", "警告", vw::MB_OK);
    VLOG_ERROR("count less than nSealCount, count = %d, nSealCount = %d", L, S);
    return;
  }
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) return;
  fz_context* ctx = app->ctx;
  const size_t base = signs->size();
  vemo_sign_record first;
  memset(&first, 0, sizeof first);
  signs->push_back(first);
  std::vector<int> seal_of;  // the seal number (1-based) of each record after the first
  SignedContext sc;
  sc.total = S;
  for (const vemo_seal_record& s : seals) sc.covered_ends.push_back(s.covered_end);
  for (int i = 0; i < S; ++i) {
    const vemo_seal_record& s = seals[static_cast<size_t>(i)];
    // A seal whose covered bytes end elsewhere gets no record. If seal 2 of 3 is skipped, seal_of
    // holds 1 and 3, so the second signed record is still read from seal 3.
    if (!revs.is_revision_end(s.covered_end)) continue;
    vemo_sign_record r;
    memset(&r, 0, sizeof r);
    r.present = 1;
    copy_bounded(r.name, sizeof r.name, s.name);
    r.page = s.page + 1;
    memcpy(r.rect, s.rect, sizeof r.rect);
    r.cert_failed = s.cert_failed;
    r.kind8 = s.kind8;
    if (s.verify_failed) {
      r.status = 4;
    } else {
      // Every signature gets the change test, parallel signatures too.
      pdf_obj* w = find_record_field(ctx, doc, s.page, s.obj_num, s.obj_gen, s.name);
      sc.position = i + 1;
      // Starts as true so that a field that is not found counts as changed, not as intact.
      bool changed = true;
      // The change test reads the field and the file; the widget's page is not loaded for it.
      if (w) changed = changed_after_signing(ctx, doc, nullptr, w, signature_kind(ctx, doc, w), *file, s.covered_end, sc);
      r.status = changed ? 2 : 1;
    }
    signs->push_back(r);
    seal_of.push_back(i + 1);
  }
  while (static_cast<int>(signs->size() - base) < L) {
    vemo_sign_record r;
    memset(&r, 0, sizeof r);
    signs->push_back(r);
  }
  size_t k = 0;
  for (size_t i = base; i < signs->size(); ++i) {
    vemo_sign_record& r = (*signs)[i];
    if (!r.present) {
      r.status = i == base ? 0 : 3;
      continue;
    }
    // k moves only on present records, which stand in the order seal_of was filled. A failure here
    // leaves the signer empty and keeps the status.
    fill_signer(app, seal_of[k++], &r);
  }
}

}  // namespace

VERIFY_API void WIN_UpdateSignList(void* p, const char* path, int* count, void* signs, void* empties) {
  try {
    VTRACE_FRAME("WIN_UpdateSignList");
    update_sign_list(as_app(p), path, count, static_cast<vemo_sign_list*>(signs),
                     static_cast<vemo_sign_list*>(empties));
  } catch (...) {
    VLOG_ERROR("WIN_UpdateSignList failed");
  }
}

VERIFY_API void WIN_InitSignList(void* p, const char* path, int* count, void** signs, void** empties) {
  try {
    VTRACE_FRAME("WIN_InitSignList");
    pdfapp_t* app = as_app(p);
    if (!app || !pdfapp_pdf(app)) return;
    const int before = static_cast<int>(vemo_seals().size());
    vemo_seal_list().swap(vemo_seals());
    vemo_seal_list().swap(vemo_empty_seals());
    vemo_set_seal_checker(&vemo_seal_list_checker);
    vemo_get_seals(app, vemo_seals(), vemo_empty_seals(), 1);
    if (before < 1) VLOG_ERROR("nSealCount less than 1, nSealCount = %d", before);
    if (!signs || !empties) return;
    // A list is created only where the caller's pointer is null, and the caller then owns it; a
    // list passed in is added to.
    if (!*signs) *signs = new vemo_sign_list();
    if (!*empties) *empties = new vemo_sign_list();
    update_sign_list(app, path, count, static_cast<vemo_sign_list*>(*signs), static_cast<vemo_sign_list*>(*empties));
  } catch (...) {
    VLOG_ERROR("WIN_InitSignList failed");
  }
}

// Frees one list, so signs and empties need a call each. The pointer must be a vemo_sign_list made
// with new, as in WIN_InitSignList.
VERIFY_API void WIN_ReleaseSignList(void* list) {
  VLOG_TRACE("WIN_ReleaseSignList start");
  if (!list) return;
  delete static_cast<vemo_sign_list*>(list);
  VLOG_TRACE("WIN_ReleaseSignList end");
}

// Returns 0 with page 0 when nothing is signed, and 1 when the field of the last seal is not
// found, though page is set by then.
VERIFY_API int Win_GetLastSign(void* p, int* page, int* y) {
  try {
    VTRACE_FRAME("Win_GetLastSign");
    pdfapp_t* app = as_app(p);
    if (!app) return VEMO_ERR_ARGUMENT;
    if (page) *page = 0;
    if (y) *y = 0;
    pdf_document* doc = pdfapp_pdf(app);
    if (!doc) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    vemo_seal_list s, e;
    vemo_get_seals(app, s, e, 0);
    if (s.empty()) return 0;
    const vemo_seal_record& last = s.back();
    if (page) *page = last.page + 1;
    fz_context* ctx = app->ctx;
    pdf_obj* w = find_record_field(ctx, doc, last.page, last.obj_num, last.obj_gen, last.name);
    if (!w) return 1;
    const float H = app->page_bbox.y1, W = app->page_bbox.x1, win = static_cast<float>(app->winw);
    const float t = pdf_to_rect(ctx, pdf_dict_get(ctx, w, PDF_NAME(Rect))).y1;
    // The page is scaled to the window width and y runs down from its top, while PDF heights run
    // up. With W = 600, H = 800, win = 1200 and t = 700 this is 1600 * 100 / 800 = 200.
    if (W > 0 && H > 0 && y) *y = static_cast<int>(((win / W) * H) * (H - t) / H);
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_IsLastSeal(void* p, int x, int y, void* signs, int n) {
  try {
    VLOG_TRACE("[WIN_IsLastSeal]: %s", "begin");
    auto* list = static_cast<vemo_sign_list*>(signs);
    if (!list) {
      VLOG_ERROR("pSignList is null");
      return -1;
    }
    pdfapp_t* app = as_app(p);
    if (!app || !pdfapp_pdf(app)) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    pdf_obj* w = nullptr;
    int kind = -1;
    // No widget under the point answers 0, the same as a match; a picked widget whose name differs
    // from record n answers -1.
    if (pick_widget(app, x, y, &w, &kind) != 0) return 0;
    if (n < 1 || n > static_cast<int>(list->size())) return -1;
    const vemo_sign_record& r = (*list)[static_cast<size_t>(n - 1)];
    return record_name(app->ctx, w) == std::string(r.name, strnlen(r.name, sizeof r.name)) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}
