// setvola [--out DIR] FOLDER   writes the settings of FOLDER/setup.ini into the registry store
//                              and duz.ini (beside the program, or into DIR)
// setvola          reports the settings stored now
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
      "Every target is checked before any is written: on a failure nothing is written.\n"
      "Exit status: 0 done, 2 no FOLDER, setup.ini missing or lacking a setting, 3 bOnline is not\n"
      "0 or 1, 4 the registry store cannot be written, 5 a duz.ini cannot be written.\n";
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "setvola", kUsage, &help_exit))
    return help_exit;
  std::string out_folder;
  if (argc >= 2 && std::string_view(argv[1]) == "--out") {
    if (argc < 4)
      return vemo::BadUsage("setvola", "--out needs DIR and FOLDER:", argc < 3 ? "neither was given" : "FOLDER is missing",
                            kUsage);
    out_folder = argv[2];
    argv += 2;
    argc -= 2;
  }
  // An option we do not know is never a folder to read ("./-x" names one).
  if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != '\0')
    return vemo::BadUsage("setvola", "unknown option", argv[1], kUsage);
  if (argc > 2) return vemo::BadUsage("setvola", "one FOLDER at a time; unexpected argument", argv[2], kUsage);
  if (argc == 2) {
    std::printf("%s\n", argv[1]);
    std::fflush(stdout);
    SetupConfig config;
    std::string folder = argv[1];
    if (folder.empty()) {
      std::fprintf(stderr, "setvola: no folder was given (the folder that holds setup.ini); nothing was written\n");
      return 2;
    }
    const std::string ini = folder + "/setup.ini";
    if (int fd = open(ini.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      close(fd);
    } else if (errno == ENOENT || errno == ENOTDIR) {
      std::fprintf(stderr, "setvola: %s is missing; nothing was written\n", ini.c_str());
      return 2;
    } else {
      std::fprintf(stderr, "setvola: %s cannot be read (%s); nothing was written\n", ini.c_str(), std::strerror(errno));
      return 2;
    }
    if (ReadSetupIni(folder, config) != 0) {
      std::fprintf(stderr, "setvola: %s does not hold all six settings; nothing was written\n", ini.c_str());
      return 2;
    }
    if (config.bOnline != 0 && config.bOnline != 1) {
      std::fprintf(stderr, "setvola: bOnline must be 0 or 1, not %d; nothing was written\n", config.bOnline);
      return 3;
    }
    // Every target is checked before any is written, so that a failure leaves the registry
    // store and every duz.ini as they were: duz.ini's copies are written to temporary files
    // beside them, and the registry store is checked to take a change.
    std::string registryProblem;
    const bool registryWritable = CheckRegistryStore(registryProblem);
    DuzIniUpdate duz;
    const int prepared = duz.Prepare(config, out_folder);
    if (!registryWritable)
      std::fprintf(stderr, "setvola: the registry values under HKEY_CURRENT_USER\\%s cannot be written: %s; nothing was written\n",
                   kVemoKey, registryProblem.c_str());
    for (const auto& failure : duz.Failures())
      std::fprintf(stderr, "setvola: %s cannot be written (%s); nothing was written\n", failure.path.c_str(),
                   failure.reason.c_str());
    if (!registryWritable) return 4;
    if (prepared != 0) return 5;
    if (WriteRegistrySettings(config) != 0) {
      std::fprintf(stderr, "setvola: the registry values under HKEY_CURRENT_USER\\%s could not all be written; duz.ini was left as it was\n",
                   kVemoKey);
      return 4;
    }
    if (duz.Commit(stderr) != 0) {
      std::fprintf(stderr, "setvola: %s cannot be written (%s); the registry values were written\n",
                   duz.Failures().back().path.c_str(), duz.Failures().back().reason.c_str());
      return 5;
    }
    return 0;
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
