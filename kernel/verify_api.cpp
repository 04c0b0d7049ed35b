/*
 * Answers questions about one signature field of an open PDF: whether its signature, time stamp or
 * certificate holds, and what certificate, PKCS#7 and covered bytes it has. The signature checks
 * go through run_check, which hands the field, the file and the certificate library's functions to
 * check_signature. The other routines that need the signature use read_signature, which takes the
 * PKCS#7 from the file on disk rather than from the document in memory, so a signature must be
 * saved before it can be examined. Results come back as integer codes, and the time-stamp and
 * extraction routines turn exceptions into a failure code.
 */
#include "verify_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Util/vemo_log.h"
#include "cryptane.h"
#include "verify_doc.h"

using namespace vemo::verify;

namespace vemo::verify {
// Binds the checker's four functions to the certificate library. The two range functions take
// pairs as one flat array and a count of pairs, not of numbers: (0,1000) and (1202,300) become 0,
// 1000, 1202, 300 with count 2.
P7Checker library_checker() {
  P7Checker c;
  c.verify_data = &P7VerifyData;
  c.verify_file = &P7VerifyBigFile;
  c.verify_ranges = [](Bytes file, const std::vector<RangePair>& pairs, const unsigned char* p7, int p7Length) {
    std::vector<long long> flat;
    for (const RangePair& p : pairs) {
      flat.push_back(p.offset);
      flat.push_back(p.length);
    }
    return P7VerifyDataRanges(file.data(), static_cast<long long>(file.size()), flat.data(),
                              static_cast<int>(pairs.size()), p7, p7Length);
  };
  c.verify_pkcs1 = [](Bytes file, const std::vector<RangePair>& pairs, const std::vector<unsigned char>& cert,
                      const std::vector<unsigned char>& signature) {
    // The library takes these lengths as int; a larger size would be cut by the casts below.
    if (cert.size() > INT32_MAX || signature.size() > INT32_MAX) return kBadArgumentAnswer;
    std::vector<long long> flat;
    for (const RangePair& p : pairs) {
      flat.push_back(p.offset);
      flat.push_back(p.length);
    }
    return P1VerifyDataRanges(cert.data(), static_cast<int>(cert.size()), file.data(),
                              static_cast<long long>(file.size()), flat.data(), static_cast<int>(pairs.size()),
                              signature.data(), static_cast<int>(signature.size()));
  };
  return c;
}
}  // namespace vemo::verify

namespace {

constexpr const char* kUnsaved = "Signed but document yet to be saved";
constexpr const char* kNotSigned = "Not signed";

// Cuts the text to 255 bytes and ends it with a zero, so a caller's errtext must have room for
// 256. A null errtext means the caller wants no text.
void set_text(char* errtext, const std::string& text) {
  if (!errtext) return;
  size_t n = std::min<size_t>(text.size(), 255);
  memcpy(errtext, text.data(), n);
  errtext[n] = 0;
}

// The kind whose pairs a check reads: the Ex twins read SigRange, the others V/ByteRange
// (a parallel signature keeps its own kind, which allows its three pairs).
int pair_kind(fz_context* ctx, pdf_document* doc, pdf_obj* widget, bool ex) {
  if (ex) return kKindSeal;
  return signature_kind(ctx, doc, widget) == kKindParallel ? kKindParallel : kKindSignature;
}

// Common road of the four signature checks: refuse missing arguments and unsaved signatures, get
// the file, choose the pairs, then let check_signature decide. Its code is returned unchanged and
// its text copied when the code is not 0. For an unreadable file the code alone tells the cause;
// errtext is not written.
int run_check(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, bool ex,
              bool document_level, int position, int total) {
  if (!ctx || !doc || !widget || !path) {
    set_text(errtext, "no signature field");
    return kFailed;
  }
  // An unsaved signature exists in memory but not yet in the file, so there are no bytes on disk
  // to check it against.
  if (is_unsaved_signature(doc, widget)) {
    set_text(errtext, kUnsaved);
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "pdf_xref_obj_is_unsaved_signature failed, rv = %d", 1);
    return kFailed;
  }
  // Holding the shared pointer keeps the file's bytes alive until check_signature is done with
  // them.
  std::shared_ptr<DocFile> file = document_file(doc, path);
  if (!file) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "get_file_size return -1");
    return kFileUnreadable;
  }
  int kind = pair_kind(ctx, doc, widget, ex);
  CheckResult r;
  if (document_level) {
    // A document-level check also gets the signature's position, the total and where the covered
    // bytes of the filled fields end, this field included. Empty fields cover nothing and are left
    // out.
    SignedContext sc;
    sc.position = position;
    sc.total = total;
    for (const SigField& f : list_signature_fields(ctx, doc))
      if (!f.empty) sc.covered_ends.push_back(f.covered_end);
    // The check reads the field and the file; the widget's page is not loaded for it.
    r = check_signature(ctx, doc, nullptr, widget, kind, *file, library_checker(), &sc);
  } else {
    r = check_signature(ctx, doc, nullptr, widget, kind, *file, library_checker(), nullptr);
  }
  if (r.code != 0) {
    set_text(errtext, r.text);
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "signature check failed, rv = %d, %s", r.code,
                   r.text.c_str());
  }
  return r.code;
}

// The PKCS#7 of a field for the time-stamp and extraction routines.
struct Signature {
  std::unique_ptr<DocFile> file;
  std::vector<RangePair> pairs;
  std::vector<unsigned char> p7;
  size_t raw_length = 0;  // bytes before the DER cut
};

// 0 read; 1 unsaved; 2 no signature; -1 file unreadable.
int read_signature(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, int kind, Signature* s) {
  // Tested before the file is opened, so that an unsaved signature is reported as such and not as
  // an unreadable file or an unsigned field.
  if (is_unsaved_signature(doc, widget)) return 1;
  s->file = DocFile::open(path ? path : "");
  if (!s->file) return -1;
  s->pairs = read_pairs(ctx, widget, kind);
  // The Contents lie between the first two pairs, so fewer than two cannot locate them.
  if (s->pairs.size() < 2) return 2;
  int64_t b = s->pairs[0].end(), e = s->pairs[1].offset;
  // These bounds must hold before the view below is built on the file's bytes. Pairs (0,1000) and
  // (1202,300) give b 1000 and e 1202: a gap of 202 bytes, which is "<", 200 digits and ">". Pairs
  // that touch, overlap or reach past the file count as no signature.
  if (s->pairs[0].offset < 0 || b < 0 || e <= b || e > s->file->size()) return 2;
  std::string_view gap(reinterpret_cast<const char*>(s->file->bytes().data() + b), static_cast<size_t>(e - b));
  s->raw_length = hex_to_bytes(gap).size();
  s->p7 = signature_bytes(s->pairs, s->file->bytes());
  return s->p7.empty() ? 2 : 0;
}

// The signer's certificate (DER) of a signature read as `kind`: a PKCS#1 signature's /Cert,
// else the one its PKCS#7 holds. 0, or the certificate library's code.
int signer_certificate(fz_context* ctx, pdf_obj* widget, int kind, const Signature& s, std::vector<unsigned char>* cert) {
  // A PKCS#1 signature holds no certificate of its own, so it comes from the dictionary. A field
  // read as a seal goes straight to the PKCS#7.
  if (kind != kKindSeal && pkcs1_signature(ctx, widget)) {
    *cert = pkcs1_certificate(ctx, signature_dict(ctx, widget));
    // Callers cast the size to int, so a larger certificate is refused here along with an empty
    // one.
    return cert->empty() || cert->size() > INT32_MAX ? 1 : 0;
  }
  const int p7len = static_cast<int>(s.p7.size());
  int len = 0;
  // The first call, without a buffer, asks for the length and the second fills it. The vector has
  // one spare byte during the call and is then cut to the length the library reports.
  int rc = ParseP7FieldData(s.p7.data(), p7len, 2, nullptr, &len);
  if (rc != 0) return rc;
  if (len < 0) return 1;
  cert->assign(static_cast<size_t>(len) + 1, 0);
  rc = ParseP7FieldData(s.p7.data(), p7len, 2, cert->data(), &len);
  if (rc != 0) return rc;
  cert->resize(static_cast<size_t>(std::max(len, 0)));
  return 0;
}

// Reads the signature for the time-stamp routines and turns read_signature's three failures into
// kFailed with a text that tells them apart. On 0, s holds a PKCS#7 that is not empty.
int timestamp_common(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, bool ex,
                     Signature* s) {
  if (!ctx || !doc || !widget) {
    set_text(errtext, "no signature field");
    return kFailed;
  }
  int rc = read_signature(ctx, doc, widget, path, ex ? kKindSeal : kKindSignature, s);
  if (rc == 1) {
    set_text(errtext, kUnsaved);
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "pdf_xref_obj_is_unsaved_signature failed, rv = %d", 1);
    return kFailed;
  }
  if (rc == -1) {
    set_text(errtext, "cannot read the document file");
    return kFailed;
  }
  if (rc == 2) {
    set_text(errtext, kNotSigned);
    return kFailed;
  }
  return 0;
}

// Passes item, out and outLen straight to the library, whose code is the answer. The catch keeps
// an exception, such as a failed allocation, from reaching the caller.
int timestamp_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, bool ex,
                   int item, unsigned char* out, int* outLen) {
  try {
    Signature s;
    int rc = timestamp_common(ctx, doc, widget, path, errtext, ex, &s);
    if (rc != 0) return rc;
    return GetTimeStampInfo(s.p7.data(), static_cast<int>(s.p7.size()), item, out, outLen);
  } catch (...) {
    set_text(errtext, "unexpected error");
    return kFailed;
  }
}

// Verifies the time stamp inside the field's PKCS#7; a result other than 0 may be kFailed from the
// reading step or the library's own code.
int timestamp_check(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, bool ex) {
  try {
    Signature s;
    int rc = timestamp_common(ctx, doc, widget, path, errtext, ex, &s);
    if (rc != 0) return rc;
    return VerifyPDFTimeStamp(s.p7.data(), static_cast<int>(s.p7.size()));
  } catch (...) {
    set_text(errtext, "unexpected error");
    return kFailed;
  }
}

}  // namespace

// Checks the field by itself, without the other signatures of the document. The unnamed int is
// ignored.
int vemo_check_single(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, int) {
  VEMO_TRACE_SCOPE("vemo_check_single");
  return run_check(ctx, doc, widget, path, errtext, false, false, 0, 0);
}

// As vemo_check_single, but with the pairs read from SigRange.
int vemo_check_single_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, int) {
  VEMO_TRACE_SCOPE("vemo_check_single_Ex");
  return run_check(ctx, doc, widget, path, errtext, true, false, 0, 0);
}

// The document-level check: position and total are passed on, and the other signature fields are
// listed for comparison.
int vemo_check_signature(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext, int,
                         int position, int total) {
  VEMO_TRACE_SCOPE("vemo_check_signature");
  return run_check(ctx, doc, widget, path, errtext, false, true, position, total);
}

// Takes two ignored ints before position and total, one more than vemo_check_signature, so the
// arguments of the two are not interchangeable.
int vemo_check_signature_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext,
                            int, int position, int total) {
  VEMO_TRACE_SCOPE("vemo_check_signature_Ex");
  return run_check(ctx, doc, widget, path, errtext, true, true, position, total);
}

int vemo_get_single_time_stamp_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                    char* errtext, int, int item, unsigned char* out, int* outLen) {
  VEMO_TRACE_SCOPE("vemo_get_single_time_stamp_info");
  return timestamp_info(ctx, doc, widget, path, errtext, false, item, out, outLen);
}

int vemo_get_single_time_stamp_info_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                       char* errtext, int, int item, unsigned char* out, int* outLen) {
  VEMO_TRACE_SCOPE("vemo_get_single_time_stamp_info_Ex");
  return timestamp_info(ctx, doc, widget, path, errtext, true, item, out, outLen);
}

int vemo_check_single_time_stamp(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                 char* errtext, int) {
  VEMO_TRACE_SCOPE("vemo_check_single_time_stamp");
  return timestamp_check(ctx, doc, widget, path, errtext, false);
}

int vemo_check_single_time_stamp_Ex(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path,
                                    char* errtext, int) {
  VEMO_TRACE_SCOPE("vemo_check_single_time_stamp_Ex");
  return timestamp_check(ctx, doc, widget, path, errtext, true);
}

// The three unnamed ints are ignored: the result is the same as that of
// vemo_check_single_time_stamp.
int vemo_check_sign_time_stamp(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const char* path, char* errtext,
                               int, int, int) {
  VEMO_TRACE_SCOPE("vemo_check_sign_time_stamp");
  return timestamp_check(ctx, doc, widget, path, errtext, false);
}

// Measures the DER structure at the start of the buffer. The caller's pointer is not changed, and
// without a buffer the given size comes back as it was.
int vemo_process_buffer(unsigned char** buffer, int size) {
  if (!buffer || !*buffer) return size;
  return der_length(*buffer, size);
}

int vemo_signature_kind(fz_context* ctx, pdf_document* doc, pdf_obj* widget) {
  return signature_kind(ctx, doc, widget);
}

// 0 marks the "VEMO:Annot" subtype and 1 anything else. A missing Subtype gives 1 too, because
// pdf_to_name returns an empty string for an object that is not a name.
int vemo_annot_flag(fz_context* ctx, pdf_obj* widget) {
  const char* st = pdf_to_name(ctx, pdf_dict_get(ctx, widget, PDF_NAME(Subtype)));
  return strcmp(st, "VEMO:Annot") == 0 ? 0 : 1;
}

// Meant to be called twice: with a null out to learn the length, then with a buffer of at least
// that size. The second call copies the whole certificate without looking at outLen. Missing
// arguments, an unsaved signature or an unreadable file give 1, an unsigned field 2.
int vemo_extract_cert(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int kind, int annot_flag,
                      unsigned char* out, int* outLen, const char* path) {
  VEMO_TRACE_SCOPE("vemo_extract_cert");
  try {
    if (!ctx || !doc || !widget) return 1;
    Signature s;
    // SigRange is read when both the kind is a seal and the flag is 0; other combinations read
    // V/ByteRange. The same choice is made in vemo_extract_sig_info and vemo_check_cert_time, and
    // the three must agree to examine the same signature.
    int pk = (kind == kKindSeal && annot_flag == 0) ? kKindSeal : kKindSignature;
    int rc = read_signature(ctx, doc, widget, path, pk, &s);
    if (rc == 1 || rc == -1) return 1;
    if (rc == 2) return 2;
    std::vector<unsigned char> cert;
    rc = signer_certificate(ctx, widget, pk, s, &cert);
    if (rc != 0) return rc;
    if (!out) {
      if (outLen) *outLen = static_cast<int>(cert.size());
      return 0;
    }
    memcpy(out, cert.data(), cert.size());
    return 0;
  } catch (...) {
    return 1;
  }
}

// out must have room for kCertInfoCapacity bytes, since no length is passed in. Field 0 gives the
// certificate's DER bytes, other fields a text ended by a zero.
int vemo_extract_certi_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int field, unsigned char* out,
                            const char* path) {
  VEMO_TRACE_SCOPE("vemo_extract_certi_info");
  try {
    if (!ctx || !doc || !widget || !out) return 1;
    Signature s;
    int rc = read_signature(ctx, doc, widget, path, kKindSignature, &s);
    if (rc == 1) {
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "pdf_xref_obj_is_unsaved_signature failed, rv = %d", 1);
      return 1;
    }
    if (rc == -1) return 1;
    // An unsigned field is not an error here: the answer is 0 and out is left as the caller passed
    // it.
    if (rc == 2) return 0;
    std::vector<unsigned char> cert;
    rc = signer_certificate(ctx, widget, kKindSignature, s, &cert);
    if (rc != 0) return rc;
    const int cap = static_cast<int>(cert.size());
    if (field == 0) {
      // DER bytes get no terminator, so a certificate of exactly kCertInfoCapacity bytes still
      // fits.
      if (cap > kCertInfoCapacity) return kCertInfoTooLong;
      memcpy(out, cert.data(), static_cast<size_t>(cap));
      return 0;
    }
    int tlen = 0;
    rc = ParseCertFieldData(cert.data(), cap, field, nullptr, &tlen);
    if (rc != 0) return rc;
    // A text needs one more byte for its terminator, so a length equal to the capacity is already
    // too long.
    if (tlen < 0 || tlen >= kCertInfoCapacity) return kCertInfoTooLong;
    std::vector<unsigned char> text(static_cast<size_t>(tlen) + 1, 0);
    int tcap = tlen + 1;
    rc = ParseCertFieldData(cert.data(), cap, field, text.data(), &tcap);
    if (rc != 0) return rc;
    // Stops at the first zero byte, or at the end of the vector if there is none, and leaves room
    // for the terminator.
    size_t n = std::min<size_t>(strnlen(reinterpret_cast<const char*>(text.data()), text.size()),
                                static_cast<size_t>(kCertInfoCapacity - 1));
    memcpy(out, text.data(), n);
    out[n] = 0;
    return 0;
  } catch (...) {
    return 1;
  }
}

// Each of the four outputs may be null, so a first call without buffers learns both lengths and a
// second one fills them. The buffers must be that large, as p7Len and contentLen are written but
// not read as capacities.
int vemo_extract_sig_info(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int kind, int annot_flag,
                          const char* path, unsigned char* p7, int* p7Len, unsigned char* content, int* contentLen) {
  VEMO_TRACE_SCOPE("vemo_extract_sig_info");
  try {
    if (!ctx || !doc || !widget) return 1;
    Signature s;
    int pk = (kind == kKindSeal && annot_flag == 0) ? kKindSeal : kKindSignature;
    int rc = read_signature(ctx, doc, widget, path, pk, &s);
    if (rc == 1 || rc == -1) return 1;
    int plen = 0, clen = 0;
    std::vector<unsigned char> covered;
    // An unsigned field skips this block and reports both lengths as 0 with code 0.
    if (rc == 0) {
      const int64_t total = covered_length(s.pairs, s.file->size());
      // Refused before copying: the length is handed out as an int, and a negative total gives no
      // usable ranges.
      if (total < 0 || total > INT32_MAX) return 1;
      plen = static_cast<int>(s.p7.size());
      clen = static_cast<int>(total);
      if (content) {
        size_t at = 0;
        // Joins the ranges without the gap: with (0,1000) and (1202,300) the second lands at
        // offset 1000 and contentLen is 1300.
        for (const RangePair& p : s.pairs) {
          memcpy(content + at, s.file->bytes().data() + p.offset, static_cast<size_t>(p.length));
          at += static_cast<size_t>(p.length);
        }
      }
      if (p7) memcpy(p7, s.p7.data(), s.p7.size());
    }
    if (p7Len) *p7Len = plen;
    if (contentLen) *contentLen = clen;
    return 0;
  } catch (...) {
    return 1;
  }
}

// Chooses the time at which the signer's certificate is judged, then asks the library. It starts
// from the signature's own time and lets a time-stamp token replace it.
int vemo_check_cert_time(fz_context* ctx, pdf_document* doc, pdf_obj* widget, int kind, bool from_sigtime,
                         const char* path) {
  try {
    if (!ctx || !doc || !widget) return 1;
    std::string time = normalise_time(signing_time_text(ctx, widget, from_sigtime ? kKindSeal : kKindSignature));
    int flag = vemo_annot_flag(ctx, widget);
    int len = 0;
    // Length first, then the bytes. A failure here, such as an unsaved or unsigned field, ends the
    // check with vemo_extract_cert's code.
    int rc = vemo_extract_cert(ctx, doc, widget, kind, flag, nullptr, &len, path);
    if (rc != 0) return rc;
    std::vector<unsigned char> cert(static_cast<size_t>(len) + 1, 0);
    rc = vemo_extract_cert(ctx, doc, widget, kind, flag, cert.data(), &len, path);
    if (rc != 0) return rc;
    // A time-stamp token is an authenticated time; the signature's own time is only what
    // the signer wrote. With a token, the certificate is judged at the token's time; a
    // token that does not verify leaves no trusted time, so the certificate is judged now.
    Signature s;
    int pk = (kind == kKindSeal && flag == 0) ? kKindSeal : kKindSignature;
    if (read_signature(ctx, doc, widget, path, pk, &s) == 0) {
      int p7len = static_cast<int>(s.p7.size());
      int tlen = 0;
      int ts = GetTimeStampInfo(s.p7.data(), p7len, 6, nullptr, &tlen);
      if (ts == 0 && tlen > 0) {
        std::vector<unsigned char> text(static_cast<size_t>(tlen) + 1, 0);
        int cap = tlen + 1;
        // Stays empty unless the token's time can be read and the token verifies; assigning it to
        // time then also discards the time the signer wrote.
        std::string token_time;
        if (GetTimeStampInfo(s.p7.data(), p7len, 6, text.data(), &cap) == 0 &&
            VerifyPDFTimeStamp(s.p7.data(), p7len) == 0)
          token_time = timestamp_time_local(reinterpret_cast<const char*>(text.data()));
        time = token_time;
      } else if (ts != 0 && ts != CRY_ERR_NO_TIMESTAMP) {
        time.clear();
      }
    }
    rc = VerifySignCert(cert.data(), len, time.c_str());
    if (rc == CRY_ERR_CERT_TIME) rc = VerifySignTime(cert.data(), len, time.c_str());
    return rc;
  } catch (...) {
    return 1;
  }
}
