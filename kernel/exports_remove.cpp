// Seal removal: the last seal is taken back by writing the document as it was before it, a
// prefix of the file that ends where the revision before the seal's own revision ends.
// Only the signer may do it: the device signs a one-byte text and the certificate inside the
// last signature must verify that signature.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orbisk/orbisk.h"
#include "Util/vemo_util.h"
#include "cryptane.h"
#include "kernel_codes.h"
#include "verify_exports_common.h"
#include "verify_revision.h"
#include "view_trace.h"
#include "win32/win32.h"

using namespace vemo::verify;

namespace {

// The one-byte text the device signs to prove it holds the signer's key.
const unsigned char kProofText[1] = {0x5A};

// The last signature of the document, listed afresh from the document (by object).
struct LastSeal {
  pdf_obj* field = nullptr;
  int kind = -1;
  int64_t covered_end = 0;
  int count = 0;
};

LastSeal last_seal(pdfapp_t* app) {
  LastSeal r;
  for (const SigField& f : list_signature_fields(app->ctx, pdfapp_pdf(app))) {
    if (f.empty) continue;
    ++r.count;
    r.field = f.field;
    r.kind = f.kind;
    r.covered_end = f.covered_end;
  }
  return r;
}

int map_cert_type_code(int rc) {
  if (rc == CRY_ERR_NO_DEVICE || rc == CRY_ERR_GENERAL || rc == CRY_ERR_CERT_EXPIRED) return rc;
  return VEMO_ERR_CERT_TYPE;
}

// The proof of key possession. 0, or the removal's result code.
int prove_signer(pdfapp_t* app, const LastSeal& last, const std::string& path, bool check_exists) {
  char type[10] = {0};
  int rc = GetCertType(type);
  if (rc != 0) {
    VLOG_ERROR("GetCertType is error %d", rc);
    return map_cert_type_code(rc);
  }
  std::unique_ptr<DocFile> file = DocFile::open(path);
  std::vector<unsigned char> p7;
  if (file) {
    int pk = last.kind == kKindSeal ? kKindSeal : kKindSignature;
    p7 = signature_bytes(read_pairs(app->ctx, last.field, pk), file->bytes());
  }
  if (p7.empty()) {
    VLOG_ERROR("ExtractP7FromPdf is error %d", VEMO_ERR_NO_PKCS7);
    return VEMO_ERR_NO_PKCS7;
  }
  const int p7len = static_cast<int>(p7.size());
  int clen = 0;
  rc = ParseP7FieldData(p7.data(), p7len, 2, nullptr, &clen);
  std::vector<unsigned char> cert;
  if (rc == 0) {
    cert.assign(static_cast<size_t>(clen) + 1, 0);
    int cap = clen + 1;
    rc = ParseP7FieldData(p7.data(), p7len, 2, cert.data(), &cap);
    clen = cap;
  }
  if (rc != 0) {
    VLOG_ERROR("ParseP7FieldData is error %d", rc);
    return VEMO_ERR_NO_SIGNER_CERT;
  }
  if (check_exists) {
    std::string b64 = vemo_base64_encode(cert.data(), static_cast<size_t>(clen));
    rc = CheckIsCertExist(b64.c_str(), static_cast<int>(b64.size()));
    if (rc != 0) return rc;
  }
  int slen = 0;
  rc = P1SignData(kProofText, 1, nullptr, &slen);
  if (rc != 0) {
    VLOG_ERROR("P1SignData is error %d", rc);
    return VEMO_ERR_REMOVE_SIGN;
  }
  std::vector<unsigned char> sig(static_cast<size_t>(slen) + 1, 0);
  int cap = slen + 1;
  rc = P1SignData(kProofText, 1, sig.data(), &cap);
  if (rc != 0) return VEMO_ERR_REMOVE_SIGN;
  rc = P1VerifySignData(cert.data(), clen, kProofText, 1, sig.data(), cap);
  if (rc != 0) {
    VLOG_ERROR("P1VerifySignData is error %d", rc);
    return VEMO_ERR_NOT_SIGNER;
  }
  return 0;
}

// Where the document before the last seal ends, or -1.
int64_t cut_offset(const std::string& path, const LastSeal& last) {
  std::unique_ptr<DocFile> file = DocFile::open(path);
  if (!file) return -2;
  return end_before_revision(file->revisions(), last.covered_end);
}

}  // namespace

VERIFY_API int WIN_RemoveSeal(void* p, const char* path) {
  try {
    VTRACE_FRAME("WIN_RemoveSeal");
    pdfapp_t* app = as_app(p);
    if (!app || !path) return VEMO_ERR_ARGUMENT;
    if (!pdfapp_pdf(app)) return VEMO_ERR_NOT_PDF;
    // The seals are listed afresh: a list kept from an earlier call may describe another
    // state of the document.
    LastSeal last = last_seal(app);
    if (last.count == 0) {
      vw::MessageBox("文档无签章，撤销操作无效！", "错误", vw::MB_OK);
      VLOG_ERROR("no sign in pdf");
      return VEMO_ERR_NO_SIGNATURE;
    }
    int rc = prove_signer(app, last, path, true);
    if (rc != 0) return rc;
    int64_t cut = cut_offset(path, last);
    if (cut == -2) {
      VLOG_ERROR("fopen is error");
      return VEMO_ERR_IN_USE;
    }
    if (cut <= 0) {
      VLOG_ERROR("count less than nSealCount, count = %d, nSealCount = %d", 0, last.count);
      return VEMO_ERR_WIN_REVISIONS;
    }
    std::string in(path);
    if (in.size() < 4) return VEMO_ERR_ARGUMENT;
    std::string out = in.substr(0, in.size() - 4) + "_remove" + ".tmp";
    if (write_prefix(in, out, cut) != 0) {
      VLOG_ERROR("fopen failed");
      return VEMO_ERR_IN_USE;
    }
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}

VERIFY_API int PDF_Client_RemoveSeal(void* p, const char16_t* inPath, const char16_t* outPath) {
  try {
    VTRACE_FRAME("PDF_Client_RemoveSeal");
    pdfapp_t* app = as_app(p);
    if (!app || !inPath || !outPath) {
      VLOG_ERROR("app is null");
      return VEMO_ERR_ARGUMENT;
    }
    if (!pdfapp_pdf(app)) return VEMO_ERR_NOT_PDF;
    LastSeal last = last_seal(app);
    if (last.count == 0) {
      vw::MessageBox("文档无签章，撤销操作无效！", "错误", vw::MB_OK);
      VLOG_ERROR("no sign in pdf");
      return VEMO_ERR_NO_SIGNATURE;
    }
    std::string in = vemo_ws2s(inPath), out = vemo_ws2s(outPath);
    int rc = prove_signer(app, last, in, false);
    if (rc != 0) return rc;
    int64_t cut = cut_offset(in, last);
    if (cut == -2) {
      VLOG_ERROR("open file failed, name = %s", in.c_str());
      return VEMO_ERR_IN_USE;
    }
    if (cut <= 0) {
      VLOG_ERROR("seal count is error");
      return VEMO_ERR_REVISIONS;
    }
    if (write_prefix(in, out, cut) != 0) {
      VLOG_ERROR("open file failed, in name = %s, out name = %s", in.c_str(), out.c_str());
      return VEMO_ERR_IN_USE;
    }
    return 0;
  } catch (...) {
    return VEMO_ERR_STEP;
  }
}
