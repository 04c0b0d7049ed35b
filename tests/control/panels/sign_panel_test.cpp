// The signature panel over signed documents made by an outside signer: the tree's texts and
// pictures for each status, the empty-field group, what a choice does to the view, and the
// offset rule as a table.
#include <gtest/gtest.h>

#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <ctime>

#include "fixture.h"
#include "panel_fixture.h"
#include "panels/SignListPage.h"

namespace {

struct SignPanel : ::testing::Test {
  ctl::PrivateHome home;
  std::string dir = ctl::TempDir("signs");
  std::unique_ptr<ptest::KernelOwner> owner;
  std::unique_ptr<CSignListPage> page;

  void SetUp() override {
    ctl::App();
    owner = std::make_unique<ptest::KernelOwner>();
  }
  void TearDown() override {
    page.reset();
    owner.reset();
    std::filesystem::remove_all(dir);
  }
  void Show(const std::string& bytes) {
    const std::string path = dir + "/doc.pdf";
    kvf::write_file(path, bytes);
    ASSERT_TRUE(owner->Open(path));
    page = std::make_unique<CSignListPage>(owner.get(), owner->Window());
    page->resize(194, 500);
    ptest::Settle();
  }
  QTreeWidgetItem* Find(const QString& text) {
    auto found = page->Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  void Choose(QTreeWidgetItem* item) {
    page->Tree()->clearSelection();
    owner->scrolls.clear();
    item->setSelected(true);
  }
  // An update signed by an outside identity over the whole file so far.
  std::string Signed(const std::string& pdf, int widget, const kvf::Identity& id) {
    kvf::Update u;
    u.sign_widget = widget;
    return kvf::append_update(pdf, u, &id);
  }
};

// A PDF date "D:YYYYMMDDHHmmSS+hh'mm'" in this machine's local time, written as the report
// writes times: "2026年12月17日 20时38分24秒".
std::string ReportTime(const char* pdfDate) {
  int Y, M, D, h, m, sec, oh = 0, om = 0;
  char sign = 'Z';
  if (std::sscanf(pdfDate, "D:%4d%2d%2d%2d%2d%2d%c%2d'%2d", &Y, &M, &D, &h, &m, &sec, &sign, &oh, &om) < 6)
    return "?";
  std::tm utc{};
  utc.tm_year = Y - 1900;
  utc.tm_mon = M - 1;
  utc.tm_mday = D;
  utc.tm_hour = h;
  utc.tm_min = m;
  utc.tm_sec = sec;
  std::time_t t = timegm(&utc);
  const int offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : sign == '+' ? 1 : 0);
  t -= offset;
  std::tm local{};
  localtime_r(&t, &local);
  char out[128];
  std::snprintf(out, sizeof out, "%d年%d月%d日 %d时%d分%d秒", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return out;
}

std::string IconKey(const QIcon& icon) {
  if (icon.isNull()) return "none";
  QImage img = icon.pixmap(24, 24).toImage();
  QRgb c = img.pixel(12, 4);  // the disc's colour above its mark
  return qGreen(c) > qRed(c) ? "green" : qRed(c) > 180 && qGreen(c) > 120 ? "amber" : "red";
}

TEST_F(SignPanel, AContentRevisionAfterASignatureAndAnEmptyFieldShowWithTheirTexts) {
  auto id = kvf::make_identity("Panel Signer", dir);
  std::string doc = Signed(kvf::base_pdf(), 4, *id);
  doc = kvf::append_content_change(doc, "later");
  Show(doc);
  const SignList& list = *owner->Signs();
  ASSERT_GE(list.size(), 3u);
  QStringList lines = ptest::TreeLines(page->Tree());
  // The first revision (no signature) shows nothing; the signature shows its signer and the
  // three lines; the later change is a top-level "一个内容修订"; the empty field is grouped.
  ASSERT_EQ(lines.size(), 7) << lines.join("\n").toStdString();
  EXPECT_EQ(lines[0], "Panel Signer");
  EXPECT_EQ(lines[1], "  域名:Sig1");
  // The signing time as the verification report shows it, in this machine's time.
  EXPECT_EQ(lines[2].toStdString(), "  时间:" + ReportTime(list[1].time)) << list[1].time;
  EXPECT_EQ(lines[3], "  签名值验证成功，签章有效性未知");  // changed after signing
  EXPECT_EQ(IconKey(Find("Panel Signer")->icon(0)), "red");
  EXPECT_EQ(lines[4], "一个内容修订");
  EXPECT_EQ(lines[5], "未签名的签名域");
  EXPECT_EQ(lines[6], "  Sig2");
  EXPECT_EQ(IconKey(Find("一个内容修订")->icon(0)), "amber");
  // Only the signature and the empty field lead somewhere: two positions for this fill.
  EXPECT_EQ(page->Positions().size(), 2u);
  if (const char* keep = getenv("VEMO_KEEP_GRABS")) {
    page->Tree()->expandAll();
    page->grab().save(QString::fromUtf8(keep) + "/sign-panel.png");
  }
  // The column is narrow: every line's whole text is its tool tip.
  for (QTreeWidgetItemIterator it(page->Tree()); *it; ++it)
    EXPECT_EQ((*it)->toolTip(0), (*it)->text(0)) << (*it)->text(0).toStdString();
}

TEST_F(SignPanel, StatusTextsAndPicturesFollowTheTable) {
  struct Case {
    int status, certFailed;
    const char* text;
    int image;
  } cases[] = {
      {1, 0, "签章验证成功", 0},
      {1, 1, "签章验证成功，证书有效性未知", 2},
      {2, 0, "签名值验证成功，签章有效性未知", 1},
      {3, 0, "一个内容修订", 2},
      {4, 0, "签章验证失败", 1},
      {4, 1, "签章验证失败", 1},
      {0, 0, "", 0},
      {7, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << "/" << c.certFailed);
    SignListEntry e{};
    e.status = c.status;
    e.certFailed = c.certFailed;
    EXPECT_EQ(CSignListPage::StatusText(e), QString::fromUtf8(c.text));
    EXPECT_EQ(CSignListPage::StatusImage(e), c.image);
  }
}

TEST_F(SignPanel, ASignatureWhoseCertificateFailsShowsTheUnknownValidityAndItsPicture) {
  // A certificate that expired long ago: the signature value is sound, the certificate not.
  auto id = kvf::make_identity("Expired Signer", dir, -400, -300);
  Show(Signed(kvf::base_pdf(), 4, *id));
  const SignList& list = *owner->Signs();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_NE(list[1].certFailed, 0);
  QTreeWidgetItem* signer = Find("Expired Signer");
  ASSERT_NE(signer, nullptr);
  ASSERT_EQ(signer->childCount(), 3);
  ASSERT_EQ(list[1].status, 1);
  EXPECT_EQ(signer->child(2)->text(0), "签章验证成功，证书有效性未知");
  EXPECT_EQ(IconKey(signer->icon(0)), "amber");
}

TEST_F(SignPanel, NoSignaturesAndNoEmptyFieldsGiveAnEmptyTree) {
  Show(vtest::PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"}));
  EXPECT_EQ(page->Tree()->topLevelItemCount(), 0);
}

TEST_F(SignPanel, ChoosingAnEmptyFieldGoesToItsPageAndScrollsTheView) {
  Show(kvf::base_pdf(3));
  ASSERT_EQ(ptest::TreeLines(page->Tree()), (QStringList{"未签名的签名域", "  Sig1", "  Sig2"}));
  WIN_GoPosition(owner->KernelView(), 3, 0, 1.0f, 0);
  ASSERT_EQ(WIN_GetPageNum(owner->KernelView()), 3);
  Choose(Find("Sig1"));
  EXPECT_EQ(WIN_GetPageNum(owner->KernelView()), 1);
  EXPECT_EQ(owner->scrolls, std::vector<int>{0});
}

TEST_F(SignPanel, LinesUnderASignatureARevisionAndAClosedDocumentDoNothing) {
  auto id = kvf::make_identity("Panel Signer", dir);
  Show(kvf::append_content_change(Signed(kvf::base_pdf(), 4, *id), "later"));
  for (const char* text : {"一个内容修订", "未签名的签名域"}) {
    SCOPED_TRACE(text);
    Choose(Find(QString::fromUtf8(text)));
    EXPECT_TRUE(owner->scrolls.empty());
  }
  QTreeWidgetItem* signer = Find("Panel Signer");
  for (int i = 0; i < signer->childCount(); ++i) {
    Choose(signer->child(i));
    EXPECT_TRUE(owner->scrolls.empty()) << signer->child(i)->text(0).toStdString();
  }
  Choose(signer);
  EXPECT_EQ(owner->scrolls.size(), 1u);
  owner->CloseDocument();
  Choose(Find("Sig2"));
  EXPECT_TRUE(owner->scrolls.empty());
}

TEST_F(SignPanel, PositionsBelongToTheCurrentFillOnly) {
  Show(kvf::base_pdf());
  EXPECT_EQ(page->Positions().size(), 2u);
  for (int i = 0; i < 5; ++i) page->Fill();
  EXPECT_EQ(page->Positions().size(), 2u);
  Choose(Find("Sig2"));
  EXPECT_EQ(owner->scrolls.size(), 1u);
}

TEST(SignPanelOffset, TheFieldsLowerEdgeComesIntoThePanel) {
  // Page image 1000 high, panel 400 (half 200).
  struct Case {
    int y, expected;
  } cases[] = {{0, 0},    {199, 0},  {200, 0},    {201, 1},   {399, 199},
               {400, 0},  {401, 600}, {999, 600}, {1000, 0}, {1200, 600}};
  for (const Case& c : cases) EXPECT_EQ(CSignListPage::PageOffset(c.y, 1000, 400), c.expected) << c.y;
  // A page shorter than the panel: the lower edge at the page's bottom stays at the top.
  EXPECT_EQ(CSignListPage::PageOffset(300, 300, 400), 0);
}

}  // namespace
