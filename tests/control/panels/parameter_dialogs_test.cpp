// The four parameter dialogs run modally as users meet them: typed input, OK, the message
// boxes that keep a dialog open, and the values the caller reads after OK.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

#include "control_env.h"
#include "dialogs/OnPage.h"
#include "dialogs/OpenUrlDlg.h"
#include "dialogs/PagingSealDlg.h"
#include "dialogs/SignContentDlg.h"
#include "win32/win32.h"

#include <QtTest/QTest>

namespace {

// Each test puts a dialog on the stack, queues its input on a zero-delay timer and then enters
// exec(), whose own event loop runs that input while the caller is blocked. Message boxes go to a
// handler that records them in the fixture and answers OK at once, so a refused dialog simply
// stays open with its record left behind. The tests then compare the dialog's result, its public
// members and the recorded boxes.
struct Dialogs : ::testing::Test {
  std::vector<vw::MessageBoxRecord> boxes;
  void SetUp() override {
    ctl::App();
    // The handler captures this fixture, so it may not outlive it; TearDown takes it out again.
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& r) {
      boxes.push_back(r);
      return vw::IDOK;
    });
  }
  void TearDown() override { vw::SetMessageBoxHandler(nullptr); }

  // Types into the dialog's edits (object name -> text), presses OK once, then cancels if it
  // is still open. Answers the dialog's result.
  int Run(QDialog& d, std::vector<std::pair<const char*, QString>> typed, const char* ok = "1") {
    // Queued before exec() because nothing after exec() runs until the dialog has closed.
    // Capturing by reference holds, as Run's locals live until exec() returns.
    QTimer::singleShot(0, [&] {
      for (auto& [name, text] : typed) {
        auto* edit = d.findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->clear();
        // Typed key by key where the test keyboard has the keys; pasted otherwise.
        bool ascii = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
        // Empty text counts as ASCII too: no key is sent and the edit stays cleared, which is how
        // the empty-input cases are made.
        if (ascii)
          QTest::keyClicks(edit, text);
        else
          edit->insert(text);
      }
      auto* button = d.findChild<QPushButton*>(ok);
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
      // The click is handled synchronously, so an accepted dialog is already hidden here. One
      // still visible refused its input; rejecting it ends exec() and makes Rejected mean refused.
      if (d.isVisible()) d.reject();
    });
    return d.exec();
  }
};

TEST_F(Dialogs, GoToPageReadsTheLeadingDigits) {
  struct Case {
    const char* typed;
    unsigned page;
  } cases[] = {{"12abc", 12}, {"", 0}, {"7", 7}, {"  42", 42}, {"abc", 0}, {"99999999999", 4294967295u}};
  // Leading blanks are skipped and reading stops at the first other character, with 0 when no
  // digit was found. A number too large for 32 bits gives the maximum; wrapping would have turned
  // 99999999999 into 1215752191.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    OnPage d;
    EXPECT_EQ(d.m_edit->text(), "1");
    EXPECT_EQ(Run(d, {{"205", QString::fromUtf8(c.typed)}}, "206"), QDialog::Accepted);
    EXPECT_EQ(d.m_page, c.page);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Dialogs, GoToPageSitsCentredUnderItsAnchor) {
  OnPage d(nullptr, QRect(300, 40, 120, 20));
  QPoint at;
  QTimer::singleShot(0, [&] {
    at = d.pos();
    d.reject();
  });
  d.exec();
  EXPECT_EQ(at.y(), 40 + 20 + 100);
  // Centring may put the dialog left of its anchor: a width of 200 gives 300 + (120 - 200) / 2 =
  // 260.
  EXPECT_EQ(at.x(), 300 + (120 - d.width()) / 2);
}

// The blank and the Chinese characters must come back neither escaped nor trimmed.
TEST_F(Dialogs, OpenAddressKeepsTheTextAsTyped) {
  COpenUrlDlg d;
  EXPECT_EQ(Run(d, {{"222", "http://example.test/文档 1.pdf"}}), QDialog::Accepted);
  EXPECT_EQ(d.m_url, "http://example.test/文档 1.pdf");
}

TEST_F(Dialogs, PagingSealChecksInOrderAndStaysOpenWithTheMessage) {
  struct Case {
    const char *start, *end, *share, *vert, *margin;
    int pages;
    const char* message;  // "" for accepted
  } cases[] = {
      {"1", "8", "50", "60", "0", 8, ""},
      {"0", "8", "50", "60", "0", 8, ""},  // the start page is not checked against 1
      {"3", "3", "50", "60", "0", 8, "参数错误：结束页应大于起始页"},
      {"2", "9", "50", "60", "0", 8, "参数错误：骑缝章结束页的范围为【2-8】！"},
      {"1", "8", "9", "60", "0", 8, "参数错误：首个印章占比 超出范围【10-90】！"},
      {"1", "8", "91", "60", "0", 8, "参数错误：首个印章占比 超出范围【10-90】！"},
      {"1", "8", "10", "90", "20", 8, ""},
      {"1", "8", "90", "10", "0", 8, ""},
      {"1", "8", "50", "9", "0", 8, "参数错误：纵向占比 超出范围【10-90】！"},
      {"1", "8", "50", "91", "0", 8, "参数错误：纵向占比 超出范围【10-90】！"},
      {"1", "8", "50", "60", "21", 8, "参数错误：页边距 超出范围【0-20】！"},
      {"1", "", "50", "60", "0", 8, "输入不能为空"},
      {"1", "8", "50", "60", "", 8, "输入不能为空"},
      {"1", "99999999999", "50", "60", "0", 8, "参数错误：骑缝章结束页的范围为【1-8】！"},
      {"5", "2", "1", "1", "99", 8, "参数错误：结束页应大于起始页"},  // the first failure only
  };
  // The end page must exceed the start page, so 3 to 3 is refused, and the range in the end-page
  // message begins at the typed start page. The last case breaks the page order, the share, the
  // vertical position and the margin together, yet expects one box.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "," << c.end << "," << c.share << "," << c.vert << "," << c.margin);
    // All cases share the fixture's list, so a box left from the previous one would spoil the
    // count.
    boxes.clear();
    CPagingSealDlg d;
    d.m_startPage = 1;
    d.m_endPage = d.m_pageCount = c.pages;
    const int result = Run(d, {{"229", c.start}, {"224", c.end}, {"230", c.share}, {"231", c.vert}, {"232", c.margin}});
    if (!*c.message) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(d.m_startPage, QString(c.start).toInt());
      EXPECT_EQ(d.m_endPage, QString(c.end).toInt());
      EXPECT_EQ(d.m_firstShare, QString(c.share).toInt());
      EXPECT_EQ(d.m_vertPos, QString(c.vert).toInt());
      EXPECT_EQ(d.m_margin, QString(c.margin).toInt());
    } else {
      EXPECT_EQ(result, QDialog::Rejected);  // still open after OK; the test cancelled it
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].caption, "错误");
    }
  }
}

TEST_F(Dialogs, PagingSealEditsTakeDigitsOnlyAndShowTheCallersValues) {
  CPagingSealDlg d;
  d.m_startPage = 1;
  d.m_endPage = d.m_pageCount = 8;
  QStringList shown;
  QTimer::singleShot(0, [&] {
    for (const char* id : {"229", "224", "230", "231", "232"}) shown << d.findChild<QLineEdit*>(id)->text();
    auto* edit = d.findChild<QLineEdit*>("232");
    edit->clear();
    // Refused keys are dropped one by one and typing goes on: "1a-2 " leaves "12", so a minus sign
    // cannot get in.
    QTest::keyClicks(edit, "1a-2 ");
    shown << edit->text();
    d.reject();
  });
  d.exec();
  // The first five follow the order of the ids above; 50, 60 and 0 are the dialog's own defaults,
  // since the test sets only the pages.
  EXPECT_EQ(shown, (QStringList{"1", "8", "50", "60", "0", "12"}));
  EXPECT_EQ(d.windowTitle(), "骑缝签章");
}

// On the round mark itself: a radio button takes clicks on its mark and its text only.
void ClickRadio(QDialog& d, const char* id) {
  auto* radio = d.findChild<QRadioButton*>(id);
  ASSERT_NE(radio, nullptr);
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

TEST_F(Dialogs, MiddleSeamPutsFiftyAndLocksTheShareNormalSeamUnlocksIt) {
  CPagingSealDlg d;
  d.m_endPage = d.m_pageCount = 8;
  // Both flags start opposite to the expected value, so the checks fail if the timer's steps never
  // ran.
  bool lockedMiddle = false, lockedNormal = true;
  QString middleShare, normalShare;
  QTimer::singleShot(0, [&] {
    auto* share = d.findChild<QLineEdit*>("230");
    share->setText("30");
    ClickRadio(d, "238");
    lockedMiddle = !share->isEnabled();
    middleShare = share->text();
    ClickRadio(d, "237");
    lockedNormal = !share->isEnabled();
    // Unlocking does not bring back the 30 typed earlier; the share keeps the 50 that the middle
    // seam put there.
    normalShare = share->text();
    ClickRadio(d, "238");
    QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_TRUE(lockedMiddle);
  EXPECT_EQ(middleShare, "50");
  EXPECT_FALSE(lockedNormal);
  EXPECT_EQ(normalShare, "50");
  EXPECT_EQ(d.m_seamType, 1);
  EXPECT_EQ(d.m_firstShare, 50);
}

TEST_F(Dialogs, SignOpinionCountsLegacyBytes) {
  struct Case {
    QString typed;
    const char* message;
  } cases[] = {
      {QString::fromUtf8("同意按此办理请尽快执行"), "输入字符超过长度限制！"},  // 11 characters, 22 bytes
      {QString::fromUtf8("同意按此办理请尽快执"), ""},                          // 10 characters
      {QString(20, 'a'), ""},
      {QString(21, 'a'), "输入字符超过长度限制！"},
      {QString::fromUtf8("同意ok"), ""},
      {QString(), "输入字符不能为空！"},
  };
  // The limit is 20 bytes, with a Chinese character counted as two and an ASCII one as one. Ten
  // Chinese characters just fit, though they take 30 bytes in the UTF-8 that m_text holds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    boxes.clear();
    CSignContentDlg d;
    const int result = Run(d, {{"240", c.typed}});
    if (!*c.message) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_EQ(d.m_text, c.typed.toStdString());
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(result, QDialog::Rejected);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].caption, "错误");
      // The low four bits of a message box type select its buttons; the mask leaves out icon and
      // other flags.
      EXPECT_EQ(boxes[0].type & 0xF, static_cast<unsigned>(vw::MB_OK));
    }
  }
}

}  // namespace
