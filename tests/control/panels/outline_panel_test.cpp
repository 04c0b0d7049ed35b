// The outline panel over a document with a six-level outline: the tree's texts and pictures,
// what a choice posts to the control's window, and choices that must do nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "panel_fixture.h"
#include "panels/BookMarkPage.h"

namespace {


// Three pages of 200 x 300. Outline: a six-level chain "L1".."L6" (targets on pages 1..3 at
// y = 250 - level, in PDF units from the bottom), then an entry without a target, an entry
// whose own title is "书签" (page 2), a Chinese title and one longer than 511 bytes.
std::string OutlineDocument(const std::string& longTitle) {
  std::vector<std::string> o;
  o.push_back("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");                      // 1
  o.push_back("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");                   // 2
  for (int i = 0; i < 3; ++i) o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>");  // 3-5
  // 6 outlines root; chain 7..12 (L1..L6); siblings of L1: 13 no target, 14 "书签", 15 Chinese, 16 long.
  o.push_back("<< /Type /Outlines /First 7 0 R /Last 16 0 R /Count 10 >>");
  for (int level = 1; level <= 6; ++level) {
    const int num = 6 + level;
    std::string body = "<< /Title (L" + std::to_string(level) + ") /Parent " +
                       std::to_string(level == 1 ? 6 : num - 1) + " 0 R /Dest [" +
                       std::to_string(3 + (level - 1) % 3) + " 0 R /XYZ 10 " + std::to_string(250 - level) + " 0]";
    if (level < 6) body += " /First " + std::to_string(num + 1) + " 0 R /Last " + std::to_string(num + 1) + " 0 R /Count 1";
    if (level == 1) body += " /Next 13 0 R";
    o.push_back(body + " >>");
  }
  o.push_back("<< /Title (no target) /Parent 6 0 R /Prev 7 0 R /Next 14 0 R >>");                       // 13
  o.push_back("<< /Title " + ptest::PdfText("书签") + " /Parent 6 0 R /Prev 13 0 R /Next 15 0 R /Dest [4 0 R /XYZ 0 100 0] >>");  // 14
  o.push_back("<< /Title " + ptest::PdfText("第三章 结论") + " /Parent 6 0 R /Prev 14 0 R /Next 16 0 R /Dest [5 0 R /XYZ 0 30 0] >>");  // 15
  o.push_back("<< /Title " + ptest::PdfText(longTitle) + " /Parent 6 0 R /Prev 15 0 R /Dest [3 0 R /Fit] >>");  // 16
  return vtest::PdfFromObjects(o);
}

struct OutlinePanel : ::testing::Test {
  ctl::PrivateHome home;
  std::string dir = ctl::TempDir("outline");
  std::string longTitle;
  std::unique_ptr<ptest::KernelOwner> owner;
  std::unique_ptr<CBookMarkPage> page;

  void SetUp() override {
    ctl::App();
    for (int i = 0; i < 200; ++i) longTitle += "章";  // 600 bytes in UTF-8
    const std::string path = dir + "/outline.pdf";
    std::string bytes = OutlineDocument(longTitle);
    ctl::WriteFile(path, ctl::Bytes(bytes.begin(), bytes.end()));
    owner = std::make_unique<ptest::KernelOwner>();
    ASSERT_TRUE(owner->Open(path));
    page = std::make_unique<CBookMarkPage>(owner.get(), owner->Window());
    ptest::Settle();
  }
  void TearDown() override {
    page.reset();
    owner.reset();
    std::filesystem::remove_all(dir);
  }
  QTreeWidgetItem* Find(const QString& text) {
    auto found = page->Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  void Choose(QTreeWidgetItem* item) {
    page->Tree()->clearSelection();
    owner->messages.clear();
    item->setSelected(true);
    ptest::Settle(50);
  }
};

TEST_F(OutlinePanel, ShowsEveryLevelUnderTheRootWithPicturesForTheFirstFour) {
  QStringList lines = ptest::TreeLines(page->Tree());
  // The long title was cut to whole characters within 511 bytes: 170 characters of 3 bytes.
  const QString cut = QString::fromUtf8(longTitle.substr(0, 510));
  EXPECT_EQ(lines, (QStringList{"书签", "  L1", "    L2", "      L3", "        L4", "          L5",
                                "            L6", "  no target", "  书签", "  第三章 结论", "  " + cut}));
  QTreeWidgetItem* root = page->Tree()->topLevelItem(0);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_FALSE(root->icon(0).isNull());
  for (int level = 1; level <= 6; ++level) {
    SCOPED_TRACE(level);
    QTreeWidgetItem* item = Find("L" + QString::number(level));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->icon(0).isNull(), level >= 5);
  }
  EXPECT_EQ(page->objectName(), "278");
  EXPECT_EQ(page->findChild<QLabel*>("248")->text(), "书签");
}

// The column is narrower than many titles: a title cut by the column's edge (or at its 511
// bytes) shows whole in its tool tip; a title that fits shows none.
TEST_F(OutlinePanel, ACutTitleShowsWholeInItsToolTip) {
  owner->Window()->show();
  page->show();
  const std::string chapter = "第三章 结论";
  struct Case {
    int panelWidth;
    QString shown;
    std::string tip;  // empty: no tool tip
  } cases[] = {
      {194, "L1", ""},
      {194, "L6", ""},
      {194, QString::fromUtf8(chapter), ""},
      {194, QString::fromUtf8(longTitle.substr(0, 510)), longTitle},
      {120, QString::fromUtf8(chapter), chapter},
      {120, "L1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown.left(8).toStdString() << " at " << c.panelWidth);
    page->setGeometry(0, 0, c.panelWidth, 400);
    ptest::Settle();
    QTreeWidgetItem* item = Find(c.shown);
    ASSERT_NE(item, nullptr);
    page->Tree()->scrollToItem(item);
    ptest::Settle(50);  // the tree lays its items out after the scroll
    const QRect at = page->Tree()->visualItemRect(item);
    ASSERT_FALSE(at.isEmpty());
    QToolTip::hideText();  // it goes after a short delay: the next tip must not be the last one
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i) ptest::Settle(10);
    ASSERT_FALSE(QToolTip::isVisible());
    QWidget* port = page->Tree()->viewport();
    QHelpEvent help(QEvent::ToolTip, at.center(), port->mapToGlobal(at.center()));
    QApplication::sendEvent(port, &help);
    const std::string tip = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    EXPECT_TRUE(tip == c.tip) << "a tip of " << tip.size() << " bytes, not " << c.tip.size();
    if (const char* keep = getenv("VEMO_KEEP_GRABS"); keep && !tip.empty()) {
      // The panel with the tip where a person sees it, beside the entry.
      QImage shot = page->grab().toImage();
      QImage wide(shot.width() + 420, std::max(shot.height(), 300), QImage::Format_RGB32);
      wide.fill(Qt::white);
      QPainter p(&wide);
      p.drawImage(0, 0, shot);
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
          p.drawImage(std::min(at.right(), shot.width()) + 8, at.bottom() + page->Tree()->viewport()->mapTo(page.get(), QPoint()).y(), w->grab().toImage());
      p.end();
      wide.save(QString::fromUtf8(keep) + QStringLiteral("/outline-tip-%1.png").arg(c.panelWidth));
    }
  }
  QToolTip::hideText();
}

TEST_F(OutlinePanel, ChoosingAnEntryPostsItsPageAndHeightToTheControlWindow) {
  struct Case {
    const char* title;
    int page, y;
  } cases[] = {{"L1", 1, 249}, {"L2", 2, 248}, {"L6", 3, 244}, {"第三章 结论", 3, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    QTreeWidgetItem* item = Find(QString::fromUtf8(c.title));
    ASSERT_NE(item, nullptr);
    Choose(item);
    ASSERT_EQ(owner->messages.size(), 1u);
    EXPECT_EQ(owner->messages[0].message, 0x3E9u);
    EXPECT_EQ(owner->messages[0].wParam, static_cast<uintptr_t>(c.page));
    EXPECT_EQ(owner->messages[0].lParam, c.y);
  }
}

TEST_F(OutlinePanel, TheRootAnEntryTitledLikeItAndAnEntryWithoutTargetDoNothing) {
  Choose(page->Tree()->topLevelItem(0));
  EXPECT_TRUE(owner->messages.empty());
  auto named = page->Tree()->findItems("书签", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(named.size(), 2);
  Choose(named[1]);
  EXPECT_TRUE(owner->messages.empty());
  Choose(Find("no target"));
  EXPECT_TRUE(owner->messages.empty());
}

TEST_F(OutlinePanel, AfterTheDocumentClosedTheTreeStaysAndChoosingDoesNothing) {
  owner->CloseDocument();
  // The kernel's outline is gone; the tree's targets were copies.
  QTreeWidgetItem* item = Find("L3");
  ASSERT_NE(item, nullptr);
  Choose(item);
  EXPECT_TRUE(owner->messages.empty());
}

TEST_F(OutlinePanel, ARefreshRebuildsFromTheDocumentNowOpen) {
  const std::string other = dir + "/plain.pdf";
  std::string bytes = vtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"});
  ctl::WriteFile(other, ctl::Bytes(bytes.begin(), bytes.end()));
  ASSERT_TRUE(owner->Open(other));
  page->StartRefreshTimer();
  EXPECT_EQ(ptest::TreeLines(page->Tree()).size(), 11);  // not before the timer
  ptest::Settle();
  EXPECT_EQ(ptest::TreeLines(page->Tree()), QStringList{"书签"});
}

}  // namespace
