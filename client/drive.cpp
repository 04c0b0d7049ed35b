// vantor-drive DEMO.pdf OUTDIR: the client's sealing road, unattended, against whatever control
// is registered: opens a copy of the document, waits for the title, seals with the PIN from
// $VEMO_PIN and the first seal, clicks the page, verifies, shows the sign list and saves,
// grabbing the window to OUTDIR/NN-step.png after each step.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TessarinIds.h"
#include "VantorApp.h"
#include "qthost/qthost.h"

namespace {

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Grab(QWidget* w, const std::string& out, int n, const char* step) {
  char name[64];
  std::snprintf(name, sizeof name, "%02d-%s.png", n, step);
  w->grab().save(QString::fromStdString(out + "/" + name));
  std::printf("vantor-drive: %s\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vantor-drive DEMO.pdf OUTDIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  const std::string out = argv[2];
  std::filesystem::create_directories(out);
  const std::string doc = out + "/demo.pdf";
  std::error_code ec;
  std::filesystem::copy_file(argv[1], doc, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "vantor-drive: cannot copy %s: %s\n", argv[1], ec.message().c_str());
    return 2;
  }
  std::unique_ptr<vantor::CVantorDlg> dlg;
  {
    // Boxes the control may show while it starts (a missing signature pad) get their default.
    vqt::ModalAnswerer accept(300);
    dlg = vantor::StartVantor(doc, out + "/");
  }
  if (!dlg) return 3;
  // Unattended answers: the device's PIN, the first certificate and seal, the default of every box.
  vqt::ScriptedAnswerer answers;
  const char* pin = std::getenv("VEMO_PIN");
  for (int i = 0; i < 4; ++i) {
    if (pin) answers.pins.push_back(pin);
    answers.choices.push_back(0);
  }
  int n = 0;
  QElapsedTimer t;
  t.start();
  while (!dlg->windowTitle().endsWith(")") && t.elapsed() < 20000) Wait(100);
  Grab(dlg.get(), out, ++n, "opened");
  if (!dlg->windowTitle().endsWith(")")) {
    std::fprintf(stderr, "vantor-drive: the document did not open (title \"%s\")\n",
                 dlg->windowTitle().toStdString().c_str());
    return 4;
  }
  dlg->OnCommand(32776);
  Wait(500);
  Grab(dlg.get(), out, ++n, "sign");
  QWidget* page = dlg->Control().Window();
  const QPointF at(page->width() / 2.0, page->height() / 3.0);
  const QImage before = page->grab().toImage();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, page->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &e);
  }
  Wait(1000);
  Grab(dlg.get(), out, ++n, "sealed");
  {
    // The seal must show where the page was clicked: pixels of the control around the point.
    const QImage after = page->grab().toImage();
    const QRect box = QRect(at.toPoint() - QPoint(60, 60), QSize(120, 120)) & before.rect() & after.rect();
    long changed = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
    std::printf("vantor-drive: %ld of %lld pixels around the click changed by the seal\n", changed,
                static_cast<long long>(box.width()) * box.height());
    if (changed == 0) {
      std::fprintf(stderr, "vantor-drive: the page shows no seal where it was clicked\n");
      return 5;
    }
  }
  {
    // The verification dialog's texts are kept beside the screenshots.
    vqt::ModalAnswerer accept(300, false, [&out](QWidget* d) {
      std::string text = d->windowTitle().toStdString() + "\n";
      for (QLabel* l : d->findChildren<QLabel*>()) text += l->text().toStdString() + "\n";
      std::FILE* f = std::fopen((out + "/verify.txt").c_str(), "ab");
      if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
      }
    });
    dlg->Control().CallLong(vantor::kPdfVerify);
  }
  Wait(300);
  Grab(dlg.get(), out, ++n, "verified");
  dlg->OnCommand(32803);
  Wait(500);
  Grab(dlg.get(), out, ++n, "signlist");
  if (QWidget* panel = dlg->findChild<QWidget*>("101")) Grab(panel, out, ++n, "panel101");
  dlg->OnCommand(32772);
  Wait(500);
  Grab(dlg.get(), out, ++n, "saved");
  for (const auto& box : answers.boxes) std::printf("vantor-drive: box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
  return 0;
}
