// The report's commands reached the way a person reaches them in the control's window: a
// left click on a seal, and the items of the signature menu.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "core/UserSettings.h"
#include "report_fixture.h"
#include "window_fixtures.h"

namespace {

// Chooses the menu item with this text as soon as the signature menu pops up.
struct MenuChooser {
  QTimer timer;
  std::string chosen;
  std::vector<std::string> items;
  std::vector<bool> enabled;
  explicit MenuChooser(const std::string& text) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, text] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !chosen.empty()) return;
      for (QAction* a : menu->actions()) {
        items.push_back(a->text().toStdString());
        enabled.push_back(a->isEnabled());
      }
      for (QAction* a : menu->actions())
        if (a->text().toStdString() == text) {
          chosen = text;
          QTimer::singleShot(0, menu, [menu, a] {
            menu->close();
            a->trigger();
          });
          return;
        }
    });
    timer.start();
  }
};

struct Road {
  wfx::Shown shown;
  std::string device;
  std::string sealed;
  QPoint window;  // the seal's point in the control's window
  Road() {
    device = testdev::make_device();
    testdev::use_device(device);
    EXPECT_EQ(PDF_Client_Init(), 0);
    EXPECT_EQ(LoginIn("", testdev::kPin), 0);
    EXPECT_EQ(SetCurrentCertID("rsa-signer"), 0);
    sealed = shown.dir + "/sealed.pdf";
    EXPECT_EQ(rpt::SealFile(rpt::MakePdf(shown.dir, 1), sealed, 300, 600, "seal1"), 0);
    EXPECT_EQ(shown.Open(sealed), 0);
    const auto& records = *static_cast<std::vector<report::SignRecord>*>(shown.ctrl->m_signList);
    for (const report::SignRecord& r : records)
      if (r.present) {
        int px = 0, py = 0;
        WIN_GetPan(shown.ctrl->m_app, &px, &py);
        window = QPoint((r.rect[0] + r.rect[2]) / 2 + px, (r.rect[1] + r.rect[3]) / 2 + py + 64);
      }
  }
  ~Road() {
    Logout();
    testdev::use_device("");
  }
  // Right-click on the seal; the chooser picks the item.
  void RightClick() {
    shown.ctrl->OnContextMenu(shown.Window(), shown.Window()->mapToGlobal(window));
    QCoreApplication::processEvents();
  }
};

}  // namespace

TEST(ReportRoad, LeftClickOnASealShowsItsReport) {
  Road road;
  rpt::ModalAnswerer answer([](QDialog& d) { d.accept(); });
  QTest::mouseClick(road.shown.Window(), Qt::LeftButton, Qt::NoModifier, road.window);
  ASSERT_EQ(answer.dialogs.size(), 1u);
  EXPECT_EQ(answer.dialogs[0].name, "32788");
  EXPECT_EQ(answer.dialogs[0].text.at("208"), "签章验证成功，签章有效!");
}

TEST(ReportRoad, SignatureMenuItems) {
  Road road;
  {
    rpt::ModalAnswerer answer([](QDialog& d) { d.accept(); });
    MenuChooser menu("签章时间");
    road.RightClick();
    EXPECT_EQ(menu.chosen, "签章时间");
    ASSERT_EQ(answer.dialogs.size(), 1u);
    EXPECT_EQ(answer.dialogs[0].text.at("208"), "签章验证成功，签章有效!");
  }
  {
    rpt::ModalAnswerer answer;
    MenuChooser menu("查看证书信息");
    road.RightClick();
    EXPECT_EQ(menu.chosen, "查看证书信息");
    ASSERT_EQ(answer.dialogs.size(), 1u);
    EXPECT_EQ(answer.dialogs[0].name, "1001");
  }
  {
    // With bit 2 of verifyToolType the menu offers the export in place of the removal.
    g_userSettings().exportSignMenu = true;
    rpt::ModalAnswerer answer;
    MenuChooser menu("导出签章信息");
    road.RightClick();
    g_userSettings().exportSignMenu = false;
    EXPECT_EQ(menu.chosen, "导出签章信息");
    ASSERT_FALSE(answer.boxes.empty());
    EXPECT_EQ(answer.boxes.back().text, "签章信息导出完成！\n请到该PDF文件的同级目录下查看！");
    EXPECT_TRUE(std::filesystem::exists(road.shown.dir + "/签名证书.cer"));
  }
  {
    // The removal of the last seal through its command row reports its result as an event
    // and in a box.
    rpt::ModalAnswerer answer;
    EXPECT_TRUE(road.shown.ctrl->RouteCommand(32779));
    bool removed = false;
    for (const auto& [id, arg] : road.shown.EventLog()) removed |= id == 3;
    EXPECT_TRUE(removed);
    ASSERT_EQ(answer.boxes.size(), 1u);
  }
}
