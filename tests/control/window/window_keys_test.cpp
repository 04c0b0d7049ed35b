// The page box, the signature menu and the scroll bars, driven as a user drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTest>
#include <QTimer>

#include "core/UserSettings.h"
#include "device_fixture.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace {

struct Keys : ::testing::Test {
  std::unique_ptr<wfx::Shown> s;
  void SetUp() override { s = std::make_unique<wfx::Shown>(900, 700); }
  void TearDown() override { s.reset(); }
  void OpenPages(int count, float w = 600, float h = 800) {
    ASSERT_EQ(s->Open(wfx::WritePages(s->dir, "doc.pdf", count, w, h)), 0);
    s->ctrl->OnTimer(0);
  }
  void Type(const QString& text) {
    QLineEdit* edit = s->ctrl->m_pageEdit;
    edit->setFocus();
    QApplication::processEvents();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  int Page() const { return WIN_GetPageNum(s->ctrl->m_app); }
};

TEST_F(Keys, EnterInThePageBoxGoesToThePageOncePerKeyPress) {
  OpenPages(5);
  QLineEdit* edit = s->ctrl->m_pageEdit;
  ASSERT_TRUE(edit->isEnabled());
  EXPECT_EQ(edit->text(), "1");
  EXPECT_EQ(s->ctrl->m_pageLabel->text(), "/ 5");

  struct Case {
    const char* typed;
    int page;          // where the view is afterwards
    const char* box;   // what the box shows afterwards
  };
  const Case cases[] = {
      {"3", 3, "3"},
      {"0", 3, "1"},    // nothing to go to: the box is reset, the view stays
      {"abc", 3, "1"},
      {"9", 5, "5"},    // past the end: the last page, the box shows the count
      {"-2", 1, "1"},   // below 1: the first page, not the kernel's zoom key
      {"4", 4, "4"},
  };
  for (const Case& c : cases) {
    Type(QString::fromUtf8(c.typed));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Page(), c.page) << c.typed;
    EXPECT_EQ(edit->text().toStdString(), c.box) << c.typed;
  }
  // The key's release and a repeat do not jump again: the kernel would read the typed digits
  // twice ("44" and so on).
  Type("2");
  QTest::keyPress(edit, Qt::Key_Return);
  EXPECT_EQ(Page(), 2);
  s->ctrl->m_pageEdit->setText("5");
  QTest::keyRelease(edit, Qt::Key_Return);
  EXPECT_EQ(Page(), 2);
}

TEST_F(Keys, ThePageBoxStopsTheIndicatorWhileItHasTheFocus) {
  OpenPages(3);
  ASSERT_TRUE(s->ctrl->m_pageTimer->isActive());
  s->ctrl->m_pageEdit->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(s->ctrl->m_pageTimer->isActive());
  s->ctrl->m_pageLabel->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(s->ctrl->m_pageTimer->isActive());
  EXPECT_EQ(s->ctrl->m_pageTimer->interval(), 100);
  // Enter hands the focus on, which restarts the indicator.
  Type("2");
  EXPECT_FALSE(s->ctrl->m_pageTimer->isActive());
  QTest::keyClick(s->ctrl->m_pageEdit, Qt::Key_Enter);
  QApplication::processEvents();
  EXPECT_TRUE(s->ctrl->m_pageTimer->isActive());
  // The running indicator follows a page change made elsewhere.
  ASSERT_EQ(s->ctrl->pdf_page_down(), 0);
  QTRY_COMPARE(s->ctrl->m_pageEdit->text(), QStringLiteral("3"));
  auto* pane0 = s->ctrl->m_statusBar->findChild<QLabel*>("pane0");
  ASSERT_NE(pane0, nullptr);
  EXPECT_EQ(pane0->text(), "3/3");
}

TEST_F(Keys, LineStepsFollowTheKernelsScrollStateAndThumbsMoveTheView) {
  OpenPages(4);
  QScrollBar* v = s->ctrl->m_vScroll;
  ASSERT_TRUE(v->isVisible());
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(v->value(), 20);
  EXPECT_EQ(WIN_GetScrollState(s->ctrl->m_app), 3);
  v->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(v->value(), 0);
  // Releasing the thumb in the third page's height opens that page.
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(s->ctrl->m_app, &w, &h, &offset, 0);
  ASSERT_GT(h, v->pageStep());
  v->setSliderDown(true);
  v->setSliderPosition(2 * h + 10);
  EXPECT_EQ(Page(), 1) << "dragging alone moves nothing";
  v->setSliderDown(false);
  EXPECT_EQ(Page(), 3);
  EXPECT_EQ(v->value(), 2 * h + 10);
  EXPECT_EQ(s->ctrl->m_vThumbPageOffset, 10);
}

TEST_F(Keys, TheHorizontalThumbPansTheViewOnlyWhenReleased) {
  OpenPages(1, 1400, 500);
  QScrollBar* hbar = s->ctrl->m_hScroll;
  ASSERT_TRUE(hbar->isVisible());
  int panX = 0, panY = 0;
  WIN_GetPan(s->ctrl->m_app, &panX, &panY);
  const int startPan = panX;
  hbar->setSliderDown(true);
  hbar->setSliderPosition(200);
  WIN_GetPan(s->ctrl->m_app, &panX, &panY);
  EXPECT_EQ(panX, startPan);
  EXPECT_EQ(hbar->value(), 200) << "the thumb follows the drag";
  hbar->setSliderDown(false);
  WIN_GetPan(s->ctrl->m_app, &panX, &panY);
  EXPECT_LT(panX, startPan);
  EXPECT_LE(std::abs(panX + 200), 60) << "the pan stops within one kernel step of the thumb";
  EXPECT_EQ(hbar->value(), 200);
  // A line step moves the thumb by 20 and the view by one horizontal wheel step of the kernel.
  const int panBefore = panX;
  hbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(hbar->value(), 220);
  WIN_GetPan(s->ctrl->m_app, &panX, &panY);
  EXPECT_LT(panX, panBefore);
  // Page steps move the thumb alone.
  hbar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(hbar->value(), 0);
  int after = 0;
  WIN_GetPan(s->ctrl->m_app, &after, &panY);
  EXPECT_EQ(after, panX);
}

// The thumb's in-page offset belongs to its control: another control's thumb does not shift it.
TEST_F(Keys, TheThumbOffsetIsPerControl) {
  OpenPages(3);
  wfx::Shown other(900, 700);
  ASSERT_EQ(other.Open(wfx::WritePages(other.dir, "doc.pdf", 3, 600, 800)), 0);
  int w = 0, h = 0, offset = 0;
  WIN_GetImageWHEx(s->ctrl->m_app, &w, &h, &offset, 0);
  for (QScrollBar* bar : {s->ctrl->m_vScroll, other.ctrl->m_vScroll}) {
    bar->setSliderDown(true);
    bar->setSliderPosition(bar == s->ctrl->m_vScroll ? 30 : 70);
    bar->setSliderDown(false);
  }
  EXPECT_EQ(s->ctrl->m_vThumbPageOffset, 30);
  EXPECT_EQ(other.ctrl->m_vThumbPageOffset, 70);
}

TEST_F(Keys, SizingToAWidthOfZeroLeavesTheChildrenWhereTheyWere) {
  OpenPages(2);
  const QRect v = s->ctrl->m_vScroll->geometry(), status = s->ctrl->m_statusBar->geometry();
  EXPECT_EQ(v, QRect(900 - 17, 64, 17, 700 - 20 - 64));
  EXPECT_EQ(status, QRect(0, 680, 900, 20));
  EXPECT_EQ(s->ctrl->m_sealBar->geometry(), QRect(900 - 301, 0, 301, 64)) << "the seal row ends at the window's edge";
  s->Window()->resize(0, 500);
  QApplication::processEvents();
  EXPECT_EQ(s->ctrl->m_vScroll->geometry(), v);
  EXPECT_EQ(s->ctrl->m_statusBar->geometry(), status);
  s->Window()->resize(800, 600);
  QApplication::processEvents();
  EXPECT_EQ(s->ctrl->m_vScroll->geometry(), QRect(800 - 17, 64, 17, 600 - 20 - 64));
  EXPECT_EQ(s->ctrl->m_hScroll->geometry(), QRect(46, 600 - 37, 800 - 17 - 46, 17)) << "under the view";
}

TEST_F(Keys, ThumbWithoutAPageHeightDoesNothing) {
  // Before any document the bar exists but the kernel has no page image.
  QScrollBar* v = s->ctrl->m_vScroll;
  v->setRange(0, 1000);
  v->setValue(0);
  s->ctrl->OnVScroll(4, 500, v);
  EXPECT_EQ(v->value(), 0);
}

// The signature menu: none outside a seal, 243 with "撤销签章" enabled only for the last seal,
// 276 with the export item when the settings ask for it.
struct Menus : Keys {
  static std::string device;
  static void SetUpTestSuite() { device = testdev::make_device("--no-tsa"); }
  std::vector<QPoint> seals;
  void SealTwice() {
    testdev::use_device(device);
    s->answers->pins.assign(8, testdev::kPin);
    s->answers->choices.assign(8, 0);
    OpenPages(1, 600, 600);
    const int* r = s->ctrl->m_pageRect;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(s->ctrl->pdf_sign(), 0);
      const QPoint at(r[0] + 150 + 250 * i, r[1] + 300);
      QTest::mouseClick(s->Window(), Qt::LeftButton, {}, at);
      ASSERT_EQ(s->ctrl->m_submitResult, 0);
      seals.push_back(at);
    }
  }
  // Right-clicks at a window point; the menu shown (object name and enabled items), closed at once.
  std::pair<std::string, std::vector<std::pair<std::string, bool>>> MenuAt(QPoint at) {
    std::pair<std::string, std::vector<std::pair<std::string, bool>>> seen;
    // A timer of this call only: a menu that never opens must not leave it to the next call.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&seen] {
      if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        seen.first = m->objectName().toStdString();
        for (QAction* a : m->actions()) seen.second.emplace_back(a->text().toStdString(), a->isEnabled());
        m->close();
      }
    });
    closer.start(50);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, s->Window()->mapToGlobal(at));
    QApplication::sendEvent(s->Window(), &e);
    QApplication::processEvents();
    return seen;
  }
};
std::string Menus::device;

TEST_F(Menus, TheRemoveItemIsEnabledForTheLastSealOnly) {
  SealTwice();
  EXPECT_TRUE(MenuAt(QPoint(5, 500)).first.empty()) << "outside a seal: no menu";
  const auto first = MenuAt(seals[0]);
  const auto last = MenuAt(seals[1]);
  ASSERT_EQ(first.first, "243");
  const std::vector<std::pair<std::string, bool>> lastItems = {
      {"签章时间", true}, {"查看证书信息", true}, {"撤销签章", true}};
  EXPECT_EQ(last.second, lastItems);
  EXPECT_EQ(first.second.at(2), (std::pair<std::string, bool>{"撤销签章", false}));
  EXPECT_EQ(s->ctrl->m_fieldPoint, seals[1] - QPoint(46, 64)) << "the last menu's point, in the view";

  g_userSettings().exportSignMenu = true;
  const auto exported = MenuAt(seals[0]);
  g_userSettings().exportSignMenu = false;
  EXPECT_EQ(exported.first, "276");
  EXPECT_EQ(exported.second.at(2), (std::pair<std::string, bool>{"导出签章信息", true}));
}

}  // namespace
