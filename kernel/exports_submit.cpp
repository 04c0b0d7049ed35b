// The document as it was before the signature under a window point, and the sending of a
// finished document to a server the settings allow.
#include <cstdio>
#include <string>
#include <vector>

#include "Util/output_mode.h"
#include "cryptane.h"
#include "file_io.h"
#include "kernel_codes.h"
#include "orbisk/orbisk.h"
#include "sign_write.h"
#include "verify_exports_common.h"
#include "verify_revision.h"
#include "verify_submit.h"
#include "view_trace.h"

using namespace vemo::verify;

// True when any page holds an empty signature field.
bool vemo_check_empty_sign(pdfapp_t* app) {
  if (!app || !pdfapp_pdf(app)) return false;
  for (const SigField& f : list_signature_fields(app->ctx, pdfapp_pdf(app)))
    if (f.empty) return true;
  return false;
}

VERIFY_API int WIN_ExportPDFBeforeSign(void* p, int x, int y, const char* inPath, const char* outPath) {
  try {
    VTRACE_FRAME("WIN_ExportPDFBeforeSign");
    pdfapp_t* app = as_app(p);
    if (!app || !pdfapp_pdf(app)) {
      VLOG_ERROR("idoc is null");
      return VEMO_ERR_NOT_PDF;
    }
    if (!inPath || !outPath) return VEMO_ERR_ARGUMENT;
    pdf_obj* w = nullptr;
    int kind = -1;
    int rc = pick_widget(app, x, y, &w, &kind);
    if (rc != 0) return rc;
    if (kind < kKindSignature || kind > kKindParallel) return 0;
    std::vector<SigField> fields = list_signature_fields(app->ctx, pdfapp_pdf(app));
    int signed_count = 0;
    int64_t covered_end = 0;
    for (const SigField& f : fields) {
      if (f.empty) continue;
      ++signed_count;
      if (pdf_objcmp(app->ctx, f.field, w) == 0) covered_end = f.covered_end;
    }
    if (signed_count < 1) {
      VLOG_ERROR("seal count less than %d", signed_count);
      return VEMO_ERR_NO_SIGNATURE;
    }
    std::unique_ptr<DocFile> file = DocFile::open(inPath);
    if (!file) {
      VLOG_ERROR("fopen error");
      return VEMO_ERR_IN_USE;
    }
    // The revision the signature closes, and the one before it; without both there is no
    // earlier document to write (an empty file would pass for one).
    int64_t cut = covered_end > 0 ? end_before_revision(file->revisions(), covered_end) : -1;
    if (cut <= 0) {
      VLOG_ERROR("no revision before this signature");
      return VEMO_ERR_WIN_REVISIONS;
    }
    if (write_prefix(inPath, outPath, cut) != 0) {
      VLOG_ERROR("fopen error");
      return VEMO_ERR_IN_USE;
    }
    VLOG_TRACE("[WIN_ExportPDFBeforeSign]: %s", "ok");
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int WIN_SubmitPdf(void* p, const char* url, const char* inPath, const char* outPath) {
  try {
    pdfapp_t* app = as_app(p);
    if (!app || !url || !inPath || !outPath) return VEMO_ERR_ARGUMENT;
    // The address comes from the document (a form button): it is used only when the
    // settings list its origin.
    if (!submit_url_allowed(url)) {
      VLOG_ERROR("submit address not allowed by the settings");
      return VEMO_ERR_SERVER;
    }
    if (vemo_check_empty_sign(app)) {
      VLOG_ERROR("vemo_check_empty_sign failed, findEmptySign = %d", 1);
      return VEMO_ERR_EMPTY_FIELDS;
    }
    // An answer place that can never hold a file (a folder, a FIFO, a device, a loop of links)
    // is refused before anything is sent.
    const int place = vemo_output_place_of(outPath).error;
    if (place != 0) {
      VLOG_ERROR("%s", vemo_output_refusal(outPath, place).c_str());
      return VEMO_ERR_IN_USE;
    }
    std::unique_ptr<DocFile> file = DocFile::open(inPath);
    if (!file) {
      VLOG_ERROR("vemo_check_empty_sign fopen failed");
      return VEMO_ERR_IN_USE;
    }
    if (file->size() > INT32_MAX - 1) return VEMO_ERR_ARGUMENT;
    std::vector<unsigned char> answer(102400, 0);
    int answer_len = 102400;
    int rc = HttpPostData(url, file->bytes().data(), static_cast<int>(file->size()), answer.data(), &answer_len);
    VLOG_TRACE("HttpPostData ret:%d", rc);
    if (rc != 0) return rc;
    if (answer_len < 0 || answer_len > 102400) return VEMO_ERR_STEP;
    // The answer is written beside the output and renamed into place. The server has the
    // document now: an answer that cannot be stored is told in the log only, since a caller
    // that saw a failure would send the document again.
    const bool ok = vemo_replace_output(outPath, "", [&](int fd) {
      return answer_len == 0 || vemo_io::write_all(fd, answer.data(), static_cast<size_t>(answer_len));
    });
    if (!ok) VLOG_ERROR("the document was sent, but its answer cannot be written to %s", outPath);
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}
