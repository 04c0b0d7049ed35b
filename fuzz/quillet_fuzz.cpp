// The handwriting replay control's readers of what pages and evidence records hand it: the
// Base64 and zlib of the compressed points, the packed points, the point text it scales and
// keeps, and the JSON of get_script_parameter. The input's first byte picks the pad family;
// the rest is cut at 0x01 bytes into the texts of the calls.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "QuilletCtrl.h"
#include "fuzz_files.h"
#include "win32/win32.h"

using quillet::CQuilletCtrl;

namespace {

const char* const kDevices[] = {"PAD_ESP370", "ANDROID_X1", "IOS_PAD", "TAB", "DEVICE_NULL"};

std::u16string Wide(const std::string& s) { return vw::Utf8ToUtf16(s); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The control keeps its point files and log in the user's private folders.
  const std::string& home = vfuzz::folder();
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("VEMO_REGISTRY", (home + "/registry").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const std::vector<std::string> parts = vfuzz::split(data + 1, size - 1, 4);
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  // One control for the run, as a page keeps one: each input sets the family and sizes again.
  static vcom::ComPtr<CQuilletCtrl> c = vcom::MakeObject<CQuilletCtrl>(nullptr);
  c->setDeviceName(Wide(kDevices[data[0] % 5]));
  c->setDeviceSize(800, 600);
  c->setPressMax(1024);
  c->set_reference_size(400, 300);
  (void)c->uncompressData(Wide(part(0)), 0);
  const std::u16string points = c->get_points_content(Wide(part(1)), static_cast<int32_t>(part(1).size()));
  (void)c->get_format_points_content(points);
  (void)c->get_format_points_content(Wide(part(2)));
  (void)c->get_script_parameter(Wide(part(3)), u"Color");
  return 0;
}
