// Checking one signature of an open document against the bytes of its file.
//
// A signature counts only when the file's own structure backs it: its byte ranges start at
// 0, leave exactly its own Contents (or SigValue) string uncovered and end where a revision
// of the file ends (found by walking the startxref/Prev chain, never by counting "%%EOF"
// texts). The PKCS#7 itself is checked by the certificate library; this layer decides which
// bytes it is given and whether the document was changed after the signature was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <sys/stat.h>

namespace vemo::verify {

using Bytes = std::span<const unsigned char>;

// Widget kinds that carry signatures (the kernel's numbering, not MuPDF's).
enum : int { kKindSignature = 6, kKindSeal = 7, kKindParallel = 8 };

// Results of the checks.
enum : int {
  kOk = 0,
  kFailed = 1,           // unsaved, not signed, refused ranges, or an error
  kChangedAfter = 2,     // the signature holds but the document was changed after it
  kFileUnreadable = -1,  // the document file could not be read
};

// Files above this size are checked through a temporary file and P7VerifyBigFile.
inline constexpr int64_t kBigFileThreshold = 104857600;
// The size in use (kBigFileThreshold unless a test lowered it to walk the big-file road
// with small files); a negative value restores the default.
int64_t big_file_threshold();
void set_big_file_threshold(int64_t bytes);

struct RangePair {
  int64_t offset = 0;
  int64_t length = 0;
  // offset + length; INT64_MAX when the sum does not fit (so it lies outside every file).
  int64_t end() const {
    int64_t e = 0;
    return __builtin_add_overflow(offset, length, &e) ? INT64_MAX : e;
  }
};

// The most bytes a signature may cover, on every road that hands them to the certificate
// library (in memory, or through a temporary file for big files).
inline constexpr int64_t kMaxCoveredBytes = int64_t{64} << 30;

// The number of bytes the pairs cover: -1 when a pair is negative or reaches outside a file
// of `file_size` bytes, or when the total is above kMaxCoveredBytes.
int64_t covered_length(const std::vector<RangePair>& pairs, int64_t file_size);

// One revision of the file: its cross-reference section and the offset just past the
// "%%EOF" (and its line end) that closes it.
struct Revision {
  int64_t xref_offset = 0;
  int64_t end = 0;
  // Just past "%%EOF", before its line end. Signers that wrote the revision as the last of
  // the file without a line end cover the bytes up to here; a later writer adds the line end
  // before its own update.
  int64_t marker_end = 0;
};

struct RevisionMap {
  std::vector<Revision> revisions;  // oldest first
  bool intact = false;              // the startxref/Prev chain was complete and every section closed
  // True when `end` closes one of the revisions: its end, or the end of its "%%EOF" marker.
  bool is_revision_end(int64_t end) const;
  // The end of the revision that `end` closes (as is_revision_end), -1 when it closes none.
  int64_t revision_end(int64_t end) const;
  // Number of sections that start after `offset`.
  int sections_after(int64_t offset) const;
};

// Reads the revision structure of a PDF file from its bytes.
RevisionMap scan_revisions(Bytes file);

// True when `end` closes a revision: it is a revision's end or the end of its "%%EOF" marker
// (is_revision_end), or only blank lines (white space) lie between a revision's end and
// `end`, as signers that cover one more line end write.
bool closes_revision(const RevisionMap& revs, Bytes file, int64_t end);
// True when the bytes of `file` from `from` up to `to` are PDF white space only (none when
// `to` <= `from`); false when the span leaves the file.
bool only_white_space(Bytes file, int64_t from, int64_t to);
class ChangeHistory;

// The bytes of a document file, mapped read-only, with its revision structure.
class DocFile {
 public:
  // Null when the file cannot be opened or mapped.
  static std::unique_ptr<DocFile> open(const std::string& path);
  ~DocFile();
  DocFile(const DocFile&) = delete;
  DocFile& operator=(const DocFile&) = delete;

  Bytes bytes() const { return {data_, size_}; }
  int64_t size() const { return static_cast<int64_t>(size_); }
  const std::string& path() const { return path_; }
  const RevisionMap& revisions();

  // The change analysis of this file (verify_diff.h), shared by the signatures checked
  // through it; made on first use.
  std::shared_ptr<ChangeHistory> change_history;

  // True when `path` names the file this one mapped, unchanged since (the same device,
  // inode, size, and modification and change times).
  bool still_at(const std::string& path) const;

 private:
  DocFile() = default;
  std::string path_;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  struct stat identity_ {};
  bool scanned_ = false;
  RevisionMap revs_;
};

// The file an open document was read from, kept with the document: every check of the
// document's signatures (each verification export, the sign list, the check of one
// signature) then maps it once and shares one change analysis, made when first asked for.
// It is mapped again when `path` names another file or the file changed on disk. Null when
// the file cannot be opened; with `doc` null the file is opened for this caller alone.
std::shared_ptr<DocFile> document_file(pdf_document* doc, const std::string& path);
// Lets go of what document_file keeps for `doc`, which is being closed.
void forget_document_file(pdf_document* doc);

// MuPDF calls that may raise, wrapped so that a raised error becomes a null or -1 answer.
namespace mu {
pdf_document* open_document(fz_context* ctx, const char* path);
pdf_page* load_page(fz_context* ctx, pdf_document* doc, int number);
pdf_obj* lookup_page_obj(fz_context* ctx, pdf_document* doc, int number);
int count_pages(fz_context* ctx, pdf_document* doc);  // -1 on error
pdf_xref_entry* xref_entry(fz_context* ctx, pdf_document* doc, int num);
int validate_signature(fz_context* ctx, pdf_annot* widget);  // -2 on error
int was_repaired(fz_context* ctx, pdf_document* doc);         // 1 on error
// MuPDF keeps every object it parses in the document's table until the document goes, so a
// walk over a whole document would hold all of it. A walk that parses objects nobody else
// has asked for drops each once it is read: `is_loaded` tells whether object `num` is parsed
// and kept now, `release` drops its parsed copy when nothing else holds a reference to it.
// Never release an object whose borrowed pointer (pdf_resolve_indirect, pdf_dict_get) is
// still in use.
bool is_loaded(fz_context* ctx, pdf_document* doc, int num);
void release(fz_context* ctx, pdf_document* doc, int num);
}  // namespace mu

// Span [begin, end) of a value inside a PDF object in the file, e.g. the "<...>" of Contents.
struct ValueSpan {
  int64_t begin = -1;
  int64_t end = -1;
  bool found() const { return begin >= 0; }
};

// Finds, in the indirect object that starts at `obj_offset` ("n g obj << ... >>"), the value
// of the entry reached through `keys` (nested dictionaries), e.g. {"Contents"} or
// {"V", "Contents"}.
ValueSpan find_value_span(Bytes file, int64_t obj_offset, std::span<const std::string> keys);

// The DER length rule: n = low four bits of byte 1, v = the n bytes after it, total 2+n+v.
// When 0 < total <= size: zero byte `total` (when inside) and return total; else size. An
// indefinite-length (BER) object is walked to its end-of-contents instead.
int der_length(unsigned char* buffer, int size);

// Decodes hexadecimal digits (whitespace skipped, an odd last digit dropped).
std::vector<unsigned char> hex_to_bytes(std::string_view hex);

// The object that holds a signature field's V: the field itself, or for a widget that is a
// kid of its field, the parent that holds it (the field itself when none does).
pdf_obj* signature_dict_holder(fz_context* ctx, pdf_obj* field);
// The V dictionary of a signature field, through its parents; null when there is none.
pdf_obj* signature_dict(fz_context* ctx, pdf_obj* field);

// Checks a time-stamp token (RFC 3161, as a document time stamp holds it) through the
// certificate library (VerifyTimeStampDataRanges): its signature over its TSTInfo, its
// authority trusted (the device's roots or the time-stamp root list) with the timeStamping
// usage and named by the ESS attribute, an accepted imprint digest, and that the imprint is
// the digest of the covered ranges. False with *why set when it does not hold.
bool verify_timestamp_token(Bytes file, const std::vector<RangePair>& pairs, const std::vector<unsigned char>& token,
                            std::string* why);

// Reads the range pairs of a signature field: kind 7 from the field's SigRange array, else
// from V/ByteRange. An odd last element is ignored; a non-integer element reads as 0.
std::vector<RangePair> read_pairs(fz_context* ctx, pdf_obj* field, int kind);

// Why a set of ranges is refused (kRangesOk when it is accepted).
enum class RangeFault {
  kRangesOk,
  kNoPairs,
  kNegative,
  kNotFromZero,
  kOverlap,
  kOutsideFile,
  kGapNotOwnValue,
  kNotRevisionEnd,
};
const char* describe(RangeFault f);

// Where the signature value of a field lies in the file: for kinds 6 and 8 the Contents
// string of the V dictionary, for kind 7 the SigValue string of the field itself. Not found
// when the object is not stored plainly in the file (compressed, or only in memory).
ValueSpan signature_value_span(fz_context* ctx, pdf_document* doc, pdf_obj* field, int kind, Bytes file);

// Applies the range rules to the pairs of a field.
RangeFault check_ranges(const std::vector<RangePair>& pairs, int kind, const ValueSpan& own_value,
                        DocFile& file);

// Signature bytes: the hexadecimal text of the first gap, decoded and cut to its DER length.
// Empty when there is no gap or no digits.
std::vector<unsigned char> signature_bytes(const std::vector<RangePair>& pairs, Bytes file);

// The PKCS#7 check the certificate library offers (P7VerifyData and P7VerifyBigFile, and
// P7VerifyDataRanges, which hashes the covered ranges where they lie in the mapped file; when
// it is there, the covered bytes are neither gathered nor written to a temporary file).
struct P7Checker {
  int (*verify_data)(const unsigned char* data, int length, const unsigned char* p7, int p7Length) = nullptr;
  int (*verify_file)(const char* path, const unsigned char* p7, int p7Length) = nullptr;
  std::function<int(Bytes file, const std::vector<RangePair>& pairs, const unsigned char* p7, int p7Length)>
      verify_ranges;
  // PKCS#1 signatures (SubFilter adbe.x509.rsa_sha1): the signature value over the covered
  // ranges, by the signer's certificate (DER).
  std::function<int(Bytes file, const std::vector<RangePair>& pairs, const std::vector<unsigned char>& cert,
                    const std::vector<unsigned char>& signature)>
      verify_pkcs1;
};

// PKCS#1 signatures (SubFilter adbe.x509.rsa_sha1): whether the signature field `field` holds
// one, and its signer's certificate (DER): /Cert, a string or an array whose first string is
// the signer's; empty when there is none.
bool pkcs1_signature(fz_context* ctx, pdf_obj* field);
std::vector<unsigned char> pkcs1_certificate(fz_context* ctx, pdf_obj* sig_dict);

// The certificate library's answer for a signature it cannot check (its algorithm), which the
// check also gives a signature whose SubFilter names a form it does not know.
inline constexpr int kNotSupported = 4611;
// Its answer for signature bytes that are no PKCS#7 SignedData it can read.
inline constexpr int kBadArgumentAnswer = 4601;
// The certificate library's functions.
P7Checker library_checker();

// What the caller knows about the other signatures of the document, for the change test.
struct SignedContext {
  int position = 1;                   // 1-based place of this signature in the signed list
  int total = 1;                      // number of signed fields
  std::vector<int64_t> covered_ends;  // covered ends of all signed fields (this one included)
};

struct CheckResult {
  int code = kOk;
  std::string text;  // "Not signed", "Signed but document yet to be saved", a range fault...
  int64_t covered_end = 0;
};

// True when the field was signed since the document was opened and not yet written.
bool is_unsaved_signature(pdf_document* doc, pdf_obj* field);

// Checks one signature: ranges, then the PKCS#7 over the covered bytes. With `changes`
// non-null the changed-after-signing test runs too (result 2). Never throws.
CheckResult check_signature(fz_context* ctx, pdf_document* doc, pdf_annot* widget, pdf_obj* field, int kind,
                            DocFile& file, const P7Checker& checker, const SignedContext* changes);

// The changed-after-signing test of one signature whose ranges end at `covered_end`: a
// damaged file whose structure had to be rebuilt (unless the signature covers it whole),
// bytes after the last revision, or a later update that changed the document beyond what
// later signers, time stamps and (as the certification level allows) form filling and
// annotations change (analyse_changes). `reason`, when given, receives why.
bool changed_after_signing(fz_context* ctx, pdf_document* doc, pdf_annot* widget, pdf_obj* field, int kind,
                           DocFile& file, int64_t covered_end, const SignedContext& sc,
                           std::string* reason = nullptr);

// Whether an update appended to a signed file breaks a signature that held before it, judged
// by the change analysis that verification uses. `file` is the whole file with the update;
// its first `before` bytes are the file as it was. `signed_ends` are the covered ends of the
// signatures of that earlier file. A signature counts when the analysis finds nothing changed
// after it in the earlier file and something changed in the whole one: true then, with
// `reason` naming the signature and what the analysis refused.
bool update_breaks_signature(fz_context* ctx, Bytes file, int64_t before, const std::vector<int64_t>& signed_ends,
                             std::string* reason);

// The signing time text of a field: kind 7 its SigTime, else V/M; empty when missing.
std::string signing_time_text(fz_context* ctx, pdf_obj* field, int kind);

// Normalises a signing time: "D:YYYYMMDDHHmmSS+hh'00'" to local "YYYY-MM-DD HH:MM:SS",
// "YYYY年M月D日H时M分S秒" to the same form; anything else unchanged.
std::string normalise_time(const std::string& text);

// A time-stamp token's time (as the certificate library gives item 6: "YYYYMMDDHHMMSS",
// UTC) as local "YYYY-MM-DD HH:MM:SS"; empty when it cannot be read.
std::string timestamp_time_local(const std::string& item6);

}  // namespace vemo::verify
