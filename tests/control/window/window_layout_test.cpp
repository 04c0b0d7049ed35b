// The window follows its size: the page column is centred in the view after every resize, the
// page and the watermark show only inside the view, the bars paint their own ground, every
// toolbar command stays reachable at the narrow widths, the buttons carry the desktop's
// pictures, and the page indicator is right as soon as a document is open.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <set>

#include "methods/ToolbarRows.h"
#include "orbisk/orbisk.h"
#include "gdi/gdi.h"
#include "window/ToolbarPictures.h"
#include "window_fixtures.h"

namespace {

const QRgb kGround = qRgb(0xD8, 0xD8, 0xD8);

void Keep(const QImage& img, const std::string& name) {
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) img.save(QString::fromUtf8(keep) + "/" + QString::fromStdString(name));
}

void Resize(wfx::Shown& s, int w, int h) {
  s.host->resize(w, h);
  s.Window()->resize(w, h);
  QCoreApplication::processEvents();
}

// The part of the window grab that a child covers, against the child's own rendering: equal
// when the child paints all of its ground itself. Where a sibling stacked above it shows, the
// sibling's pixels count, not the child's.
int DifferingPixels(const QImage& window, QWidget* child) {
  const QImage own = child->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint at = child->mapTo(child->window(), QPoint(0, 0));
  QRegion above;
  const QObjectList& siblings = child->parentWidget()->children();
  for (qsizetype i = siblings.indexOf(child) + 1; i < siblings.size(); ++i)
    if (auto* w = qobject_cast<QWidget*>(siblings[i]); w && w->isVisible()) above += w->geometry();
  if (const char* keep = getenv("VEMO_KEEP_GRABS"))
    own.save(QString::fromUtf8(keep) + "/own-" + child->objectName() + ".png");
  int differing = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x)
      if (!above.contains(child->geometry().topLeft() + QPoint(x, y)) &&
          window.pixel(at.x() + x, at.y() + y) != own.pixel(x, y)) {
        if (differing++ == 0)
          ADD_FAILURE() << child->objectName().toStdString() << " at " << x << "," << y << ": window "
                        << std::hex << window.pixel(at.x() + x, at.y() + y) << " own " << own.pixel(x, y);
      }
  return differing;
}

}  // namespace

// 800x600 -> 1400x900 -> 1000x700: after each step the page stands in the middle of the view
// (between the left edge and the vertical bar), the rest of the view on the page's row is the
// window's ground (no black line, no band of another grey), and the bars stand at the new edges.
TEST(WindowLayout, ThePageColumnIsCentredInTheViewAfterEveryResize) {
  wfx::Shown s(800, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "three.pdf", 3, 400, 300)), 0);
  for (QSize size : {QSize(800, 600), QSize(1400, 900), QSize(1000, 700)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    Resize(s, size.width(), size.height());
    const QImage shown = s.Grab();
    Keep(shown, "layout-" + std::to_string(size.width()) + ".png");
    const int W = size.width(), H = size.height();
    QScrollBar* v = s.ctrl->m_vScroll;
    ASSERT_FALSE(v->isHidden()) << "three pages are taller than the view";
    EXPECT_EQ(v->geometry(), QRect(W - 17, 64, 17, H - 20 - 64));
    EXPECT_TRUE(s.ctrl->m_hScroll->isHidden()) << "the page fits the width";
    EXPECT_EQ(s.ctrl->m_statusBar->geometry(), QRect(0, H - 20, W, 20));
    const int* r = s.ctrl->m_pageRect;
    const int viewW = W - 17;
    // The view starts right of the left-bar strip.
    EXPECT_NEAR(r[0] - 46, viewW - r[2], 1) << "left margin " << r[0] - 46 << ", right margin " << viewW - r[2];
    // Along the middle row of the page: ground, page (with its shadow), ground, up to the bar.
    const int y = (r[1] + r[3]) / 2;
    int foreign = 0;
    for (int x = 46; x < r[0]; ++x)
      if (shown.pixel(x, y) != kGround) ++foreign;
    for (int x = r[2] + 2; x < viewW; ++x)
      if (shown.pixel(x, y) != kGround) ++foreign;
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(shown.pixel(r[0] + 3, r[1] + 3), qRgb(255, 255, 255)) << "page paper at its corner";
  }
}

// A page taller than the view: nothing of it paints in the status bar's band or under the
// bars; with the watermark on (a picture covering the whole window) neither does the
// watermark. The toolbar rows, the left-bar strip, the scroll bars and the status bar show
// exactly what they paint themselves.
TEST(WindowLayout, PageAndWatermarkStayInsideTheViewAndTheBarsPaintTheirOwnGround) {
  wfx::Shown s(1000, 700);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "tall.pdf", 3, 600, 1600)), 0);
  vg::HDC mark = vg::CreateSurfaceDC(2000, 1400);
  const vg::RECT all{0, 0, 2000, 1400};
  vg::HBRUSH blue = vg::CreateSolidBrush(vg::RGB(20, 40, 200));
  vg::FillRect(mark, &all, blue);
  // At 700 pixels the page is wider than the view too: the horizontal bar shows.
  for (QSize size : {QSize(1000, 700), QSize(700, 600)}) {
    Resize(s, size.width(), size.height());
    const int W = size.width(), H = size.height();
    ASSERT_FALSE(s.ctrl->m_vScroll->isHidden());
    ASSERT_EQ(s.ctrl->m_hScroll->isHidden(), W == 1000);
    for (bool watermark : {false, true}) {
      SCOPED_TRACE(testing::Message() << W << (watermark ? " watermark" : " plain"));
      s.ctrl->m_hWaterMarkDC = watermark ? mark : nullptr;
      s.ctrl->m_waterMark.IsShowWaterMark = watermark ? 1 : 0;
      s.Window()->update();
      const QImage shown = s.Grab();
      Keep(shown, "layout-tall-" + std::to_string(W) + (watermark ? "-watermark.png" : ".png"));
      if (watermark) {
        EXPECT_EQ(shown.pixel(300, 300), qRgb(20, 40, 200)) << "the watermark shows in the view";
      }
      std::vector<QWidget*> bars = {s.ctrl->m_fileBar, s.ctrl->m_pageBar,   s.ctrl->m_viewBar,
                                    s.ctrl->m_statusBar, s.ctrl->m_vScroll};
      if (W > 695) bars.push_back(s.ctrl->m_sealBar);
      if (!s.ctrl->m_hScroll->isHidden()) bars.push_back(s.ctrl->m_hScroll);
      if (s.ctrl->m_leftBarWnd && s.ctrl->m_leftBarWnd->isVisible()) bars.push_back(s.ctrl->m_leftBarWnd);
      for (QWidget* bar : bars) {
        EXPECT_EQ(DifferingPixels(shown, bar), 0) << bar->objectName().toStdString();
      }
      // Nothing of the page or the watermark below the view: the status bar's band, and the
      // horizontal bar's strip where it shows.
      const int viewBottom = H - 20 - (s.ctrl->m_hScroll->isHidden() ? 0 : 17);
      int page = 0;
      for (int y = viewBottom; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if ((y >= H - 20 && shown.pixel(x, y) == qRgb(255, 255, 255)) || shown.pixel(x, y) == qRgb(20, 40, 200))
            ++page;
      EXPECT_EQ(page, 0) << "page paper or watermark below the view";
      int black = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < W; ++x)
          if (shown.pixel(x, y) == qRgb(0, 0, 0)) ++black;
      EXPECT_LT(black, W * 64 / 20) << "the toolbar band is not black";
    }
    // The test's own picture stands in for the control's only while it looks: a resize with
    // the watermark on would make the control's own.
    s.ctrl->m_waterMark.IsShowWaterMark = 0;
    s.ctrl->m_hWaterMarkDC = nullptr;
  }
  s.ctrl->m_waterMark.IsShowWaterMark = 0;
  s.ctrl->m_hWaterMarkDC = nullptr;
  vg::DeleteDC(mark);
  vg::DeleteObject(blue);
}

namespace {

// How a person reaches a toolbar command: its button when the button shows whole inside its row
// and the window, else its row's overflow menu (opened by a click on the row's extension
// button, which must then show inside the window). Runs the command when asked to.
enum class Reach { None, Button, Menu };
Reach ReachCommand(QWidget* window, QToolBar* row, QAction* action, bool run) {
  // A row folded into one button: the button's menu.
  if (row->isHidden()) {
    auto* folded = window->findChild<QToolButton*>("folded-" + row->objectName());
    if (!folded || !folded->isVisible() || !window->rect().contains(folded->geometry())) return Reach::None;
    // Greyed with all its commands (no document), the button is where the greyed command is, as
    // a greyed button of an unfolded row is.
    if (!folded->isEnabled())
      return !action->isEnabled() && folded->menu() && folded->menu()->actions().contains(action) ? Reach::Menu
                                                                                                  : Reach::None;
    bool found = false;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (a == action && a->isVisible()) found = true;
      menu->close();
      if (found && run) action->trigger();
    });
    QTest::mouseClick(folded, Qt::LeftButton);
    QCoreApplication::processEvents();
    return found ? Reach::Menu : Reach::None;
  }
  auto* button = qobject_cast<QToolButton*>(row->widgetForAction(action));
  if (button && button->isVisible()) {
    const QRect inRow(button->mapTo(row, QPoint(0, 0)), button->size());
    const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
    if (row->rect().contains(inRow) && window->rect().contains(inWindow)) {
      if (run) QTest::mouseClick(button, Qt::LeftButton);
      return Reach::Button;
    }
  }
  auto* more = row->findChild<QToolButton*>("qt_toolbar_ext_button");
  if (!more || !more->isVisible()) return Reach::None;
  const QRect moreInWindow(more->mapTo(window, QPoint(0, 0)), more->size());
  if (!window->rect().contains(moreInWindow)) return Reach::None;
  bool found = false;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a == action && a->isVisible()) found = true;
    menu->close();
    if (found && run) action->trigger();
  });
  QTest::mouseClick(more, Qt::LeftButton);
  QCoreApplication::processEvents();
  return found ? Reach::Menu : Reach::None;
}

}  // namespace

// From 400 pixels (a page's narrow box) to the table's full width every command is on its
// button or in its row's overflow menu, and the seal row is the last to give up buttons: 签章
// shows as a button at every width, and while any seal command is in an overflow menu no
// other row shows a button. Opening runs from wherever it is; with a document, so does 下页.
TEST(WindowLayout, EveryToolbarCommandIsReachableAtNarrowWidthsAndSealingOverflowsLast) {
  for (int width : {400, 600, 780, 800, 1000, 1920}) {
    SCOPED_TRACE(width);
    wfx::Shown s(width, 600);
    Keep(s.Grab(), "toolbar-" + std::to_string(width) + ".png");
    QToolBar* rows[] = {s.ctrl->m_fileBar, s.ctrl->m_pageBar, s.ctrl->m_viewBar, s.ctrl->m_sealBar};
    bool sealInMenu = false;
    int otherButtons = 0;
    for (std::size_t r = 0; r < std::size(kToolbarRows); ++r) {
      EXPECT_LE(rows[r]->geometry().right(), width - 1) << "row " << r << " reaches past the window";
      for (std::size_t b = 0; b < kToolbarRows[r].count; ++b) {
        const ToolbarButton& button = kToolbarRows[r].buttons[b];
        SCOPED_TRACE(button.text);
        QAction* action = FindToolbarAction(rows[r], button.id);
        ASSERT_NE(action, nullptr);
        const Reach reach = ReachCommand(s.Window(), rows[r], action, false);
        EXPECT_NE(reach, Reach::None) << "not reachable";
        if (r == 3 && reach == Reach::Menu) sealInMenu = true;
        if (r != 3 && reach == Reach::Button) ++otherButtons;
        if (button.id == 32787) {
          EXPECT_EQ(reach, Reach::Button) << "签章 shows";
        }
      }
    }
    if (sealInMenu) {
      EXPECT_EQ(otherButtons, 0) << "a seal command overflowed while other rows keep buttons";
    }
    const std::size_t choosers = s.answers->choosers.size();
    EXPECT_NE(ReachCommand(s.Window(), s.ctrl->m_fileBar, FindToolbarAction(s.ctrl->m_fileBar, 32778), true),
              Reach::None);
    EXPECT_EQ(s.answers->choosers.size(), choosers + 1) << "opening ran";
    ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "three.pdf", 3, 400, 300)), 0);
    Keep(s.Grab(), "open-" + std::to_string(width) + ".png");
    EXPECT_NE(ReachCommand(s.Window(), s.ctrl->m_pageBar, FindToolbarAction(s.ctrl->m_pageBar, 32790), true),
              Reach::None);
    EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 2) << "下页 ran";
    EXPECT_TRUE(s.BoxTexts().empty() || s.BoxTexts().back() != "请先打开文档！");
  }
}

// Buttons with a freedesktop name take the installed theme's picture of that name; the others
// (and any the theme lacks) get the control's own; no two buttons look alike.
TEST(WindowLayout, ButtonsTakeTheDesktopThemeAndNoTwoPicturesAreAlike) {
  wfx::Shown s(1200, 600);
  EXPECT_FALSE(QIcon::themeName().isEmpty());
  QToolBar* rows[] = {s.ctrl->m_fileBar, s.ctrl->m_pageBar, s.ctrl->m_viewBar, s.ctrl->m_sealBar};
  std::vector<QImage> pictures, own;
  int themed = 0;
  for (std::size_t r = 0; r < std::size(kToolbarRows); ++r)
    for (std::size_t b = 0; b < kToolbarRows[r].count; ++b) {
      const ToolbarButton& button = kToolbarRows[r].buttons[b];
      SCOPED_TRACE(button.text);
      QAction* action = FindToolbarAction(rows[r], button.id);
      ASSERT_NE(action, nullptr);
      ASSERT_FALSE(action->icon().isNull());
      if (button.icon && QIcon::hasThemeIcon(QString::fromLatin1(button.icon))) {
        EXPECT_EQ(action->icon().name(), QString::fromLatin1(button.icon));
        ++themed;
      }
      pictures.push_back(action->icon().pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32));
      own.push_back(OwnButtonPicture(button.id, QString::fromUtf8(button.text), Qt::darkBlue)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32));
    }
  // The theme install-deps brings has all thirteen names.
  EXPECT_EQ(themed, 13);
  for (const auto* set : {&pictures, &own})
    for (std::size_t i = 0; i < set->size(); ++i)
      for (std::size_t k = i + 1; k < set->size(); ++k) EXPECT_NE((*set)[i], (*set)[k]) << i << " and " << k;
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) {
    s.Grab().save(QString::fromUtf8(keep) + "/toolbar.png");
    QImage sheet(36 * static_cast<int>(own.size()), 36, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (std::size_t i = 0; i < own.size(); ++i) p.drawImage(static_cast<int>(i) * 36, 0, own[i]);
    p.end();
    sheet.save(QString::fromUtf8(keep) + "/own-pictures.png");
  }
}

// The page box, the count and the status bar's pane show the page and the count as soon as the
// open returns, before the indicator's timer ran once: by the file chooser, by path, and by path
// before the host has given the window its area (a client opening its file before it shows).
TEST(WindowLayout, ThePageIndicatorIsRightAsSoonAsTheOpenReturns) {
  wfx::Shown s(1000, 700);
  const std::string pdf = wfx::WritePages(s.dir, "five.pdf", 5, 400, 300);
  for (int road = 0; road < 3; ++road) {
    SCOPED_TRACE(road == 0 ? "chooser" : road == 1 ? "path" : "path, no area yet");
    s.ctrl->pdf_reset_view();
    ASSERT_EQ(s.ctrl->m_pageEdit->text(), "0");
    if (road == 0) {
      s.answers->chooserAnswers.push_back(pdf);
      ASSERT_EQ(s.ctrl->pdf_open(), 0);
    } else if (road == 1) {
      ASSERT_EQ(s.ctrl->Pdf_Open_path(pdf), 0);
    } else {
      s.Window()->resize(0, 0);
      s.ctrl->Pdf_Open_path(pdf);  // answers that the view has no area yet
    }
    EXPECT_EQ(s.ctrl->m_pageEdit->text(), "1");
    EXPECT_TRUE(s.ctrl->m_pageEdit->isEnabled());
    EXPECT_EQ(s.ctrl->m_pageLabel->text(), "/ 5");
    EXPECT_EQ(s.ctrl->m_statusBar->findChild<QLabel*>("pane0")->text(), "1/5");
  }
}

// At the narrow widths each folded row's button says which row it folds (no two alike) and
// carries the same glyph as the rows' own overflow buttons; a page number can be typed at every
// width, into the page box or, where the row has no room for it, into the box of the row's
// overflow menu.
TEST(WindowLayout, FoldedRowsAreNamedAndAPageNumberCanBeTypedAtEveryWidth) {
  for (int width : {400, 600, 800, 1920}) {
    SCOPED_TRACE(width);
    wfx::Shown s(width, 600);
    ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "five.pdf", 5, 400, 300)), 0);
    Keep(s.Grab(), "named-" + std::to_string(width) + ".png");
    QToolBar* rows[] = {s.ctrl->m_fileBar, s.ctrl->m_pageBar, s.ctrl->m_viewBar, s.ctrl->m_sealBar};
    const QImage overflowGlyph =
        s.Window()->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage();
    std::set<std::string> names;
    int folded = 0;
    for (QToolBar* row : rows) {
      auto* fold = s.Window()->findChild<QToolButton*>("folded-" + row->objectName());
      ASSERT_NE(fold, nullptr);
      if (!fold->isVisible()) continue;
      ++folded;
      EXPECT_FALSE(fold->text().isEmpty());
      names.insert(fold->text().toStdString());
      EXPECT_EQ(fold->icon().pixmap(16, 16).toImage(), overflowGlyph) << fold->objectName().toStdString();
      EXPECT_EQ(fold->text().contains(QString::fromUtf8("»")), false);
    }
    EXPECT_EQ(static_cast<int>(names.size()), folded) << "two folded rows look alike";
    if (width == 400) {
      EXPECT_EQ(folded, 3);
    }

    // Page 3 typed where the page row offers a box.
    QLineEdit* box = s.ctrl->m_pageEdit;
    if (box->isVisible() && s.Window()->rect().contains(QRect(box->mapTo(s.Window(), QPoint(0, 0)), box->size()))) {
      box->setFocus();
      box->setText("3");
      QTest::keyClick(box, Qt::Key_Return);
    } else {
      auto* fold = s.Window()->findChild<QToolButton*>("folded-" + s.ctrl->m_pageBar->objectName());
      QToolButton* opener = fold && fold->isVisible() ? fold : s.ctrl->m_pageBar->findChild<QToolButton*>("qt_toolbar_ext_button");
      ASSERT_NE(opener, nullptr);
      ASSERT_TRUE(opener->isVisible());
      bool typed = false;
      QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        auto* edit = menu->findChild<QLineEdit*>("menuPageEdit");
        if (!edit || !edit->isVisible() || !edit->isEnabled()) {
          menu->close();
          return;
        }
        typed = true;
        edit->setText("3");
        QTest::keyClick(edit, Qt::Key_Return);
        if (menu->isVisible()) menu->close();
      });
      QTest::mouseClick(opener, Qt::LeftButton);
      QCoreApplication::processEvents();
      EXPECT_TRUE(typed) << "no page box in the page row's menu";
    }
    EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), 3);
  }
}

namespace {

// Rows of text ink (dark grey or black) in a rectangle of a grab: each band of rows with ink
// and the width its ink spans.
std::vector<std::pair<int, int>> InkLines(const QImage& image, const QRect& area) {
  std::vector<std::pair<int, int>> lines;  // height, width
  int height = 0, left = area.right(), right = area.left();
  for (int y = area.top(); y <= area.bottom() + 1; ++y) {
    int l = area.right(), r = area.left() - 1;
    if (y <= area.bottom())
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(image.pixel(x, y)) < 150) {
          l = std::min(l, x);
          r = std::max(r, x);
        }
    if (r >= l) {
      ++height;
      left = std::min(left, l);
      right = std::max(right, r);
    } else if (height > 0) {
      lines.emplace_back(height, right - left + 1);
      height = 0;
      left = area.right();
      right = area.left();
    }
  }
  return lines;
}

}  // namespace

// The empty view's hint at 400, 800 and 1920 pixels: one line where it fits, else two whole
// phrases (no line of a lone character); at 400, where 打开 is in the folded file row's menu, it
// names that row's button.
TEST(WindowLayout, TheEmptyViewsHintBreaksBetweenPhrasesAndNamesTheFoldedButton) {
  for (int width : {400, 800, 1920}) {
    SCOPED_TRACE(width);
    wfx::Shown s(width, 600);
    const QImage shown = s.Grab();
    Keep(shown, "hint-" + std::to_string(width) + ".png");
    const std::vector<std::pair<int, int>> lines = InkLines(shown, s.ctrl->PageViewRect(nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 2u);
    for (const auto& [height, lineWidth] : lines) EXPECT_GT(lineWidth, 4 * 16) << "a line of " << lineWidth << " pixels";
    auto* fileFold = s.Window()->findChild<QToolButton*>("folded-fileBar");
    ASSERT_NE(fileFold, nullptr);
    const bool openIsAButton = s.ctrl->m_fileBar->isVisible();
    EXPECT_EQ(fileFold->isVisible(), !openIsAButton);
    if (openIsAButton) {
      EXPECT_EQ(s.ctrl->EmptyViewHint().toStdString(), "点“打开”选择 PDF 文档，或把文件拖到这里");
    } else {
      EXPECT_TRUE(s.ctrl->EmptyViewHint().contains("“" + fileFold->text() + "”"))
          << s.ctrl->EmptyViewHint().toStdString();
    }
  }
}

// The labels of all four rows stand on one line: the lowest ink of every enabled button (its
// label) is at the same height, the themed pictures' rows and the seal row's own pictures alike.
TEST(WindowLayout, TheLabelsOfAllRowsStandOnOneLine) {
  wfx::Shown s(1920, 600);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "one.pdf", 1, 400, 300)), 0);
  const QImage shown = s.Grab();
  QToolBar* rows[] = {s.ctrl->m_fileBar, s.ctrl->m_pageBar, s.ctrl->m_viewBar, s.ctrl->m_sealBar};
  std::map<int, std::vector<std::string>> bottoms;
  for (std::size_t r = 0; r < std::size(kToolbarRows); ++r)
    for (std::size_t b = 0; b < kToolbarRows[r].count; ++b) {
      QWidget* button = rows[r]->widgetForAction(FindToolbarAction(rows[r], kToolbarRows[r].buttons[b].id));
      ASSERT_NE(button, nullptr);
      // A greyed label (撤章 without a seal) has no dark ink.
      if (!button->isEnabled()) continue;
      const QRect at(button->mapTo(s.Window(), QPoint(0, 0)), button->size());
      int bottom = -1;
      for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
          if (qGray(shown.pixel(x, y)) < 100) bottom = y;
      bottoms[bottom].push_back(kToolbarRows[r].buttons[b].text);
    }
  ASSERT_FALSE(bottoms.empty());
  EXPECT_LE(bottoms.rbegin()->first - bottoms.begin()->first, 1) << [&] {
    std::string out;
    for (const auto& [y, texts] : bottoms) {
      out += std::to_string(y) + ":";
      for (const std::string& t : texts) out += " " + t;
      out += "\n";
    }
    return out;
  }();
}
