// The structure rules of the change analysis: tagged signed documents (a structure tree with a
// parent tree, marked content, a widget's or a note's object reference) with a fuzzed later
// update appended. The seeds are updates that add a widget with its structure bookkeeping,
// delete or change a note with its element, give an element other content, and rebuild the
// parent tree. Input: see later_update.h.
#include "later_update.h"

namespace {
std::vector<std::string> g_bases;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_bases = vfuzz::load_bases(vfuzz::structure_base_files());
  return vfuzz::init_kernel();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vfuzz::run_later_update(g_bases, data, size);
  return 0;
}
