// setvola [--out DIR] FOLDER   writes the settings of FOLDER/setup.ini into the registry store
//                              and duz.ini (beside the program, or into DIR)
// setvola          reports the settings stored now
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "Setvola.h"
#include "vemo_version.h"

int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: setvola [--out DIR] FOLDER   writes the settings of FOLDER/setup.ini into the\n"
      "                        registry store and into duz.ini beside the program (or in DIR)\n"
      "       setvola          prints the settings stored now\n"
      "       setvola --help | --version\n"
      "Exit status: 0 done, 2 no FOLDER or setup.ini lacks a setting, 3 bOnline is not 0 or 1,\n"
      "4 the registry store cannot be written, 5 duz.ini cannot be written.\n";
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "setvola", kUsage, &help_exit))
    return help_exit;
  std::string out_folder;
  if (argc >= 2 && std::string_view(argv[1]) == "--out") {
    if (argc != 4) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    out_folder = argv[2];
    argv += 2;
    argc -= 2;
  }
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
    int r = WriteDuzIni(config, stderr, out_folder);
    if (r != 0) {
      if (r != -6)
        std::fprintf(stderr, "setvola: duz.ini cannot be written %s (%d)\n",
                     out_folder.empty() ? "beside the program" : ("into " + out_folder).c_str(), r);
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
