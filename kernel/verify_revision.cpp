#include "verify_revision.h"

#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vemo::verify {

int64_t end_before_revision(const RevisionMap& revs, int64_t covered_end) {
  for (size_t k = 0; k < revs.revisions.size(); ++k) {
    if (revs.revisions[k].end != covered_end) continue;
    if (k == 0) return -1;
    return revs.revisions[k - 1].end;
  }
  return -1;
}

int write_prefix(const std::string& in, const std::string& out, int64_t length) {
  constexpr int kOpenFailed = -2022;
  if (length < 0) return kOpenFailed;
  int src = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return kOpenFailed;
  std::string tmpl = out + ".partXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int dst = mkstemp(name.data());
  if (dst < 0) {
    ::close(src);
    return kOpenFailed;
  }
  bool ok = ::fchmod(dst, vemo_io::output_mode(out.c_str())) == 0;
  std::vector<char> block(1 << 16);
  for (int64_t done = 0; ok && done < length;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), length - done));
    ok = vemo_io::pread_all(src, block.data(), want, done) && vemo_io::write_all(dst, block.data(), want);
    done += static_cast<int64_t>(want);
  }
  ::close(src);
  if (::fsync(dst) != 0) ok = false;
  if (::close(dst) != 0) ok = false;
  if (ok) ok = ::rename(name.data(), out.c_str()) == 0;
  if (!ok) {
    ::unlink(name.data());
    return kOpenFailed;
  }
  return 0;
}

}  // namespace vemo::verify
