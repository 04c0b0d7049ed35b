// vantor-drive DEMO.pdf OUTDIR: the client's sealing road, unattended, against whatever control
// is registered: opens a copy of the document, waits for the title, seals twice with the PIN from
// $VEMO_PIN and the first seal (a click on the page each), verifies, opens the sign list with the
// left bar's button and saves, grabbing the window to OUTDIR/NN-step.png after each step. The
// verification dialog's texts go to OUTDIR/verify.txt, the sign list's rows to OUTDIR/signlist.txt
// and the sign list panel's picture to OUTDIR/NN-panel.png.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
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

void WriteText(const std::string& path, const std::string& text) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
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
  QWidget* page = dlg->Control().Window();
  // Two seals, one above the other: the sign list then has two rows to show.
  for (int seal = 1; seal <= 2; ++seal) {
    dlg->OnCommand(32776);
    Wait(500);
    if (seal == 1) Grab(dlg.get(), out, ++n, "sign");
    const QPointF at(page->width() / 2.0, page->height() * (seal == 1 ? 0.3 : 0.6));
    const QImage before = page->grab().toImage();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, page->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(page, &e);
    }
    Wait(1000);
    Grab(dlg.get(), out, ++n, seal == 1 ? "sealed" : "sealed-twice");
    // The seal must show where the page was clicked: pixels of the control around the point.
    const QImage after = page->grab().toImage();
    const QRect box = QRect(at.toPoint() - QPoint(60, 60), QSize(120, 120)) & before.rect() & after.rect();
    long changed = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
    std::printf("vantor-drive: seal %d: %ld of %lld pixels around the click changed\n", seal, changed,
                static_cast<long long>(box.width()) * box.height());
    if (changed == 0) {
      std::fprintf(stderr, "vantor-drive: the page shows no seal %d where it was clicked\n", seal);
      return 5;
    }
  }
  {
    // The verification dialog's texts are kept beside the screenshots.
    std::string text;
    vqt::ModalAnswerer accept(300, false, [&text](QWidget* d) {
      text += d->windowTitle().toStdString() + "\n";
      for (QLabel* l : d->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty()) text += l->text().toStdString() + "\n";
    });
    const size_t boxesBefore = answers.boxes.size();
    // The user's verification: the toolbar's "验签" (the method of the same name answers a code
    // and shows nothing).
    QAction* verify = nullptr;
    for (QToolBar* bar : page->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (a->text() == QString::fromUtf8("验签")) verify = a;
    if (!verify) {
      std::fprintf(stderr, "vantor-drive: the toolbar has no 验签 button\n");
      return 6;
    }
    verify->trigger();
    Wait(300);
    for (size_t i = boxesBefore; i < answers.boxes.size(); ++i)
      text += answers.boxes[i].caption + "\n" + answers.boxes[i].text + "\n";
    text += "Pdf_Verify: " + std::to_string(dlg->Control().CallLong(vantor::kPdfVerify)) + "\n";
    WriteText(out + "/verify.txt", text);
  }
  Grab(dlg.get(), out, ++n, "verified");
  // The sign list, through the left bar's button as a user opens it.
  QToolBar* leftBar = page->findChild<QToolBar*>(QString::number(0xE800));
  QAction* signs = leftBar ? leftBar->findChild<QAction*>("101") : nullptr;
  auto* button = signs ? qobject_cast<QToolButton*>(leftBar->widgetForAction(signs)) : nullptr;
  if (!button || !button->isVisible()) {
    std::fprintf(stderr, "vantor-drive: the left bar's sign list button is not shown\n");
    return 6;
  }
  button->click();
  Wait(800);
  Grab(dlg.get(), out, ++n, "signlist");
  QWidget* panel = page->findChild<QWidget*>("274");
  auto* tree = panel ? panel->findChild<QTreeWidget*>("236") : nullptr;
  if (!panel || !panel->isVisible() || !tree) {
    std::fprintf(stderr, "vantor-drive: the sign list panel did not open\n");
    return 6;
  }
  // Each seal's row opened, as a user reads the field name, the time and the verdict.
  tree->expandAll();
  Wait(100);
  Grab(panel, out, ++n, "panel");
  std::string rows;
  int seals = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    const QTreeWidgetItem* item = *it;
    if (!item->parent()) ++seals;
    rows += std::string(item->parent() ? "    " : "") + item->text(0).toStdString() + "\n";
  }
  WriteText(out + "/signlist.txt", rows);
  std::printf("vantor-drive: the sign list shows %d seals\n", seals);
  if (seals < 2) {
    std::fprintf(stderr, "vantor-drive: the sign list does not show both seals\n");
    return 6;
  }
  dlg->OnCommand(32772);
  Wait(500);
  Grab(dlg.get(), out, ++n, "saved");
  for (const auto& box : answers.boxes) std::printf("vantor-drive: box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
  return 0;
}
