// Writes the kernel's test documents: make_fixtures <folder> [--large <pages> <file>]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "fixtures.h"

// Writes the standard set into the folder first, then a large document only when the program gets
// exactly four arguments and the second is --large; an exception ends it with status 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fixtures <folder> [--large <pages> <file>]\n");
    return 2;
  }
  try {
    vfix::write_standard_set(argv[1]);
    if (argc == 5 && std::strcmp(argv[2], "--large") == 0) vfix::write_large(argv[4], std::atoi(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fixtures: %s\n", e.what());
    return 1;
  }
  return 0;
}
