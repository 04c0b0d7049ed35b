#include <QApplication>

#include "VantorApp.h"
#include "vemo_version.h"

int main(int argc, char** argv) {
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "vantor",
                          "usage: vantor [FILE|URL]\n"
                          "The desktop client: shows FILE or URL (a PDF) in the viewer control, or an empty viewer.\n"
                          "  --help, --version\n"
                          "Exit status: 0 when the window is closed, 2 when the viewer control\n"
                          "(TESSARIN.TessarinCtrl.1) cannot be created: register it with regsvr.\n",
                          &help_exit))
    return help_exit;
  QApplication app(argc, argv);
  return vantor::RunVantor(argc, argv);
}
