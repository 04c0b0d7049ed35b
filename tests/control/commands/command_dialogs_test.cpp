// The commands' dialogs as a user meets them: texts, control ids, which controls are hidden,
// and what each way of closing answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "control_env.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/BatchSealDlg.h"
#include "dialogs/DlgMsg.h"
#include "win32/win32.h"

namespace {

// Drives three dialogs through their own modal loops. A test fills the dialog's members, queues a
// callback with OnModal, then blocks in DoModal or exec until that callback closes the dialog.
// Widget checks therefore run inside the callback, while the answer and the members are checked
// after the blocking call returns. Nearly all child widgets are looked up by object name, which
// here is the numeric control id.
ctl::PrivateHome g_home;

// Must be called before DoModal or exec: the zero timer fires only once an event loop runs, which
// is the dialog's own loop. Locals that fn captures by reference have to outlive that loop, and fn
// has to close the dialog or the blocking call does not return.
void OnModal(std::function<void(QWidget*)> fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    // A failed ASSERT returns from this lambda only, not from the test that queued it.
    ASSERT_NE(w, nullptr);
    fn(w);
  });
}

// Tries a label first, then a button. An unknown id yields "<missing>", so a comparison fails with
// a readable value instead of dereferencing null.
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
  // The two keys are sent to the dialog itself, not to a button, so they test its own mapping:
  // Escape answers like button 2, Enter like button 1.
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
    // Without this flag, a DoModal that returned before the callback ran would skip every check
    // inside it unnoticed.
    bool seen = false;
    OnModal([&](QWidget* d) {
      seen = true;
      EXPECT_EQ(d, &dlg);
      EXPECT_EQ(d->objectName(), "244");
      EXPECT_EQ(d->windowTitle(), QString::fromUtf8("PDF签章验证"));
      EXPECT_EQ(Text(d, "208"), QString::fromUtf8("文档验签失败，签章无效!"));
      EXPECT_EQ(Text(d, "1"), QString::fromUtf8("详细"));
      EXPECT_EQ(Text(d, "2"), QString::fromUtf8("关闭"));
      // m_bHideTime is left untouched here, so this pins its default: both time labels start
      // hidden.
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

// Message boxes go to the win32 sink: recorded as "text|caption|type".
struct Boxes {
  std::vector<std::string> seen;
  vw::MessageBoxHandler old;
  Boxes() {
    // The handler keeps a pointer to this object, so a Boxes must not be copied or moved while
    // installed. It answers IDOK at once, and no box blocks the test.
    old = vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      seen.push_back(r.text + "|" + r.caption + "|" + std::to_string(r.type));
      return vw::IDOK;
    });
  }
  // Restores the previous handler before the captured object dies; each loop pass below installs
  // and removes its own.
  ~Boxes() { vw::SetMessageBoxHandler(old); }
};

// Sends real key events rather than calling setText, so the edit's input filtering applies: "3a"
// ends up as "3". An empty text just leaves the edit cleared.
void Type(QWidget* d, const char* id, const QString& text) {
  auto* e = d->findChild<QLineEdit*>(id);
  ASSERT_NE(e, nullptr) << id;
  e->clear();
  QTest::keyClicks(e, text);
}

void ClickOk(QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton); }

TEST(BatchSealDlg, AsksOnlyForThePageRangeInsideItsShrunkWindow) {
  ctl::App();
  CBatchSealDlg dlg;
  dlg.m_startPage = 1;
  dlg.m_endPage = 12;
  dlg.m_signPage = 1;
  dlg.m_x = dlg.m_y = 100;
  dlg.m_bDrag = 1;
  OnModal([&](QWidget* d) {
    EXPECT_EQ(d->objectName(), "264");
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("批量签章"));
    EXPECT_EQ(d->findChild<QLineEdit*>("229")->text(), "1");
    EXPECT_EQ(d->findChild<QLineEdit*>("224")->text(), "12");
    for (const char* id : {"223", "226", "227", "225", "267"}) {
      QWidget* w = d->findChild<QWidget*>(id);
      ASSERT_NE(w, nullptr) << id;
      EXPECT_FALSE(w->isVisible()) << id;
    }
    // The box is hidden but still carries m_bDrag, which was set to 1.
    EXPECT_TRUE(d->findChild<QCheckBox*>("225")->isChecked());
    QWidget* end = d->findChild<QLineEdit*>("224");
    QWidget* ok = d->findChild<QPushButton*>("1");
    QWidget* cancel = d->findChild<QPushButton*>("2");
    // The button height is the spacing unit. With h = 30, OK starts 30 pixels below the end-page
    // edit, and the dialog ends 20 below and 50 to the right of Cancel. The + 1 is needed because
    // QRect's bottom() and right() name the last pixel inside.
    const int h = ok->height();
    EXPECT_EQ(ok->y(), end->geometry().bottom() + 1 + h);
    EXPECT_EQ(cancel->y(), ok->y());
    EXPECT_EQ(d->height(), cancel->geometry().bottom() + 1 + h * 2 / 3);
    EXPECT_EQ(d->width(), cancel->geometry().right() + 1 + h * 5 / 3);
    EXPECT_TRUE(d->rect().contains(cancel->geometry()));
    EXPECT_FALSE(d->rect().intersects(d->findChild<QWidget*>("223")->geometry()));
    // Letters do not reach a page edit.
    Type(d, "229", "3a");
    EXPECT_EQ(d->findChild<QLineEdit*>("229")->text(), "3");
    if (const char* out = getenv("VEMO_SHOT_DIR")) d->grab().save(QString(out) + "/batch.png");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_EQ(dlg.DoModal(), vw::IDCANCEL);
  EXPECT_EQ(dlg.m_startPage, 1);  // a cancel keeps the record
}

TEST(BatchSealDlg, RangeChecksKeepTheDialogOpenUntilTheRangeIsValid) {
  ctl::App();
  struct Case {
    const char* name;
    QString start, end;
    std::vector<std::string> boxes;  // shown before the dialog accepted
    // For refused ranges IDCANCEL comes from the callback's Escape, not from the OK click.
    int answer;
    int startPage, endPage;
  };
  const std::string empty = "输入不能为空|错误|0", order = "参数错误：结束页应大于起始页|错误|0";
  std::vector<Case> cases = {
      {"equal pages", "3", "3", {order}, vw::IDCANCEL, 0, 0},
      {"end before start", "5", "2", {order}, vw::IDCANCEL, 0, 0},
      {"empty end page", "1", "", {empty}, vw::IDCANCEL, 0, 0},
      {"empty start page", "", "4", {empty}, vw::IDCANCEL, 0, 0},
      // Only start and end are compared: a range beyond the document or from page 0 passes.
      {"beyond the document", "1", "5", {}, vw::IDOK, 1, 5},
      {"from page 0", "0", "2", {}, vw::IDOK, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boxes boxes;
    CBatchSealDlg dlg;
    dlg.m_signPage = 1;
    dlg.m_bDrag = 1;
    OnModal([&](QWidget* d) {
      Type(d, "229", c.start);
      Type(d, "224", c.end);
      ClickOk(d);
      // Still visible after OK means the range was refused. Escape then ends the modal loop, which
      // would otherwise hang the test.
      if (d->isVisible()) {
        EXPECT_EQ(boxes.seen, c.boxes);
        QTest::keyClick(d, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(dlg.DoModal(), c.answer);
    // Checked again after closing: accepted ranges skip the check above, and Escape must not add a
    // box.
    EXPECT_EQ(boxes.seen, c.boxes);
    if (c.answer == vw::IDOK) {
      EXPECT_EQ(dlg.m_startPage, c.startPage);
      EXPECT_EQ(dlg.m_endPage, c.endPage);
      EXPECT_EQ(dlg.m_signPage, 1);
      EXPECT_EQ(dlg.m_bDrag, 1);
    }
  }

  // Unchecked drag box: the hidden coordinates must hold text too.
  Boxes boxes;
  CBatchSealDlg dlg;
  // A valid range, so only the emptied coordinate can make OK fail.
  dlg.m_startPage = 1;
  dlg.m_endPage = 2;
  dlg.m_bDrag = 0;
  OnModal([&](QWidget* d) {
    d->findChild<QLineEdit*>("226")->clear();
    ClickOk(d);
    EXPECT_TRUE(d->isVisible());
    // setText also reaches the hidden edit, where no typing is needed.
    d->findChild<QLineEdit*>("226")->setText("12.5");
    ClickOk(d);
  });
  EXPECT_EQ(dlg.DoModal(), vw::IDOK);
  // One box in total: the first click was refused, the second passed silently.
  EXPECT_EQ(boxes.seen, std::vector<std::string>{empty});
  EXPECT_FLOAT_EQ(dlg.m_x, 12.5f);
}

TEST(AboutDlg, TwoLinesAndItsOkButtonEnterEscOrCloseEndIt) {
  ctl::App();
  // Declared before the dialogs, so it is destroyed after them and does not delete a child living
  // on the stack.
  QWidget parent;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    CAboutDlg dlg(&parent);
    OnModal([&](QWidget* d) {
      EXPECT_EQ(d->objectName(), "32793");
      auto* ok = d->findChild<QPushButton*>("1");
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->text().toStdString(), "确定");
      EXPECT_TRUE(ok->isDefault());
      QString product = d->findChild<QLabel*>("product")->text();
      EXPECT_TRUE(product.contains("Tessarin 4.4.3.9506978")) << product.toStdString();
      EXPECT_FALSE(d->findChild<QLabel*>("maker")->text().isEmpty());
      if (const char* out = getenv("VEMO_SHOT_DIR")) d->grab().save(QString(out) + "/about.png");
      QTest::keyClick(d, key);
    });
    // For the two keys only the closing is checked; the result code is pinned for the button click
    // below.
    dlg.exec();
    EXPECT_FALSE(dlg.isVisible());
  }
  {
    CAboutDlg dlg(&parent);
    OnModal([](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton); });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  }
  CAboutDlg dlg(&parent);
  OnModal([](QWidget* d) { d->close(); });
  dlg.exec();
  EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
