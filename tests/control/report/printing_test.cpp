// Printing through the kernel's page printer onto printers of a catalogue that write PDF
// files: pdfinfo reads page count and orientation, and the printed page shows what mutool
// draws of the document at the same resolution.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <sstream>

#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "print/PrinterCatalogue.h"
#include "report_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string B64(const std::string& s) { return vemo_base64_encode(s); }

struct PdfInfo {
  std::string title;
  int pages = 0;
  double width = 0, height = 0;
};

PdfInfo Info(const std::string& pdf) {
  PdfInfo info;
  const std::string out = ctl::Run("pdfinfo '" + pdf + "' 2>/dev/null");
  const size_t t = out.find("Title:");
  if (t != std::string::npos) {
    const size_t b = out.find_first_not_of(' ', t + 6), e = out.find('\n', t);
    info.title = out.substr(b, e - b);
  }
  const size_t p = out.find("Pages:");
  if (p != std::string::npos) info.pages = std::atoi(out.c_str() + p + 6);
  const size_t s = out.find("Page size:");
  if (s != std::string::npos) std::sscanf(out.c_str() + s + 10, "%lf x %lf", &info.width, &info.height);
  return info;
}

// The blue block of a page picture (empty when there is none).
QRect BlueBlock(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qBlue(line[x]) > 200 && qRed(line[x]) < 60 && qGreen(line[x]) < 60) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Its width and height (invalid when there is none).
QSize BlockSize(const QImage& picture) {
  const QRect block = BlueBlock(picture);
  return block.isNull() ? QSize() : block.size();
}

QImage Draw(const std::string& pdf, int page, int dpi, const std::string& png) {
  std::system(("mutool draw -q -r " + std::to_string(dpi) + " -o '" + png + "' '" + pdf + "' " + std::to_string(page) +
               " >/dev/null 2>&1")
                  .c_str());
  return QImage(QString::fromStdString(png));
}

struct PrintEnv {
  ctl::PrivateHome home;
  std::string dir = ctl::TempDir("print");
  PrintEnv() {
    ctl::App();
    vprint::SetPrinterCatalogue({{"Office", dir + "/office.pdf", 100, 100},
                                 {"Levels", dir + "/levels.pdf", -4, 150},
                                 {"Nores", dir + "/nores.pdf", -4, 0},
                                 {"Fine", dir + "/fine.pdf", 200, 200}});
  }
  ~PrintEnv() {
    vprint::SetPrinterCatalogue({});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

int WorkingCopies() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(UserTempFolder(), ec))
    n += e.path().filename().string().rfind("vmo", 0) == 0;
  return n;
}

}  // namespace

// The checks of FilePrintPDF in their order, each with its box and code; nothing printed.
TEST(FilePrintPDF, RefusalsInOrder) {
  PrintEnv env;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string doc = B64(rpt::MakePdf(env.dir, 1)), office = B64("Office,drv,port");
  struct Case {
    std::string input, device;
    int start, end, code;
    const char* box;
  } cases[] = {
      {doc, office, 0, 1, -1000, "打印页不能小于1！"},
      {"", "", 1, 0, -1000, "打印页不能小于1！"},
      {doc, office, 3, 2, -1000, "结束页小于起始页！"},
      {"", office, 1, 1, -1000, "输入文件路径为空！"},
      {doc, "", 1, 1, -1000, "输入打印机名称为空！"},
      {"不是", office, 1, 1, -1017, "解密文件路径失败，非BASE64数据！"},
      {doc, "不是", 1, 1, -1017, "解密打印机名称失败，非BASE64数据！"},
      {doc, B64("Missing,drv,port"), 1, 1, -1019, "没有默认打印机,或者没有安装打印机!"},
      {doc, B64("Nores,drv,port"), 1, 1, -1018, "获取打印机分辨率失败!"},
      {doc, B64("Levels,drv,port"), 1, 1, -1018, "获取打印机分辨率失败!"},
  };
  for (const Case& c : cases) {
    rpt::ModalAnswerer answer;
    EXPECT_EQ(ctrl->FilePrintPDF(c.input, c.device, c.start, c.end, 1, 2), c.code) << c.box;
    ASSERT_EQ(answer.boxes.size(), 1u) << c.box;
    EXPECT_EQ(answer.boxes[0].text, c.box);
    EXPECT_EQ(answer.boxes[0].caption, "Tessarin");
  }
  // A device text without its driver and port prints nothing and says so by its code.
  rpt::ModalAnswerer answer;
  EXPECT_EQ(ctrl->FilePrintPDF(doc, B64("Office"), 1, 1, 1, 2), -1000);
  EXPECT_TRUE(answer.boxes.empty());
  EXPECT_FALSE(fs::exists(env.dir + "/office.pdf"));
  EXPECT_EQ(WorkingCopies(), 0);
}

// Pages 1 and 2 of three, portrait and landscape, fitted: two A4 pages each showing the
// document's page as mutool draws it at the printer's resolution. The caller's read-only
// file keeps its bytes and mode; no working copy stays.
TEST(FilePrintPDF, PrintsTheRangeOnTheNamedPrinter) {
  PrintEnv env;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(env.dir, 3);
  ASSERT_EQ(chmod(input.c_str(), 0444), 0);
  const ctl::Bytes bytes = ctl::ReadFile(input);
  const std::string device = B64("Office,winspool,Ne00:");
  rpt::ModalAnswerer answer;

  ASSERT_EQ(ctrl->FilePrintPDF(B64(input), device, 1, 2, 1, 2), 0);
  PdfInfo info = Info(env.dir + "/office.pdf");
  EXPECT_EQ(info.title, "PDF Printing");
  EXPECT_EQ(info.pages, 2);
  EXPECT_NEAR(info.width, 595, 1);
  EXPECT_NEAR(info.height, 842, 1);
  const QSize printed = BlockSize(Draw(env.dir + "/office.pdf", 1, 100, env.dir + "/printed.png"));
  const QSize drawn = BlockSize(Draw(input, 1, 100, env.dir + "/drawn.png"));
  ASSERT_TRUE(drawn.isValid());
  EXPECT_NEAR(printed.width(), drawn.width(), 2);
  EXPECT_NEAR(printed.height(), drawn.height(), 2);
  // Each document page has a block of its own width: printed page 2 is document page 2.
  const QSize printed2 = BlockSize(Draw(env.dir + "/office.pdf", 2, 100, env.dir + "/printed2.png"));
  const QSize drawn2 = BlockSize(Draw(input, 2, 100, env.dir + "/drawn2.png"));
  EXPECT_NEAR(printed2.width(), drawn2.width(), 2);
  EXPECT_GT(drawn2.width(), drawn.width() + 50);

  ASSERT_EQ(ctrl->FilePrintPDF(B64(input), device, 2, 3, 2, 2), 0);
  info = Info(env.dir + "/office.pdf");
  EXPECT_EQ(info.pages, 2);
  EXPECT_NEAR(info.width, 842, 1);
  EXPECT_NEAR(info.height, 595, 1);

  EXPECT_TRUE(answer.boxes.empty());
  EXPECT_EQ(ctl::ReadFile(input), bytes);
  struct stat st {};
  ASSERT_EQ(stat(input.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(WorkingCopies(), 0);
}

// Mode 1 prints at actual size: a landscape page on portrait paper is cut into several sheets;
// mode 2 fits it on one.
TEST(FilePrintPDF, ActualSizeAgainstFit) {
  PrintEnv env;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(env.dir, 1, true);
  const std::string device = B64("Office,drv,port");
  ASSERT_EQ(ctrl->FilePrintPDF(B64(input), device, 1, 1, 1, 1), 0);
  EXPECT_GT(Info(env.dir + "/office.pdf").pages, 1);
  ASSERT_EQ(ctrl->FilePrintPDF(B64(input), device, 1, 1, 1, 2), 0);
  EXPECT_EQ(Info(env.dir + "/office.pdf").pages, 1);
}

// Fitted printing of a document with a portrait and a landscape page, on portrait and on
// landscape paper: each page is scaled alike in both directions, as large as the paper allows,
// and centred on it. Judged on what mutool draws of the printed file against what it draws of
// the document: the blue block keeps its proportions within 1 % and stands where the fitted,
// centred page puts it.
TEST(FilePrintPDF, FittedPagesKeepTheirProportionsAndAreCentred) {
  PrintEnv env;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(env.dir, "PL");
  for (int direction : {1, 2}) {
    ASSERT_EQ(ctrl->FilePrintPDF(B64(input), B64("Fine,drv,port"), 1, 2, direction, 2), 0);
    ASSERT_EQ(Info(env.dir + "/fine.pdf").pages, 2);
    for (int page : {1, 2}) {
      SCOPED_TRACE(testing::Message() << (direction == 1 ? "portrait" : "landscape") << " paper, page " << page);
      const std::string tag = std::to_string(direction) + "-" + std::to_string(page);
      const QImage source = Draw(input, page, 200, env.dir + "/source" + tag + ".png");
      const QImage printed = Draw(env.dir + "/fine.pdf", page, 200, env.dir + "/printed" + tag + ".png");
      if (const char* keep = getenv("VEMO_KEEP_GRABS"))
        printed.save(QString::fromUtf8(keep) + "/fitted-" + QString::fromStdString(tag) + ".png");
      const QRect from = BlueBlock(source), to = BlueBlock(printed);
      ASSERT_FALSE(from.isNull());
      ASSERT_FALSE(to.isNull());
      const double aspect = double(from.width()) / from.height();
      EXPECT_NEAR(double(to.width()) / to.height(), aspect, 0.01 * aspect);
      const double scale = std::min(double(printed.width()) / source.width(), double(printed.height()) / source.height());
      const double left = (printed.width() - source.width() * scale) / 2 + from.left() * scale;
      const double top = (printed.height() - source.height() * scale) / 2 + from.top() * scale;
      EXPECT_NEAR(to.width(), from.width() * scale, 4);
      EXPECT_NEAR(to.height(), from.height() * scale, 4);
      EXPECT_NEAR(to.left(), left, 4);
      EXPECT_NEAR(to.top(), top, 4);
    }
  }
}

// The print dialog's road: cancelled, a chosen range, a printer whose quality is a level
// (its resolution is used), and one without any resolution.
TEST(PdfPrint, DialogRangeQualityAndRefusals) {
  PrintEnv env;
  rpt::SealingEnv sealing;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  EXPECT_EQ(ctrl->pdf_print(), -1001);
  const std::string input = rpt::MakePdf(env.dir, 3);
  rpt::ShownDocument doc(*ctrl, input);

  vprint::SetPrintDialogHook([](QPrinter&, int, int&, int&) { return false; });
  EXPECT_EQ(ctrl->pdf_print(), -1020);

  int offered = 0;
  vprint::SetPrintDialogHook([&](QPrinter&, int count, int& from, int& to) {
    offered = count;
    from = 2;
    to = 3;
    return true;
  });
  EXPECT_EQ(ctrl->pdf_print(), 0);
  EXPECT_EQ(offered, 3);
  EXPECT_EQ(Info(env.dir + "/office.pdf").pages, 2);

  // The dialog chose the printer whose quality is a level: printed at its 150 dpi.
  vprint::SetPrinterCatalogue({{"Levels", env.dir + "/levels.pdf", -4, 150}});
  vprint::SetPrintDialogHook([](QPrinter&, int, int& from, int& to) {
    from = to = 1;
    return true;
  });
  EXPECT_EQ(ctrl->pdf_print(), 0);
  EXPECT_EQ(Info(env.dir + "/levels.pdf").pages, 1);
  const QSize at150 = BlockSize(Draw(env.dir + "/levels.pdf", 1, 150, env.dir + "/l.png"));
  const QSize drawn = BlockSize(Draw(input, 1, 150, env.dir + "/d.png"));
  EXPECT_NEAR(at150.width(), drawn.width(), 2);

  vprint::SetPrinterCatalogue({{"Nores", env.dir + "/nores.pdf", -4, 0}});
  rpt::ModalAnswerer answer;
  EXPECT_EQ(ctrl->pdf_print(), -1018);
  ASSERT_EQ(answer.boxes.size(), 1u);
  EXPECT_EQ(answer.boxes[0].text, "获取打印机分辨率失败!");
  vprint::SetPrintDialogHook(nullptr);
}

// The system print dialog itself, accepted as it opens: the whole document on the default
// printer of the catalogue.
TEST(PdfPrint, SystemDialogAccepted) {
  PrintEnv env;
  rpt::SealingEnv sealing;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(env.dir, 2);
  rpt::ShownDocument doc(*ctrl, input);
  rpt::ModalAnswerer answer([](QDialog& d) { d.accept(); });
  EXPECT_EQ(ctrl->pdf_print(), 0);
  // The print dialog, then the progress of the two pages.
  ASSERT_EQ(answer.dialogs.size(), 2u);
  EXPECT_EQ(answer.dialogs[1].name, "printProgress");
  EXPECT_EQ(Info(env.dir + "/office.pdf").pages, 2);
}

// Printing to a PDF file chosen in the print dialog (Qt's own PDF writer, also the only printer
// where no printing system answers): the page is drawn at 300 dpi, not at the writer's nominal
// 1200 (sixteen times the pixels, seconds a page), and shows what mutool draws. No wait cursor
// stays behind.
TEST(PdfPrint, PdfFileIsDrawnAtThreeHundredDpi) {
  ctl::PrivateHome home;
  const std::string dir = ctl::TempDir("print-file");
  ctl::App();
  vprint::SetPrinterCatalogue({});
  rpt::SealingEnv sealing;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(dir, 1);
  const std::string out = dir + "/file.pdf";
  rpt::ShownDocument doc(*ctrl, input);
  vprint::SetPrintDialogHook([&](QPrinter& printer, int, int& from, int& to) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out));
    from = to = 1;
    return true;
  });
  ASSERT_EQ(ctrl->pdf_print(), 0);
  vprint::SetPrintDialogHook(nullptr);
  EXPECT_EQ(Info(out).pages, 1);
  // pdfimages: "page num type width height color comp bpc enc interp object ID x-ppi y-ppi ..."
  std::istringstream list(ctl::Run("pdfimages -list '" + out + "' | tail -n +3"));
  std::string field;
  std::vector<std::string> fields;
  while (list >> field) fields.push_back(field);
  ASSERT_GE(fields.size(), 14u) << ctl::Run("pdfimages -list '" + out + "'");
  EXPECT_NEAR(std::atoi(fields[12].c_str()), 300, 2);
  EXPECT_NEAR(std::atoi(fields[13].c_str()), 300, 2);
  // The A4 page (2481 x 3508 dots at 300 dpi) is fitted into the printable area inside the
  // writer's margins: the picture is that much smaller than mutool's, alike in both directions.
  const double fitX = std::atof(fields[3].c_str()) / 2481.0, fitY = std::atof(fields[4].c_str()) / 3508.0;
  EXPECT_GT(fitX, 0.9);
  EXPECT_LE(fitX, 1.0);
  EXPECT_GT(fitY, 0.9);
  EXPECT_LE(fitY, 1.0);
  const double fit = std::min(fitX, fitY);
  const QSize printed = BlockSize(Draw(out, 1, 100, dir + "/printed.png"));
  const QSize drawn = BlockSize(Draw(input, 1, 100, dir + "/drawn.png"));
  ASSERT_TRUE(drawn.isValid());
  EXPECT_NEAR(printed.width(), drawn.width() * fit, 2);
  EXPECT_NEAR(printed.height(), drawn.height() * fit, 2);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// More than one page: a progress dialog (with the wait cursor) counts the pages; its 取消 ends
// the job after the page being printed, and the printing answers cancelled.
TEST(PdfPrint, ProgressCountsPagesAndCancelStops) {
  PrintEnv env;
  rpt::SealingEnv sealing;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(env.dir, 3);
  rpt::ShownDocument doc(*ctrl, input);
  vprint::SetPrintDialogHook([](QPrinter&, int pages, int& from, int& to) {
    from = 1;
    to = pages;
    return true;
  });
  struct Seen {
    int maximum = -1;
    bool waitCursor = false;
    QString label;
  } seen;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<QProgressDialog*>(w);
      if (!progress || progress->objectName() != "printProgress" || !progress->isVisible()) continue;
      seen.maximum = progress->maximum();
      const QCursor* cursor = QApplication::overrideCursor();
      seen.waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
      if (progress->value() >= 1) {
        seen.label = progress->labelText();
        const std::string grabs = std::string(VEMO_BINARY_DIR) + "/test-grabs/print/";
        fs::create_directories(grabs);
        progress->grab().save(QString::fromStdString(grabs + "progress.png"));
        progress->cancel();
      }
    }
  });
  watch.start();
  EXPECT_EQ(ctrl->pdf_print(), -1020);
  watch.stop();
  vprint::SetPrintDialogHook(nullptr);
  EXPECT_EQ(seen.maximum, 3);
  EXPECT_TRUE(seen.waitCursor);
  EXPECT_EQ(seen.label, QString::fromUtf8("正在打印第 2 页，共 3 页…"));
  EXPECT_EQ(Info(env.dir + "/office.pdf").pages, 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

namespace {

// What the print progress showed each time its bar was painted: the label and the bar's value.
struct PaintedProgress : QObject {
  std::vector<std::pair<std::string, int>> states;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* bar = qobject_cast<QProgressBar*>(watched);
    auto* dialog = bar ? qobject_cast<QProgressDialog*>(bar->parentWidget()) : nullptr;
    if (!dialog || dialog->objectName() != "printProgress") return false;
    const std::pair<std::string, int> state{dialog->labelText().toStdString(), bar->value()};
    if (states.empty() || states.back() != state) states.push_back(state);
    return false;
  }
};

}  // namespace

// The progress of a three-page job is painted before the first page goes to the printer, at
// page 1 of 3 and 0 %, then at each page in turn, and last at page 3 of 3 and 100 %.
TEST(PdfPrint, ProgressIsPaintedFromTheFirstPageToTheFull) {
  PrintEnv env;
  rpt::SealingEnv sealing;
  auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
  const std::string input = rpt::MakePdf(env.dir, 3);
  rpt::ShownDocument doc(*ctrl, input);
  vprint::SetPrintDialogHook([](QPrinter&, int pages, int& from, int& to) {
    from = 1;
    to = pages;
    return true;
  });
  PaintedProgress painted;
  qApp->installEventFilter(&painted);
  EXPECT_EQ(ctrl->pdf_print(), 0);
  qApp->removeEventFilter(&painted);
  vprint::SetPrintDialogHook(nullptr);
  const auto state = [](int page, int value) {
    return std::pair<std::string, int>{"正在打印第 " + std::to_string(page) + " 页，共 3 页…", value};
  };
  EXPECT_EQ(painted.states, (std::vector<std::pair<std::string, int>>{state(1, 0), state(2, 1), state(3, 2), state(3, 3)}));
  EXPECT_EQ(Info(env.dir + "/office.pdf").pages, 3);
}

