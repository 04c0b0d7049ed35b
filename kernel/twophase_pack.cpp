/*
 * Runs the two phases of signing with an outside signer, passing the prepared state in the app
 * record from one to the other. The first phase saves with the Contents left as zeros, finds that
 * placeholder in the written file and records its offset, its room, the file size and the
 * library's hash. The second phase compares the file and the signature with that record, writes
 * the digits, then reads them back and verifies again. The record must agree with the offset kept
 * by the writer in sign_write.h, so a save must come before a pack, with no other prepared save
 * between them.
 */
#include "twophase_pack.h"

#include "Util/vemo_util.h"
#include "exports_batch_common.h"
#include "file_io.h"
#include "sign_write.h"
#include "view_trace.h"

#include <cryptane.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using vemo_io::Fd;
using vemo_io::pread_all;
using vemo_io::pwrite_all;

// Reads the reserved Contents at off: "<", digits, ">". Room = digits; false when absent.
bool contents_at(int fd, int64_t off, int64_t size, std::string& digits) {
  // The window is at most 262146 bytes: "<", 262144 digits (a signature of 131072 bytes) and ">".
  // An offset at or past the end of the file gives a window below 2 and is refused before the
  // buffer is sized.
  const int64_t window = std::min<int64_t>(size - off, 2 * 131072 + 2);
  if (off <= 0 || window < 2) return false;
  std::string buf(static_cast<size_t>(window), '\0');
  if (!pread_all(fd, reinterpret_cast<unsigned char*>(buf.data()), buf.size(), off)) return false;
  if (buf[0] != '<') return false;
  const size_t close = buf.find('>', 1);
  if (close == std::string::npos) return false;
  digits = buf.substr(1, close - 1);
  return true;
}

// An empty string is not a placeholder, so it answers false; the check after packing has to allow
// for that.
bool all_zero_digits(const std::string& d) {
  for (char c : d)
    if (c != '0') return false;
  return !d.empty();
}

// Asks for the length first, then for the bytes, and returns them as base64 to match the form of
// st.digest. A field that cannot be read gives an empty string, which signature_fits takes as a
// mismatch when a digest was recorded.
std::string file_digest_text(const unsigned char* p7, int len) {
  int n = 0;
  if (ParseP7FieldData(p7, len, 5, nullptr, &n) != 0 || n <= 0) return {};
  std::vector<unsigned char> md(static_cast<size_t>(n) + 1, 0);
  int cap = n;
  if (ParseP7FieldData(p7, len, 5, md.data(), &cap) != 0 || cap <= 0 || cap > n) return {};
  return vemo_base64_encode(md.data(), static_cast<size_t>(cap));
}

// The signature verifies over the covered bytes of the prepared file and was made for the
// hash the certificate library handed out.
bool signature_fits(const vemo_prepared_state& st, const unsigned char* sig, int len) {
  // The 2 counts "<" and ">". With contents_offset 1000 and room 200 the gap ends at 1202, so
  // bytes 0 to 999 and 1202 to the end are covered.
  const int64_t gap_end = st.contents_offset + st.contents_room + 2;
  std::vector<std::pair<int64_t, int64_t>> ranges{{0, st.contents_offset}, {gap_end, st.file_size - gap_end}};
  std::vector<unsigned char> covered;
  if (!vemo_get_file_ind(st.path, ranges, covered)) return false;
  // P7VerifyData takes its length as an int, so more covered bytes than INT32_MAX must go through
  // a file.
  if (covered.size() > static_cast<size_t>(INT32_MAX)) {
    // Large files: the library verifies from a file of the covered bytes.
    const std::string tmp = vemo_ind_tmp_file();
    if (tmp.empty()) return false;
    Fd out(::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    bool ok = out.fd >= 0 && pwrite_all(out.fd, covered.data(), covered.size(), 0) &&
              P7VerifyBigFile(tmp.c_str(), sig, len) == 0;
    ::unlink(tmp.c_str());
    if (!ok) return false;
  } else if (P7VerifyData(covered.data(), static_cast<int>(covered.size()), sig, len) != 0) {
    return false;
  }
  // Without a recorded digest the verification above decides alone.
  return st.digest.empty() || file_digest_text(sig, len) == st.digest;
}

}  // namespace

int vemo_twophase_save(pdfapp_t* app) {
  // Cleared first, so that a save failing at a later step leaves no older prepared state to pack
  // into.
  app->prepared = vemo_prepared_state{};
  // Copied before the save, because saving reopens the document and the record's own string may
  // not outlive that.
  const std::string path = app->docpath ? app->docpath : "";
  const int rc = vbatch::save_and_show(app, 1);
  if (rc != 0) return rc;
  const int64_t off = vemo_prepared_contents_offset();
  if (off <= 0 || path.empty()) return -1;
  vemo_prepared_state st;
  st.path = path;
  st.contents_offset = off;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat sb;
  std::string digits;
  if (fd.fd < 0 || ::fstat(fd.fd, &sb) != 0 || !contents_at(fd.fd, off, sb.st_size, digits) ||
      !all_zero_digits(digits)) {
    VLOG_ERROR("prepared Contents not found in %s", path.c_str());
    return -1;
  }
  st.file_size = sb.st_size;
  st.contents_room = static_cast<int64_t>(digits.size());
  int n = 0;
  // The hash is optional here: if the library does not give it, digest stays empty and the save
  // still succeeds.
  if (GetOriginalSignPdfHash(nullptr, &n) == 0 && n > 0) {
    std::vector<unsigned char> h(static_cast<size_t>(n) + 1, 0);
    int cap = n;
    if (GetOriginalSignPdfHash(h.data(), &cap) == 0 && cap > 0 && cap <= n)
      st.digest.assign(reinterpret_cast<const char*>(h.data()), static_cast<size_t>(cap));
  }
  app->prepared = st;
  return 0;
}

vemo_pack_result vemo_twophase_pack(pdfapp_t* app, const std::string& path, const unsigned char* sig, int len) {
  // A reference into the app record: resetting st at the end clears the record itself.
  vemo_prepared_state& st = app->prepared;
  // Another document prepared since, or none at all.
  if (st.contents_offset == 0 || vemo_prepared_contents_offset() != st.contents_offset) {
    VLOG_ERROR("no prepared document");
    return VEMO_PACK_NOTHING;
  }
  if (path != st.path) {
    VLOG_ERROR("%s is not the prepared file %s", path.c_str(), st.path.c_str());
    return VEMO_PACK_OTHER_FILE;
  }
  if (!sig || len <= 0) return VEMO_PACK_BAD_SIGNATURE;
  // Two digits hold one byte, so 3000 bytes need a room of 6000. The product is taken in 64 bits
  // because doubling a large int would overflow.
  if (2 * static_cast<int64_t>(len) > st.contents_room) {
    VLOG_ERROR("signature of %d bytes is longer than the reserved Contents", len);
    return VEMO_PACK_TOO_LONG;
  }
  // Kept beyond the check, since these digits are what is written back if the packed signature
  // fails.
  std::string placeholder;
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sb;
    if (fd.fd < 0 || ::fstat(fd.fd, &sb) != 0 || sb.st_size != st.file_size ||
        !contents_at(fd.fd, st.contents_offset, sb.st_size, placeholder) ||
        static_cast<int64_t>(placeholder.size()) != st.contents_room || !all_zero_digits(placeholder)) {
      VLOG_ERROR("the prepared file has changed");
      return VEMO_PACK_CHANGED;
    }
  }
  // Verified before the write, so a wrong signature is refused while the file is still untouched.
  if (!signature_fits(st, sig, len)) {
    VLOG_ERROR("the signature does not verify over the prepared document");
    return VEMO_PACK_BAD_SIGNATURE;
  }
  if (vemo_pack_contents_hex(path, sig, len) != 0) {
    VLOG_ERROR("writing the signature failed");
    return VEMO_PACK_WRITE;
  }
  // Read the signature back out of the file and check it once more.
  std::string digits;
  bool ok = false;
  {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sb;
    if (fd.fd >= 0 && ::fstat(fd.fd, &sb) == 0 && contents_at(fd.fd, st.contents_offset, sb.st_size, digits)) {
      std::vector<unsigned char> back(static_cast<size_t>(len));
      ok = digits.size() == placeholder.size();
      for (int i = 0; ok && i < len; ++i) {
        // Decodes 0-9 and lowercase a-f.
        auto hexval = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        back[static_cast<size_t>(i)] =
            static_cast<unsigned char>(hexval(digits[2 * i]) * 16 + hexval(digits[2 * i + 1]));
      }
      // The digits after the signature must still be zeros. The added "0" covers a signature that
      // fills the room: 100 bytes in a room of 200 leave an empty tail, which all_zero_digits
      // would refuse.
      ok = ok && std::memcmp(back.data(), sig, static_cast<size_t>(len)) == 0 &&
           all_zero_digits(digits.substr(static_cast<size_t>(2 * len)) + "0") && signature_fits(st, back.data(), len);
    }
  }
  if (!ok) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.fd < 0 || !pwrite_all(fd.fd, reinterpret_cast<const unsigned char*>(placeholder.data()), placeholder.size(),
                               st.contents_offset + 1))
      VLOG_ERROR("cannot restore the placeholder of %s", path.c_str());
    // The successful write cleared the prepared offset; setting it again lets the same prepared
    // document be packed once more.
    vemo_set_prepared_contents_offset(st.contents_offset);
    VLOG_ERROR("the packed signature does not verify");
    return VEMO_PACK_WRITE;
  }
  st = vemo_prepared_state{};
  return VEMO_PACK_OK;
}
