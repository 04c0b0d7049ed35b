// The certificate viewer's module: its class log from load to unload, and its one export.
#include <QApplication>

#include <exception>
#include <memory>

#include "MainDlg.h"
#include "Util/vemo_util.h"
#include "cert/CertLog.h"
#include "lumaro/lumaro.h"
#include "win32/win32.h"

namespace {

constexpr int kLogThreshold = 4;
// The answer when no dialog was shown at all: the host must not take it for "shown" (0).
constexpr int kNotShown = -3;

// The per-user folder that stands in for the viewer's fixed cache folder.
std::string CacheFolder() {
  std::string data = vw::LocalAppDataDir();
  return data.empty() ? std::string() : data + "/PervoCache/";
}

__attribute__((constructor)) void ModuleStart() {
  try {
    const std::string base = CacheFolder();
    const std::string dir = base.empty() ? std::string() : vemo_get_log_dir(base, "VArovAze");
    if (!dir.empty()) {
      auto* log = new VxLog(kLogThreshold);
      // A log that does not open is no log: the viewer runs silently.
      if (log->Open(dir + "Lumaro.log", reinterpret_cast<const void*>(&ModuleStart), "")) g_pLog = log;
      else delete log;
    }
    CERT_INFO("Start to log......");
  } catch (...) {
  }
}

__attribute__((destructor)) void ModuleEnd() {
  CERT_INFO("Finish to logging......");
  delete g_pLog;
  g_pLog = nullptr;
}

// The host's window when parent is one of this application's widgets: the dialog is centred on
// it. Anything else (a handle of another kind, a window already gone) is not dereferenced.
QWidget* HostWindow(void* parent) {
  if (!parent) return nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (w == parent) return w->window();
  return nullptr;
}

int ShowDialog(void* parent, const unsigned char* cert, int certLen, const char* evidence, int evidenceLen) {
  // A host without Qt gets an application for the dialog's life.
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "Lumaro";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  CMainDlg dialog(HostWindow(parent));
  dialog.SetInputs(cert, certLen, evidence, evidenceLen);
  dialog.Initialise();
  dialog.exec();
  return dialog.LoadResult();
}

}  // namespace

LUMARO_API int Ky_ShowLumaro(void* parent, const unsigned char* cert, int certLen, const char* evidence,
                             int evidenceLen) {
  try {
    return ShowDialog(parent, cert, certLen, evidence, evidenceLen);
  } catch (const std::exception& e) {
    CERT_ERROR("Ky_ShowLumaro failed: " << e.what());
  } catch (...) {
    CERT_ERROR("Ky_ShowLumaro failed");
  }
  return kNotShown;
}
