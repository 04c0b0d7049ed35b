// A comma-decimal locale for tests of number texts: de_DE.UTF-8 (install-deps generates it;
// where the system still lacks it, it is generated into a private folder named by LOCPATH).
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace vtest {

// The name of a usable de_DE.UTF-8 locale, or empty when none can be made here.
inline std::string comma_locale() {
  static const std::string name = [] {
    const char* n = "de_DE.UTF-8";
    if (std::setlocale(LC_NUMERIC, n)) {
      std::setlocale(LC_NUMERIC, "C");
      return std::string(n);
    }
    char tmpl[] = "/tmp/vemo-locale-XXXXXX";
    if (!mkdtemp(tmpl)) return std::string();
    const std::string dir = tmpl;
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::string();
    setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, n)) return std::string();
    std::setlocale(LC_NUMERIC, "C");
    return std::string(n);
  }();
  return name;
}

}  // namespace vtest
