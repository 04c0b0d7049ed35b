// The toolbar and menu commands and the sealing variants in a shown control: documents made
// and sealed by seal_file with a soft device, dialogs answered as a user would, results
// judged by the kernel's own check, pdfsig, qpdf and mutool.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "HandWriteDlg.h"
#include "HandWriterStatic.h"
#include "Util/vemo_log.h"
#include "core/UserSettings.h"
#include "device_fixture.h"
#include "dialogs/DlgMsg.h"
#include "panels/SignListPage.h"
#include "report/VerifyDetailDlg.h"
#include "sealing/SealPicture.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kTools = VEMO_SOURCE_DIR "/tests/control/commands/";
const std::string kSealFile = VEMO_BINARY_DIR "/bin/seal_file";

// Runs fn on the modal dialog that the next exec() shows (once the event loop runs).
void OnModal(std::function<void(QWidget*)> fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    fn(w);
  });
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = std::make_unique<wfx::Shown>(1000, 800);
    device = testdev::make_device("--no-tsa --selected rsa-signer");
    testdev::use_device(device);
    setenv("VEMO_PIN", testdev::kPin, 1);
    vemo_log_set_path(ui->dir + "/trace.log");
    vemo_log_set_level(VEMO_LOG_TRACE);
  }
  void TearDown() override {
    if (HasFailure() && getenv("VEMO_SHOW_LOG")) {
      for (const std::string& l : LogLines("")) fprintf(stderr, "LOG %s\n", l.c_str());
    }
    vemo_log_set_path("");
    ui.reset();
    fs::remove_all(fs::path(device).parent_path());
    unsetenv("VEMO_PIN");
  }

  CTessarinCtrl& ctrl() { return *ui->ctrl; }

  // Events fired since the last ClearEvents: DISPID and first argument.
  size_t eventMark = 0;
  void ClearEvents() { eventMark = ui->EventLog().size(); }
  std::vector<std::pair<int, int>> Events() {
    const auto all = ui->EventLog();
    return {all.begin() + static_cast<long>(std::min(eventMark, all.size())), all.end()};
  }

  // The user's answers to the device: the PIN, the first certificate and the first seal.
  void Unlock() {
    ui->answers->pins.push_back(testdev::kPin);
    ui->answers->choices = {0, 0};
  }

  // A document of `pages` pages sealed `seals` times by seal_file (page i + 1 each); with
  // `broken` > 0 that signature's PKCS#7 has one byte changed.
  std::string Document(const std::string& name, int pages, int seals = 0, int broken = 0) {
    std::string path = ui->dir + "/" + name;
    std::string out;
    EXPECT_EQ(wfx::Run("python3 '" + kTools + "make_pages.py' '" + path + ".0' " + std::to_string(pages), &out), 0)
        << out;
    for (int i = 1; i <= seals; ++i) {
      const std::string from = path + "." + std::to_string(i - 1), to = path + "." + std::to_string(i);
      EXPECT_EQ(wfx::Run("'" + kSealFile + "' seal '" + from + "' '" + to + "' --cert rsa-signer --page " +
                             std::to_string(i) + " --x 300 --y 400",
                         &out),
                0)
          << out;
    }
    const std::string last = path + "." + std::to_string(seals);
    if (broken > 0)
      EXPECT_EQ(wfx::Run("python3 '" + kTools + "break_signature.py' '" + last + "' '" + path + "' " +
                             std::to_string(broken),
                         &out),
                0)
          << out;
    else
      fs::copy_file(last, path);
    return path;
  }

  void Open(const std::string& path) {
    ASSERT_EQ(ui->Open(path), 0);
    ASSERT_EQ(ctrl().m_bOpen, 1);
    QTest::qWait(250);  // the page indicator's timer has run, as before any user's click
  }

  // The toolbar button with this text, pressed as a user presses it.
  void Press(const char* text) {
    for (QToolBar* bar : ui->Window()->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (a->text() == QString::fromUtf8(text)) {
          a->trigger();
          QCoreApplication::processEvents();
          return;
        }
    ADD_FAILURE() << "no button " << text;
  }

  QPoint PageCentre() {
    const int* r = ctrl().m_pageRect;
    return QPoint((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
  }

  std::vector<std::string> LogLines(const std::string& part) {
    std::ifstream in(ui->dir + "/trace.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos) out.push_back(line.substr(line.find("status(0), ") + 11));
    return out;
  }

  // The kernel's verdict on a file: its answer and the signature count.
  std::pair<int, int> KernelCheck(const std::string& path) {
    std::string out;
    const int rc = wfx::Run("'" + kSealFile + "' check '" + path + "'", &out);
    const size_t at = out.find("all ");
    return {rc, at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 4)};
  }

  // Red pixels of each page of a file rendered by mutool at 36 dpi (the seals are red).
  std::vector<int> RedPixelsPerPage(const std::string& pdf, int pages) {
    std::vector<int> out;
    const std::string pattern = ui->dir + "/render%d.png";
    std::string log;
    EXPECT_EQ(wfx::Run("mutool draw -q -r 36 -o '" + pattern + "' '" + pdf + "'", &log), 0) << log;
    for (int i = 1; i <= pages; ++i) {
      QImage img(QString::fromStdString(ui->dir + "/render" + std::to_string(i) + ".png"));
      int red = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          const QRgb c = img.pixel(x, y);
          if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ++red;
        }
      out.push_back(red);
    }
    return out;
  }

  // pdfsig's verdict and qpdf's structural check of a file.
  void OutsideToolsAgree(const std::string& pdf, int signatures) {
    std::string out;
    wfx::Run("pdfsig '" + pdf + "'", &out);
    size_t valid = 0;
    for (size_t at = 0; (at = out.find("Signature is Valid.", at)) != std::string::npos; ++at) ++valid;
    EXPECT_EQ(valid, static_cast<size_t>(signatures)) << out;
    EXPECT_EQ(wfx::Run("qpdf --check '" + pdf + "'", &out), 0) << out;
  }

  std::unique_ptr<wfx::Shown> ui;
  std::string device;
};

// ------------------------------------------------------------------ commands without a document

TEST_F(Commands, EveryDocumentCommandWithoutADocumentShowsOneNoticeAndDoesNothingElse) {
  const int commands[] = {1001, 1004, 12, 32789, 32790, 13, 32791, 32792, 32785, 32786, 5, 6, 32787, 1002, 1007, 1009, 1006};
  for (int id : commands) {
    SCOPED_TRACE(id);
    ui->answers->boxes.clear();
    EXPECT_TRUE(ctrl().RouteCommand(id));
    ASSERT_EQ(ui->answers->boxes.size(), 1u);
    EXPECT_EQ(ui->answers->boxes[0].text, "请先打开文档！");
    EXPECT_EQ(ui->answers->boxes[0].caption, "提示");
    EXPECT_EQ(ui->answers->boxes[0].type, unsigned{vw::MB_OK | vw::MB_TOPMOST});
  }
  EXPECT_TRUE(ui->answers->choosers.empty());
  EXPECT_TRUE(Events().empty());
  // No operation ran: no failure line and no scope of an operation.
  EXPECT_TRUE(LogLines(" error ").empty());
  EXPECT_TRUE(LogLines("[CTessarinCtrl::pdf_").empty());
  EXPECT_EQ(ctrl().m_bOpen, 0);
}

// ------------------------------------------------------------------ pages

TEST_F(Commands, LastAndFirstPageGoThroughTheKernelsTypedPageNumber) {
  Open(Document("twelve.pdf", 12));
  QScrollBar* bar = ctrl().m_vScroll;
  ASSERT_NE(bar, nullptr);
  Press("尾页");
  EXPECT_EQ(WIN_GetPageNum(ctrl().m_app), 12);
  // The thumb stands where the view is: the last page's start.
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(ctrl().m_app, &w, &h, &offset, 0);
  EXPECT_EQ(bar->value(), 11 * h);
  EXPECT_GT(bar->maximum(), 0);

  Press("首页");
  EXPECT_EQ(WIN_GetPageNum(ctrl().m_app), 1);
  EXPECT_EQ(bar->value(), 0);

  // A page number typed before the command is dropped by the first-page key 0.
  WIN_OnKey(ctrl().m_app, '7', 0);
  Press("首页");
  EXPECT_EQ(WIN_GetPageNum(ctrl().m_app), 1);
}

// ------------------------------------------------------------------ the seal cursor

TEST_F(Commands, SealCursorOnlyOverThePageWhileASealIsPending) {
  Open(Document("one.pdf", 1));
  QWidget* wnd = ui->Window();
  const int* r = ctrl().m_pageRect;
  ASSERT_LT(r[0], r[2]);
  ctrl().m_sealPicGif = ctl::Encode(ctl::RingSeal(60, 60, qRgb(255, 255, 255)), "GIF");
  if (ctrl().m_sealPicGif.empty()) {
    // Qt writes no GIF: the control's own picture preparation makes one.
    ctrl().m_sealPic = ctl::Encode(ctl::RingSeal(60, 60, qRgb(255, 255, 255)), "PNG");
    ctrl().prepare_seal_pic(ctrl().m_app);
  }
  ctrl().arm_seal_placement();
  ASSERT_TRUE(ctrl().m_hSealCursor.has_value());

  struct Case {
    const char* name;
    QPoint at;
    bool seal;
  };
  const Case cases[] = {
      {"centre", PageCentre(), true},
      {"top-left corner", QPoint(r[0], r[1]), true},
      {"bottom-right corner", QPoint(r[2], r[3]), true},
      {"left of the page", QPoint(r[0] - 1, (r[1] + r[3]) / 2), false},
      {"below the page", QPoint((r[0] + r[2]) / 2, r[3] + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::mouseMove(wnd, c.at);
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd->cursor().shape(), c.seal ? Qt::BitmapCursor : Qt::ArrowCursor);
  }
  // Nothing pending, or no document: the default cursor even over the page.
  ctrl().m_bSealPending = 0;
  QTest::mouseMove(wnd, PageCentre());
  EXPECT_EQ(wnd->cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(ctrl().SealCursorApplies(PageCentre()));
  ctrl().m_bSealPending = 1;
  EXPECT_TRUE(ctrl().SealCursorApplies(PageCentre()));
  ctrl().m_bOpen = 0;
  EXPECT_FALSE(ctrl().SealCursorApplies(PageCentre()));
  ctrl().m_bOpen = 1;
}

// ------------------------------------------------------------------ sealing variants

TEST_F(Commands, OneClickSealsPagesThreeToFiveUnderOneSignature) {
  Open(Document("six.pdf", 6));
  Unlock();
  OnModal([](QWidget* d) {
    EXPECT_EQ(d->objectName(), "264");
    auto* start = d->findChild<QLineEdit*>("229");
    auto* end = d->findChild<QLineEdit*>("224");
    EXPECT_EQ(start->text(), "1");
    EXPECT_EQ(end->text(), "6");  // the page count
    start->setText("3");
    end->setText("5");
    QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  Press("批签");
  ASSERT_EQ(ctrl().m_bSealPending, 1) << ::testing::PrintToString(ui->BoxTexts());
  EXPECT_EQ(ctrl().m_bBatchByClick, 1);
  EXPECT_EQ(ctrl().m_batchStartPage, 3);
  EXPECT_EQ(ctrl().m_batchEndPage, 5);
  EXPECT_EQ(ctrl().m_batchRefPage, 1);

  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
  QCoreApplication::processEvents();
  EXPECT_EQ(ctrl().m_bSealPending, 0);
  EXPECT_EQ(ctrl().m_bBatchByClick, 0);
  ASSERT_EQ(ctrl().m_bModified, 1) << ::testing::PrintToString(ui->BoxTexts());
  if (const char* out = getenv("VEMO_SHOT_DIR")) ui->Grab().save(QString(out) + "/batch-sealed.png");
  const auto [rc, count] = KernelCheck(ctrl().m_tmpPath);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(count, 1);
  OutsideToolsAgree(ctrl().m_tmpPath, 1);
  const std::vector<int> red = RedPixelsPerPage(ctrl().m_tmpPath, 6);
  for (int page = 1; page <= 6; ++page) {
    SCOPED_TRACE(page);
    if (page >= 3 && page <= 5)
      EXPECT_GT(red[page - 1], 50);
    else
      EXPECT_EQ(red[page - 1], 0);
  }
}

TEST_F(Commands, ABatchWhoseSealChoiceFailsLeavesNoBatchRequestBehind) {
  Open(Document("four.pdf", 4));
  // No PIN is given: the device refuses, and nothing is armed.
  OnModal([](QWidget* d) {
    d->findChild<QLineEdit*>("229")->setText("2");
    QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  const int rc = ctrl().pdf_batch_seal();
  EXPECT_NE(rc, 0);
  EXPECT_EQ(ctrl().m_bSealPending, 0);
  EXPECT_EQ(ctrl().m_bBatchByClick, 0);
  EXPECT_EQ(ctrl().m_batchStartPage, 0);
  EXPECT_EQ(ctrl().m_batchEndPage, 0);

  // Cancelled dialog: -2024 and nothing changes.
  OnModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_EQ(ctrl().pdf_batch_seal(), -2024);
  EXPECT_EQ(ctrl().m_bSealPending, 0);
}

// Armed seals whose signing fails at the click (logged out, the PIN prompt cancelled): the
// kernel answers -2023 and the document stays shown with the seal placed before, unsaved.
TEST_F(Commands, AnArmedSealFailingAtSigningKeepsTheEarlierSealShown) {
  Open(Document("four.pdf", 4));
  Unlock();
  ASSERT_EQ(ctrl().pdf_sign_content("同意", 0, 1, "宋体", 0, 3, 24, 0, 1), 0) << ::testing::PrintToString(ui->BoxTexts());
  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
  QCoreApplication::processEvents();
  ASSERT_EQ(ctrl().m_bModified, 1) << ::testing::PrintToString(ui->BoxTexts());
  const ctl::Bytes sealed = wfx::Read(ctrl().m_tmpPath);
  struct Variant {
    const char* what;
    std::function<int()> arm;
  };
  const std::vector<Variant> variants = {
      {"batch", [&] {
         OnModal([](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton); });
         return ctrl().pdf_batch_seal();
       }},
      {"text", [&] { return ctrl().pdf_sign_content("同意", 0, 1, "宋体", 0, 3, 24, 0, 1); }},
      {"ordinary", [&] { return ctrl().pdf_sign(); }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    ASSERT_EQ(ctrl().Pdf_Logout(), 0);
    ui->answers->choices = {0, 0};
    ui->answers->pins.clear();
    ASSERT_EQ(v.arm(), 0) << ::testing::PrintToString(ui->BoxTexts());
    ASSERT_EQ(ctrl().m_bSealPending, 1);
    QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
    QCoreApplication::processEvents();
    EXPECT_EQ(ctrl().m_submitResult, -2023);
    EXPECT_EQ(ctrl().m_bOpen, 1);
    EXPECT_EQ(WIN_IsClose(ctrl().m_app), 0);
    EXPECT_EQ(ctrl().m_bModified, 1);
    EXPECT_EQ(ctrl().m_bBatchByClick, 0) << "the failed batch is not armed for the next seal";
    EXPECT_TRUE(wfx::Read(ctrl().m_tmpPath) == sealed);
  }
  ASSERT_EQ(ctrl().pdf_save(), 0);
  EXPECT_EQ(KernelCheck(ctrl().m_filePath), std::make_pair(0, 1));
  OutsideToolsAgree(ctrl().m_filePath, 1);
}

TEST_F(Commands, TextSealIsPlacedByTheNextClickAndPassesTheOutsideChecks) {
  Open(Document("text.pdf", 2));
  Unlock();
  ASSERT_EQ(ctrl().pdf_sign_content("同意", 0, 1, "宋体", 0, 3, 24, 0, 1), 0) << ::testing::PrintToString(ui->BoxTexts());
  ASSERT_EQ(ctrl().m_bSealPending, 1);
  ASSERT_FALSE(ctrl().m_sealPic.empty());
  const ctl::Bytes picture = ctrl().m_sealPic;

  // Asked again while it waits: the same picture stays armed, nothing new is drawn.
  ASSERT_EQ(ctrl().pdf_sign_content("驳回", 0, 1, "宋体", 0, 3, 24, 0, 1), 0);
  EXPECT_EQ(ctrl().m_sealPic, picture);
  EXPECT_EQ(ctrl().m_bSealPending, 1);

  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
  QCoreApplication::processEvents();
  ASSERT_EQ(ctrl().m_bModified, 1) << ::testing::PrintToString(ui->BoxTexts());
  EXPECT_EQ(KernelCheck(ctrl().m_tmpPath), std::make_pair(0, 1));
  OutsideToolsAgree(ctrl().m_tmpPath, 1);
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{2, 0}}));
}

// The removal command takes the newest seal off the shown document: the page hears 0, the user
// reads the notice, and the document shown is the one before the seal.
TEST_F(Commands, RemovingTheNewestSealShowsTheDocumentBeforeIt) {
  Open(Document("remove.pdf", 1));
  Unlock();
  ASSERT_EQ(ctrl().pdf_sign_content("同意", 0, 1, "宋体", 0, 3, 24, 0, 1), 0);
  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
  QCoreApplication::processEvents();
  ASSERT_EQ(KernelCheck(ctrl().m_tmpPath), std::make_pair(0, 1));
  ui->answers->boxes.clear();
  ClearEvents();
  ctrl().OnCommad_pdf_RemoveSeal();
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_EQ(ui->BoxTexts(), (std::vector<std::string>{"撤销签章成功！"}));
  EXPECT_EQ(ctrl().m_signCount, 0);
  EXPECT_EQ(ctrl().m_bModified, 1);
  EXPECT_EQ(KernelCheck(ctrl().m_tmpPath).second, 0) << "the revision before the seal";
}

TEST_F(Commands, HandwritingDialogSealsWhatWasDrawnAndRefusesAnEmptyPad) {
  Open(Document("hand.pdf", 1));
  // Confirmed without drawing.
  OnModal([](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton); });
  EXPECT_EQ(ctrl().pdf_handwrite_seal(), -1025);
  EXPECT_EQ(ui->BoxTexts(), std::vector<std::string>{"导出图片为空！"});
  EXPECT_EQ(ctrl().m_bSealPending, 0);

  // Cancelled: 0, and a seal already pending stays as it was.
  ctrl().m_sealPic = {1, 2, 3};
  ctrl().m_bSealPending = 1;
  OnModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_EQ(ctrl().pdf_handwrite_seal(), 0);
  EXPECT_EQ(ctrl().m_sealPic, (ctl::Bytes{1, 2, 3}));
  EXPECT_EQ(ctrl().m_bSealPending, 1);
  ctrl().m_sealPic.clear();
  ctrl().m_bSealPending = 0;

  // A stroke on the pad, then "完成" through the toolbar's "手写".
  Unlock();
  OnModal([](QWidget* d) {
    auto* pad = static_cast<CHandWriteDlg*>(d)->Pad();
    QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    for (int x = 70; x <= 300; x += 10) QTest::mouseMove(pad, QPoint(x, 60 + (x % 40)));
    QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(300, 80));
    QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  Press("手写");
  ASSERT_EQ(ctrl().m_bSealPending, 1) << ::testing::PrintToString(ui->BoxTexts());
  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
  QCoreApplication::processEvents();
  ASSERT_EQ(ctrl().m_bModified, 1) << ::testing::PrintToString(ui->BoxTexts());
  EXPECT_EQ(KernelCheck(ctrl().m_tmpPath), std::make_pair(0, 1));
  OutsideToolsAgree(ctrl().m_tmpPath, 1);
}

// The /Rect of every signature field of a file, as qpdf reads them: {x0, y0, x1, y1} each.
std::vector<std::vector<double>> SignatureRects(const std::string& pdf) {
  std::string out;
  wfx::Run("python3 -c \"import json,subprocess,sys; d=json.loads(subprocess.run(['qpdf','--json=2','--json-key=qpdf',"
           "sys.argv[1]],capture_output=True).stdout); [print(*[float(x) for x in w['/Rect']]) for v in "
           "d['qpdf'][1].values() for w in [v.get('value') if isinstance(v,dict) else None] if isinstance(w,dict) "
           "and w.get('/FT')=='/Sig']\" '" + pdf + "'",
           &out);
  std::vector<std::vector<double>> rects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<double> r;
    for (double v; in >> v;) r.push_back(v);
    if (r.size() == 4) rects.push_back(r);
  }
  return rects;
}

// A rectangle's sides whichever way its corners are written.
double Wide(const std::vector<double>& r) { return std::fabs(r[2] - r[0]); }
double High(const std::vector<double>& r) { return std::fabs(r[3] - r[1]); }
double Aspect(const std::vector<double>& r) { return Wide(r) / High(r); }

// The demo device reports its seals as 40 x 40 mm (mode 1). A handwritten signature and a text
// seal keep their own proportions inside that box; the device's seal stays square.
TEST_F(Commands, DrawnSealsKeepTheirShapeInsideTheDevicesSealBox) {
  Open(Document("shape.pdf", 1));
  Unlock();
  double drawnAspect = 0;
  OnModal([&](QWidget* d) {
    auto* dlg = static_cast<CHandWriteDlg*>(d);
    auto* pad = dlg->Pad();
    QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, QPoint(40, 60));
    for (int x = 50; x <= 320; x += 10) QTest::mouseMove(pad, QPoint(x, 60 + (x % 40)));
    QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(320, 80));
    QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
    const QImage drawn = QImage::fromData(dlg->Result().data(), static_cast<int>(dlg->Result().size()));
    if (!drawn.isNull()) drawnAspect = static_cast<double>(drawn.width()) / drawn.height();
  });
  Press("手写");
  ASSERT_EQ(ctrl().m_bSealPending, 1) << ::testing::PrintToString(ui->BoxTexts());
  ASSERT_GT(drawnAspect, 1.5) << "a wide signature";
  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre() - QPoint(0, 150));
  QCoreApplication::processEvents();

  Unlock();
  ASSERT_EQ(ctrl().pdf_sign_content("同意", 0, 1, "宋体", 0, 3, 24, 0, 1), 0) << ::testing::PrintToString(ui->BoxTexts());
  SealImage text;
  ASSERT_TRUE(DecodePicture(ctrl().m_sealPic, PicFormat::Gif, text));
  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre());
  QCoreApplication::processEvents();

  Unlock();
  Press("签章");
  QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre() + QPoint(0, 150));
  QCoreApplication::processEvents();

  EXPECT_EQ(KernelCheck(ctrl().m_tmpPath), std::make_pair(0, 3));
  OutsideToolsAgree(ctrl().m_tmpPath, 3);
  const auto rects = SignatureRects(ctrl().m_tmpPath);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_NEAR(Aspect(rects[0]) / drawnAspect, 1.0, 0.02) << "the signature, placed";
  // "同意" written across: wider than high, as its picture is.
  const double textAspect = static_cast<double>(text.Width()) / text.Height();
  EXPECT_GT(textAspect, 1.5);
  EXPECT_NEAR(Aspect(rects[1]) / textAspect, 1.0, 0.02) << "the text seal, placed";
  EXPECT_NEAR(Aspect(rects[2]), 1.0, 0.02) << "the device's seal fills its square";
  // The longer side of each is the box's 40 mm.
  for (const auto& r : rects) EXPECT_NEAR(std::max(Wide(r), High(r)), 40 / 25.4 * 72, 2.0);
}

// With no size from the device, the picture resolution setting says how large the device's
// seal picture (160 pixels) is: at 300 dpi it is 96/300 of its size at the screen's 96 dpi.
TEST_F(Commands, PictureResolutionScalesTheSealOnce) {
  const std::string noSize = testdev::make_device("--no-tsa --selected rsa-signer --seal-mode 0");
  testdev::use_device(noSize);
  Open(Document("dpi.pdf", 1));
  std::vector<double> widths;
  for (int dpi : {0, 300}) {
    g_userSettings().picDPI = dpi;
    Unlock();
    Press("签章");
    ASSERT_EQ(ctrl().m_bSealPending, 1) << ::testing::PrintToString(ui->BoxTexts());
    QTest::mouseClick(ui->Window(), Qt::LeftButton, {}, PageCentre() + QPoint(0, dpi == 0 ? -120 : 120));
    QCoreApplication::processEvents();
  }
  g_userSettings().picDPI = 0;
  EXPECT_EQ(KernelCheck(ctrl().m_tmpPath), std::make_pair(0, 2));
  OutsideToolsAgree(ctrl().m_tmpPath, 2);
  const auto rects = SignatureRects(ctrl().m_tmpPath);
  ASSERT_EQ(rects.size(), 2u);
  const double ratio = Wide(rects[1]) / Wide(rects[0]);
  EXPECT_NEAR(ratio / (96.0 / 300.0), 1.0, 0.02) << "widths " << Wide(rects[0]) << " and " << Wide(rects[1]);
  fs::remove_all(fs::path(noSize).parent_path());
}

// ------------------------------------------------------------------ verification

// What the user saw of one verification: the message line (or "-" for no dialog) and, when
// "详细" was pressed, the details' summary.
struct Seen {
  std::string message = "-";
  std::string details = "-";
};

// Answers the message dialog with "详细" (details) or "关闭", and closes the details dialog.
void AnswerVerify(Seen& seen, bool details) {
  OnModal([&seen, details](QWidget* d) {
    auto* msg = dynamic_cast<CDlgMsg*>(d);
    ASSERT_NE(msg, nullptr);
    seen.message = msg->m_strMsg;
    if (details) {
      OnModal([&seen](QWidget* detail) {
        auto* dlg = dynamic_cast<CVerifyDetailDlg*>(detail);
        ASSERT_NE(dlg, nullptr);
        seen.details = dlg->m_summary;
        dlg->reject();
      });
    }
    QTest::mouseClick(d->findChild<QPushButton*>(details ? "1" : "2"), Qt::LeftButton);
  });
}

TEST_F(Commands, VerificationReportsByEventAndMessageAndOffersTheDetails) {
  struct Case {
    const char* name;
    int pages, seals, broken;
    bool details;
    int event;
    std::string message, summary;
  };
  const Case cases[] = {
      {"no signature", 1, 0, 0, true, -2010, "文档无签章!", "验证结果：文档无签章!"},
      {"three valid", 3, 3, 0, true, 0, "文档验签成功，签章有效!", "验证结果：文档共发现 3 个签章，验证成功!"},
      {"second of three broken", 3, 3, 2, true, -2008, "文档验签失败，签章无效!",
       "验证结果：文档共发现 3 个签章，验证失败!"},
      {"closed without details", 3, 3, 2, false, -2008, "文档验签失败，签章无效!", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Document(std::string("verify-") + std::to_string(&c - cases) + ".pdf", c.pages, c.seals, c.broken));
    ClearEvents();
    Seen seen;
    AnswerVerify(seen, c.details);
    Press("验签");
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{4, c.event}}));
    EXPECT_EQ(seen.message, c.message);
    EXPECT_EQ(seen.details, c.summary);
    EXPECT_TRUE(LogLines("pdf_verify error").empty());
  }

  // A kernel code of another kind: the event carries it and the message line stays empty.
  WIN_CloseFile(ctrl().m_app);
  ClearEvents();
  Seen seen;
  AnswerVerify(seen, false);
  EXPECT_EQ(ctrl().pdf_verify(), 0);
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{4, -2043}}));
  EXPECT_EQ(seen.message, "");

  // No document: -1001, no event, no dialog.
  ctrl().m_bOpen = 0;
  ClearEvents();
  EXPECT_EQ(ctrl().pdf_verify(), -1001);
  EXPECT_EQ(ctrl().pdf_verify_before_sign(), 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(ctrl().pdf_verify_cert(), 0);
}

// The summary (验签 -> 详细) is a modal window the user must be able to leave without a window
// manager: its 关闭 button, Escape wherever the focus stands in it (the signature list takes it
// first) and Enter on the button each close it.
TEST_F(Commands, TheVerificationSummaryClosesByItsButtonEscapeAndEnter) {
  Open(Document("summary.pdf", 2, 2));
  struct Way {
    const char* name;
    std::function<void(CVerifyDetailDlg*)> close;
  };
  const auto button = [](CVerifyDetailDlg* d) { return d->findChild<QPushButton*>("2"); };
  const Way ways[] = {
      {"关闭 clicked",
       [&](CVerifyDetailDlg* d) {
         if (button(d)) QTest::mouseClick(button(d), Qt::LeftButton);
       }},
      {"Escape in the list",
       [](CVerifyDetailDlg* d) {
         ASSERT_NE(d->Page(), nullptr);
         QWidget* tree = d->Page()->Tree();
         tree->setFocus();
         QTest::keyClick(tree, Qt::Key_Escape);
       }},
      {"Escape on the dialog", [](CVerifyDetailDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"Enter on 关闭",
       [&](CVerifyDetailDlg* d) {
         if (!button(d)) return;
         button(d)->setFocus();
         QTest::keyClick(button(d), Qt::Key_Return);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    bool shown = false, stillOpen = false;
    QString caption;
    OnModal([&](QWidget* msg) {
      OnModal([&](QWidget* w) {
        // A way that does not close leaves the dialog open: it is closed here so the test ends.
        QTimer::singleShot(300, w, [w, &stillOpen] {
          if (w->isVisible()) {
            stillOpen = true;
            static_cast<QDialog*>(w)->done(QDialog::Rejected);
          }
        });
        auto* d = dynamic_cast<CVerifyDetailDlg*>(w);
        ASSERT_NE(d, nullptr);
        shown = true;
        if (QPushButton* close = button(d)) {
          caption = close->text();
          EXPECT_TRUE(close->isVisible());
          EXPECT_TRUE(d->rect().contains(close->geometry())) << "the button lies inside the dialog";
          EXPECT_FALSE(close->geometry().intersects(d->PageRect())) << "the button does not cover the list";
        }
        if (const char* keep = getenv("VEMO_KEEP_GRABS"))
          d->grab().save(QString::fromUtf8(keep) + QString::fromUtf8("/summary.png"));
        way.close(d);
      });
      QTest::mouseClick(msg->findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    Press("验签");
    ASSERT_TRUE(shown);
    EXPECT_EQ(caption, QString::fromUtf8("关闭"));
    EXPECT_FALSE(stillOpen) << "the summary stayed open";
  }
}

TEST_F(Commands, VerificationBeforeSealingWarnsOnlyAboutABrokenSignatureAndSealingGoesOn) {
  struct Case {
    const char* name;
    int seals, broken;
    int event;
    bool dialog;
  };
  const Case cases[] = {
      {"no signature", 0, 0, -2010, false},
      {"three valid", 3, 0, 0, false},
      {"second broken", 3, 2, -2008, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(Document(std::string("before-") + std::to_string(&c - cases) + ".pdf", 3, c.seals, c.broken));
    ClearEvents();
    Seen seen;
    if (c.dialog) AnswerVerify(seen, true);
    EXPECT_EQ(ctrl().pdf_verify_before_sign(), 0);
    EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{4, c.event}}));
    EXPECT_EQ(seen.message, c.dialog ? "当前文档验签失败，签章无效!" : "-");
    EXPECT_EQ(seen.details, c.dialog ? "验证结果：文档共发现 3 个签章，验证失败!" : "-");
  }

  // The setting on: the seal command verifies first, shows only the -2008 warning, and arms.
  g_userSettings().bVerifyBeforeSign = 1;
  ClearEvents();
  Unlock();
  Seen seen;
  AnswerVerify(seen, false);
  Press("签章");
  g_userSettings().bVerifyBeforeSign = 0;
  EXPECT_EQ(seen.message, "当前文档验签失败，签章无效!");
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{4, -2008}}));
  EXPECT_EQ(ctrl().m_bSealPending, 1) << ::testing::PrintToString(ui->BoxTexts());
  EXPECT_TRUE(LogLines("pdf_verify_before_sign error").empty());
}

// ------------------------------------------------------------------ cross-page seals

// Answers the cross-page dialog with its defaults (the whole document), OK.
void AcceptPagingDefaults() {
  OnModal([](QWidget* d) {
    EXPECT_EQ(d->objectName(), "268");
    QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
  });
}

TEST_F(Commands, CrossPageSealAcrossThreePagesPassesTheOutsideChecks) {
  Open(Document("paging.pdf", 3));
  Unlock();
  AcceptPagingDefaults();
  EXPECT_EQ(ctrl().pdf_paging_seal(), 0) << ::testing::PrintToString(ui->BoxTexts());
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(ctrl().m_bModified, 1);
  EXPECT_TRUE(ctrl().m_sealPic.empty());
  EXPECT_EQ(ctrl().m_bSealPending, 0);
  EXPECT_EQ(KernelCheck(ctrl().m_tmpPath), std::make_pair(0, 1));
  OutsideToolsAgree(ctrl().m_tmpPath, 1);
  const std::vector<int> red = RedPixelsPerPage(ctrl().m_tmpPath, 3);
  for (int r : red) EXPECT_GT(r, 0);
}

TEST_F(Commands, CrossPageSealFailingAtSigningKeepsTheEarlierSealShown) {
  Open(Document("paging.pdf", 3));
  Unlock();
  AcceptPagingDefaults();
  ASSERT_EQ(ctrl().pdf_paging_seal(), 0) << ::testing::PrintToString(ui->BoxTexts());
  const ctl::Bytes sealed = wfx::Read(ctrl().m_tmpPath);
  // Logged out, the next seal asks for the PIN at signing; the prompt is cancelled.
  ASSERT_EQ(ctrl().Pdf_Logout(), 0);
  ClearEvents();
  ui->answers->choices = {0, 0};
  ui->answers->pins.clear();
  AcceptPagingDefaults();
  const int rc = ctrl().pdf_paging_seal();
  EXPECT_EQ(rc, -2023);
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{2, rc}})) << "the page hears the failure";
  EXPECT_EQ(ctrl().m_bOpen, 1);
  EXPECT_EQ(WIN_IsClose(ctrl().m_app), 0);
  EXPECT_EQ(ctrl().m_bModified, 1);
  EXPECT_TRUE(wfx::Read(ctrl().m_tmpPath) == sealed);
  ASSERT_EQ(ctrl().pdf_save(), 0);
  EXPECT_EQ(KernelCheck(ctrl().m_filePath), std::make_pair(0, 1));
  OutsideToolsAgree(ctrl().m_filePath, 1);
}

TEST_F(Commands, CrossPageSealRefusedOrCancelledChangesNothing) {
  Open(Document("refused.pdf", 4));
  const ctl::Bytes before = wfx::Read(ctrl().m_tmpPath);
  // The seal choice refused with a silent code: no box, no event, that code.
  ui->answers->boxes.clear();
  ClearEvents();
  ui->answers->choices = {-1};
  ui->answers->pins.clear();
  AcceptPagingDefaults();
  const int rc = ctrl().pdf_paging_seal();
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(ui->BoxTexts().empty()) << rc;
  EXPECT_TRUE(Events().empty());

  // Cancelled dialog: -2024.
  OnModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_EQ(ctrl().pdf_paging_seal(), -2024);
  EXPECT_EQ(ctrl().m_bModified, 0);
  EXPECT_TRUE(wfx::Read(ctrl().m_tmpPath) == before);
}

}  // namespace
