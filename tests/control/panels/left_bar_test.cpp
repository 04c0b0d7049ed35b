// The left bar's manager over a record of the test's own: command ids, the toolbar and its
// buttons, which panel shows when, the column's geometry, refreshes and removal.
#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>
#include <QToolButton>

#include "panel_fixture.h"
#include "fixture.h"
#include "panels/BookMarkPage.h"
#include "panels/LeftBarHandler.h"
#include "panels/SignListPage.h"
#include "panels/Vemo_PDF_MOUDLE.h"

namespace {

struct LeftBar : ::testing::Test {
  ctl::PrivateHome home;
  std::string dir = ctl::TempDir("leftbar");
  std::unique_ptr<ptest::KernelOwner> owner;
  std::unique_ptr<CVemo_PDF_MOUDLE> bar;
  CBookMarkHandler* outline = new CBookMarkHandler;
  CSignListHandler* signs = new CSignListHandler;
  CFileAttachmentHandler* attachments = new CFileAttachmentHandler;

  void SetUp() override {
    ctl::App();
    owner = std::make_unique<ptest::KernelOwner>();
    kvf::write_file(dir + "/doc.pdf", kvf::base_pdf(2));
    ASSERT_TRUE(owner->Open(dir + "/doc.pdf"));
    bar = std::make_unique<CVemo_PDF_MOUDLE>();
    bar->AddHandler(outline);
    bar->AddHandler(signs);
    bar->AddHandler(attachments);
  }
  void TearDown() override {
    bar.reset();
    owner.reset();
    std::filesystem::remove_all(dir);
  }
  // The panels shown, by their template ids.
  QStringList Visible() {
    QStringList ids;
    for (CLeftBarHandlerBase* h : std::initializer_list<CLeftBarHandlerBase*>{outline, signs, attachments})
      if (h->Panel() && h->Panel()->isVisible()) ids << h->Panel()->objectName();
    return ids;
  }
  void Press(int id) {
    owner->current = id;
    bar->ShowBar(true);
  }
};

TEST_F(LeftBar, HandlersGetIdsFrom100AndButtonsInThatOrder) {
  EXPECT_EQ(outline->m_id, 100);
  EXPECT_EQ(signs->m_id, 101);
  EXPECT_EQ(attachments->m_id, 102);
  bar->Create(owner.get());
  QToolBar* tb = bar->ToolBar();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->objectName(), QString::number(0xE800));
  EXPECT_EQ(tb->orientation(), Qt::Vertical);
  EXPECT_EQ(tb->iconSize(), QSize(36, 36));
  const QList<QAction*> actions = tb->actions();
  ASSERT_EQ(actions.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actions[i]->objectName(), QString::number(100 + i));
    EXPECT_FALSE(actions[i]->icon().isNull());
    EXPECT_TRUE(actions[i]->text().isEmpty());
    auto* button = qobject_cast<QToolButton*>(tb->widgetForAction(actions[i]));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(43, 43));
  }
  // A pressed button goes to the control as a command.
  actions[1]->trigger();
  actions[2]->trigger();
  EXPECT_EQ(owner->commands, (std::vector<int>{101, 102}));
}

TEST_F(LeftBar, OnlyTheCurrentPanelShowsAndHidingTheBarHidesIt) {
  bar->Create(owner.get());
  owner->Window()->show();
  bar->ShowBar(true);
  EXPECT_TRUE(Visible().isEmpty());  // no panel chosen yet
  Press(101);
  EXPECT_EQ(Visible(), QStringList{"274"});
  Press(100);
  EXPECT_EQ(Visible(), QStringList{"278"});
  EXPECT_FALSE(signs->Panel()->isVisible());  // hidden, kept with its tree
  bar->ShowBar(false);
  EXPECT_TRUE(Visible().isEmpty());
  EXPECT_FALSE(bar->ToolBar()->isVisible());
  bar->ShowBar(true);
  EXPECT_EQ(Visible(), QStringList{"278"});
  EXPECT_TRUE(bar->ToolBar()->isVisible());
}

TEST_F(LeftBar, PanelsTakeTheColumnBesideTheBar) {
  bar->Create(owner.get());
  owner->Window()->resize(900, 700);
  struct Case {
    bool toolBar, statusBar;
    QRect column;
  } cases[] = {{true, true, QRect(46, 65, 194, 700 - 65 - 20)},
               {false, true, QRect(46, 0, 194, 700 - 20)},
               {true, false, QRect(46, 65, 194, 700 - 65)},
               {false, false, QRect(46, 0, 194, 700)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.toolBar << c.statusBar);
    owner->toolBar = c.toolBar;
    owner->statusBar = c.statusBar;
    EXPECT_EQ(LeftBarPanelRect(*owner), c.column);
    Press(102);
    EXPECT_EQ(attachments->Panel()->geometry(), c.column);
    EXPECT_EQ(bar->ToolBar()->geometry().left(), 0);
    EXPECT_EQ(bar->ToolBar()->geometry().top(), c.column.top());
  }
}

TEST_F(LeftBar, RefreshRebuildsShownPanelsAfterTheTimerAndNothingBeforeAnyShow) {
  bar->RefreshAll();  // no panel yet: nothing to do, nothing made
  EXPECT_EQ(outline->Panel(), nullptr);
  EXPECT_EQ(signs->Panel(), nullptr);
  bar->Create(owner.get());
  Press(101);
  ptest::Settle();
  auto* tree = signs->Panel()->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);  // the empty-field group
  tree->clear();
  bar->RefreshAll();
  EXPECT_TRUE(signs->Panel()->RefreshPending());
  ptest::Settle();
  EXPECT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_FALSE(signs->Panel()->RefreshPending());
}

TEST_F(LeftBar, RemovingAHandlerDestroysItsPanelAndTheOwnerWindowMayGoFirst) {
  bar->Create(owner.get());
  Press(100);
  QPointer<CLeftBarPanel> panel = outline->Panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(bar->RemoveHandler(outline));
  EXPECT_FALSE(panel);
  EXPECT_FALSE(bar->RemoveHandler(outline));
  EXPECT_EQ(bar->Handlers().size(), 2u);
  // The control's window deletes its children; the handlers' panels are then simply gone.
  Press(101);
  bar->Detach();
  owner.reset();
  bar.reset();
}

}  // namespace

namespace {

// Counts pixels of a picture region that are clearly red (the seal button's ring).
int RedPixels(const QImage& img, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QRgb c = img.pixel(x, y);
      if (qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90) ++n;
    }
  return n;
}

TEST_F(LeftBar, TheBarAndTheSignaturePanelAsAPersonSeesThem) {
  bar->Create(owner.get());
  owner->Window()->resize(700, 500);
  owner->Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(owner->Window()));
  Press(101);
  ptest::Settle();
  const QImage shot = owner->Window()->grab().toImage();
  if (const char* out = std::getenv("VEMO_PANEL_PNG")) shot.save(out);
  const QList<QAction*> actions = bar->ToolBar()->actions();
  const QRect seal = bar->ToolBar()->widgetForAction(actions[1])->geometry().translated(bar->ToolBar()->pos());
  const QRect outlineButton = bar->ToolBar()->widgetForAction(actions[0])->geometry().translated(bar->ToolBar()->pos());
  EXPECT_GT(RedPixels(shot, seal), 40);
  EXPECT_LT(RedPixels(shot, outlineButton), RedPixels(shot, seal));
  // The panel fills the column beside the bar: its tree shows the group of empty fields.
  EXPECT_EQ(signs->Panel()->geometry(), QRect(46, 65, 194, 500 - 65 - 20));
  // In the picture: the tree's white inside the column, and the group's green mark at its top.
  EXPECT_EQ(shot.pixel(140, 300), qRgb(255, 255, 255));
  int green = 0;
  for (int y = 85; y < 115; ++y)
    for (int x = 50; x < 236; ++x) {
      QRgb c = shot.pixel(x, y);
      if (qGreen(c) > 120 && qRed(c) < 100 && qBlue(c) < 100) ++green;
    }
  EXPECT_GT(green, 50);
}

}  // namespace
