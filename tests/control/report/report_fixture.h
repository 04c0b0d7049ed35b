// Sealed documents shown the way the control shows them (the kernel's view record, its sign
// lists), and an answerer for the modal dialogs and message boxes the commands raise.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control_env.h"
#include "core/TessarinCtrl.h"
#include "cryptane.h"
#include "device_fixture.h"
#include "orbisk/orbisk.h"
#include "report/SignList.h"
#include "win32/win32.h"

namespace rpt {

namespace fs = std::filesystem;

inline std::u16string U16(const std::string& s) { return vw::Utf8ToUtf16(s); }

// A PDF of A4 pages, one per letter of `orientations` ('P' portrait, 'L' landscape), each with
// a blue block as wide as 50 + 100 x its number and 150 high, and its number in large text,
// made by mutool.
inline std::string MakePdf(const std::string& dir, const std::string& orientations) {
  std::string args;
  for (size_t i = 1; i <= orientations.size(); ++i) {
    const bool landscape = orientations[i - 1] == 'L';
    const std::string page = dir + "/page" + std::to_string(i) + ".txt";
    std::ofstream out(page);
    out << "%%MediaBox 0 0 " << (landscape ? "842 595" : "595 842") << "\n%%Font F1 Helvetica\n"
        << "0 0 1 rg 50 " << (landscape ? 350 : 600) << " " << 50 + 100 * i << " 150 re f\n"
        << "0 g BT /F1 48 Tf 300 200 Td (Page " << i << ") Tj ET\n";
    args += " '" + page + "'";
  }
  const std::string pdf = dir + "/plain-" + orientations + ".pdf";
  EXPECT_EQ(std::system(("mutool create -o '" + pdf + "'" + args + " >/dev/null 2>&1").c_str()), 0);
  return pdf;
}

// `pages` pages, all portrait or all landscape.
inline std::string MakePdf(const std::string& dir, int pages, bool landscape = false) {
  return MakePdf(dir, std::string(static_cast<size_t>(pages), landscape ? 'L' : 'P'));
}

// One seal of the device's current certificate through the kernel's file functions.
inline int SealFile(const std::string& in, const std::string& out, float x, float y, const std::string& name) {
  void* app = nullptr;
  int rc = PDF_Client_InitFile(&app);
  const std::string work = out + ".work";
  if (rc == 0) rc = PDF_Client_OpenFile(app, U16(in).c_str(), U16(work).c_str());
  if (rc == 0) rc = PDF_Client_SealByCoordinate(app, 1, x, y, 0, U16(name).c_str());
  if (rc == 0) rc = PDF_Client_OutFile(app, U16(out).c_str());
  PDF_Client_CloseFile(app);
  fs::remove(work);
  return rc;
}

// A device in a private home, logged in, with the given certificate chosen.
struct SealingEnv {
  ctl::PrivateHome home;
  std::string device;
  std::string dir = ctl::TempDir("report");
  explicit SealingEnv(const std::string& options = "", const char* cert = "rsa-signer") {
    ctl::App();
    device = testdev::make_device(options);
    testdev::use_device(device);
    EXPECT_EQ(PDF_Client_Init(), 0);
    EXPECT_EQ(LoginIn("", testdev::kPin), 0);
    EXPECT_EQ(SetCurrentCertID(cert), 0);
  }
  ~SealingEnv() {
    Logout();
    testdev::use_device("");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A document shown in a control as its window shows it: the kernel's view record, its two
// sign lists, the paths.
struct ShownDocument {
  CTessarinCtrl& ctrl;
  void* app = nullptr;
  void* signs = nullptr;
  void* empties = nullptr;
  int count = 0;

  ShownDocument(CTessarinCtrl& c, const std::string& path) : ctrl(c) {
    EXPECT_EQ(WIN_Open(&app), 0);
    EXPECT_EQ(WIN_OpenFile(app, U16(path).c_str()), 0);
    WIN_SetWinSize(app, 800, 1000);
    WIN_ShowPage(app);
    WIN_InitSignList(app, path.c_str(), &count, &signs, &empties);
    ctrl.m_app = app;
    ctrl.m_bOpen = 1;
    ctrl.m_signList = signs;
    ctrl.m_emptySignList = empties;
    ctrl.m_signCount = count;
    ctrl.m_filePath = path;
    ctrl.m_tmpPath = path;
  }
  ~ShownDocument() {
    ctrl.m_app = nullptr;
    ctrl.m_bOpen = 0;
    // The control may have rebuilt its lists meanwhile: it hands back whatever it holds.
    WIN_ReleaseSignList(ctrl.m_signList);
    WIN_ReleaseSignList(ctrl.m_emptySignList);
    ctrl.m_signList = ctrl.m_emptySignList = nullptr;
    ctrl.m_signCount = 0;
    WIN_Close(app);
  }
  const std::vector<report::SignRecord>& Records() const {
    return *static_cast<std::vector<report::SignRecord>*>(signs);
  }
  // The view point at the middle of signed record i: what a click on the seal gives.
  QPoint PointOf(int i) const {
    const report::SignRecord& r = Records().at(static_cast<size_t>(i));
    int px = 0, py = 0;
    WIN_GetPan(app, &px, &py);
    return QPoint((r.rect[0] + r.rect[2]) / 2 + px, (r.rect[1] + r.rect[3]) / 2 + py);
  }
  // Point of the n-th present record (0-based).
  QPoint PointOfSeal(int n) const {
    for (int i = 0; i < static_cast<int>(Records().size()); ++i)
      if (Records()[static_cast<size_t>(i)].present && n-- == 0) return PointOf(i);
    ADD_FAILURE() << "no such seal";
    return QPoint();
  }
};

// What one modal dialog showed: its object name, title, and each label's text and
// visibility by object name.
struct ShownDialog {
  std::string name, title;
  std::map<std::string, std::string> text;
  std::map<std::string, bool> visible;
};

// Answers every modal dialog that opens while it lives: records it, then runs `answer` on it
// (default: reject). Message boxes are recorded and answered OK.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QDialog&)>;
  explicit ModalAnswerer(Answer answer = [](QDialog& d) { d.reject(); }) : answer_(std::move(answer)) {
    previous_ = vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r);
      return vw::IDOK;
    });
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  ~ModalAnswerer() { vw::SetMessageBoxHandler(previous_); }

  std::vector<ShownDialog> dialogs;
  std::vector<vw::MessageBoxRecord> boxes;

 private:
  void Tick() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->property("answered").toBool()) return;
    dialog->setProperty("answered", true);
    ShownDialog shown;
    shown.name = dialog->objectName().toStdString();
    shown.title = dialog->windowTitle().toStdString();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      shown.text[label->objectName().toStdString()] = label->text().toStdString();
      shown.visible[label->objectName().toStdString()] = !label->isHidden();
    }
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      shown.text[button->objectName().toStdString()] = button->text().toStdString();
      shown.visible[button->objectName().toStdString()] = !button->isHidden();
    }
    dialogs.push_back(shown);
    QDialog* d = dialog;
    // Answered outside the timer's own slot, once the dialog's loop runs.
    QTimer::singleShot(0, d, [this, d] { answer_(*d); });
  }

  Answer answer_;
  QTimer timer_;
  vw::MessageBoxHandler previous_;
};

}  // namespace rpt
