// The page view: its own rectangle (the window less the toolbar rows, the status bar, the left
// bar with its panel and the scroll bars), the scroll ranges against it, the keys and the bar's
// own actions that move the page, the thumb after page jumps, a rotation across resizes, the
// watermark after resizes, the narrow toolbars and the empty view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "fixtures.h"
#include "methods/ToolbarRows.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace {

const QRgb kGround = qRgb(0xD8, 0xD8, 0xD8);

void Keep(const QImage& img, const std::string& name) {
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) img.save(QString::fromUtf8(keep) + "/" + QString::fromStdString(name));
}

// Blocks of 100 x 100 over a view (its top 100 rows, where the page's own text lies, left out)
// in which the watermark's text colour is (almost) absent; each one is reported.
int CleanWatermarkBlocks(const QImage& shown, const QRect& view, int* blocks) {
  int clean = 0;
  *blocks = 0;
  for (int by = view.top() + 100; by + 100 <= view.bottom(); by += 100)
    for (int bx = view.left(); bx + 100 <= view.right(); bx += 100) {
      ++*blocks;
      int marks = 0;
      for (int y = by; y < by + 100; ++y)
        for (int x = bx; x < bx + 100; ++x)
          if (shown.pixel(x, y) == qRgb(231, 231, 231)) ++marks;
      if (marks < 20) {
        ++clean;
        ADD_FAILURE() << "no watermark in the block at " << bx << "," << by;
      }
    }
  return clean;
}

void Resize(wfx::Shown& s, int w, int h) {
  s.host->resize(w, h);
  s.Window()->resize(w, h);
  QCoreApplication::processEvents();
}

QImage RenderPage(const std::string& pdf, const std::string& png, int page, int dpi) {
  std::string out;
  const std::string tool = std::string(VEMO_BINARY_DIR) + "/bin/render_page";
  EXPECT_EQ(wfx::Run("'" + tool + "' '" + pdf + "' '" + png + "' " + std::to_string(page) + " " + std::to_string(dpi),
                     &out),
            0)
      << out;
  return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
}

// Letter pages with a line of text at the top and one at the very bottom.
std::string LetterPages(const std::string& dir, int count) {
  std::vector<vfix::Page> pages(static_cast<size_t>(count));
  for (auto& p : pages) {
    p.texts.push_back({60, 740, 28, "Top of the page"});
    p.texts.push_back({60, 4, 24, "Last row of the page"});
  }
  const std::string path = dir + "/letter.pdf";
  vfix::write_pages(path, pages);
  return path;
}

int PageHeight(void* app) {
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(app, &w, &h, &offset, 0);
  return h;
}

// Rows of the window grab against rows of the rendered page: the count of differing pixels.
int RowsDiffer(const QImage& shown, int shownTop, int shownLeft, const QImage& page, int pageTop, int rows) {
  int differing = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < page.width(); ++x)
      if (shown.pixel(shownLeft + x, shownTop + y) != page.pixel(x, pageTop + y)) ++differing;
  return differing;
}

}  // namespace

// At 1920x1080 a letter page is taller than the view: the vertical bar shows with the view's
// range, and End, the bar's bottom action and the thumb dragged to the end all show the page's
// last rows at the view's bottom; Home and the bar's top show its first rows again.
TEST(WindowView, ALetterPageTallerThanTheViewIsReachableToItsLastRow) {
  wfx::Shown s(1920, 1080);
  const std::string pdf = LetterPages(s.dir, 1);
  ASSERT_EQ(s.Open(pdf), 0);
  const QRect view = s.ctrl->PageViewRect(s.ctrl->m_app);
  EXPECT_EQ(view, QRect(46, 64, 1920 - 17 - 46, 1080 - 64 - 20));
  const int h = PageHeight(s.ctrl->m_app);
  ASSERT_GT(h, view.height()) << "a letter page at 96 dpi is taller than the view";
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_FALSE(v->isHidden());
  EXPECT_EQ(v->maximum(), h - view.height());
  EXPECT_EQ(v->pageStep(), view.height());

  int dpi = 0;
  WIN_GetResolution(s.ctrl->m_app, &dpi);
  const QImage page = RenderPage(pdf, s.dir + "/page.png", 1, dpi);
  ASSERT_EQ(page.height(), h);
  const auto bottomShown = [&](const char* how) {
    const QImage shown = s.Grab();
    Keep(shown, std::string("view-1920-") + how + ".png");
    const int* r = s.ctrl->m_pageRect;
    EXPECT_EQ(r[3], view.bottom() + 1) << how << ": the page ends at the view's bottom";
    EXPECT_EQ(RowsDiffer(shown, view.bottom() + 1 - 60, r[0], page, h - 60, 60), 0) << how;
    EXPECT_EQ(v->value(), v->maximum()) << how;
  };
  const auto topShown = [&](const char* how) {
    const QImage shown = s.Grab();
    const int* r = s.ctrl->m_pageRect;
    EXPECT_EQ(r[1], view.top()) << how;
    EXPECT_EQ(RowsDiffer(shown, view.top(), r[0], page, 0, 80), 0) << how;
    EXPECT_EQ(v->value(), 0) << how;
  };
  s.Window()->setFocus();
  QTest::keyClick(s.Window(), Qt::Key_End);
  bottomShown("end");
  QTest::keyClick(s.Window(), Qt::Key_Home);
  topShown("home");
  v->triggerAction(QAbstractSlider::SliderToMaximum);
  bottomShown("bar-bottom");
  v->triggerAction(QAbstractSlider::SliderToMinimum);
  topShown("bar-top");
  v->setSliderDown(true);
  v->setSliderPosition(v->maximum());
  v->setSliderDown(false);
  bottomShown("thumb");
}

// The thumb stands where the view is after every page jump, so the next drag starts there:
// the page box, 下页, 适配, the first and last page, the bar's page steps and its ends.
TEST(WindowView, TheThumbFollowsPageJumps) {
  wfx::Shown s(1000, 800);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "many.pdf", 120, 600, 800)), 0);
  s.ctrl->OnTimer(0);
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_FALSE(v->isHidden());
  const int h = PageHeight(s.ctrl->m_app);
  ASSERT_GT(h, v->pageStep());
  const auto page = [&] { return WIN_GetPageNum(s.ctrl->m_app); };
  const auto typePage = [&](const char* text) {
    QLineEdit* edit = s.ctrl->m_pageEdit;
    edit->setFocus();
    QApplication::processEvents();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    int page;   // 0: wherever the value falls
    int value;  // the thumb's place; -1: the bar's maximum, -2: wherever the view is
  };
  const std::vector<Step> steps = {
      {"page box 100", [&] { typePage("100"); }, 100, 99 * h},
      {"下页", [&] { s.ctrl->RouteCommand(32790); }, 101, 100 * h},
      {"适配", [&] { s.ctrl->RouteCommand(32792); }, 101, 100 * h},
      // A screenful further: the page's last screenful (the next page starts a screenful later).
      {"bar page down", [&] { v->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 101,
       100 * h + (h - v->pageStep())},
      {"上页", [&] { s.ctrl->RouteCommand(32789); }, 100, -2},
      {"首页", [&] { s.ctrl->RouteCommand(12); }, 1, 0},
      {"尾页", [&] { s.ctrl->RouteCommand(13); }, 120, 119 * h},
      {"bar top", [&] { v->triggerAction(QAbstractSlider::SliderToMinimum); }, 1, 0},
      {"bar bottom", [&] { v->triggerAction(QAbstractSlider::SliderToMaximum); }, 120, -1},
      {"bar page up", [&] { v->triggerAction(QAbstractSlider::SliderPageStepSub); }, 119, -2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    QApplication::processEvents();
    if (step.page > 0) {
      EXPECT_EQ(page(), step.page);
    }
    int panX = 0, panY = 0;
    WIN_GetPan(s.ctrl->m_app, &panX, &panY);
    // Wherever it stands, the thumb is the page's start plus the place in the page.
    EXPECT_EQ(v->value(), (page() - 1) * h - panY);
    if (step.value >= 0) {
      EXPECT_EQ(v->value(), step.value);
    }
    if (step.value == -1) {
      EXPECT_EQ(v->value(), v->maximum());
    }
  }
}

// A rotation lasts across resizes (the kernel's view forgets it with every new size), and the
// scroll ranges are those of the turned page.
TEST(WindowView, ARotationSurvivesResizesAndTheRangesAreThoseOfTheTurnedPage) {
  wfx::Shown s(1000, 700);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "wide.pdf", 2, 900, 300)), 0);
  int w0 = 0, h0 = 0;
  WIN_GetImageWH(s.ctrl->m_app, &w0, &h0);
  ASSERT_GT(w0, h0);
  s.ctrl->RouteCommand(6);  // 右转
  int w = 0, h = 0;
  WIN_GetImageWH(s.ctrl->m_app, &w, &h);
  EXPECT_EQ(QSize(w, h), QSize(h0, w0)) << "turned a quarter";
  for (QSize size : {QSize(1000, 700), QSize(1300, 900), QSize(700, 500)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    Resize(s, size.width(), size.height());
    WIN_GetImageWH(s.ctrl->m_app, &w, &h);
    EXPECT_GT(h, w) << "still turned";
    const QRect view = s.ctrl->PageViewRect(s.ctrl->m_app);
    QScrollBar* v = s.ctrl->m_vScroll;
    ASSERT_EQ(v->isHidden(), 2 * h <= view.height());
    EXPECT_EQ(v->maximum(), 2 * h - std::min(h, view.height()));
    EXPECT_EQ(s.ctrl->m_hScroll->isHidden(), w <= view.width());
  }
  s.ctrl->RouteCommand(5);  // 左转: upright again
  WIN_GetImageWH(s.ctrl->m_app, &w, &h);
  EXPECT_GT(w, h);
  Resize(s, 1000, 700);
  WIN_GetImageWH(s.ctrl->m_app, &w, &h);
  EXPECT_GT(w, h);
}

// The watermark covers the whole view as soon as a resize is shown, larger or smaller, and
// while a window is dragged through a run of sizes: no clean block, no band left from an
// earlier size, without waiting for anything after the size came; a drag through smaller sizes
// makes no new picture.
TEST(WindowView, TheWatermarkCoversThePageAtOnceAfterEveryResize) {
  wfx::Shown s(1000, 700);
  // A page larger than the view at every size: the view is all page.
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "big.pdf", 1, 2400, 1800)), 0);
  ASSERT_EQ(s.ctrl->Pdf_SetWaterMarkInfo(
                R"({"version":"1.0","watermark":{"IsShowWaterMark":true,"MarkRotate":15,"FontSize":20,"ShowData":"CONFIDENTIAL"}})"),
            0);
  const auto coveredAt = [&](QSize size) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    Resize(s, size.width(), size.height());
    const QImage shown = s.Grab();
    Keep(shown, "watermark-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ".png");
    int blocks = 0;
    EXPECT_EQ(CleanWatermarkBlocks(shown, s.ctrl->PageViewRect(s.ctrl->m_app), &blocks), 0);
    EXPECT_GT(blocks, 0);
  };
  for (QSize size : {QSize(1400, 900), QSize(1100, 800), QSize(600, 400), QSize(1920, 1080), QSize(800, 600)})
    coveredAt(size);
  // A window dragged through sizes no larger than one the picture was made for: covered at every
  // step, by the same picture.
  const void* before = s.ctrl->m_waterMarkBitmap.get();
  for (int w = 700; w < 800; w += 10) coveredAt(QSize(w, 500));
  EXPECT_EQ(s.ctrl->m_waterMarkBitmap.get(), before) << "a new picture for a smaller view";
}

// The left bar's panel takes its column from the view: the page moves right and stays whole
// beside it, the panel's close button closes it and the page comes back; the bar's buttons
// name their panels.
TEST(WindowView, TheLeftBarPanelMovesThePageAsideAndClosesWithItsButton) {
  wfx::Shown s(1000, 700);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "two.pdf", 2, 400, 300)), 0);
  auto* strip = qobject_cast<QToolBar*>(s.ctrl->m_leftBarWnd);
  ASSERT_NE(strip, nullptr);
  std::vector<std::string> tips;
  for (QAction* a : strip->actions()) tips.push_back(a->toolTip().toStdString());
  EXPECT_EQ(tips, (std::vector<std::string>{"书签", "签章", "附件"}));
  const auto centred = [&](int left) {
    const int* r = s.ctrl->m_pageRect;
    EXPECT_NEAR(r[0] - left, (1000 - 17) - r[2], 1) << "centred between " << left << " and the bar";
  };
  centred(46);
  const int width = s.ctrl->m_pageRect[2] - s.ctrl->m_pageRect[0];
  s.ctrl->RouteCommand(101);
  QApplication::processEvents();
  QWidget* panel = s.Window()->findChild<QWidget*>("274");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  const QRect page(QPoint(s.ctrl->m_pageRect[0], s.ctrl->m_pageRect[1]),
                   QPoint(s.ctrl->m_pageRect[2] - 1, s.ctrl->m_pageRect[3] - 1));
  EXPECT_FALSE(panel->geometry().intersects(page)) << "the panel covers the page";
  EXPECT_EQ(page.width(), width) << "the page keeps its size";
  centred(240);
  const QImage shown = s.Grab();
  Keep(shown, "view-panel.png");
  EXPECT_EQ(shown.pixel(page.left() + 3, page.top() + 3), qRgb(255, 255, 255)) << "the page's paper shows";
  auto* close = panel->findChild<QToolButton*>("close");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->isVisible());
  QTest::mouseClick(close, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(panel->isVisible());
  centred(46);
}

// Without a document the commands that need one are greyed (the left bar's too) and the view
// says how to open one; with a document they are enabled.
TEST(WindowView, WithoutADocumentItsCommandsAreGreyAndTheViewShowsAHint) {
  wfx::Shown s(1000, 700);
  QToolBar* rows[] = {s.ctrl->m_fileBar, s.ctrl->m_pageBar, s.ctrl->m_viewBar, s.ctrl->m_sealBar};
  const auto states = [&] {
    std::vector<std::pair<int, bool>> out;
    for (QToolBar* row : rows)
      for (QAction* a : row->actions())
        if (!a->objectName().isEmpty()) out.emplace_back(a->objectName().toInt(), a->isEnabled());
    for (QAction* a : qobject_cast<QToolBar*>(s.ctrl->m_leftBarWnd)->actions())
      out.emplace_back(a->objectName().toInt(), a->isEnabled());
    return out;
  };
  for (const auto& [id, enabled] : states()) EXPECT_EQ(enabled, id == 32778) << id;
  const QImage empty = s.Grab();
  Keep(empty, "view-empty.png");
  const QRect view = s.ctrl->PageViewRect(nullptr);
  int ink = 0;
  for (int y = view.top(); y <= view.bottom(); ++y)
    for (int x = view.left(); x <= view.right(); ++x)
      if (qGray(empty.pixel(x, y)) < 150) ++ink;
  EXPECT_GT(ink, 200) << "the hint's text";

  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "one.pdf", 1, 600, 450)), 0);
  // Removing a seal needs a seal: the unsealed document leaves it grey.
  for (const auto& [id, enabled] : states()) EXPECT_EQ(enabled, id != 1006) << id;
  s.ctrl->Pdf_Close();
  for (const auto& [id, enabled] : states()) EXPECT_EQ(enabled, id == 32778) << id;
}
