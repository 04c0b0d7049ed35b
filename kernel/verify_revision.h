// The document as it was before a signature: a prefix of the file that ends where the
// revision before the signature's own revision ends, found from the file's structure.
#pragma once

#include <cstdint>
#include <string>

#include "verify_core.h"

namespace vemo::verify {

// End of the revision before the one that a signature ending at `covered_end` closes.
// -1 when `covered_end` closes no revision of the file, or closes the first one (there is
// no earlier document).
int64_t end_before_revision(const RevisionMap& revs, int64_t covered_end);

// Writes the first `length` bytes of `in` to `out` through a temporary file beside it that
// is renamed at the end, so a failure leaves no partial output. 0, or -2022 when a file
// cannot be opened, read or written.
int write_prefix(const std::string& in, const std::string& out, int64_t length);

}  // namespace vemo::verify
