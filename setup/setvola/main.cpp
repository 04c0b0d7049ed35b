// setvola FOLDER   writes the settings of FOLDER/setup.ini into the registry store and duz.ini
// setvola          reports the settings stored now
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "Setvola.h"
#include "vemo_version.h"

int main(int argc, char** argv) {
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "setvola",
                          "usage: setvola FOLDER   writes the settings of FOLDER/setup.ini into the registry\n"
                          "                        store and into duz.ini beside the program\n"
                          "       setvola          prints the settings stored now\n"
                          "       setvola --help | --version\n"
                          "Exit status: 0 done, 2 no FOLDER or setup.ini lacks a setting, 3 bOnline is not 0 or 1,\n"
                          "4 the registry store cannot be written, 5 duz.ini cannot be written.\n",
                          &help_exit))
    return help_exit;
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
