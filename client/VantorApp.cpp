/*
 * Brings the client up in a fixed order: settings, log, Qt hooks, then the window with its
 * control. RunVantor takes an optional document path from the first argument and runs the dialog
 * until it closes.
 */
#include "VantorApp.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "PdfConfig.h"
#include "Util/vemo_log.h"
#include "qthost/qthost.h"

namespace vantor {

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An executable at /opt/app/vantor gives "/opt/app/". If the link cannot be read, the current
  // folder is used.
  return (ec ? std::filesystem::current_path() : exe.parent_path()).string() + "/";
}

std::unique_ptr<CVantorDlg> StartVantor(std::optional<std::string> path, const std::string& folder) {
  const std::string ini = folder + "PdfConfig.ini";
  PdfConfig::Instance().SetPath(ini);
  PdfConfig::Instance().Load();
  vemo_log_init("Kalvo.log");
  vemo_log_level_by_name("trace");
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "\r\n\r\nStart to logging Vantor");
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "sIniName %s", ini.c_str());
  // Installed before the control exists, so a control that brings its own hooks replaces them.
  vqt::InstallQtHooks();
  vqt::PrepareQtHost();
  auto dlg = std::make_unique<CVantorDlg>(std::move(path));
  if (!dlg->Init()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "the viewer control cannot be created");
    std::fprintf(stderr, "vantor: the viewer control (TESSARIN.TessarinCtrl.1) cannot be created\n");
    return nullptr;
  }
  dlg->showMaximized();
  // Runs after the window is shown: it opens the given path, sends the watermark and starts the
  // title timer.
  dlg->Begin();
  return dlg;
}

int RunVantor(int argc, char** argv) {
  std::optional<std::string> path;
  if (argc >= 2) path = argv[1];
  auto dlg = StartVantor(path, ProgramFolder());
  if (!dlg) return 2;
  // The dialog's result is not used, so any way of closing it ends in 0.
  dlg->exec();
  return 0;
}

}  // namespace vantor
