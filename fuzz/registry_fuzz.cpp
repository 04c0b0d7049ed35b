// The per-user registry store: reading a store file of any content, and a value written into
// it reading back as written.
//
// Input: the store file, then (after bytes 0x01) a key, a value name and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "win32/win32.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VEMO_REGISTRY", (vfuzz::folder() + "/registry").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::vector<std::string> part = vfuzz::split(data, size, 4);
  const std::string& key = part[1];
  const std::string& name = part[2];
  const std::string& value = part[3];
  vfuzz::write_file(vfuzz::folder() + "/registry", part[0]);
  (void)vw::reg::GetString(key, name);
  (void)vw::reg::GetDword(key, name);
  (void)vw::reg::KeyExists(key);
  (void)vw::reg::ValueNames(key);
  (void)vw::reg::SubKeyNames(key);
  if (vw::reg::SetString(key, name, value)) {
    const std::optional<std::string> back = vw::reg::GetString(key, name);
    if (!back || *back != value) abort();  // a value written does not read back
  }
  return 0;
}
