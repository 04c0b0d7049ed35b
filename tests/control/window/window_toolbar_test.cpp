// What the toolbar rows look like and how they answer at the narrow widths: a folded row's
// button greys with its commands, the page box of the folded page row takes the keyboard when
// its menu opens, the page row's overflow button reads as a button of its own, and the page
// row's pictures look enabled when their commands are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "methods/ToolbarRows.h"
#include "orbisk/orbisk.h"
#include "window_fixtures.h"

namespace {

void Keep(const QImage& img, const std::string& name) {
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) img.save(QString::fromUtf8(keep) + "/" + QString::fromStdString(name));
}

QToolButton* Folded(wfx::Shown& s, QToolBar* row) {
  return s.Window()->findChild<QToolButton*>("folded-" + row->objectName());
}

// The darkest ink of a rectangle of a picture: the mean grey of its darkest tenth of pixels.
double DarkestTenth(const QImage& image, const QRect& area) {
  std::vector<int> greys;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) greys.push_back(qGray(image.pixel(x, y)));
  std::sort(greys.begin(), greys.end());
  const std::size_t n = std::max<std::size_t>(1, greys.size() / 10);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += greys[i];
  return sum / static_cast<double>(n);
}

// A folded row's button is grey exactly when every command in its menu is: at 400 pixels
// without a document the page and view rows' buttons are, the file row's (打开 needs no
// document) is not; with a document none is.
TEST(WindowToolbar, AFoldedRowsButtonGreysWithAllItsCommands) {
  wfx::Shown s(400, 600);
  struct Row {
    QToolBar* row;
    bool enabledWithout;
  } rows[] = {{s.ctrl->m_fileBar, true}, {s.ctrl->m_pageBar, false}, {s.ctrl->m_viewBar, false}};
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "a document open" : "no document");
    if (open) {
      ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "five.pdf", 5, 400, 300)), 0);
    }
    QCoreApplication::processEvents();
    Keep(s.Grab(), std::string("folded-400-") + (open ? "open" : "empty") + ".png");
    for (const Row& r : rows) {
      SCOPED_TRACE(r.row->objectName().toStdString());
      QToolButton* fold = Folded(s, r.row);
      ASSERT_NE(fold, nullptr);
      ASSERT_TRUE(fold->isVisible()) << "the row is not folded at 400 pixels";
      bool any = false;
      for (QAction* a : fold->menu()->actions()) any = any || (a->isVisible() && a->isEnabled());
      EXPECT_EQ(any, open || r.enabledWithout);
      EXPECT_EQ(fold->isEnabled(), any);
    }
  }
  // Greyed, the button's name is drawn lighter than an enabled one's.
  s.ctrl->Pdf_Close();
  QCoreApplication::processEvents();
  const QImage shot = s.Grab();
  auto nameInk = [&](QToolBar* row) {
    QToolButton* fold = Folded(s, row);
    const QRect at(fold->mapTo(s.Window(), QPoint(0, 0)), fold->size());
    return DarkestTenth(shot, at.adjusted(2, at.height() / 2, -2, -4));
  };
  EXPECT_LT(nameInk(s.ctrl->m_fileBar) + 40, nameInk(s.ctrl->m_viewBar));
}

// At 400 pixels the page row is folded: opening its menu puts the keyboard in the page box, so
// typing the page number and Enter goes there without a click.
TEST(WindowToolbar, ThePageBoxOfTheFoldedPageRowTakesTheKeyboard) {
  wfx::Shown s(400, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "five.pdf", 5, 400, 300)), 0);
  QToolButton* fold = Folded(s, s.ctrl->m_pageBar);
  ASSERT_NE(fold, nullptr);
  ASSERT_TRUE(fold->isVisible());
  std::string focused;
  bool typed = false;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    QWidget* keys = QApplication::focusWidget();
    focused = keys ? keys->objectName().toStdString() : "";
    Keep(menu->grab().toImage(), "page-menu-400.png");
    if (focused == "menuPageEdit") {
      typed = true;
      QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(keys, "4");
      QTest::keyClick(keys, Qt::Key_Return);
    }
    if (menu->isVisible()) menu->close();
  });
  QTest::mouseClick(fold, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(focused, "menuPageEdit");
  EXPECT_TRUE(typed);
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 4);
}

// At 600 pixels the page row shows 首页 and keeps the rest in its overflow menu. Its overflow
// button is a button of its own: as high as the row's buttons, wide enough to point at, drawn
// with its edge between its glyph and the folded view row's button beside it.
TEST(WindowToolbar, ThePageRowsOverflowButtonReadsAsItsOwn) {
  wfx::Shown s(600, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "five.pdf", 5, 400, 300)), 0);
  QCoreApplication::processEvents();
  const QImage shot = s.Grab();
  Keep(shot, "overflow-600.png");
  auto* more = s.ctrl->m_pageBar->findChild<QToolButton*>("qt_toolbar_ext_button");
  ASSERT_NE(more, nullptr);
  ASSERT_TRUE(more->isVisible());
  QToolButton* view = Folded(s, s.ctrl->m_viewBar);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  const QRect button(more->mapTo(s.Window(), QPoint(0, 0)), more->size());
  EXPECT_GE(button.width(), 20);
  EXPECT_GE(button.height(), 48);
  // The dark ink of the glyph, column by column, and of the view button's name.
  auto inkColumns = [&](const QRect& area) {
    std::vector<int> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
      bool ink = false;
      for (int y = area.top(); y <= area.bottom(); ++y) ink = ink || qGray(shot.pixel(x, y)) < 110;
      if (ink) columns.push_back(x);
    }
    return columns;
  };
  const std::vector<int> glyph = inkColumns(button);
  const QRect viewAt(view->mapTo(s.Window(), QPoint(0, 0)), view->size());
  const std::vector<int> name = inkColumns(viewAt);
  ASSERT_FALSE(glyph.empty());
  ASSERT_FALSE(name.empty());
  // The glyph stands in the middle of its button, which ends before the view button's ink; its
  // edge is drawn: the button stands apart from the row's ground on its right side.
  EXPECT_LE(std::abs((glyph.front() + glyph.back()) / 2 - button.center().x()), 2);
  EXPECT_LT(button.right(), name.front());
  int edge = 0;
  for (int y = button.top() + 4; y < button.bottom() - 4; ++y)
    edge += shot.pixel(button.right(), y) != shot.pixel(button.right() - button.width() / 2, button.top() + 2);
  EXPECT_GT(edge, button.height() / 2) << "no edge between the overflow button and its neighbour";
}

// The page row's pictures (首页, 上页, 下页, 尾页) look enabled when their commands are: their
// darkest ink is dark, and they differ clearly from the same buttons greyed.
TEST(WindowToolbar, ThePageRowsPicturesLookEnabledWhenEnabled) {
  wfx::Shown s(1920, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "five.pdf", 5, 400, 300)), 0);
  QCoreApplication::processEvents();
  Keep(s.Grab(), "page-row-enabled.png");
  for (const ToolbarButton& b : kPageButtons) {
    SCOPED_TRACE(b.text);
    QAction* action = FindToolbarAction(s.ctrl->m_pageBar, b.id);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    QWidget* button = s.ctrl->m_pageBar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    const QRect picture(3, 3, button->width() - 6, 38);
    const QImage enabled = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    action->setEnabled(false);
    const QImage greyed = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    action->setEnabled(true);
    Keep(enabled, std::string("page-button-") + std::to_string(b.id) + "-enabled.png");
    Keep(greyed, std::string("page-button-") + std::to_string(b.id) + "-greyed.png");
    EXPECT_LT(DarkestTenth(enabled, picture), 110) << "the enabled picture has no dark ink";
    double difference = 0;
    for (int y = picture.top(); y <= picture.bottom(); ++y)
      for (int x = picture.left(); x <= picture.right(); ++x)
        difference += std::abs(qGray(enabled.pixel(x, y)) - qGray(greyed.pixel(x, y)));
    EXPECT_GT(difference / (picture.width() * picture.height()), 12.0) << "enabled and greyed look alike";
  }
}

}  // namespace
