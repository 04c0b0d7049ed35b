// The change analysis: a signed document of the verification tests (each certification level,
// uncertified, a field lock, a document time stamp, outside signers) with a fuzzed later update
// appended, judged as the signature's change test judges it. Input: see later_update.h.
#include "later_update.h"

namespace {
std::vector<std::string> g_bases;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_bases = vfuzz::load_bases(vfuzz::changes_base_files());
  return vfuzz::init_kernel();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vfuzz::run_later_update(g_bases, data, size);
  return 0;
}
