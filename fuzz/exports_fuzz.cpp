// The signing kernel's exports a document from outside meets first: opening it for work,
// counting and verifying its signatures and listing them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orbisk/orbisk.h"
#include "fuzz_files.h"
#include "kernel_init.h"

namespace {
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vfuzz::init_kernel(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string in = vfuzz::folder() + "/in.pdf", out = vfuzz::folder() + "/work.pdf";
  vfuzz::write_file(in, std::string(reinterpret_cast<const char*>(data), size));
  (void)WIN_GetSealCount(u16(in).c_str());
  void* app = nullptr;
  if (PDF_Client_InitFile(&app) != 0) return 0;
  if (PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str()) == 0) {
    (void)PDF_Client_Seal_GetCount(app);
    int count = 0;
    (void)PDF_Client_Verify(app, 0, &count);
    // The output appears only when it is written.
    (void)PDF_Client_OutFile(app, u16(out).c_str());
    void* signs = nullptr;
    void* empties = nullptr;
    WIN_InitSignList(app, out.c_str(), &count, &signs, &empties);
    WIN_ReleaseSignList(signs);
    WIN_ReleaseSignList(empties);
  }
  PDF_Client_CloseFile(app);
  return 0;
}
