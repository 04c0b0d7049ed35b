// The revision and ByteRange code of the kernel's verification, driven directly.
//
// Input: one byte n (pairs, at most 3), then n pairs of little-endian 64-bit numbers (offset,
// length), then the bytes of a file. The file is read for its revision structure and the
// values in it; the pairs go through the range rules against it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "verify_core.h"
#include "verify_revision.h"

using namespace vemo::verify;

namespace {

int64_t read_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// The file as a DocFile (which maps a path): an anonymous memory file reached through
// /proc/self/fd.
std::unique_ptr<DocFile> open_bytes(Bytes b) {
  static int fd = memfd_create("revision_fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return nullptr;
  if (!b.empty() && pwrite(fd, b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) return nullptr;
  return DocFile::open("/proc/self/fd/" + std::to_string(fd));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t n = std::min<size_t>(data[0], 3);
  if (size < 1 + 16 * n) return 0;
  std::vector<RangePair> pairs;
  for (size_t i = 0; i < n; ++i)
    pairs.push_back({read_le64(data + 1 + 16 * i), read_le64(data + 9 + 16 * i)});
  const Bytes file(data + 1 + 16 * n, size - 1 - 16 * n);

  // The revision structure, and the questions the exports ask of it.
  const RevisionMap map = scan_revisions(file);
  for (const Revision& r : map.revisions) {
    (void)map.is_revision_end(r.end);
    (void)map.sections_after(r.xref_offset);
    (void)end_before_revision(map, r.end);
  }

  // Values inside objects: the Contents of the first object, and V/Contents.
  static const std::string kContents[] = {"Contents"};
  static const std::string kVContents[] = {"V", "Contents"};
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const size_t obj = text.find(" obj");
  const int64_t at = obj == std::string_view::npos ? 0 : static_cast<int64_t>(text.rfind('\n', obj) + 1);
  ValueSpan own = find_value_span(file, at, kContents);
  (void)find_value_span(file, at, kVContents);
  if (!own.found() && pairs.size() >= 2) own = {pairs[0].end(), pairs[1].offset};

  // The range rules, the covered length and the signature bytes of the gap.
  (void)covered_length(pairs, static_cast<int64_t>(file.size()));
  std::vector<unsigned char> p7 = signature_bytes(pairs, file);
  if (!p7.empty()) (void)der_length(p7.data(), static_cast<int>(p7.size()));
  if (std::unique_ptr<DocFile> doc = open_bytes(file)) {
    for (int kind : {kKindSignature, kKindSeal, kKindParallel}) (void)check_ranges(pairs, kind, own, *doc);
  }
  return 0;
}
