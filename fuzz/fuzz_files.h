// Helpers shared by the harnesses that read files: a private folder made once per process,
// and the splitting of one input into parts.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vfuzz {

// A private folder under $TMPDIR (or /tmp), made on first use; removed when the process
// ends normally.
inline const std::string& folder() {
  static const std::string dir = [] {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vemo-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    static std::string cleanup = tmpl;
    atexit([] {
      std::string cmd = "rm -rf '" + cleanup + "'";
      if (system(cmd.c_str()) != 0) perror("rm");
    });
    return tmpl;
  }();
  return dir;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

// The input cut at each byte 0x01 into at most `n` parts (the last part keeps the rest).
inline std::vector<std::string> split(const uint8_t* data, size_t size, size_t n) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && parts.size() < n) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  parts.resize(n);
  return parts;
}

}  // namespace vfuzz
