// The vertical bar against the page the view shows: wheel steps at several window sizes and
// zooms, a click in the trough, End on a turned document of mixed page sizes, and the bars
// after the document is closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include "fixtures.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace {

// The window as a person sees it, kept where VEMO_KEEP_GRABS names a folder.
void Keep(wfx::Shown& s, const std::string& name) {
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) s.Grab().save(QString::fromUtf8(keep) + "/" + QString::fromStdString(name));
}

void Wheel(QWidget* w, int steps) {
  const QPoint at(w->width() / 2, w->height() / 2);
  for (int i = 0; i < std::abs(steps); ++i) {
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, steps > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }
  QCoreApplication::processEvents();
}

// The thumb's place the shown view stands for, reckoned from the page heights the kernel
// renders (each page visited once, then the view goes back): the heights of the pages above
// plus the place inside the shown page.
struct Stacked {
  std::vector<int> heights;
  int Top(int page) const {
    int top = 0;
    for (int i = 0; i + 1 < page; ++i) top += heights[static_cast<size_t>(i)];
    return top;
  }
};

int PageHeightOf(void* app, int page) {
  for (char c : std::to_string(page)) WIN_OnKey(app, c, 0);
  WIN_OnKey(app, 'g', 0);
  int w = 0, h = 0;
  WIN_GetImageWH(app, &w, &h);
  return h;
}

Stacked MeasurePages(wfx::Shown& s) {
  void* app = s.ctrl->m_app;
  const int back = WIN_GetPageNum(app);
  Stacked st;
  for (int p = 1; p <= WIN_GetPageCount(app); ++p) st.heights.push_back(PageHeightOf(app, p));
  for (char c : std::to_string(back)) WIN_OnKey(app, c, 0);
  WIN_OnKey(app, 'g', 0);
  s.ctrl->SyncScrollToView();
  return st;
}

int ExpectedThumb(wfx::Shown& s, const Stacked& st) {
  void* app = s.ctrl->m_app;
  const int page = WIN_GetPageNum(app);
  const int h = st.heights[static_cast<size_t>(page - 1)];
  const int view = s.ctrl->PageViewRect(app).height();
  int panX = 0, panY = 0;
  WIN_GetPan(app, &panX, &panY);
  return st.Top(page) + (h > view ? std::clamp(-panY, 0, h - view) : 0);
}

// The trough below the thumb, as the bar's style draws it.
QRect TroughBelowThumb(QScrollBar* bar) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = bar->orientation();
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.upsideDown = bar->invertedAppearance();
  opt.subControls = QStyle::SC_All;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddPage, bar);
}

}  // namespace

// After every wheel step the thumb stands for the page shown and the place in it, at three
// window sizes and two zooms, with the wheel's step of a click on the page (the kernel steps by
// the clicked point's height); a click in the trough below the thumb then moves on, never back.
TEST(WindowScroll, WheelStepsKeepTheThumbOnTheShownPageAndTheTroughMovesOn) {
  struct Case {
    int w, h;
    int zoomIns;
  };
  const Case cases[] = {{800, 600, 0}, {800, 600, 1}, {1280, 800, 0}, {1280, 800, 1}, {1920, 1080, 0}, {1920, 1080, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " zoom-ins " << c.zoomIns);
    wfx::Shown s(c.w, c.h);
    ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "eight.pdf", 8, 612, 792)), 0);
    for (int i = 0; i < c.zoomIns; ++i) s.ctrl->RouteCommand(32785);  // 放大
    QScrollBar* v = s.ctrl->m_vScroll;
    ASSERT_FALSE(v->isHidden());
    const Stacked st = MeasurePages(s);
    const int view = s.ctrl->PageViewRect(s.ctrl->m_app).height();
    EXPECT_EQ(v->maximum(), st.Top(8) + std::max(st.heights[7] - view, 0));
    // A click on the page sets the wheel's step.
    const QRect r = s.ctrl->PageViewRect(s.ctrl->m_app);
    QTest::mouseClick(s.Window(), Qt::LeftButton, {}, QPoint(r.center().x(), r.top() + r.height() / 3));
    int lastPage = 1;
    for (int step = 1; step <= 22 && WIN_GetPageNum(s.ctrl->m_app) < 8; ++step) {
      Wheel(s.Window(), 1);
      ASSERT_EQ(v->value(), ExpectedThumb(s, st)) << "after wheel step " << step << ", page "
                                                  << WIN_GetPageNum(s.ctrl->m_app);
      lastPage = WIN_GetPageNum(s.ctrl->m_app);
    }
    ASSERT_GT(lastPage, 1) << "the wheel turned pages";
    Keep(s, "scroll-wheel-" + std::to_string(c.w) + "-zoom" + std::to_string(c.zoomIns) + ".png");
    // Back up a few steps, so there is trough below the thumb.
    Wheel(s.Window(), -3);
    ASSERT_EQ(v->value(), ExpectedThumb(s, st)) << "after wheel steps up";
    const int before = v->value(), pageBefore = WIN_GetPageNum(s.ctrl->m_app);
    ASSERT_LT(before, v->maximum());
    const QRect trough = TroughBelowThumb(v);
    ASSERT_FALSE(trough.isEmpty());
    QTest::mouseClick(v, Qt::LeftButton, {}, trough.center());
    QCoreApplication::processEvents();
    EXPECT_GT(v->value(), before) << "the trough below the thumb moves forward";
    EXPECT_GE(WIN_GetPageNum(s.ctrl->m_app), pageBefore);
    EXPECT_EQ(v->value(), ExpectedThumb(s, st)) << "after the trough click";
  }
}

// A document of portrait and landscape pages turned a quarter either way: End shows the last
// page's bottom edge at the view's bottom with the thumb at the bar's end, and wheel steps up
// from there keep the thumb on the shown page. The last page is landscape by its own /Rotate,
// so turned it is the tallest, and its box alone does not say so.
TEST(WindowScroll, EndOnATurnedMixedDocumentShowsTheLastPagesBottomEdge) {
  struct Case {
    int w, h;
    int command;  // 5 左转, 6 右转
  };
  const Case cases[] = {{800, 600, 6}, {800, 600, 5}, {1920, 1080, 6}, {1280, 800, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " command " << c.command);
    wfx::Shown s(c.w, c.h);
    std::vector<vfix::Page> pages(6);
    const float sizes[6][2] = {{612, 792}, {792, 612}, {612, 792}, {612, 792}, {842, 595}, {595, 842}};
    for (size_t i = 0; i < pages.size(); ++i) {
      pages[i].w = sizes[i][0];
      pages[i].h = sizes[i][1];
      pages[i].texts.push_back({40, 40, 24, "Page " + std::to_string(i + 1)});
    }
    pages[5].rotate = 90;
    const std::string pdf = s.dir + "/mixed.pdf";
    vfix::write_pages(pdf, pages);
    ASSERT_EQ(s.Open(pdf), 0);
    s.ctrl->RouteCommand(c.command);
    QScrollBar* v = s.ctrl->m_vScroll;
    ASSERT_FALSE(v->isHidden());
    const Stacked st = MeasurePages(s);
    ASSERT_GT(st.heights[5], st.heights[0]) << "turned, the last page is taller than the first";
    s.Window()->setFocus();
    QTest::keyClick(s.Window(), Qt::Key_End);
    QCoreApplication::processEvents();
    const QRect view = s.ctrl->PageViewRect(s.ctrl->m_app);
    EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 6);
    const int* r = s.ctrl->m_pageRect;
    if (st.heights[5] > view.height())
      EXPECT_EQ(r[3], view.bottom() + 1) << "the last page's bottom edge at the view's bottom";
    else
      EXPECT_LE(r[3], view.bottom() + 1) << "the whole last page in sight";
    Keep(s, "scroll-end-" + std::to_string(c.w) + "-" + std::to_string(c.command) + ".png");
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_EQ(v->maximum(), st.Top(6) + std::max(st.heights[5] - view.height(), 0));
    // The bar's own end agrees with End.
    QTest::keyClick(s.Window(), Qt::Key_Home);
    v->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 6);
    EXPECT_EQ(s.ctrl->m_pageRect[3], r[3]);
    const QRect click(view.center().x(), view.top() + 40, 1, 1);
    QTest::mouseClick(s.Window(), Qt::LeftButton, {}, click.topLeft());
    for (int step = 0; step < 12; ++step) {
      Wheel(s.Window(), -1);
      ASSERT_EQ(v->value(), ExpectedThumb(s, st)) << "wheel step up " << step << ", page "
                                                  << WIN_GetPageNum(s.ctrl->m_app);
    }
  }
}

// The layout is made of the pages of the document shown: one opened next with as many pages,
// its last one taller, gets a bar that reaches its own last page (resizing the window does not
// read the pages again, opening a document does).
TEST(WindowScroll, ADocumentOpenedNextIsLaidOutByItsOwnPages) {
  wfx::Shown s(800, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "even.pdf", 6, 612, 792)), 0);
  std::vector<vfix::Page> pages(6);
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].w = 612;
    pages[i].h = i == 5 ? 1600 : 792;
    pages[i].texts.push_back({40, 40, 24, "Page " + std::to_string(i + 1)});
  }
  const std::string tall = s.dir + "/tall-last.pdf";
  vfix::write_pages(tall, pages);
  ASSERT_EQ(s.Open(tall), 0);
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_FALSE(v->isHidden());
  const Stacked st = MeasurePages(s);
  ASSERT_GT(st.heights[5], st.heights[0]);
  const QRect view = s.ctrl->PageViewRect(s.ctrl->m_app);
  // The layout scales each box by the first page's zoom; the kernel rounds a page of other
  // proportions on its own, a pixel apart at most (the earlier document's boxes would be
  // a page's height short).
  EXPECT_NEAR(v->maximum(), st.Top(6) + std::max(st.heights[5] - view.height(), 0), 1);
}

// 关闭 leaves no bar with the old document's thumb: both go, and a shorter document opened
// next starts with its thumbs at the top.
TEST(WindowScroll, ClosingTheDocumentResetsBothBars) {
  wfx::Shown s(800, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "wide.pdf", 12, 1400, 900)), 0);
  QScrollBar* v = s.ctrl->m_vScroll;
  QScrollBar* hbar = s.ctrl->m_hScroll;
  ASSERT_FALSE(v->isHidden());
  ASSERT_FALSE(hbar->isHidden());
  v->triggerAction(QAbstractSlider::SliderToMaximum);
  hbar->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_GT(v->value(), 0);
  ASSERT_GT(hbar->value(), 0);
  ASSERT_EQ(s.ctrl->Pdf_Close(), 0);
  QCoreApplication::processEvents();
  Keep(s, "scroll-closed-800.png");
  for (QScrollBar* bar : {v, hbar}) {
    SCOPED_TRACE(bar == v ? "vertical" : "horizontal");
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->value(), 0);
  }
  // Keys on the empty view move nothing.
  s.Window()->setFocus();
  QTest::keyClick(s.Window(), Qt::Key_End);
  EXPECT_EQ(v->value(), 0);
}

