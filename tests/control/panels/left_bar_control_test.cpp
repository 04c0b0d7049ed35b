// The left bar inside the real control: its buttons through the control's command router,
// the refusal without a document, the panels' place in the window, the refresh after the
// sign list was rebuilt, and the preservation command with and without its control.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <functional>

#include "orbisk/orbisk.h"
#include "Util/vemo_log.h"
#include "com/com.h"
#include "core/TessarinCtrl.h"
#include "fixture.h"
#include "panels/LeftBarPanel.h"
#include "qthost/qthost.h"
#include "window_fixtures.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

QStringList ptest_lines(CLeftBarPanel* panel) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    lines << QString(depth * 2, ' ') + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < panel->Tree()->topLevelItemCount(); ++i) walk(panel->Tree()->topLevelItem(i), 0);
  return lines;
}

// A one-page document without fields.
std::string ptest_plain(const std::string& dir) { return wfx::WritePages(dir, "plain.pdf", 1); }

struct ControlLeftBar : ::testing::Test {
  std::unique_ptr<wfx::Shown> shown;
  void SetUp() override {
    ctl::App();
    shown = std::make_unique<wfx::Shown>(900, 700);
  }
  void TearDown() override { shown.reset(); }
  QAction* Button(int id) {
    auto* bar = shown->Window()->findChild<QToolBar*>(QString::number(0xE800));
    return bar ? bar->findChild<QAction*>(QString::number(id)) : nullptr;
  }
  CLeftBarPanel* Panel(const char* templateId) { return shown->Window()->findChild<CLeftBarPanel*>(templateId); }
  bool Visible(const char* templateId) {
    CLeftBarPanel* p = Panel(templateId);
    return p && p->isVisible();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = shown->dir + "/" + name;
    kvf::write_file(path, bytes);
    return path;
  }
};

TEST_F(ControlLeftBar, WithoutADocumentAButtonOnlySaysSo) {
  ASSERT_NE(Button(101), nullptr);
  // The button is greyed; its command, sent all the same (by a container), only says so.
  EXPECT_FALSE(Button(101)->isEnabled());
  shown->ctrl->RouteCommand(101);
  ASSERT_EQ(shown->answers->boxes.size(), 1u);
  EXPECT_EQ(shown->answers->boxes[0].text, "请先打开文档！");
  EXPECT_EQ(shown->answers->boxes[0].caption, "提示");
  EXPECT_EQ(Panel("274"), nullptr);
  EXPECT_EQ(shown->ctrl->m_curLeftBarId, -1);
}

TEST_F(ControlLeftBar, ButtonsOpenCloseAndSwitchPanelsInTheColumn) {
  ASSERT_EQ(shown->Open(Write("fields.pdf", kvf::base_pdf(2))), 0);
  Button(101)->trigger();
  QTest::qWait(200);
  ASSERT_TRUE(Visible("274"));
  EXPECT_EQ(Panel("274")->geometry(), QRect(46, 65, 194, 700 - 65 - 20));
  EXPECT_EQ(ptest_lines(Panel("274")), (QStringList{"未签名的签名域", "  Sig1", "  Sig2"}));
  // In the picture the panel covers the view's left part: the tree's white at its middle.
  const QImage shot = shown->Grab();
  if (const char* out = std::getenv("VEMO_PANEL_PNG")) shot.save(out);
  EXPECT_EQ(shot.pixel(140, 400), qRgb(255, 255, 255));
  Button(101)->trigger();
  EXPECT_FALSE(Visible("274"));
  Button(100)->trigger();
  EXPECT_TRUE(Visible("278"));
  EXPECT_FALSE(Visible("274"));
  EXPECT_EQ(shown->ctrl->m_curLeftBarId, 100);
  // A layout pass (the window resized) keeps the choice and follows the new height.
  shown->host->resize(900, 600);
  shown->Window()->resize(900, 600);
  QTest::qWait(50);
  EXPECT_TRUE(Visible("278"));
  EXPECT_EQ(Panel("278")->geometry(), QRect(46, 65, 194, 600 - 65 - 20));
  // Closed with its button, a panel stays closed through a layout pass.
  Button(100)->trigger();
  shown->Window()->resize(900, 650);
  QTest::qWait(50);
  EXPECT_FALSE(Visible("278"));
}

TEST_F(ControlLeftBar, PanelsRebuildWhenTheControlRebuildsItsSignList) {
  ASSERT_EQ(shown->Open(Write("fields.pdf", kvf::base_pdf())), 0);
  Button(101)->trigger();
  QTest::qWait(200);
  ASSERT_EQ(Panel("274")->Tree()->topLevelItemCount(), 1);
  const std::string plain = ptest_plain(shown->dir);
  ASSERT_EQ(shown->Open(plain), 0);
  QTest::qWait(250);
  EXPECT_EQ(Panel("274")->Tree()->topLevelItemCount(), 0);
}

TEST_F(ControlLeftBar, PreservationCommandShowsTheBoxOnlyWithItsControlRegistered) {
  vemo_log_init("Kalvo.log");
  EXPECT_TRUE(shown->ctrl->RouteCommand(32794));  // not registered: nothing opens
  auto log = ctl::ReadFile(vemo_log_get_path());
  EXPECT_NE(std::string(log.begin(), log.end()).find("preservation control could not be created"), std::string::npos);

  void* lib = vw::LoadLibraryAbsolute(std::string(VEMO_BINARY_DIR) + "/bin/libAmbrel.so");
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(lib, "DllRegisterServer"))(), vcom::S_OK);
  QString title;
  bool hasControl = false;
  QTimer::singleShot(0, [&] {
    QWidget* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    title = d->windowTitle();
    hasControl = d->findChild<QWidget*>("221") != nullptr;
    d->close();
  });
  EXPECT_TRUE(shown->ctrl->RouteCommand(32794));
  EXPECT_EQ(title, "保全验证");
  EXPECT_TRUE(hasControl);
}

TEST_F(ControlLeftBar, GoToPageShowsTheBoxAndGoesToTheTypedPage) {
  ASSERT_EQ(shown->Open(wfx::WritePages(shown->dir, "three.pdf", 3)), 0);
  QString preset, title;
  QTimer::singleShot(0, [&] {
    QWidget* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "32791");
    auto* edit = d->findChild<QLineEdit*>("205");
    ASSERT_NE(edit, nullptr);
    preset = edit->text();
    edit->clear();
    QTest::keyClicks(edit, "3rd");
    QTest::mouseClick(d->findChild<QPushButton*>("206"), Qt::LeftButton);
  });
  EXPECT_EQ(shown->ctrl->pdf_onpage(), 0);
  EXPECT_EQ(preset, "1");
  EXPECT_EQ(WIN_GetPageNum(shown->ctrl->m_app), 3);
}

}  // namespace
