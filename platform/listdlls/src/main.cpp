// listdlls -d NAME
#include <cstdio>
#include <cstring>

#include "listdlls/scan.h"

int main(int argc, char** argv) {
  // A first argument other than -d is echoed in the error, called an option only when it starts
  // with a dash.
  if (argc >= 2 && std::strcmp(argv[1], "-d") != 0) {
    std::fprintf(stderr, "listdlls: %s %s\nusage: listdlls -d NAME\n", argv[1][0] == '-' ? "unknown option" : "unexpected argument",
                 argv[1]);
    return 2;
  }
  if (argc != 3 || argv[2][0] == '\0') {
    std::fprintf(stderr, "usage: listdlls -d NAME\n");
    return 2;
  }
  // No hits prints nothing and still exits 0.
  for (const auto& hit : listdlls::ProcessesMapping(argv[2])) std::printf("%s\n", listdlls::HitLine(hit).c_str());
  return 0;
}
