// setvola FOLDER   writes the settings of FOLDER/setup.ini into the registry store and duz.ini
// setvola          reports the settings stored now
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Setvola.h"

int main(int argc, char** argv) {
  if (argc == 2) {
    std::printf("%s\n", argv[1]);
    std::fflush(stdout);
    SetupConfig config;
    std::string folder = argv[1];
    if (folder.empty()) {
      std::fprintf(stderr, "setvola: no folder was given (the folder that holds setup.ini); nothing was written\n");
      return 2;
    }
    if (ReadSetupIni(folder, config) != 0) {
      std::fprintf(stderr, "setvola: %s/setup.ini does not hold all six settings; nothing was written\n",
                   folder.c_str());
      return 2;
    }
    if (config.bOnline != 0 && config.bOnline != 1) {
      std::fprintf(stderr, "setvola: bOnline must be 0 or 1, not %d; nothing was written\n", config.bOnline);
      return 3;
    }
    // The two stores are written independently: readers of duz.ini (the OFD plug-in) get
    // the settings also when the registry store cannot take them.
    const bool registryWritten = WriteRegistrySettings(config) == 0;
    if (!registryWritten)
      std::fprintf(stderr, "setvola: the registry values under HKEY_CURRENT_USER\\%s cannot be written\n", kVemoKey);
    int r = WriteDuzIni(config, stderr);
    if (r != 0) {
      if (r != -6) std::fprintf(stderr, "setvola: duz.ini cannot be written beside the program (%d)\n", r);
      return 5;
    }
    return registryWritten ? 0 : 4;
  }
  PrintConfiguration(stdout);
  std::fflush(stdout);
  if (isatty(STDIN_FILENO)) {
    std::printf("按回车键继续. . .");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
  }
  return 0;
}
