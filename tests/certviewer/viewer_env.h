// The certificate viewer under test: a scratch home, the Nuv stand-in registered by absolute
// path, the demo device's signers, and an answerer that reads the modal dialog and presses OK.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../cert/evidence_fixture.h"
#include "../platform/nuv/nuv_env.h"
#include "NuvOpt.h"
#include "win32/win32.h"

namespace viewertest {

// Before anything runs (the viewer's module start reads the folders when it is loaded).
struct ScratchHome {
  std::string dir;
  ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemo-viewer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    dir = pattern;
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    std::filesystem::create_directories(dir + "/run");
    chmod((dir + "/run").c_str(), 0700);
    setenv("VEMO_REGISTRY", (dir + "/registry").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ~ScratchHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};
inline ScratchHome home;

inline std::string ViewerLog() { return evidence::ReadFile(home.dir + "/data/PervoCache/VArovAze/Lumaro.log"); }

inline void RegisterNuv(const std::string& path) { vw::reg::SetString(NuvClassKey(), "", path); }
inline void UnregisterNuv() {
  vw::reg::DeleteKey(NuvClassKey());
  vw::reg::DeleteKey(NuvInstallKey());
}

inline bool IsLoaded(const char* baseName) {
  struct Find {
    const char* name;
    bool found = false;
  } f{baseName};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* f = static_cast<Find*>(data);
        const char* n = info->dlpi_name;
        const char* slash = n ? std::strrchr(n, '/') : nullptr;
        if (slash && std::strcmp(slash + 1, f->name) == 0) f->found = true;
        return 0;
      },
      &f);
  return f.found;
}

inline std::string DeviceCertDer(const char* id) {
  return evidence::Der(nuvtest::SharedDevice() + "/certs/" + id + "/cert.pem");
}

// What the dialog showed when it was answered.
struct Shown {
  bool seen = false;
  std::string title;
  std::vector<std::pair<std::string, std::string>> rows;
  int currentRow = -1;
  std::string detail;
  std::string label1008, label1009;
  bool nuvLoaded = false;
  QImage frame;
  long replayInk = -1;  // dark pixels of the replay box, when a test waited for the replay
  QImage replay;        // the replay box once its ink settled
  // The page's empty bands in the tab: above the list, and below the lowest box shown.
  int emptyAbove = -1, emptyBelow = -1;
};

inline std::string U8(const QString& s) { return s.toStdString(); }

inline void Read(QWidget* dialog, Shown& shown) {
  shown.seen = true;
  shown.title = U8(dialog->windowTitle());
  if (auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("1001"))) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      shown.rows.emplace_back(U8(list->topLevelItem(i)->text(0)), U8(list->topLevelItem(i)->text(1)));
    shown.currentRow = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
  }
  if (auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("1002"))) shown.detail = U8(edit->toPlainText());
  if (auto* l = dialog->findChild<QLabel*>(QStringLiteral("1008"))) shown.label1008 = U8(l->text());
  if (auto* l = dialog->findChild<QLabel*>(QStringLiteral("1009"))) shown.label1009 = U8(l->text());
  shown.nuvLoaded = IsLoaded("libNuvAppCOM.so");
  if (auto* page = dialog->findChild<QWidget*>(QStringLiteral("1000"))) {
    int lowest = 0;
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible()) lowest = std::max(lowest, w->geometry().bottom() + 1);
    if (auto* list = page->findChild<QWidget*>(QStringLiteral("1001"))) shown.emptyAbove = list->y();
    shown.emptyBelow = page->height() - lowest;
  }
  shown.frame = dialog->grab().toImage();
}

// Every 50 ms: when the viewer's dialog is the modal one, read it, run the extra step and
// press OK.
class Answerer {
 public:
  static Answerer& Instance() {
    static Answerer a;
    return a;
  }
  Shown shown;
  std::function<void(QWidget*)> extra;
  void Arm() {
    shown = Shown();
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w->objectName() != QStringLiteral("1001")) return;
      timer->stop();
      timer->deleteLater();
      Read(w, shown);
      if (extra) extra(w);
      if (auto* ok = w->findChild<QPushButton*>(QStringLiteral("1"))) ok->click();
    });
    timer->start(50);
  }
};

// Arms the answerer in every QApplication made from now on (the viewer makes its own).
inline void ArmInEveryApplication() {
  static bool added = false;
  if (added) return;
  added = true;
  qAddPreRoutine([] { QTimer::singleShot(0, [] { Answerer::Instance().Arm(); }); });
}

}  // namespace viewertest
