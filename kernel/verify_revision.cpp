#include "verify_revision.h"

#include "file_io.h"
#include "sign_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vemo::verify {

int64_t end_before_revision(const RevisionMap& revs, int64_t covered_end) {
  const int64_t end = revs.revision_end(covered_end);
  for (size_t k = 0; k < revs.revisions.size(); ++k) {
    if (revs.revisions[k].end != end) continue;
    if (k == 0) return -1;
    return revs.revisions[k - 1].end;
  }
  return -1;
}

int write_prefix(const std::string& in, const std::string& out, int64_t length) {
  constexpr int kOpenFailed = -2022;
  if (length < 0) return kOpenFailed;
  const int src = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return kOpenFailed;
  // The earlier revision is written beside the output and renamed into place, with the mode
  // of any new file (the document may be the kernel's private working copy).
  const bool ok = vemo_replace_output(out, {}, [&](int dst) {
    std::vector<char> block(1 << 16);
    for (int64_t done = 0; done < length;) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), length - done));
      if (!vemo_io::pread_all(src, block.data(), want, done) || !vemo_io::write_all(dst, block.data(), want))
        return false;
      done += static_cast<int64_t>(want);
    }
    return true;
  });
  ::close(src);
  return ok ? 0 : kOpenFailed;
}

}  // namespace vemo::verify
