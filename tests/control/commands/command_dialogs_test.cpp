// The commands' dialogs as a user meets them: texts, control ids, which controls are hidden,
// and what each way of closing answers.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "control_env.h"
#include "dialogs/DlgMsg.h"
#include "win32/win32.h"

namespace {

ctl::PrivateHome g_home;

void OnModal(std::function<void(QWidget*)> fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    fn(w);
  });
}

QString Text(QWidget* dlg, const char* id) {
  if (auto* l = dlg->findChild<QLabel*>(id)) return l->text();
  if (auto* b = dlg->findChild<QPushButton*>(id)) return b->text();
  return "<missing>";
}

TEST(DlgMsg, ShowsTheMessageWithTheTimeLineHiddenAndAnswersByButton) {
  ctl::App();
  struct Case {
    const char* name;
    std::function<void(QWidget*)> close;
    int answer;
  };
  std::vector<Case> cases = {
      {"详细", [](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton); }, vw::IDOK},
      {"关闭", [](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("2"), Qt::LeftButton); }, vw::IDCANCEL},
      {"Esc", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, vw::IDCANCEL},
      {"Enter", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Return); }, vw::IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgMsg dlg;
    dlg.m_strMsg = "文档验签失败，签章无效!";
    bool seen = false;
    OnModal([&](QWidget* d) {
      seen = true;
      EXPECT_EQ(d, &dlg);
      EXPECT_EQ(d->objectName(), "244");
      EXPECT_EQ(d->windowTitle(), QString::fromUtf8("PDF签章验证"));
      EXPECT_EQ(Text(d, "208"), QString::fromUtf8("文档验签失败，签章无效!"));
      EXPECT_EQ(Text(d, "1"), QString::fromUtf8("详细"));
      EXPECT_EQ(Text(d, "2"), QString::fromUtf8("关闭"));
      EXPECT_FALSE(d->findChild<QLabel*>("210")->isVisible());
      EXPECT_FALSE(d->findChild<QLabel*>("211")->isVisible());
      c.close(d);
    });
    EXPECT_EQ(dlg.DoModal(), c.answer);
    EXPECT_TRUE(seen);
    EXPECT_EQ(dlg.parentWidget(), nullptr);
  }
}

TEST(DlgMsg, TimeLineShownWhenNotHidden) {
  ctl::App();
  CDlgMsg dlg;
  EXPECT_EQ(dlg.m_strSignTime, "无");
  dlg.m_strMsg = "文档验签成功，签章有效!";
  dlg.m_bHideTime = false;
  OnModal([](QWidget* d) {
    EXPECT_TRUE(d->findChild<QLabel*>("210")->isVisible());
    EXPECT_EQ(Text(d, "210"), QString::fromUtf8("无"));
    EXPECT_EQ(Text(d, "211"), QString::fromUtf8("签章时间："));
    if (const char* out = getenv("VEMO_SHOT_DIR")) d->grab().save(QString(out) + "/dlgmsg.png");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(dlg.DoModal(), vw::IDCANCEL);
}

}  // namespace
