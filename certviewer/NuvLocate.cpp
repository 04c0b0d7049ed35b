/*
 * Settles on a library path in two tries: FindNuvLibraryPath's answer, then, when that is empty or
 * names no existing file, the folder of the libCryptane.so already in this process.
 */
#include "NuvLocate.h"

#include <link.h>
#include <unistd.h>

#include <cstring>

#include "NuvOpt.h"

namespace {

constexpr const char* kCryptaneFile = "libCryptane.so";

int FindCryptane(dl_phdr_info* info, size_t, void* data) {
  const char* name = info->dlpi_name;
  if (!name || !*name) return 0;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  if (std::strcmp(base, kCryptaneFile) != 0) return 0;
  *static_cast<std::string*>(data) = name;
  // A non-zero answer ends dl_iterate_phdr, so the first matching library wins.
  return 1;
}

}  // namespace

void FindNuvLibraryBesideCryptane(std::string& path) {
  std::string cryptane;
  dl_iterate_phdr(FindCryptane, &cryptane);
  if (cryptane.empty() || cryptane[0] != '/') return;
  // Only the file name is replaced: a folder whose name holds the library's name stays whole.
  path = cryptane.substr(0, cryptane.rfind('/') + 1) + kNuvLibraryFile;
}

std::string FindNuvLibrary() {
  std::string path = FindNuvLibraryPath();
  if (path.empty() || access(path.c_str(), F_OK) != 0) FindNuvLibraryBesideCryptane(path);
  // Tested again, since the second try may leave path as it was.
  if (path.empty() || access(path.c_str(), F_OK) != 0) return {};
  return path;
}
