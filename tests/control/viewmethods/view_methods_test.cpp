// Viewing methods on a shown document: what the window shows after zoom, paging and rotation
// against mutool's rendering of the same page, page jumps, closing, saving, the bars' layout
// and the toolbar buttons a page switches.
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest/QTest>

#include "methods/ToolbarRows.h"
#include "orbisk/orbisk.h"
#include "viewmethods_env.h"

using vm::Shown;

namespace {

// Five rounds, because handling one event can post another, such as a repaint after a relayout. It
// does not wait for timers that are not yet due, which is why the page indicator check below uses
// qWait instead.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST_F(Shown, WhatTheWindowShowsIsMutoolsRenderingOfThePage) {
  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  struct Step {
    const char* method;
    int page, rotation;  // where the view is afterwards
    bool storesRect;     // the step stores the page rectangle
  };
  // Every row starts from the view the row before left behind, so the order matters: the rotation
  // goes 0, 90, 180, 90, 0 and the page 1, 2, 1. A new row has to state the page and rotation that
  // result from all rows above it.
  const std::vector<Step> steps = {
      {"Pdf_OnSize", 1, 0, true},        {"Pdf_ZoomIn", 1, 0, true},       {"Pdf_PageDown", 2, 0, false},
      {"Pdf_RotateAdd", 2, 90, false},   {"Pdf_RotateAdd", 2, 180, false}, {"Pdf_RotateMinus", 2, 90, false},
      {"Pdf_RotateMinus", 2, 0, false},  {"Pdf_ZoomOut", 2, 0, true},      {"Pdf_PageUp", 1, 0, false},
  };
  QWidget* window = ctrl->ControlWindow();
  for (const Step& s : steps) {
    Call(s.method);
    Settle();
    ASSERT_EQ(Long("Pdf_GetPageNum"), s.page) << s.method;
    int resolution = 0;
    // Asked again after each step because zooming changes it; mutool has to draw at the same dpi
    // for the two images to agree pixel by pixel.
    WIN_GetResolution(ctrl->m_app, &resolution);
    const std::string png = dir + "page.png";
    ctl::Run("mutool draw -q -r " + std::to_string(resolution) + " -R " + std::to_string(s.rotation) + " -o '" + png +
             "' '" + five + "' " + std::to_string(s.page) + " 2>&1");
    const QImage expected = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << s.method;
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Where the kernel places the page image now (paging moves it without the page rectangle
    // being stored again), below the toolbar rows.
    int l = 0, t = 0, r = 0, b = 0;
    WIN_PdfRect(ctrl->m_app, &l, &t, &r, &b);
    // The view starts right of the left-bar strip, below the rows.
    const QPoint at = ctrl->PageViewRect(ctrl->m_app).topLeft();
    // A QRect built from two points includes its bottom right point, hence the -1: with l = 10, r
    // = 110 and no offset it spans columns 10 to 109, which is 100 wide.
    const QRect page(QPoint(l + at.x(), t + at.y()), QPoint(r + at.x() - 1, b + at.y() - 1));
    if (s.storesRect) {
      // m_pageRect holds left, top, right and bottom in window coordinates, with right and bottom
      // one past the last pixel, so there is no -1 here. Paging and rotation steps skip this
      // check.
      EXPECT_EQ(std::vector<int>(ctrl->m_pageRect, ctrl->m_pageRect + 4),
                (std::vector<int>{l + at.x(), t + at.y(), r + at.x(), b + at.y()}))
          << s.method;
    }
    EXPECT_EQ(page.size(), expected.size()) << s.method;
    // The part of the page that the view shows: below the toolbar rows, right of the left-bar
    // strip, left of the scroll bar.
    const int left = ctrl->m_leftBarWnd && !ctrl->m_leftBarWnd->isHidden() ? ctrl->m_leftBarWnd->geometry().right() + 1 : 0;
    // 17 is the scroll bars' thickness and 37 is the horizontal bar plus the 20 pixel status bar.
    // In a window 600 high with the toolbar shown, the view is 600 - 64 - 37 = 499 high and starts
    // at y = 64.
    const QRect view(left, ctrl->m_bShowToolBar ? 64 : 0, window->width() - 17 - left,
                     window->height() - (ctrl->m_bShowToolBar ? 64 : 0) - 37);
    const QRect visible = page.intersected(view);
    // An empty intersection would compare no pixels and pass without having tested anything.
    ASSERT_FALSE(visible.isEmpty()) << s.method;
    int differing = 0;
    for (int y = visible.top(); y <= visible.bottom(); ++y)
      for (int x = visible.left(); x <= visible.right(); ++x)
        if (shown.pixel(x, y) != expected.pixel(x - page.left(), y - page.top())) ++differing;
    EXPECT_EQ(differing, 0) << s.method << " at " << resolution << " dpi";
    // The variable names the folder for the two images of a failing step. Files are named by
    // method, so a second failing Pdf_RotateAdd overwrites the pair of the first.
    if (differing && getenv("VEMO_KEEP_GRABS")) {
      shown.save(QString::fromStdString(std::string(getenv("VEMO_KEEP_GRABS")) + "/" + s.method + "-shown.png"));
      expected.save(QString::fromStdString(std::string(getenv("VEMO_KEEP_GRABS")) + "/" + s.method + "-mutool.png"));
    }
  }
}

TEST_F(Shown, PageJumpsStayInsideTheDocumentAndBelowOneIsThefirstPage) {
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  int before = 0, after = 0;
  WIN_GetResolution(ctrl->m_app, &before);
  struct Case {
    int asked, page;
  };
  // Each jump starts from the page the one before reached, so 0 is asked on page 3 and -5 on page
  // 4, where an ignored call would show. The last case leaves page 2, which the checks below rely
  // on.
  for (const Case& c : std::vector<Case>{{3, 3}, {0, 1}, {4, 4}, {-5, 1}, {99, 5}, {2, 2}}) {
    EXPECT_EQ(Long("Pdf_PageOn", {L(c.asked)}), 0) << c.asked;
    EXPECT_EQ(Long("Pdf_GetPageNum"), c.page) << c.asked;
  }
  WIN_GetResolution(ctrl->m_app, &after);
  EXPECT_EQ(after, before) << "a page number below 1 is no zoom-out key";
  // The page indicator follows within its 100 ms.
  QTest::qWait(250);
  EXPECT_EQ(ctrl->m_pageEdit->text(), "2");
  EXPECT_EQ(ctrl->m_pageLabel->text(), "/ 5");
  EXPECT_EQ(Long("Pdf_Reload_page", {L(1), L(1)}), 0);
  // A number far past the end also answers 0, and the shown page stays 2.
  EXPECT_EQ(Long("Pdf_Reload_page", {L(5000), L(5000)}), 0);
  EXPECT_EQ(Long("Pdf_GetPageNum"), 2);
}

TEST_F(Shown, ClosingTwiceAnswersZeroAndLeavesTheIndicatorEmpty) {
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  EXPECT_EQ(Long("Pdf_Close"), 0);
  EXPECT_EQ(Long("Pdf_IsOpen"), 0);
  EXPECT_EQ(Long("Pdf_GetPageCount"), -1001);
  EXPECT_EQ(ctrl->m_pageLabel->text(), "/ 0");
  EXPECT_EQ(ctrl->m_pageEdit->text(), "0");
  EXPECT_FALSE(ctrl->m_pageEdit->isEnabled());
  EXPECT_EQ(Long("Pdf_Close"), 0);
  EXPECT_EQ(Long("Pdf_Open_path", {S(Fixture("latin.pdf"))}), 0) << "the control is ready for the next opening";
  // Two pages, not the five of the closed document, so the count belongs to the new file.
  EXPECT_EQ(Long("Pdf_GetPageCount"), 2);
}

TEST_F(Shown, SavingWritesTheWorkingCopyOverTheOpenedFileOnlyWhenChanged) {
  const std::string five = Fixture("five.pdf");
  ASSERT_EQ(Long("Pdf_Open_path", {S(five)}), 0);
  EXPECT_EQ(Long("Pdf_Save"), -1021) << "nothing changed";
  ctrl->m_bModified = 1;  // as after a seal
  EXPECT_EQ(Long("Pdf_Save"), 0);
  // cmp exits with 0 only for identical bytes, and only then does echo print, so the expected text
  // covers both content and length.
  EXPECT_EQ(ctl::Run("cmp '" + five + "' '" + ctrl->m_tmpPath + "' && echo same"), "same\n");
  // The successful save cleared the change flag, so there is again nothing to write.
  EXPECT_EQ(Long("Pdf_Save"), -1021);
  // A copy that fails is a failure, and the document still counts as changed.
  ctrl->m_bModified = 1;
  std::filesystem::remove(five);
  std::filesystem::create_directory(five);  // a folder where the file was: nothing can replace it
  // Emptied so that boxes.shown[0] below is the box of this failing save.
  boxes.shown.clear();
  EXPECT_EQ(Long("Pdf_Save"), -1010);
  EXPECT_EQ(Long("GetFileChange"), 1);
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown[0].text, "文档可能被另一程序占用，保存失败！");
}

TEST_F(Shown, TheBarsAreLaidOutForTheToolbarAndStatusBarFlags) {
  QWidget* window = ctrl->ControlWindow();
  const int W = window->width(), H = window->height();
  EXPECT_EQ(Long("Hide_ToolBar"), 0) << "no document: only the bars move";
  // With the toolbar hidden the bar starts at 0 and gives up only the status bar's 20 pixels.
  EXPECT_EQ(ctrl->m_vScroll->geometry(), QRect(W - 17, 0, 17, H - 20));
  EXPECT_FALSE(ctrl->m_fileBar->isVisible());
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  int l = 0, t = 0, r = 0, b = 0;
  WIN_PdfRect(ctrl->m_app, &l, &t, &r, &b);
  EXPECT_EQ(ctrl->m_pageRect[1], t) << "the next opening renders without the toolbar offset";
  EXPECT_EQ(Long("Show_ToolBar"), 0);
  // l, t, r and b are a snapshot, so they are read again after each layout change before being
  // compared with m_pageRect.
  WIN_PdfRect(ctrl->m_app, &l, &t, &r, &b);
  EXPECT_EQ(ctrl->m_pageRect[1], t + 64);
  EXPECT_EQ(ctrl->m_vScroll->geometry(), QRect(W - 17, 64, 17, H - 64 - 20));
  EXPECT_EQ(Long("Pdf_ShowStateBar", {L(0)}), 0);
  EXPECT_EQ(ctrl->m_vScroll->geometry(), QRect(W - 17, 64, 17, H - 64));
  EXPECT_EQ(ctrl->m_hScroll->geometry(), QRect(0, H - 17, W - 17, 17));
  EXPECT_FALSE(ctrl->m_statusBar->isVisible());
  EXPECT_EQ(Long("Pdf_ShowStateBar", {L(1)}), 0);
  // The status bar is back, so the horizontal bar moves up by its 20 pixels: 17 + 20 = 37 from the
  // bottom.
  EXPECT_EQ(ctrl->m_hScroll->geometry(), QRect(0, H - 37, W - 17, 17));
  WIN_PdfRect(ctrl->m_app, &l, &t, &r, &b);
  EXPECT_EQ(ctrl->m_pageRect[1], t + 64) << "the page rectangle stays 64 below the kernel's";
}

TEST_F(Shown, ToolbarButtonsAreSwitchedByTheirNames) {
  auto button = [&](QToolBar* row, int id) { return FindToolbarAction(row, id); };
  // Guards the lookups that follow, which dereference the found action directly.
  ASSERT_NE(button(ctrl->m_sealBar, 32787), nullptr);
  EXPECT_EQ(Long("Pdf_EnableToolBtn", {S("签章"), L(2)}), 0);
  EXPECT_FALSE(button(ctrl->m_sealBar, 32787)->isVisible());
  for (int id : {32788, 1002, 1003, 1007, 1009, 1006}) EXPECT_TRUE(button(ctrl->m_sealBar, id)->isVisible()) << id;
  // Names may be separated by a comma, a space or nothing: this string switches four buttons.
  // State 0 greys a button but leaves it visible, while 2 above hid it.
  EXPECT_EQ(Long("Pdf_EnableToolBtn", {S("打开,保存 另存打印"), L(0)}), 0);
  for (int id : {32778, 1001, 1004, 1005}) {
    EXPECT_TRUE(button(ctrl->m_fileBar, id)->isVisible()) << id;
    EXPECT_FALSE(button(ctrl->m_fileBar, id)->isEnabled()) << id;
  }
  EXPECT_EQ(Long("Pdf_EnableToolBtn", {S("打开签章"), L(3)}), 0) << "an unknown state changes nothing";
  EXPECT_FALSE(button(ctrl->m_fileBar, 32778)->isEnabled());
  EXPECT_FALSE(button(ctrl->m_sealBar, 32787)->isVisible());
  // State 1 undoes both earlier states: the hidden button is shown and enabled, the greyed one
  // enabled. Button 1001 is not named here and stays off.
  EXPECT_EQ(Long("Pdf_EnableToolBtn", {S("签章|打开"), L(1)}), 0);
  EXPECT_TRUE(button(ctrl->m_sealBar, 32787)->isVisible());
  EXPECT_TRUE(button(ctrl->m_sealBar, 32787)->isEnabled());
  EXPECT_TRUE(button(ctrl->m_fileBar, 32778)->isEnabled());
  EXPECT_FALSE(button(ctrl->m_fileBar, 1001)->isEnabled());
  // The page's choices outlast the window's greying and ungreying around a document.
  ASSERT_EQ(Long("Pdf_Open_path", {S(Fixture("five.pdf"))}), 0);
  EXPECT_FALSE(button(ctrl->m_fileBar, 1001)->isEnabled()) << "switched off by the page";
  EXPECT_TRUE(button(ctrl->m_pageBar, 32790)->isEnabled()) << "下页 with a document";
  // Without a document the button the page switched on stays enabled, while 32790, which no call
  // named, goes grey again.
  EXPECT_EQ(Long("Pdf_Close"), 0);
  EXPECT_TRUE(button(ctrl->m_sealBar, 32787)->isEnabled()) << "switched on by the page";
  EXPECT_FALSE(button(ctrl->m_pageBar, 32790)->isEnabled()) << "下页 without a document";
}
