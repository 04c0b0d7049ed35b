// Verification exports: whole-document checks, and the queries about the signature under a
// window point or by its number.
#include <cstring>
#include <string>
#include <vector>

#include "cryptane.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "verify_api.h"
#include "verify_exports_common.h"
#include "verify_signlist.h"
#include "vemo_widgets.h"
#include "view_trace.h"

using namespace vemo::verify;

namespace {

// The signed fields of the app's document in signing order (told apart by object).
std::vector<SigField> signed_fields(pdfapp_t* app) {
  std::vector<SigField> out;
  // Dropping the empty fields makes the index a signature number: element n - 1 is signature n,
  // which numbered_widget relies on.
  for (SigField& f : list_signature_fields(app->ctx, pdfapp_pdf(app)))
    if (!f.empty) out.push_back(f);
  return out;
}

// Checks signature n, or all of them when n is 0, either as signatures or, with timestamps set, by
// their time stamps. The first real failure ends the loop with VEMO_ERR_VERIFY. Only the signature
// check demands count, which receives the total of signed fields even when a single one is
// checked.
int verify_common(void* p, int n, int* count, bool timestamps) {
  const char* name = timestamps ? "PDF_Client_VerifyTimeStamp" : "PDF_Client_Verify";
  pdfapp_t* app = as_app(p);
  if (!app || n < 0 || (!timestamps && !count)) {
    VLOG_ERROR(timestamps ? "nNum is less than 0" : "input app is null");
    return VEMO_ERR_ARGUMENT;
  }
  pdf_document* doc = pdfapp_pdf(app);
  if (!doc) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  VLOG_TRACE("[%s]:PDF_Client_Seal_GetCount %s", name, "begin");
  // A form that cannot be read whole may hide a signature: nothing is said to verify then.
  std::string unread;
  std::vector<SigField> all = list_signature_fields(app->ctx, doc, &unread);
  if (!unread.empty()) {
    VLOG_ERROR("%s: %s", name, unread.c_str());
    return VEMO_ERR_VERIFY;
  }
  // Positions in all are kept instead of copies, because verify_field takes the whole field list,
  // empty fields included, and the index of the one to check.
  std::vector<size_t> signed_idx;
  for (size_t i = 0; i < all.size(); ++i)
    if (!all[i].empty) signed_idx.push_back(i);
  const int S = static_cast<int>(signed_idx.size());
  // S < 1 is tested as well because n = 0 passes the first test even when nothing is signed.
  if (S < n || S < 1) {
    VLOG_ERROR(timestamps ? "there is no signature" : "no signature");
    return VEMO_ERR_NO_SIGNATURE;
  }
  VLOG_TRACE("[%s]:PDF_Client_Seal_GetCount %s", name, "ok");
  if (count) *count = S;
  std::shared_ptr<DocFile> file = document_file(doc, app->docpath ? app->docpath : "");
  // Both ends are inclusive and 0-based: with S = 3, n = 0 gives 0 to 2 and n = 2 gives 1 to 1.
  const int first = n == 0 ? 0 : n - 1, last = n == 0 ? S - 1 : n - 1;
  P7Checker checker = library_checker();
  // Only the signatures in the chosen range are handed over, hence last + 1 as the exclusive end.
  // Without a readable file the plain checker stays and is not used, since each signature then
  // gets kFileUnreadable.
  if (!timestamps && file) {
    std::vector<size_t> checked(signed_idx.begin() + first, signed_idx.begin() + last + 1);
    checker = with_answers_in_parallel(app->ctx, all, checked, *file, checker);
  }
  // A signature whose form cannot be checked is told apart from one that fails; any failure
  // among the others still answers -2008.
  bool unsupported = false;
  for (int i = first; i <= last; ++i) {
    const SigField& f = all[signed_idx[static_cast<size_t>(i)]];
    int rc;
    std::string text;
    if (timestamps) {
      char err[256] = {0};
      rc = vemo_check_sign_time_stamp(app->ctx, doc, f.field, app->docpath, err, 256, i + 1, S);
      text = err;
    } else if (!file) {
      rc = kFileUnreadable;
    } else {
      if (f.kind != kKindSeal) VLOG_TRACE("[PDF_Client_Verify]:vemo_check_signature %s", "ok");
      CheckResult r = verify_field(app->ctx, doc, all, signed_idx[static_cast<size_t>(i)], *file, checker, true);
      rc = r.code;
      text = r.text;
    }
    if (rc != 0) {
      VLOG_ERROR("%s failed (%d: %s)",
                 timestamps ? "vemo_check_sign_time_stamp"
                            : (f.kind == kKindSeal ? "vemo_check_signature_Ex" : "vemo_check_signature"),
                 rc, text.c_str());
      if (rc == kNotSupported && !timestamps) {
        unsupported = true;
        continue;
      }
      return VEMO_ERR_VERIFY;
    }
  }
  // Reached only when nothing failed outright. If signature 1 is unsupported and 2 verifies, the
  // answer is VEMO_ERR_SIG_KIND; if 2 fails, the loop has already returned VEMO_ERR_VERIFY. For
  // time stamps kNotSupported counts as a plain failure.
  if (unsupported) return VEMO_ERR_SIG_KIND;
  VLOG_TRACE("[%s]: %s", name, "ok");
  return 0;
}

// Picking for the by-position family, with the family's results.
struct Pick {
  int code = 0;  // 0 picked a signature widget; else the result to return
  pdf_obj* widget = nullptr;
  int kind = -1;
};

// Turns the outcome of pick_widget into the numbers each export promises: its result 1 becomes
// no_hit, 2 becomes no_focus, and a widget outside the signature kinds becomes
// not_signature_result. That last one may be 0, which would read as a successful pick, so the
// marker -99999 stands in for it until picked_out turns it back into 0.
Pick pick(void* p, int x, int y, bool null_app_checked, int not_signature_result, int no_hit = 1, int no_focus = 2) {
  Pick r;
  pdfapp_t* app = as_app(p);
  if (!app) {
    (void)null_app_checked;
    r.code = VEMO_ERR_NOT_PDF;
    return r;
  }
  if (!pdfapp_pdf(app)) {
    VLOG_ERROR("idoc is null");
    r.code = VEMO_ERR_NOT_PDF;
    return r;
  }
  int rc = pick_widget(app, x, y, &r.widget, &r.kind);
  if (rc == 1) r.code = no_hit;
  else if (rc == 2) r.code = no_focus;
  else if (r.kind < kKindSignature || r.kind > kKindParallel) r.code = not_signature_result;
  // A widget that is picked but not a signature answers with code 3 (or the member's 0);
  // mark it so the caller stops.
  if (r.code == 0 && (r.kind < kKindSignature || r.kind > kKindParallel)) r.code = -99999;
  return r;
}

// Returns true when the pick ended the call (result in *out).
bool picked_out(const Pick& pk, int* out) {
  if (pk.code == 0) return false;
  *out = pk.code == -99999 ? 0 : pk.code;
  return true;
}

// The signer certificate of a picked widget, in a fresh buffer.
int picked_cert(pdfapp_t* app, const Pick& pk, std::vector<unsigned char>* cert, int* len) {
  // Asks for the length with a null buffer, then extracts into a zeroed one that is a byte longer.
  // Callers must use *len, not cert->size(), as the length of the certificate.
  int flag = vemo_annot_flag(app->ctx, pk.widget);
  *len = 0;
  int rc = vemo_extract_cert(app->ctx, pdfapp_pdf(app), pk.widget, pk.kind, flag, nullptr, len, app->docpath);
  if (rc != 0) return rc;
  cert->assign(static_cast<size_t>(*len) + 1, 0);
  return vemo_extract_cert(app->ctx, pdfapp_pdf(app), pk.widget, pk.kind, flag, cert->data(), len, app->docpath);
}

// Finds signed seal n (1-based) for the scripting exports: kinds 6 and 8 only, by name on the
// pages of the signed seals, as the seal list numbers them. The record, n and the caller's
// output (out) are checked first (-2014), then that the record holds a document (-2010).
int numbered_widget(void* p, int n, const void* out, pdfapp_t*& app, pdf_obj** widget) {
  *widget = nullptr;
  app = as_app(p);
  if (!app || n < 1 || !out) {
    VLOG_ERROR("app is null");
    return VEMO_ERR_ARGUMENT;
  }
  if (!pdfapp_pdf(app)) {
    VLOG_ERROR("idoc is null");
    return VEMO_ERR_NOT_PDF;
  }
  std::vector<SigField> sf = signed_fields(app);
  const int S = static_cast<int>(sf.size());
  if (S < n || S < 1) {
    VLOG_ERROR("seal count is error");
    return VEMO_ERR_NO_SIGNATURE;
  }
  const SigField& f = sf[static_cast<size_t>(n - 1)];
  // A kKindSeal keeps its number but yields a null widget with result 0. If signature 2 is such a
  // seal, n = 2 succeeds without a widget and n = 3 still means the third signature. Callers must
  // test the widget before using it.
  if (f.kind == kKindSignature || f.kind == kKindParallel) *widget = f.field;
  return 0;
}

// A text string of the signature dictionary in the system code page (UTF-16 with a
// byte-order mark decoded, raw bytes as written), cut at a character boundary to fit.
void copy_pdf_string(fz_context* ctx, pdf_obj* dict, const char* key, char* dst, size_t width) {
  // Zeroing the whole width first leaves the text terminated, since at most width - 1 bytes are
  // copied.
  memset(dst, 0, width);
  const std::string text = vemo_text_string(ctx, pdf_dict_gets(ctx, dict, key));
  // When the text is too long, the cut moves back over UTF-8 continuation bytes. With width 5 and
  // three letters followed by a two-byte character, n starts at 4, text[4] is a continuation byte,
  // and only the three letters are copied. Text that fits is not stepped back.
  size_t n = std::min(text.size(), width - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  memcpy(dst, text.data(), n);
}

}  // namespace

// An exception answers VEMO_ERR_VERIFY, so a check that broke off is not taken for a valid
// signature.
VERIFY_API int PDF_Client_Verify(void* app, int n, int* count) {
  try {
    VTRACE_FRAME("PDF_Client_Verify");
    return verify_common(app, n, count, false);
  } catch (...) {
    return VEMO_ERR_VERIFY;
  }
}

VERIFY_API int PDF_Client_VerifyTimeStamp(void* app, int n) {
  try {
    VTRACE_FRAME("PDF_Client_VerifyTimeStamp");
    return verify_common(app, n, nullptr, true);
  } catch (...) {
    return VEMO_ERR_VERIFY;
  }
}

// Returns 1 or 2 when the pick finds no widget to use and 3 when the widget is not a signature.
// With verify at 0 the call only shows that the certificate can be extracted.
VERIFY_API int WIN_VerifyCertByPos(void* p, int x, int y, char verify, const char* time) {
  try {
    VTRACE_FRAME("WIN_VerifyCertByPos");
    int out;
    Pick pk = pick(p, x, y, false, 3);
    if (picked_out(pk, &out)) return out == 0 ? 3 : out;
    pdfapp_t* app = as_app(p);
    std::vector<unsigned char> cert;
    int len = 0;
    int rc = picked_cert(app, pk, &cert, &len);
    if (rc != 0) return rc;
    if (verify) {
      rc = VerifySignCert(cert.data(), len, time ? time : "");
      // A certificate refused for its time alone gets a second test, whose result replaces the
      // first; other errors are returned as they are.
      if (rc == CRY_ERR_CERT_TIME) rc = VerifySignTime(cert.data(), len, time ? time : "");
    }
    VLOG_TRACE("[WIN_SignPath_Verify_Cert]: %s", "ok");
    return rc;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// The caller's buffer and length go straight to vemo_extract_cert, the function picked_cert calls
// first with a null buffer to learn the length.
VERIFY_API int WIN_GetCertByPos(void* p, int x, int y, unsigned char* cert, int* certLen) {
  try {
    VTRACE_FRAME("WIN_GetCertByPos");
    int out;
    Pick pk = pick(p, x, y, true, 3);
    if (picked_out(pk, &out)) return out == 0 ? 3 : out;
    pdfapp_t* app = as_app(p);
    int flag = vemo_annot_flag(app->ctx, pk.widget);
    int rc = vemo_extract_cert(app->ctx, pdfapp_pdf(app), pk.widget, pk.kind, flag, cert, certLen, app->docpath);
    if (rc == 0) VLOG_TRACE("[WIN_SignPath_Show]: %s", "ok");
    return rc;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_SignPath_Show(void* p, int x, int y, unsigned char* cert, int* certLen, unsigned char* evidence,
                                 int* evidenceLen) {
  try {
    VTRACE_FRAME("WIN_SignPath_Show");
    int out;
    Pick pk = pick(p, x, y, true, 3);
    if (picked_out(pk, &out)) return out == 0 ? 3 : out;
    // Parallel signatures answer 3 here, like a widget that is no signature, although
    // WIN_GetCertByPos accepts them.
    if (pk.kind == kKindParallel) return 3;
    pdfapp_t* app = as_app(p);
    fz_context* ctx = app->ctx;
    // A kKindSeal carries the evidence in the widget itself, the other kind in its signature
    // dictionary.
    pdf_obj* holder = pk.kind == kKindSeal ? pk.widget : signature_dict(ctx, pk.widget);
    pdf_obj* ev = pdf_dict_gets(ctx, holder, "InkaEvidenceInfo");
    // Without an evidence string neither evidence output is written, so the caller should set
    // evidenceLen beforehand. Passing a null evidence returns the length alone.
    if (pdf_is_string(ctx, ev)) {
      int n = static_cast<int>(pdf_to_str_len(ctx, ev));
      if (evidenceLen) *evidenceLen = n;
      if (evidence) memcpy(evidence, pdf_to_str_buf(ctx, ev), static_cast<size_t>(n));
    }
    int flag = vemo_annot_flag(ctx, pk.widget);
    int rc = vemo_extract_cert(ctx, pdfapp_pdf(app), pk.widget, pk.kind, flag, cert, certLen, app->docpath);
    if (rc == 0) VLOG_TRACE("[WIN_SignPath_Show]: %s", "ok");
    return rc;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_GetSigValueByPos(void* p, int x, int y, unsigned char* p7, int* p7Len, unsigned char* content,
                                    int* contentLen) {
  try {
    VTRACE_FRAME("WIN_GetSigValueByPos");
    int out;
    Pick pk = pick(p, x, y, true, 3);
    if (picked_out(pk, &out)) return out == 0 ? 3 : out;
    pdfapp_t* app = as_app(p);
    int flag = vemo_annot_flag(app->ctx, pk.widget);
    int rc = vemo_extract_sig_info(app->ctx, pdfapp_pdf(app), pk.widget, pk.kind, flag, app->docpath, p7, p7Len,
                                   content, contentLen);
    if (rc == 0) VLOG_TRACE("[WIN_SignPath_Show]: %s", "ok");
    return rc;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// Joins a fresh check of the picked signature with the status stored in the sign list, which
// supplies the change test result. A widget that is not a signature answers 0.
VERIFY_API int WIN_VerifySingleByPos(void* p, int x, int y, char* time, void* signs, int count) {
  try {
    VTRACE_FRAME("WIN_VerifySingleByPos");
    auto* list = static_cast<std::vector<vemo_sign_record>*>(signs);
    if (!list) {
      VLOG_ERROR("pSignList is null");
      return -1;
    }
    int out;
    Pick pk = pick(p, x, y, false, 0);
    if (picked_out(pk, &out)) return out;
    pdfapp_t* app = as_app(p);
    fz_context* ctx = app->ctx;
    std::string t = signing_time_text(ctx, pk.widget, pk.kind == kKindSeal ? kKindSeal : kKindSignature);
    // Written before the check, so the time is available for a signature that then fails. An empty
    // time leaves the caller's buffer as it was.
    if (time && !t.empty()) copy_bounded(time, 256, t);
    char err[256] = {0};
    int rc = pk.kind == kKindSeal ? vemo_check_single_Ex(ctx, pdfapp_pdf(app), pk.widget, app->docpath, err, 256)
                                  : vemo_check_single(ctx, pdfapp_pdf(app), pk.widget, app->docpath, err, 256);
    if (rc == kNotSupported) return VEMO_ERR_SIG_KIND;
    if (rc != 0) return VEMO_ERR_VERIFY;
    std::string name = record_name(ctx, pk.widget);
    // count is a number of records, the blank first one included: a new list with two signatures
    // needs 3 to reach the second. A count beyond the list is cut to its size.
    const int n = std::min(count, static_cast<int>(list->size()));
    for (int i = 0; i < n; ++i) {
      const vemo_sign_record& r = (*list)[static_cast<size_t>(i)];
      // The first record with the same name decides. Status 4 and 2 turn into errors; with another
      // status, or no matching record, the result of the fresh check stands.
      if (strncmp(r.name, name.c_str(), sizeof r.name) != 0) continue;
      if (r.status == 4) return VEMO_ERR_VERIFY;
      if (r.status == 2) return VEMO_ERR_CHANGED;
      break;
    }
    VLOG_TRACE("[WIN_Verify_Single]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// A failure to read the time stamp item answers VEMO_ERR_VERIFY whatever its cause, and the text
// in err is not passed on. A widget that is not a signature answers 0 with nothing written.
VERIFY_API int WIN_GetTimeStampByPos(void* p, int x, int y, int item, unsigned char* outBuf, int* outLen) {
  try {
    VTRACE_FRAME("WIN_GetTimeStampByPos");
    int out;
    Pick pk = pick(p, x, y, false, 0);
    if (picked_out(pk, &out)) return out;
    pdfapp_t* app = as_app(p);
    char err[256] = {0};
    int rc = pk.kind == kKindSeal
                 ? vemo_get_single_time_stamp_info_Ex(app->ctx, pdfapp_pdf(app), pk.widget, app->docpath, err, 256,
                                                      item, outBuf, outLen)
                 : vemo_get_single_time_stamp_info(app->ctx, pdfapp_pdf(app), pk.widget, app->docpath, err, 256,
                                                   item, outBuf, outLen);
    if (rc != 0) return VEMO_ERR_VERIFY;
    VLOG_TRACE("[WIN_Get_Single_Time_Stamp_Info]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_VerifyTimeStampByPos(void* p, int x, int y) {
  try {
    VTRACE_FRAME("WIN_VerifyTimeStampByPos");
    int out;
    // Both ways of finding no widget share one error here, so the usual 1 and 2 do not occur. A
    // widget of another kind still answers 0, which therefore does not prove that a time stamp was
    // checked.
    Pick pk = pick(p, x, y, false, 0, VEMO_ERR_NO_SIG_AT_POINT, VEMO_ERR_NO_SIG_AT_POINT);
    if (picked_out(pk, &out)) return out;
    pdfapp_t* app = as_app(p);
    char err[256] = {0};
    int rc = pk.kind == kKindSeal
                 ? vemo_check_single_time_stamp_Ex(app->ctx, pdfapp_pdf(app), pk.widget, app->docpath, err, 256)
                 : vemo_check_single_time_stamp(app->ctx, pdfapp_pdf(app), pk.widget, app->docpath, err, 256);
    if (rc != 0) {
      VLOG_ERROR("[vemo_check_single_time_stamp]: time stamp error");
      return VEMO_ERR_TIMESTAMP;
    }
    VLOG_TRACE("[WIN_Verify_Single_Time_Stamp]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_GetSignType(void* p, int x, int y, int* type) {
  try {
    VTRACE_FRAME("WIN_GetSignType");
    int out;
    Pick pk = pick(p, x, y, false, 3);
    if (picked_out(pk, &out)) return out == 0 ? 3 : out;
    // The value is the flag of vemo_annot_flag, the same one the certificate exports pass on, and
    // not the kind found by the pick.
    if (type) *type = vemo_annot_flag(as_app(p)->ctx, pk.widget);
    VLOG_TRACE("[WIN_GetSignType]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_GetCertOidInfo(const unsigned char* cert, int certLen, unsigned char* out, int* outLen) {
  try {
    VTRACE_FRAME("WIN_GetCertOidInfo");
    // A missing certificate, or a length of 1 or less, answers a plain 1 before outLen is touched.
    if (!cert || certLen <= 1) return 1;
    int rc = GetCertOidData(cert, certLen, out, outLen);
    if (rc == 0 && out) rc = GetCertOidData(cert, certLen, out, outLen);
    VLOG_TRACE("[WIN_GetCertOidInfo]: %s", "ok");
    return rc;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int PDF_Client_GetCertiInfo(void* p, int n, int field, unsigned char* out) {
  try {
    VTRACE_FRAME("PDF_Client_GetCertiInfo");
    pdfapp_t* app = nullptr;
    pdf_obj* w = nullptr;
    int rc = numbered_widget(p, n, out, app, &w);
    if (rc != 0) return rc;
    // Without a widget (signature n is a kKindSeal) the call succeeds and out stays as the caller
    // left it.
    if (w) {
      rc = vemo_extract_certi_info(app->ctx, pdfapp_pdf(app), w, field, out, app->docpath);
      if (rc != 0) {
        // Only the log tells a text that is too long from other failures; both return
        // VEMO_ERR_VERIFY.
        VLOG_ERROR(rc == kCertInfoTooLong ? "vemo_extract_certi_info error: longer than 2048 bytes"
                                          : "vemo_extract_certi_info error");
        return VEMO_ERR_VERIFY;
      }
    }
    VLOG_TRACE("[PDF_Client_GetCertiInfo]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

// props must point to a vemo_sig_property. Its four texts are overwritten only when signature n
// has a widget here; for a kKindSeal the call returns 0 and leaves them alone, so the caller
// should clear the structure first.
VERIFY_API int PDF_Client_GetSigProperty(void* p, int n, void* props) {
  try {
    VTRACE_FRAME("PDF_Client_GetSigProperty");
    pdfapp_t* app = nullptr;
    pdf_obj* w = nullptr;
    int rc = numbered_widget(p, n, props, app, &w);
    if (rc != 0) return rc;
    if (w) {
      auto* prop = static_cast<vemo_sig_property*>(props);
      pdf_obj* v = signature_dict(app->ctx, w);
      copy_pdf_string(app->ctx, v, "M", prop->M, sizeof prop->M);
      copy_pdf_string(app->ctx, v, "Location", prop->Location, sizeof prop->Location);
      copy_pdf_string(app->ctx, v, "Reason", prop->Reason, sizeof prop->Reason);
      copy_pdf_string(app->ctx, v, "ContactInfo", prop->ContactInfo, sizeof prop->ContactInfo);
    }
    VLOG_TRACE("[PDF_Client_GetSigProperty]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}
