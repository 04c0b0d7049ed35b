// What the window shows: the kernel's page image in the page rectangle, pixel for pixel, the
// background and the page's shadow around it, the bars and boxes at their places, and the
// wheel's first step.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "orbisk/orbisk.h"
#include "gdi/gdi.h"
#include "window_fixtures.h"

namespace {

QImage RenderPage(const std::string& pdf, const std::string& png, int page, int dpi) {
  std::string out;
  const std::string tool = std::string(VEMO_BINARY_DIR) + "/bin/render_page";
  EXPECT_EQ(wfx::Run("'" + tool + "' '" + pdf + "' '" + png + "' " + std::to_string(page) + " " + std::to_string(dpi),
                     &out),
            0)
      << out;
  return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(WindowPaint, PageRectangleHoldsTheKernelsPageImageWithBackgroundAndShadowAround) {
  wfx::Shown s(1000, 800);
  const std::string pdf = wfx::WritePages(s.dir, "two.pdf", 2, 600, 450);
  ASSERT_EQ(s.Open(pdf), 0);
  ASSERT_EQ(s.ctrl->m_bOpen, 1);
  const QImage shown = s.Grab();
  shown.save(QString::fromStdString(s.dir + "/shown.png"));
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) shown.save(QString::fromUtf8(keep) + "/window_paint.png");
  const int* r = s.ctrl->m_pageRect;
  const int w = r[2] - r[0], h = r[3] - r[1];
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);
  int dpi = 0;
  WIN_GetResolution(s.ctrl->m_app, &dpi);
  const QImage page = RenderPage(pdf, s.dir + "/page.png", 1, dpi);
  ASSERT_EQ(page.size(), QSize(w, h));
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (shown.pixel(r[0] + x, r[1] + y) != page.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
  const QRgb bg = qRgb(0xD8, 0xD8, 0xD8), shadow = qRgb(64, 64, 64);
  const int midY = r[1] + h / 2, midX = r[0] + w / 2;
  EXPECT_EQ(shown.pixel(r[0] - 1, midY), bg);
  EXPECT_EQ(shown.pixel(r[2], midY), shadow);
  EXPECT_EQ(shown.pixel(r[2] + 1, midY), shadow);
  EXPECT_EQ(shown.pixel(r[2] + 2, midY), bg);
  EXPECT_EQ(shown.pixel(midX, r[3]), shadow);
  EXPECT_EQ(shown.pixel(midX, r[3] + 1), shadow);
  EXPECT_EQ(shown.pixel(midX, r[3] + 2), bg);
  EXPECT_EQ(shown.pixel(r[0], r[3]), bg) << "the shadow starts 2 pixels in";
  EXPECT_EQ(shown.pixel(r[2], r[1]), bg) << "the shadow starts 2 pixels down";
}

namespace {
void Wheel(QWidget* w, int delta) {
  const QPointF at(300, 300);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}
}  // namespace

// Each wheel step moves the thumb with the view, the first one of a view too (the kernel's
// report of its previous step's kind is not the bar's measure): the kernel's step here is 20.
TEST(WindowPaint, EachWheelStepMovesTheThumbWithTheView) {
  wfx::Shown s(900, 700);
  const std::string pdf = wfx::WritePages(s.dir, "five.pdf", 5, 600, 800);
  ASSERT_EQ(s.Open(pdf), 0);
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_TRUE(v->isVisible());
  ASSERT_EQ(v->value(), 0);
  const auto pan = [&] {
    int x = 0, y = 0;
    WIN_GetPan(s.ctrl->m_app, &x, &y);
    return -y;
  };
  for (const auto& [delta, want] : {std::pair{-120, 20}, std::pair{-120, 40}, std::pair{120, 20}}) {
    Wheel(s.Window(), delta);
    EXPECT_EQ(pan(), want);
    EXPECT_EQ(v->value(), want);
  }
}

TEST(WindowPaint, WithoutADocumentTheWindowIsItsBackgroundAndWithoutToolbarsThePageMovesUp) {
  wfx::Shown s(900, 700);
  const QImage empty = s.Grab();
  EXPECT_EQ(empty.pixel(450, 400), qRgb(0xD8, 0xD8, 0xD8));
  const std::string pdf = wfx::WritePages(s.dir, "a.pdf", 1, 300, 200);
  ASSERT_EQ(s.Open(pdf), 0);
  int l = 0, t = 0, r0 = 0, b = 0;
  WIN_PdfRect(s.ctrl->m_app, &l, &t, &r0, &b);
  EXPECT_EQ(s.ctrl->m_pageRect[1], t + 64);
  s.ctrl->m_bShowToolBar = 0;
  for (QToolBar* bar : {s.ctrl->m_fileBar, s.ctrl->m_pageBar, s.ctrl->m_viewBar, s.ctrl->m_sealBar}) bar->hide();
  ASSERT_EQ(s.ctrl->rerender_view(), 0);
  WIN_PdfRect(s.ctrl->m_app, &l, &t, &r0, &b);
  EXPECT_EQ(s.ctrl->m_pageRect[1], t) << "no toolbar offset";
  const QImage shown = s.Grab();
  const int* r = s.ctrl->m_pageRect;
  EXPECT_EQ(shown.pixel(r[2], (r[1] + r[3]) / 2), qRgb(64, 64, 64));
  EXPECT_EQ(shown.pixel(r[2] - 3, r[1] + 3), qRgb(255, 255, 255)) << "page paper below the old toolbar line";
}

// The window's destruction closes the kernel's record: nothing refers to it afterwards, and no
// document counts as open, whichever of host and control goes first.
TEST(WindowPaint, DestroyingTheWindowClosesTheRecordAndTheDocument) {
  wfx::Shown s;
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "a.pdf", 1)), 0);
  const std::string copy = s.ctrl->m_tmpPath;
  s.host.reset();
  EXPECT_EQ(s.ctrl->m_app, nullptr);
  EXPECT_EQ(s.ctrl->m_bOpen, 0);
  EXPECT_EQ(s.ctrl->pdf_zoom_in(), -1001);
  EXPECT_EQ(s.ctrl->pdf_save(), -1021);
  s.ctrl = nullptr;
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the working copy goes with the control";
}

// A host that installed no certificate-device dialogs gets the control's Qt ones at window
// creation. (A host's own stay in place: the sealing tests' answerer gives every PIN.)
TEST(WindowPaint, WindowCreationInstallsDeviceDialogsOnlyWhenTheHostHasNone) {
  ctl::PrivateHome home;
  ctl::App();
  vqt::RemoveQtHooks();
  ASSERT_FALSE(vqt::DeviceDialogsInstalled());
  {
    QWidget host;
    host.resize(400, 300);
    auto ctrl = vcom::MakeObject<CTessarinCtrl>(nullptr);
    EXPECT_FALSE(vqt::DeviceDialogsInstalled()) << "not before there is a window";
    ctrl->CreateControlWindow(&host);
    EXPECT_EQ(ctrl->m_createResult, 0);
    EXPECT_TRUE(vqt::DeviceDialogsInstalled());
  }
  vqt::RemoveQtHooks();
}

// With the watermark on, the page and the watermark picture come in one frame: the picture's
// black is transparent, its other pixels lie over the page.
TEST(WindowPaint, TheWatermarkPictureLiesOverThePageInTheSameFrame) {
  wfx::Shown s(900, 700);
  ASSERT_EQ(s.Open(wfx::WritePages(s.dir, "a.pdf", 1, 600, 450)), 0);
  const QImage plain = s.Grab();
  // The kernel reads the view-sized picture at the view size's offset of the watermark DC.
  const QRect view = s.ctrl->PageViewRect(s.ctrl->m_app);
  const int VW = view.width(), VH = view.height();
  vg::HDC mark = vg::CreateSurfaceDC(2 * VW, 2 * VH);
  const vg::RECT all{0, 0, 2 * VW, 2 * VH},
      square{VW + 400 - view.left(), VH + 300 - view.top(), VW + 440 - view.left(), VH + 340 - view.top()};
  vg::HBRUSH black = vg::CreateSolidBrush(vg::RGB(0, 0, 0)), blue = vg::CreateSolidBrush(vg::RGB(20, 40, 200));
  vg::FillRect(mark, &all, black);
  vg::FillRect(mark, &square, blue);
  s.ctrl->m_hWaterMarkDC = mark;
  s.ctrl->m_waterMark.IsShowWaterMark = 1;
  s.Window()->update();
  const QImage marked = s.Grab();
  s.ctrl->m_waterMark.IsShowWaterMark = 0;
  s.ctrl->m_hWaterMarkDC = nullptr;
  vg::DeleteDC(mark);
  vg::DeleteObject(black);
  vg::DeleteObject(blue);
  EXPECT_EQ(marked.pixel(420, 320), qRgb(20, 40, 200));
  const int* r = s.ctrl->m_pageRect;
  int differing = 0;
  for (int y = r[1]; y < r[3]; ++y)
    for (int x = r[0]; x < r[2]; ++x)
      if (!(x >= 400 && x < 440 && y >= 300 && y < 340) && marked.pixel(x, y) != plain.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0) << "outside the picture the page is as without the watermark";
}

namespace {

// What the screen holds for the host's window: on the offscreen platform, its backing store,
// which keeps whatever earlier (partial) paints left there.
QImage OnScreen(QWidget* top) {
  QCoreApplication::processEvents();
  return QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The same window painted afresh, every widget in full.
QImage FullRepaint(QWidget* top) { return top->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

// The window paints its view, the ground around it and the bars' strips from one surface, and
// the kernel's page fills most of it without a fill before: after scrolling by wheel and by bar,
// paging, resizing both ways and a document with other pages, what stays on the screen is what
// a full repaint of the window shows, pixel for pixel.
TEST(WindowPaint, TheScreenAfterScrollsResizesAndRepaintsEqualsAFullRepaint) {
  wfx::Shown s(900, 700);
  QWidget* top = s.host.get();
  const std::string tall = wfx::WritePages(s.dir, "tall.pdf", 6, 600, 800);
  const std::string wide = wfx::WritePages(s.dir, "wide.pdf", 2, 1400, 500);
  ASSERT_EQ(s.Open(tall), 0);
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_TRUE(v->isVisible());
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"opened", [] {}},
      {"wheel down", [&] { Wheel(s.Window(), -120); Wheel(s.Window(), -120); Wheel(s.Window(), -120); }},
      {"bar to the middle", [&] { v->setValue(v->maximum() / 2); }},
      {"page down", [&] { s.ctrl->pdf_page_down(); }},
      {"narrower and lower", [&] { top->resize(640, 480); }},
      {"wheel up", [&] { Wheel(s.Window(), 120); }},
      {"wider and taller", [&] { top->resize(1200, 900); }},
      {"bar to the end", [&] { v->setValue(v->maximum()); }},
      {"a repaint of a corner", [&] { s.Window()->update(QRect(0, 0, 50, 50)); }},
      {"another document", [&] { ASSERT_EQ(s.Open(wide), 0); }},
      {"narrow again", [&] { top->resize(700, 600); }},
  };
  int shot = 0;
  for (const auto& [what, step] : steps) {
    step();
    if (s.Window()->size() != top->size()) s.Window()->resize(top->size());
    // The page indicator follows on its 100 ms timer; it is settled before the two pictures.
    QTest::qWait(250);
    const QImage screen = OnScreen(top), full = FullRepaint(top);
    ASSERT_EQ(screen.size(), full.size()) << what;
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x)
        if (screen.pixel(x, y) != full.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << what;
    if (const char* keep = getenv("VEMO_KEEP_GRABS"))
    {
      screen.save(QString::fromUtf8(keep) + "/scroll_" + QString::number(shot) + ".png");
      full.save(QString::fromUtf8(keep) + "/scroll_full_" + QString::number(shot) + ".png");
    }
    ++shot;
  }
}

namespace {

// Qt's pool threads by id, with how often each went to sleep: a thread of the pool waits for
// work, so its count of voluntary switches grows with every task it is handed.
std::map<std::string, long> PoolThreadWaits() {
  std::map<std::string, long> waits;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "Thread (pooled)") continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        waits[task.path().filename().string()] = std::stol(line.substr(line.find(':') + 1));
  }
  return waits;
}

// The part of the current page inside the view, on the screen and in the kernel's own render of
// that page at the view's resolution: how many pixels differ, and how many were compared.
std::pair<int, int> ShownPageAgainstRender(wfx::Shown& s, const std::string& pdf, const std::string& png) {
  const QImage screen = OnScreen(s.host.get());
  // Where the kernel's view has the page now, in the window's coordinates.
  int l = 0, t = 0, r = 0, b = 0;
  WIN_PdfRect(s.ctrl->m_app, &l, &t, &r, &b);
  const QRect view = s.ctrl->PageViewRect(s.ctrl->m_app);
  const QRect page = QRect(QPoint(l, t), QPoint(r - 1, b - 1)).translated(view.topLeft());
  const QRect seen = page & view;
  int dpi = 0;
  WIN_GetResolution(s.ctrl->m_app, &dpi);
  const QImage render = RenderPage(pdf, png, WIN_GetPageNum(s.ctrl->m_app), dpi);
  EXPECT_EQ(render.size(), page.size());
  int differing = 0;
  for (int y = seen.top(); y <= seen.bottom(); ++y)
    for (int x = seen.left(); x <= seen.right(); ++x)
      if (screen.pixel(x, y) != render.pixel(x - page.left(), y - page.top())) ++differing;
  return {differing, seen.width() * seen.height()};
}

}  // namespace

// The window paints on the painting thread alone: turning pages, scrolling by wheel and by bar
// and resizing the window wake no thread of Qt's pool (whose hand-offs cost a page turn more
// than its drawing). The page then on the screen is the kernel's render of it, at both sizes.
TEST(WindowPaint, PageTurnsScrollsAndResizesWakeNoPoolThreadAndShowTheKernelsPage) {
  wfx::Shown s(900, 700);
  QWidget* top = s.host.get();
  const std::string pdf = wfx::WritePages(s.dir, "ten.pdf", 10, 600, 800);
  ASSERT_EQ(s.Open(pdf), 0);
  QScrollBar* v = s.ctrl->m_vScroll;
  ASSERT_TRUE(v->isVisible());
  QTest::qWait(250);
  const auto before = PoolThreadWaits();
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"page down", [&] { s.ctrl->pdf_page_down(); }},
      {"page down again", [&] { s.ctrl->pdf_page_down(); }},
      {"wheel down", [&] { Wheel(s.Window(), -120); Wheel(s.Window(), -120); }},
      {"bar to the middle", [&] { v->setValue(v->maximum() / 2); }},
      {"smaller", [&] { top->resize(700, 560); s.Window()->resize(top->size()); }},
      {"page up", [&] { s.ctrl->pdf_page_up(); }},
      {"larger", [&] { top->resize(1000, 800); s.Window()->resize(top->size()); }},
      {"page down at the larger size", [&] { s.ctrl->pdf_page_down(); }},
      {"two parts of the view repainted",
       [&] {
         s.Window()->update(QRect(60, 100, 200, 300));
         s.Window()->update(QRect(500, 250, 300, 300));
       }},
  };
  for (const auto& [what, step] : steps) {
    step();
    // The paints, and the page indicator's tick after them.
    QTest::qWait(150);
    EXPECT_EQ(PoolThreadWaits(), before) << what;
  }
  const auto [largeDiffering, largeSeen] = ShownPageAgainstRender(s, pdf, s.dir + "/large.png");
  EXPECT_GT(largeSeen, 300 * 300);
  EXPECT_EQ(largeDiffering, 0) << "at 1000 x 800";
  top->resize(700, 560);
  s.Window()->resize(top->size());
  const int page = WIN_GetPageNum(s.ctrl->m_app);
  s.ctrl->pdf_page_down();
  QTest::qWait(150);
  EXPECT_EQ(WIN_GetPageNum(s.ctrl->m_app), page + 1);
  const auto [smallDiffering, smallSeen] = ShownPageAgainstRender(s, pdf, s.dir + "/small.png");
  EXPECT_GT(smallSeen, 300 * 300);
  EXPECT_EQ(smallDiffering, 0) << "at 700 x 560";
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) OnScreen(top).save(QString::fromUtf8(keep) + "/pool_small.png");
}
