// The report on one seal, the certificate viewer, the summary dialog and Pdf_VerifyDetail,
// over documents sealed by the kernel with the soft device and shown as the control shows
// them.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "com/dispatch.h"
#include "core/UserSettings.h"
#include "fixture.h"
#include "report_fixture.h"

using namespace vcom;

namespace {

class Sink final : public Object<Sink, DispatchImpl<Sink>> {
 public:
  Sink() : Object(nullptr) {}
  static const DispatchTable& DispTable() {
    static const DispatchTable table(Guid("{0C0C0C0C-1111-2222-3333-555555555555}"), "Sink",
                                     std::span<const DispRow>());
    return table;
  }
  HRESULT Invoke(DISPID id, uint16_t, DispParams& params, Variant*, ExcepInfo*) override {
    calls.emplace_back(id, params.args.empty() ? 0 : params.args[0].i4());
    return S_OK;
  }
  std::vector<std::pair<DISPID, int>> calls;
};

struct Flags {
  Flags(bool stamp, bool cert) {
    g_userSettings().verifyTimeStamp = stamp;
    g_userSettings().verifyCertFlag = cert;
  }
  ~Flags() {
    g_userSettings().verifyTimeStamp = false;
    g_userSettings().verifyCertFlag = false;
  }
};

// A control with an event sink connected.
struct ControlWithSink {
  ComPtr<CTessarinCtrl> ctrl = MakeObject<CTessarinCtrl>(nullptr);
  ComPtr<Sink> sink = MakeObject<Sink>();
  ControlWithSink() {
    uint32_t cookie = 0;
    EXPECT_EQ(static_cast<IEventSource*>(ctrl.get())->Advise(sink.get(), &cookie), S_OK);
  }
  std::vector<int> Events(DISPID id) const {
    std::vector<int> out;
    for (auto& [d, v] : sink->calls)
      if (d == id) out.push_back(v);
    return out;
  }
};

// The report on the seal at point `at` of a shown document: what the dialog showed.
rpt::ShownDialog Report(CTessarinCtrl& ctrl, QPoint at) {
  rpt::ModalAnswerer answer([](QDialog& d) { d.accept(); });
  ctrl.m_fieldPoint = at;
  ctrl.OnVerify();
  EXPECT_EQ(answer.dialogs.size(), 1u);
  return answer.dialogs.empty() ? rpt::ShownDialog() : answer.dialogs[0];
}

std::string ReplaceOnce(std::string bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

}  // namespace

// A stamped, valid RSA seal: without flags the plain success and no event; with the
// time-stamp flag the time stamp's own text and time, and the event with 0.
TEST(VerifyReport, ValidSealWithAndWithoutTheTimeStampFlag) {
  rpt::SealingEnv env;
  const std::string sealed = env.dir + "/sealed.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), sealed, 300, 400, "seal1"), 0);
  ControlWithSink c;
  rpt::ShownDocument doc(*c.ctrl, sealed);
  const QPoint at = doc.PointOfSeal(0);
  int type = -1;
  ASSERT_EQ(WIN_GetSignType(doc.app, at.x(), at.y(), &type), 0) << "the point lies on the seal";

  {
    Flags flags(false, false);
    const rpt::ShownDialog shown = Report(*c.ctrl, at);
    EXPECT_EQ(shown.name, "32788");
    EXPECT_EQ(shown.title, "签章验证状态");
    EXPECT_EQ(shown.text.at("208"), "签章验证成功，签章有效!");
    EXPECT_NE(shown.text.at("210").find("年"), std::string::npos) << shown.text.at("210");
    EXPECT_TRUE(shown.visible.at("210"));
    EXPECT_TRUE(shown.visible.at("274"));
    EXPECT_TRUE(c.Events(4).empty());
  }
  {
    Flags flags(true, true);
    const rpt::ShownDialog shown = Report(*c.ctrl, at);
    EXPECT_EQ(shown.text.at("208"), "验签成功，签章有效，时间戳有效");
    EXPECT_NE(shown.text.at("210").find("年"), std::string::npos);
    EXPECT_EQ(c.Events(4), std::vector<int>{0});
  }
}

// Without a time-stamp authority the seal carries no stamp: -1014 counts as success.
TEST(VerifyReport, UnstampedSealWithTheTimeStampFlag) {
  rpt::SealingEnv env("--no-tsa");
  const std::string sealed = env.dir + "/sealed.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), sealed, 300, 400, "seal1"), 0);
  ControlWithSink c;
  rpt::ShownDocument doc(*c.ctrl, sealed);
  Flags flags(true, false);
  std::string stampTime = "unchanged";
  c.ctrl->m_fieldPoint = doc.PointOfSeal(0);
  EXPECT_EQ(c.ctrl->verifyPDFTimeStamp(stampTime), -1014);
  EXPECT_EQ(stampTime, "unchanged");
  const rpt::ShownDialog shown = Report(*c.ctrl, doc.PointOfSeal(0));
  EXPECT_EQ(shown.text.at("208"), "验签成功，签章有效！");
  EXPECT_EQ(c.Events(4), std::vector<int>{0});
}

// A signature made with the device's own certificate after that certificate had expired
// (by an outside signer: the device itself refuses to sign with it). The signature value is
// sound; with the certificate flag the report names the signing time outside the validity.
TEST(VerifyReport, CertificateExpiredAtTheSigningTime) {
  ctl::PrivateHome home;
  ctl::App();
  const std::string dir = ctl::TempDir("report");
  const std::string device = kvf::make_device(dir + "/dev", "--expired --no-tsa");
  testdev::use_device(device);
  auto expired = kvf::device_identity(device);
  kvf::Update u;
  u.sign_widget = 4;
  const std::string signedPath = dir + "/expired.pdf";
  kvf::write_file(signedPath, kvf::append_update(kvf::base_pdf(), u, expired.get()));

  struct Case {
    bool certFlag;
    const char* text;
  } cases[] = {
      {false, "签章验证成功，签章有效!"},
      {true, "签名值验证成功，签名时间不在证书有效期!"},
  };
  {
    ControlWithSink c;
    rpt::ShownDocument doc(*c.ctrl, signedPath);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.certFlag);
      Flags flags(false, k.certFlag);
      const rpt::ShownDialog shown = Report(*c.ctrl, doc.PointOfSeal(0));
      EXPECT_EQ(shown.text.at("208"), k.text);
    }
  }
  testdev::use_device("");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A covered byte changed after sealing (-2008), and a seal the list marks as changed after
// signing (-2051): the value message and, with the time-stamp flag, the code in the event.
TEST(VerifyReport, BrokenAndChangedSeals) {
  rpt::SealingEnv env;
  const std::string sealed = env.dir + "/sealed.pdf", broken = env.dir + "/broken.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), sealed, 300, 400, "seal1"), 0);
  ctl::Bytes bytes = ctl::ReadFile(sealed);
  const std::string text = ReplaceOnce(std::string(bytes.begin(), bytes.end()), "/MediaBox[0 0 595 842]", "/MediaBox[0 0 595 843]");
  ctl::WriteFile(broken, ctl::Bytes(text.begin(), text.end()));
  Flags flags(true, false);
  {
    ControlWithSink c;
    rpt::ShownDocument doc(*c.ctrl, broken);
    const rpt::ShownDialog shown = Report(*c.ctrl, doc.PointOfSeal(0));
    EXPECT_EQ(shown.text.at("208"), "签名值验证失败，签章无效!");
    EXPECT_EQ(c.Events(4), std::vector<int>{-2008});
  }
  {
    ControlWithSink c;
    rpt::ShownDocument doc(*c.ctrl, sealed);
    // The kernel's list marks the seal as changed after signing.
    auto& records = *static_cast<std::vector<report::SignRecord>*>(doc.signs);
    for (auto& r : records)
      if (r.present) r.status = 2;
    const rpt::ShownDialog shown = Report(*c.ctrl, doc.PointOfSeal(0));
    EXPECT_EQ(shown.text.at("208"), "签名值验证成功，签章有效性未知!");
    EXPECT_EQ(c.Events(4), std::vector<int>{-2051});
  }
}

// No sign list: a notice and nothing verified; the summary method's refusals.
TEST(VerifyReport, WithoutListsOrDocument) {
  ctl::PrivateHome home;
  ctl::App();
  ControlWithSink c;
  rpt::ModalAnswerer answer;
  c.ctrl->OnVerify();
  ASSERT_EQ(answer.boxes.size(), 1u);
  EXPECT_EQ(answer.boxes[0].text, "文档包含非本软件实现的签章，不支持当前操作！");
  EXPECT_EQ(answer.boxes[0].caption, "提示");
  EXPECT_TRUE(answer.dialogs.empty());

  EXPECT_EQ(c.ctrl->Pdf_VerifyDetail(), "");
  EXPECT_EQ(c.ctrl->m_lastErr.code, -1001);
  c.ctrl->m_bOpen = 1;
  EXPECT_EQ(c.ctrl->Pdf_VerifyDetail(), "");
  EXPECT_EQ(c.ctrl->m_lastErr.code, -1003);
  c.ctrl->m_bOpen = 0;
  EXPECT_EQ(c.ctrl->pdf_show_verify_detail(2, 0), -1001);
  EXPECT_TRUE(answer.dialogs.empty());
}

// Two seals: the summary text lists both from the kernel's list, placeholders left out; the
// summary dialog's line for each case.
TEST(VerifyReport, SummaryOfTwoSeals) {
  rpt::SealingEnv env;
  const std::string one = env.dir + "/one.pdf", two = env.dir + "/two.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), one, 150, 250, "seal1"), 0);
  ASSERT_EQ(rpt::SealFile(one, two, 400, 250, "seal2"), 0);
  ControlWithSink c;
  rpt::ShownDocument doc(*c.ctrl, two);
  std::vector<std::string> entries;
  for (const report::SignRecord& r : doc.Records())
    if (r.present)
      entries.push_back(std::string(r.signer) + "&" + r.time + "&" + std::to_string(r.page) + "&" +
                        std::to_string(r.status));
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_GT(doc.Records().size(), 2u) << "the list starts with a placeholder";
  EXPECT_NE(std::string(doc.Records()[1].signer), "");
  EXPECT_EQ(c.ctrl->Pdf_VerifyDetail(), "2||" + entries[0] + "||" + entries[1]);
  EXPECT_EQ(entries[0].substr(entries[0].size() - 4), "&1&1");

  const std::pair<std::pair<int, int>, std::string> cases[] = {
      {{0, 1}, "验证结果：文档无签章!"},
      {{2, 0}, "验证结果：文档共发现 2 个签章，验证成功!"},
      {{2, 1}, "验证结果：文档共发现 2 个签章，验证失败!"}};
  for (const auto& [args, line] : cases) {
    rpt::ModalAnswerer answer;
    EXPECT_EQ(c.ctrl->pdf_show_verify_detail(args.first, args.second), 0);
    ASSERT_EQ(answer.dialogs.size(), 1u);
    EXPECT_EQ(answer.dialogs[0].name, "296");
    EXPECT_EQ(answer.dialogs[0].title, "签章验证详细信息");
    EXPECT_EQ(answer.dialogs[0].text.at("208"), line);
  }

  // The signature panel in the placeholder's rectangle lists both seals once its timer ran.
  QStringList listed;
  QRect pageRect, placeholder;
  rpt::ModalAnswerer answer([&](QDialog& d) {
    QTimer::singleShot(400, &d, [&, dialog = &d] {
      auto* page = dialog->findChild<QDialog*>("274");
      auto* tree = page ? page->findChild<QTreeWidget*>("236") : nullptr;
      if (tree)
        for (QTreeWidgetItem* item : tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
          listed << item->text(0);
      if (page) pageRect = page->geometry();
      placeholder = dialog->findChild<QWidget*>("234")->geometry();
      dialog->reject();
    });
  });
  EXPECT_EQ(c.ctrl->pdf_show_verify_detail(2, 0), 0);
  EXPECT_EQ(pageRect, placeholder);
  EXPECT_GE(listed.size(), 2) << listed.join("|").toStdString();
  EXPECT_TRUE(listed.join("|").contains(QString::fromUtf8(doc.Records()[1].signer))) << listed.join("|").toStdString();
}

// The certificate commands open the certificate viewer on the seal's certificate: from the
// context menu's command and from the report's button 274.
TEST(VerifyReport, CertificateViewerFromCommandAndButton) {
  rpt::SealingEnv env;
  const std::string sealed = env.dir + "/sealed.pdf";
  ASSERT_EQ(rpt::SealFile(rpt::MakePdf(env.dir, 1), sealed, 300, 400, "seal1"), 0);
  ControlWithSink c;
  rpt::ShownDocument doc(*c.ctrl, sealed);
  c.ctrl->m_fieldPoint = doc.PointOfSeal(0);
  {
    rpt::ModalAnswerer answer;
    c.ctrl->OnCertInfo();
    ASSERT_EQ(answer.dialogs.size(), 1u);
    EXPECT_EQ(answer.dialogs[0].name, "1001") << "the certificate viewer's dialog";
  }
  {
    // The report's certificate button, then close both.
    rpt::ModalAnswerer answer([](QDialog& d) {
      if (d.objectName() == "32788") d.findChild<QPushButton*>("274")->click();
      d.reject();
    });
    c.ctrl->OnVerify();
    ASSERT_EQ(answer.dialogs.size(), 2u);
    EXPECT_EQ(answer.dialogs[0].name, "32788");
    EXPECT_EQ(answer.dialogs[1].name, "1001") << "the certificate viewer over the report";
  }
  {
    // A point with no seal: nothing is shown.
    rpt::ModalAnswerer answer;
    c.ctrl->m_fieldPoint = QPoint(3, 3);
    c.ctrl->OnCertInfo();
    EXPECT_TRUE(answer.dialogs.empty());
  }
}
