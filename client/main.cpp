#include <QApplication>

#include <csignal>
#include <cstring>
#include <vector>

#include "VantorApp.h"
#include "vemo_version.h"

namespace {
constexpr const char* kUsage =
    "usage: vantor [FILE|URL]\n"
    "The desktop client: shows FILE or URL (a PDF) in the viewer control, or an empty viewer.\n"
    "  --help, --version\n"
    "  --            what follows is a FILE even when it starts with '-'\n"
    "Exit status: 0 when the window is closed, 2 on bad usage (an unknown option, more than one\n"
    "FILE) or when the viewer control (TESSARIN.TessarinCtrl.1) cannot be created: register it\n"
    "with regsvr.\n";
}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, which the writer
  // reports like any failed write, instead of ending the program with no word at all.
  std::signal(SIGXFSZ, SIG_IGN);
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "vantor", kUsage, &help_exit)) return help_exit;
  QApplication app(argc, argv);  // takes Qt's own options (-platform, -style ...) out of argv
  // What is left names one document; an argument that reads as an option is never opened as
  // one ("./-x.pdf" or "-- -x.pdf" names such a file).
  std::vector<char*> args{argv[0]};
  bool files_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!files_only && std::strcmp(argv[i], "--") == 0) {
      files_only = true;
    } else if (!files_only && argv[i][0] == '-' && argv[i][1] != '\0') {
      return vemo::BadUsage("vantor", "unknown option", argv[i], kUsage);
    } else if (args.size() == 2) {
      return vemo::BadUsage("vantor", "one document at a time; unexpected argument", argv[i], kUsage);
    } else {
      args.push_back(argv[i]);
    }
  }
  return vantor::RunVantor(static_cast<int>(args.size()), args.data());
}
