// Incremental writing of a sealed document and completion of its signatures: the update is
// written and completed in memory (ByteRange filled, covered bytes signed, Contents filled)
// before a single byte reaches the output, so a failed signing leaves every file as it was.
#pragma once

#include "seal_common.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Documents larger than this are signed from a temporary file of their covered bytes.
constexpr int64_t VEMO_BIG_FILE = 104857600;
// Moves that limit (tests and benchmarks reach the big-file road with small files); a value
// not above 0 restores it.
void vemo_set_big_file_threshold(int64_t bytes);

// Who turns covered bytes into a signature (or, in the two-phase mode, holds their hash).
// The kernel's own signer is the certificate library; tests may put another in its place.
struct vemo_signer {
  virtual ~vemo_signer() = default;
  // Detached PKCS#7 over data; 0 and sig filled, or the library's code.
  virtual int sign_data(const unsigned char* data, int64_t len, const std::string& byte_range,
                        std::vector<unsigned char>& sig) = 0;
  // The same over the bytes of the file at path.
  virtual int sign_file(const std::string& path, const std::string& byte_range, std::vector<unsigned char>& sig) = 0;
  // The same over the first file_bytes bytes of the file at path followed by pieces of
  // memory. By default they are gathered for sign_data; a signer that can hash them where
  // they lie says so by overriding it.
  using Piece = std::pair<const unsigned char*, int64_t>;
  virtual int sign_file_and_pieces(const std::string& path, int64_t file_bytes, const std::vector<Piece>& pieces,
                                   const std::string& byte_range, std::vector<unsigned char>& sig);
  // Two-phase mode: the library computes and holds the hash of the covered bytes.
  virtual int hash_data(const unsigned char* data, int64_t len) = 0;
  virtual int hash_file(const std::string& path) = 0;
};

// The certificate library as signer (P7SignData, P7SignBigFile, GenerateOriginalSignPdf*).
vemo_signer& vemo_cryptane_signer();
// Replaces the signer used by the save functions (null restores the certificate library).
void vemo_set_signer(vemo_signer* signer);
vemo_signer& vemo_current_signer();

// Result codes of the writer beside the certificate library's own.
constexpr int VEMO_WRITE_FAILED = -1;

struct vemo_write_result {
  int code = 0;
  int64_t contents_offset = 0;   // file offset of "<" of the last completed signature
  int signatures = 0;            // signatures completed
};

// Appends the document's pending changes as incremental updates, one for each revision of the
// document in memory (each seal ends one, vemo_end_sealed_revision), and completes their new
// signatures in order: each covers the file up to the end of its own revision. base_path is the file the document was read from (its bytes are the start of
// the result); out_path receives the result: when it is base_path the update is appended in
// place (and cut back off on a failed write), otherwise a copy of base_path with the update
// is written beside out_path and renamed over it. org_hash_mode 1 hands the covered bytes to
// the signer's hash functions instead and leaves Contents all "0". With a target the output is
// always replaced whole (see vemo_output_target).
// Nothing to write: code 0 and no file touched. A document MuPDF repaired cannot take an
// incremental update: VEMO_WRITE_FAILED.
// A user's output (the file road's PDF_Client_OutFile): written whole beside it and renamed
// over it even when it is base_path, never appended in place; made_from is the file the
// output was made from (for the mode of a new output; empty: none).
// keep_in_base: base_path is the kernel's private working copy, which takes the update too
// (as if written in place), so that writing the document out again repeats the same bytes.
struct vemo_output_target {
  std::string made_from;
  bool keep_in_base = false;
};
vemo_write_result vemo_write_incremental(fz_context* ctx, pdf_document* doc, const std::string& base_path,
                                         const std::string& out_path, int org_hash_mode, vemo_signer& signer,
                                         const vemo_output_target* target = nullptr);

// Ends the newest revision of the document in memory when it holds a new seal's signature:
// the next change opens a revision of its own. Called before a seal's objects are placed, so
// that every seal of a session is written as an incremental update of its own and its
// signature covers exactly that update and the ones before it (vemo_write_incremental
// completes the revisions in order). A MuPDF error raises vemo_seal::FzError.
void vemo_end_sealed_revision(fz_context* ctx, pdf_document* doc);

// Part files of the kernel's outputs: "<prefix><pid>-<random><suffix>" beside the output.
// Their writer holds an exclusive lock (flock) on each while it lives and notes it in the
// user's private folder ("vmoparts"), so that a leftover is known as ours and as abandoned.
constexpr const char* kOutputPartPrefix = ".vmo";
constexpr const char* kOutputPartSuffix = ".tmp";
// Removes the part files in folder that a writer of ours made and left behind: noted in the
// private folder and with no writer holding their lock. A file of that name that we did not
// make, or whose writer still holds it, stays. The number removed.
int vemo_remove_abandoned_parts(const std::string& folder);
// Writes out_path whole or not at all: fill writes a new part file beside it (mode from
// vemo_output_mode(out_path, made_from)), which is synced, renamed over out_path, and the
// folder synced. Abandoned part files in that folder are removed first. An out_path that is a
// symbolic link is written where the link leads (vemo_output_file): the part file is made
// beside that file and renamed over it, the link stays.
// false (and out_path as it was) when any step fails; vemo_output_errno() then tells why.
bool vemo_replace_output(const std::string& out_path, const std::string& made_from,
                         const std::function<bool(int fd)>& fill);

// The system's cause (an errno value) of the last failed step of an output written on this
// thread (creating, filling, syncing or renaming its part file); 0 after
// vemo_clear_output_errno() until a step fails.
int vemo_output_errno();
void vemo_clear_output_errno();
// Notes errno as the cause of a failed step of an output (a fill that failed).
void vemo_note_output_errno();

// The steps of vemo_replace_output for a writer that fills the part file in stages: begin
// creates it beside out_path (false: nothing left behind), commit syncs it, renames it over
// out_path and syncs the folder (false: the part file is removed, out_path as it was).
// Destroyed uncommitted, the part file is removed. out_path is the file the output replaces
// (vemo_output_file of the path begin was given).
struct OutputPart {
  std::string out_path, part, note;
  int fd = -1;
  OutputPart() = default;
  OutputPart(const OutputPart&) = delete;
  OutputPart& operator=(const OutputPart&) = delete;
  ~OutputPart() { abandon(); }
  bool begin(const std::string& out_path, const std::string& made_from);
  // Asks the system to start writing the first bytes to disk now, without waiting.
  void start_writeback(int64_t bytes) const;
  bool commit();
  void abandon();
};

// The file road's hold on its files while a document is open for sealing: an exclusive
// advisory lock (flock) on the input when it is also the output, else a shared one on the
// input and an exclusive one on an existing output, from the opening to the closing. Another
// writer of the same file waits for it at most wait_ms; then VEMO_ERR_IN_USE (after the log
// line "file is occupied, file name = <path>"), nothing held. A file replaced by a rename
// while waiting is locked anew, so the holder always holds what the path names. 0 on success
// (the holder keyed by `owner`; a second call for the same owner replaces its locks).
constexpr int kFileRoadWaitMs = 30000;
int vemo_lock_file_road(const void* owner, const std::string& in, const std::string& out,
                        int wait_ms = kFileRoadWaitMs);
void vemo_unlock_file_road(const void* owner);

// Offset of "<" of the Contents prepared by the last two-phase save (0: none).
int64_t vemo_prepared_contents_offset();
void vemo_set_prepared_contents_offset(int64_t off);
// Writes sig as hexadecimal digits after "<" at the prepared offset of path; -1 when nothing
// is prepared or it does not fit; the prepared offset is cleared on success.
int vemo_pack_contents_hex(const std::string& path, const unsigned char* sig, int len);

// Covered bytes of (offset, length) pairs of a file, into memory; false when unreadable or
// shorter than the pairs say.
bool vemo_get_file_ind(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& ranges,
                       std::vector<unsigned char>& out);
// The characters between "<" and ">" of a signature's Contents (from its first two pairs).
bool vemo_get_sig_contents_hex(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& ranges,
                               std::string& out);
// Size of a file; -1 when it is not found.
int64_t vemo_get_file_size(const std::string& path);
// A new empty temporary file (O_EXCL, mode 0600) in the kernel's private folder
// "vmouserpath"; empty on failure.
std::string vemo_ind_tmp_file();
