// The mirror window on the pad's screen, on two offscreen screens: when it may open, where it
// and its flip bar stand, its title, its picture, the two views following each other's pages,
// and its kernel record released when it goes, also with the control.
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <dirent.h>

#include <fstream>

#include "handwriting/CopyDlg.h"
#include "hw_env.h"

namespace {

namespace fs = std::filesystem;

const QRect kPad(1280, 0, 1024, 600);

// How many descriptors of this process have the file open (MuPDF keeps a document's file open).
int OpenCount(const std::string& path) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(path, 0) == 0) ++n;
  }
  return n;
}

struct Boxes {
  std::vector<std::string> texts;
  Boxes() {
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      texts.push_back(r.text);
      return vw::IDOK;
    });
  }
  ~Boxes() { vw::SetMessageBoxHandler(nullptr); }
};

void Wheel(QWidget* w, int delta) {
  QWheelEvent e(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
}

class Mirror : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hw::StartQt({{0, 0, 1280, 800}, {1280, 0, 1024, 600}});
    ASSERT_EQ(hw::Regsvr(hw::Bin() + "libvemo_sigpad.so"), 0);
    ASSERT_EQ(PDF_Client_Init(), 0);
  }
  void SetUp() override { hw::WriteDisplayState("displays=2\ntopology=extend\npadrect=1280,0,2304,600\n"); }
  Boxes boxes;
};

TEST_F(Mirror, OpensOnlyUnderExtendInDragModeAndOnlyOnce) {
  hw::OpenControl doc(3);
  CTessarinCtrl& c = doc.ctrl;
  c.m_scriptPosType = 1;
  c.OnCopyShowOpen();
  hw::WriteDisplayState("displays=2\ntopology=clone\npadrect=1280,0,2304,600\n");
  c.m_scriptPosType = 0;
  c.OnCopyShowOpen();
  EXPECT_EQ(boxes.texts, std::vector<std::string>(2, "请设置签名定位方式为直接手写签模式！"));
  EXPECT_FALSE(c.m_copyDlg);
  hw::WriteDisplayState("displays=2\ntopology=extend\npadrect=1280,0,2304,600\n");
  c.OnCopyShowOpen();
  ASSERT_TRUE(c.m_copyDlg);
  c.OnCopyShowOpen();
  EXPECT_EQ(boxes.texts.back(), "同步展示窗口已创建，请不要重复创建！");
  // The mirror's own close box: the window goes, the object stays, and only the close
  // command makes room for a new one.
  c.m_copyDlg->close();
  EXPECT_FALSE(c.m_copyDlg->HookInstalled());
  c.OnCopyShowOpen();
  EXPECT_EQ(boxes.texts.back(), "同步展示窗口已创建，请不要重复创建！");
  c.OnCopyShowClose();
  EXPECT_FALSE(c.m_copyDlg);
  c.OnCopyShowOpen();
  EXPECT_TRUE(c.m_copyDlg);
}

TEST_F(Mirror, StandsOnThePadScreenWithItsFlipBarTitleAndPicture) {
  hw::OpenControl doc(3);
  CTessarinCtrl& c = doc.ctrl;
  c.m_scriptPosType = 0;
  c.OnCopyShowOpen();
  ASSERT_TRUE(c.m_copyDlg);
  CCopyDlg* m = c.m_copyDlg.get();
  EXPECT_EQ(m->geometry(), kPad);
  EXPECT_TRUE(m->HookInstalled());
  QTRY_COMPARE_WITH_TIMEOUT(m->windowTitle(), QString::fromUtf8("同步显示 (1/3)"), 2000);
  c.m_curPage = 2;
  QTRY_COMPARE_WITH_TIMEOUT(m->windowTitle(), QString::fromUtf8("同步显示 (2/3)"), 2000);

  // The bar: 88 wide, three buttons high, 5 pixels from the pad screen's right edge, centred.
  CFlipPage* bar = m->FlipBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->geometry(), QRect(2304 - 88 - 5, (600 - 264) / 2, 88, 264));
  EXPECT_EQ(bar->Button(317)->geometry(), QRect(0, 0, 88, 88));
  EXPECT_EQ(bar->Button(318)->geometry(), QRect(0, 176, 88, 88));
  EXPECT_EQ(bar->Button(317)->accessibleName(), QString::fromUtf8("上一页"));
  // The bar's own background is the colour key, left see-through by its mask.
  EXPECT_FALSE(bar->mask().contains(QPoint(2, 2)));
  EXPECT_TRUE(bar->mask().contains(QPoint(44, 44)));
  EXPECT_FALSE(bar->mask().contains(QPoint(44, 132)));

  // The picture is the kernel's page on the mirror's grey: white page, background at the side.
  const QImage grab = m->grab().toImage();
  if (const char* dir = std::getenv("VEMO_SCREENSHOT_DIR")) {
    grab.save(QString(dir) + "/mirror.png");
    bar->grab().save(QString(dir) + "/mirror-flipbar.png");
  }
  int white = 0;
  for (int x = 0; x < grab.width(); x += 8) white += grab.pixel(x, grab.height() / 2) == qRgb(255, 255, 255);
  EXPECT_GT(white, grab.width() / 8 / 2);
  EXPECT_NE(grab.pixel(grab.width() / 2, grab.height() / 2), qRgb(112, 112, 112));

  // The mouse over the pad's screen gives the mirror the keyboard focus, except over the bar.
  auto moveTo = [&doc](QPointF global) {
    QMouseEvent e(QEvent::MouseMove, QPointF(10, 10), global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&doc.host, &e);
  };
  m->clearFocus();
  moveTo(QPointF(2304 - 50, 300));  // over the bar
  EXPECT_EQ(m->focusWidget(), nullptr);
  moveTo(QPointF(400, 300));  // over the main screen
  EXPECT_EQ(m->focusWidget(), nullptr);
  moveTo(QPointF(1400, 300));
  EXPECT_EQ(m->focusWidget(), m);
}

TEST_F(Mirror, AOnePageDocumentHasNoFlipBar) {
  hw::OpenControl doc(1);
  doc.ctrl.OnCopyShowOpen();
  ASSERT_TRUE(doc.ctrl.m_copyDlg);
  EXPECT_EQ(doc.ctrl.m_copyDlg->FlipBar(), nullptr);
}

TEST_F(Mirror, PagesFollowEachOtherBothWays) {
  hw::OpenControl doc(3);
  CTessarinCtrl& c = doc.ctrl;
  c.OnCopyShowOpen();
  ASSERT_TRUE(c.m_copyDlg);
  CCopyDlg* m = c.m_copyDlg.get();
  ASSERT_EQ(WIN_GetPageNum(m->App()), 1);
  // Wheel steps over the mirror: when it reaches page 2 the control is sent there.
  for (int i = 0; i < 200 && WIN_GetPageNum(m->App()) == 1; ++i) Wheel(m, -120);
  ASSERT_EQ(WIN_GetPageNum(m->App()), 2);
  EXPECT_EQ(WIN_GetPageNum(c.m_app), 2);
  QCoreApplication::processEvents();
  // The control's own wheel steps: its page goes to the mirror.
  for (char k : std::string("3g")) WIN_OnKey(c.m_app, k, 0);
  c.mirror_follow_wheel(-120);
  EXPECT_EQ(WIN_GetPageNum(m->App()), 3);
  // A flip on the bar moves both views down by about one pad screen.
  for (char k : std::string("1g")) {
    WIN_OnKey(c.m_app, k, 0);
    WIN_OnKey(m->App(), k, 0);
  }
  int mirrorPan = 0, ignored = 0, controlPan = 0;
  WIN_GetPan(m->App(), &ignored, &mirrorPan);
  WIN_GetPan(c.m_app, &ignored, &controlPan);
  m->FlipBar()->Button(318)->click();
  int mirrorAfter = 0, controlAfter = 0;
  WIN_GetPan(m->App(), &ignored, &mirrorAfter);
  WIN_GetPan(c.m_app, &ignored, &controlAfter);
  EXPECT_NE(mirrorAfter, mirrorPan);
  EXPECT_NE(controlAfter, controlPan);
  // A control of no height takes the mirror's steps at ratio 1 instead of dividing by zero.
  c.ControlWindow()->resize(900, 0);
  for (int i = 0; i < 200 && WIN_GetPageNum(m->App()) < 3; ++i) Wheel(m, -120);
  QCoreApplication::processEvents();
  EXPECT_EQ(WIN_GetPageNum(m->App()), 3);
  EXPECT_EQ(WIN_GetPageNum(c.m_app), 3);
}

TEST_F(Mirror, ItsKernelRecordGoesWithItAndWithTheControl) {
  auto doc = std::make_unique<hw::OpenControl>(2);
  const std::string copy = doc->ctrl.m_tmpPath;
  EXPECT_EQ(OpenCount(copy), 1);
  doc->ctrl.OnCopyShowOpen();
  ASSERT_TRUE(doc->ctrl.m_copyDlg);
  EXPECT_EQ(OpenCount(copy), 2);
  doc->ctrl.OnCopyShowClose();
  EXPECT_EQ(OpenCount(copy), 1);
  // The control's own record keeps working after the mirror's went.
  EXPECT_EQ(WIN_GetPageCount(doc->ctrl.m_app), 2);

  // Destroying the control with the mirror open releases the mirror's record too.
  doc->ctrl.OnCopyShowOpen();
  EXPECT_EQ(OpenCount(copy), 2);
  PDF_Client_CloseFile(doc->ctrl.m_app);
  doc->ctrl.m_app = nullptr;
  doc->ctrl.m_bOpen = 0;
  EXPECT_EQ(OpenCount(copy), 1);
  doc.reset();
  EXPECT_EQ(OpenCount(copy), 0);
}

}  // namespace
