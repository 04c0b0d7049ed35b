// Keyword sealing exports: the file forms leave the seal in memory, the two-phase form saves
// the document at once with the hash of the covered bytes kept by the certificate library.
#include "orbisk/orbisk.h"

#include "Util/vemo_util.h"
#include "exports_batch_common.h"
#include "kernel_codes.h"
#include "keyword_search.h"
#include "seal_records.h"
#include "twophase_pack.h"
#include "view_trace.h"
#include "win32/win32.h"

#include <cryptane.h>

#include <cstring>
#include <string>

namespace {

pdfapp_t* as_app(void* p) { return static_cast<pdfapp_t*>(p); }

// Makes keyword the app record's whole search text. False when it does not fit.
bool set_search(pdfapp_t* app, const std::string& keyword) {
  // The comparison is >= so that a keyword as long as the array is refused: after the zero fill at
  // least one zero byte stays behind the text, which the log prints as a C string. A refused
  // keyword leaves the previous search text untouched.
  if (keyword.size() >= sizeof app->search) return false;
  std::memset(app->search, 0, sizeof app->search);
  std::memcpy(app->search, keyword.data(), keyword.size());
  return true;
}

// The search functions take no keyword argument, so the text and the search type are put in the
// app record before the call. With ex false, pic and len are not used at all. The search's own
// error code goes back to the caller unchanged.
int file_keyword_seal(void* p, const char16_t* keyword, int search_type, int multi, const unsigned char* pic,
                      int len, bool ex) {
  pdfapp_t* app = as_app(p);
  if (!app || !keyword || !*keyword) {
    VLOG_ERROR("input param is empty");
    return VEMO_ERR_ARGUMENT;
  }
  if (search_type != 1 && search_type != -1) {
    VLOG_ERROR("search type is error");
    return VEMO_ERR_ARGUMENT;
  }
  // The length limit applies to the converted bytes, not to the UTF-16 units the caller passed, so
  // a keyword outside ASCII can reach it with fewer characters.
  if (!set_search(app, vemo_ws2s(keyword))) {
    VLOG_ERROR("keyword is too long");
    return VEMO_ERR_ARGUMENT;
  }
  app->searchdir = search_type;
  VLOG_TRACE("[PDF_Client_SealByKeywords]:search_keywords_and_sign %s", "begin");
  // The direction argument has the opposite sign of the caller's search type: 1 gives -1 and -1
  // gives 1. The app record keeps the caller's value.
  const int direction = search_type == 1 ? -1 : 1;
  int kind = 0;
  // Only the low byte of multi goes on: 1 stays 1, -1 becomes 255 and 256 becomes 0.
  const unsigned char m = static_cast<unsigned char>(multi & 0xff);
  const int rc = ex ? vemo_pdfapp_search_keywords_and_signEx(app, &kind, direction, m, pic, len)
                    : vemo_pdfapp_search_keywords_and_sign(app, &kind, direction, m);
  if (rc != 0) {
    VLOG_ERROR("vemo_pdfapp_search_keywords_and_sign");
    return rc;
  }
  VLOG_TRACE("[PDF_Client_SealByKeywords]:search_keywords_and_sign %s", "ok");
  VLOG_TRACE("[PDF_Client_SealByKeywords]: %s", "ok");
  return 0;
}

// The two-phase workers: the hits are sealed, the certificate handed to the library and the
// document saved in the two-phase mode.
int keyword_seal_prepared(pdfapp_t* app, const vemo_keyword_hit* hits, int count, const unsigned char* pic, int len,
                          const char* cert_type, const unsigned char* cert, int cert_len, const char* name) {
  pdf_document* doc = vbatch::document_of(app);
  if (!doc) return VEMO_ERR_NOT_PDF;
  VLOG_TRACE("[%s]:vemo_pdf_get_Pic %s", name, "begin");
  vemo_picture_ptr picture = vbatch::decode_picture(app, pic, len);
  if (!picture) {
    // The message box is for a call that brought no picture bytes. Bytes that cannot be decoded
    // are only logged, and both cases return the same code.
    if (!pic || len <= 0) vbatch::box("签章图片为空！", vbatch::kErrorCaption, vw::MB_OK);
    VLOG_ERROR("vemo_pdf_get_Pic failed, error = %d", VEMO_ERR_NO_PICTURE);
    return VEMO_ERR_NO_PICTURE;
  }
  VLOG_TRACE("[%s]:vemo_pdf_get_Pic %s", name, "ok");
  // The match is exact, including case. A null type or any other text gives 0.
  const int rsa = cert_type && std::strcmp(cert_type, "RSA") == 0 ? 1 : 0;
  int sig_page = 0;
  std::string sig_name;
  {
    // One rollback covers all hits of the call. If placing fails, the return skips commit; the
    // block ends before the save, so a save that fails comes after the commit and is not covered
    // by it.
    vbatch::Rollback rb(app->ctx, doc);
    const int rc =
        vemo_keyword_place(app, picture.get(), hits, count, rsa, vbatch::seal_mode(), &rb.undo, &sig_page, &sig_name);
    if (rc != 0) return rc;
    rb.commit();
  }
  // The save takes only the app record, so the certificate has to be with the library before it
  // starts.
  SetPackHashCert(cert, cert_len);
  const int h = vemo_twophase_save(app);
  if (h != 0) {
    vbatch::save_failure_box(h);
    VLOG_ERROR("vemo_pdfapp_save_and_show failed, error = %d", h);
    return VEMO_ERR_SAVE;
  }
  // Reached only once the save has succeeded, with the page and name that the placement filled in.
  vemo_list_new_seal(app, sig_page, sig_name);
  VLOG_TRACE("[%s]: %s", name, "ok");
  return 0;
}

// The hit's centre (page space) lies inside its page's box.
bool hit_on_page(pdfapp_t* app, const vemo_keyword_hit& h) {
  // Hit pages count from 1, while the page helpers take an index from 0: with 3 pages, 1 to 3 pass
  // and become 0 to 2.
  pdf_document* doc = vbatch::document_of(app);
  if (!doc || h.page < 1 || h.page > app->pagecount) return false;
  try {
    // The box test is made on the converted point, not on the hit's own coordinates. A MuPDF error
    // in either step counts as not on the page; other exceptions travel on to guarded.
    const fz_point at = vbatch::page_space_to_user(app->ctx, doc, h.page - 1, h.x, h.y);
    return vbatch::point_on_page(app->ctx, doc, h.page - 1, at.x, at.y);
  } catch (const vemo_seal::FzError&) {
    return false;
  }
}

// Collects the hits first and changes the document only afterwards, so a keyword that is not found
// leaves it unsealed and only moves the current page.
int search_sign_save_prepared(pdfapp_t* app, int direction, unsigned char multi, const unsigned char* pic, int len,
                              const char* cert_type, const unsigned char* cert, int cert_len) {
  VTRACE_FRAME("vemo_search_keywords_and_sign_save_GenOrgPdf");
  const std::vector<vemo_keyword_hit> hits = vemo_keyword_walk(app, direction, multi != 0);
  if (hits.empty()) {
    app->pageno = vemo_keyword_end_page(app, direction);
    VLOG_ERROR("not find keyword, keyword = %s", app->search);
    return VEMO_ERR_KEYWORD;
  }
  int rc = 0;
  // All hits go into one call, so they share one picture, one rollback and one save.
  if (multi) {
    rc = keyword_seal_prepared(app, hits.data(), static_cast<int>(hits.size()), pic, len, cert_type, cert, cert_len,
                               "WIN_KeywordBatchSeal");
    if (rc != 0) VLOG_ERROR("PDF_KeywordBatchSeal failed, rv = %d", rc);
  } else {
    // The empty case has returned above, so the first element exists.
    const vemo_keyword_hit& h = hits[0];
    if (!hit_on_page(app, h)) {
      VLOG_ERROR("input param is error");
      rc = VEMO_ERR_ARGUMENT;
    } else {
      rc = keyword_seal_prepared(app, &h, 1, pic, len, cert_type, cert, cert_len, "PDF_Client_SealByCoordinate");
    }
    if (rc != 0) VLOG_ERROR("PDF_Client_SealByCoordinate failed, rv = %d", rc);
  }
  // After a failed save the app record has no document and no current page.
  if (rc != 0 && app->doc) app->pageno = vemo_keyword_end_page(app, direction);
  return rc;
}

// Keeps C++ exceptions from leaving the exported functions: whatever is thrown becomes
// VEMO_ERR_STEP, while a code returned by f passes through as it is.
template <class F>
int guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    VLOG_ERROR("keyword sealing failed: %s", e.what());
    return VEMO_ERR_STEP;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

}  // namespace

ORBISK_API int PDF_Client_SealByKeywords(void* app, const char16_t* keyword, int searchType, int multi) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_SealByKeywords");
    return file_keyword_seal(app, keyword, searchType, multi, nullptr, 0, false);
  });
}

ORBISK_API int PDF_Client_SealByKeywordsEx(void* app, const char16_t* keyword, int searchType, int multi,
                                           const unsigned char* pic, int len) {
  return guarded([&]() -> int {
    VTRACE_FRAME("PDF_Client_SealByKeywordsEx");
    return file_keyword_seal(app, keyword, searchType, multi, pic, len, true);
  });
}

// Here the keyword arrives as bytes and is stored without conversion, unlike in the two file
// forms. A return of 0 means the document has been sealed and also saved.
ORBISK_API int WIN_KeywordsSeal_GenOrgPdf(void* p, const char* keyword, int searchType, int multi,
                                          const unsigned char* pic, int len, const char* certType,
                                          const unsigned char* cert, int certLen) {
  return guarded([&]() -> int {
    VTRACE_FRAME("WIN_KeywordsSeal_GenOrgPdf");
    pdfapp_t* app = as_app(p);
    if (!app || !keyword) {
      VLOG_ERROR("input param is empty");
      return VEMO_ERR_ARGUMENT;
    }
    if (searchType != 1 && searchType != -1) {
      VLOG_ERROR("search type is error");
      return VEMO_ERR_ARGUMENT;
    }
    app->searchdir = searchType;
    if (!set_search(app, keyword)) {
      VLOG_ERROR("keyword is too long");
      return VEMO_ERR_ARGUMENT;
    }
    if (!pdfapp_pdf(app)) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    VLOG_TRACE("[WIN_KeywordsSeal]:search_keywords_and_sign %s", "begin");
    // The sign is turned as in file_keyword_seal, and a low byte of 0 in multi selects the single
    // seal: 0 and 256 seal one hit, 1 seals every hit found.
    const int rc = search_sign_save_prepared(app, searchType == 1 ? -1 : 1,
                                             static_cast<unsigned char>(multi & 0xff), pic, len, certType, cert,
                                             certLen);
    if (rc != 0) {
      VLOG_ERROR("vemo_pdfapp_search_keywords_and_signEx %d", rc);
      return rc;
    }
    VLOG_TRACE("[WIN_KeywordsSeal]: %s", "ok");
    return 0;
  });
}
