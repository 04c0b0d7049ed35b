// The preservation panel offscreen, driven through its buttons with scripted file choices:
// descriptions of both forms made with the device's time-stamp authority, hashes compared with
// openssl dgst, exact messages and times.
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "Base64.h"
#include "ReferenceDescription.h"
#include "ambrel_env.h"

using namespace ambreltest;
using ambrel::CMainDlg;

namespace {

// Feeds evidence descriptions of two layouts to CMainDlg by clicking its buttons and checks the
// messages and boxes that result. Load writes the XML to a file and hands the path to Run, which
// queues it as the chooser's answer, drops old messages, clicks and returns the new ones.
// MakeFormA stamps exactly the object bytes it embeds, whereas MakeFormB takes its token from the
// caller, so a test can pair an object with a token that does not fit. The last test does without
// the fixture because it needs the environment set up without the library.
const std::string kFirstLine = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// ReferenceDescription() carries the SM3 digest of exactly these bytes, the newline included, so
// changing the text breaks the comparison in the form B test.
const std::string kReferenceDocument = "Vemo preservation reference document\n";

class Panel : public AmbrelEnv {
 protected:
  void SetUp() override {
    // The base comes first because the panel's constructor can already show a message box, which
    // needs the recording handler.
    AmbrelEnv::SetUp();
    host_ = std::make_unique<QWidget>();
    control_ = new QWidget(host_.get());
    panel_ = new CMainDlg(control_);
    host_->show();
  }
  void TearDown() override {
    // The widgets go while the handlers and the folder still exist, so whatever they do while
    // closing is still recorded.
    host_.reset();
    AmbrelEnv::TearDown();
  }

  // Widgets are looked up by object name, which is the control id in decimal. The assertion leaves
  // only this function, so after a missing button Run still returns, with an empty list.
  void Click(int id) {
    auto* b = panel_->findChild<QPushButton*>(QString::number(id));
    ASSERT_TRUE(b) << id;
    b->click();
  }
  std::string Box(int id) { return panel_->findChild<QLineEdit*>(QString::number(id))->text().toStdString(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = base_ + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }
  // Chooses the file for the next button and clicks it; returns the messages it showed.
  std::vector<std::string> Run(int id, std::optional<std::string> choice = std::nullopt) {
    // An empty string is queued as a real choice. Only nullopt queues nothing, which makes a
    // chooser that opens report a cancel.
    if (choice) answers_.push_back(choice);
    boxes_.clear();
    Click(id);
    return Texts();
  }
  std::vector<std::string> Load(const std::string& xml) {
    return Run(CMainDlg::IDC_BROWSE_DESC, Write("desc" + std::to_string(counter_++) + ".xml", xml));
  }

  // Form A: the object markup (with the white space that follows it) and its first line are
  // what the second token stamps.
  struct FormA {
    std::string xml, object;
  };
  FormA MakeFormA(const std::string& type, const std::string& digest, const std::string& method,
                  const std::string& originToken) {
    // The line break and two blanks after the closing tag belong to the stamped text. Changing the
    // layout here is harmless, since the same string is stamped and embedded, but editing it in
    // the XML alone breaks the second token.
    std::string obj = "<PreserveObj>\n    <Digest>" + digest + "</Digest>\n    <DigestMethod>" + method +
                      "</DigestMethod>\n  </PreserveObj>\n  ";
    FormA a;
    a.object = kFirstLine + obj;
    // Stamps the first line joined directly to the object, although in the finished XML the
    // Evidence and EvidenceType lines stand between them.
    std::string ts = Token(a.object);
    a.xml = kFirstLine + "<Evidence>\n  <EvidenceType>" + type + "</EvidenceType>\n  " + obj +
            "<PreserveTS>\n    <OriginTimestamp>" + base64_encode(originToken) + "</OriginTimestamp>\n    <Timestamp>" +
            base64_encode(ts) + "</Timestamp>\n  </PreserveTS>\n</Evidence>\n";
    return a;
  }
  // Form B around an object text (first line + PreserveObj with its trailing white space).
  static std::string MakeFormB(const std::string& object, const std::string& token) {
    // One past the first newline, so the XML declaration stays whole and the object starts right
    // after it.
    size_t eol = object.find('\n') + 1;
    return object.substr(0, eol) + "<PreserveDescription>\n\t" + object.substr(eol) + "<Timestamp>" +
           base64_encode(token) + "</Timestamp>\n</PreserveDescription>\n";
  }

  // Owns control_ through Qt's parent and child relation, so the raw pointer below must not be
  // used after the reset in TearDown.
  std::unique_ptr<QWidget> host_;
  QWidget* control_ = nullptr;
  CMainDlg* panel_ = nullptr;
};

using Messages = std::vector<std::string>;

TEST_F(Panel, ControlsCarryTheirIdsAndTexts) {
  EXPECT_TRUE(boxes_.empty()) << "the environment started";
  struct {
    int id;
    const char* text;
  } buttons[] = {{209, "预览"}, {207, "预览"}, {214, "预览"}, {211, "哈希验证"}, {216, "时间戳验证"}, {1, "验证"}, {2, "取消"}};
  for (auto b : buttons) {
    auto* w = panel_->findChild<QPushButton*>(QString::number(b.id));
    ASSERT_TRUE(w) << b.id;
    EXPECT_EQ(w->text().toStdString(), b.text);
    // Buttons 1 and 2 exist but are hidden. isVisible() also needs a shown parent, which is why
    // SetUp shows the host.
    EXPECT_EQ(w->isVisible(), b.id > 2) << b.id;
  }
  // These three boxes take paths and can be typed into, while the four below show values the panel
  // fills in.
  for (int id : {208, 206, 213}) EXPECT_FALSE(panel_->findChild<QLineEdit*>(QString::number(id))->isReadOnly());
  for (int id : {210, 217, 212, 215}) EXPECT_TRUE(panel_->findChild<QLineEdit*>(QString::number(id))->isReadOnly());
  QImage shot = panel_->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-data/ambrel-panel.png")));
}

TEST_F(Panel, FormADigestSourceVerifiesBothTokens) {
  // 17 bytes: two control bytes, 14 of text and \xff. The origin token covers these raw bytes
  // while the description holds their base64 text, so the check passes when the panel decodes the
  // digest first.
  std::string source = std::string("\x01\x02 digest bytes \xff", 17);
  std::string origin = Token(source);
  FormA a = MakeFormA("DIGEST", base64_encode(source), "SHA256", origin);
  EXPECT_EQ(Load(a.xml), Messages{});
  EXPECT_EQ(Box(210), base64_encode(source));
  EXPECT_EQ(Box(217), "SHA256");
  EXPECT_EQ(filters_.back(), "xml files (*.xml)|*.xml|All Files (*.*)|*.*||");
  // Document 1 is not needed for a DIGEST description.
  std::string ts2 = base64_decode(panel_->description().timestamp);
  Messages m = Run(CMainDlg::IDC_VERIFY_TS);
  EXPECT_EQ(m, Messages{"原文时间戳验证有效！时间戳时间：" + OpensslTime(origin) + "\n\n保全时间戳验证有效！时间戳时间：" +
                        OpensslTime(ts2)});
  EXPECT_EQ(boxes_.at(0).caption, "提示");

  // A changed object: the second token no longer verifies.
  std::string changed = a.xml;
  // Both strings are 20 characters long, the new one padded with two blanks, so the method is the
  // sole change and the rest of the XML keeps its place.
  changed.replace(changed.find("<DigestMethod>SHA256"), 20, "<DigestMethod>SHA1  ");
  Load(changed);
  EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"验证失败，对象时间戳无效！"});
  // The origin token over other data.
  Load(MakeFormA("OWNED_DIGEST", base64_encode(source + "x"), "SHA256", origin).xml);
  EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"验证失败，原文时间戳无效！"});
}

TEST_F(Panel, FormADocumentSourceHashesAndVerifies) {
  std::string doc = Write("doc1.pdf", "%PDF-1.4 preserved document\n");
  std::string digest = OpensslDigest("sm3", doc);
  std::string origin = Token(ReadText(doc));
  // Any type but the two digest words (also "digest" in lower case) takes document 1.
  FormA a = MakeFormA("digest", digest, "SM3", origin);
  ASSERT_EQ(Load(a.xml), Messages{});
  EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"打开保全文档1错误！"});

  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC1, doc), Messages{});
  EXPECT_EQ(filters_.back(), "pdf files (*.pdf)|*.pdf|txt files (*.txt)|*.txt|All Files (*.*) |*.*||");
  EXPECT_EQ(Box(206), doc);
  EXPECT_EQ(Box(212), digest);
  EXPECT_EQ(Run(CMainDlg::IDC_COMPARE), Messages{"哈希值相等，验证有效！"});
  Messages m = Run(CMainDlg::IDC_VERIFY_TS);
  ASSERT_EQ(m.size(), 1u);
  // Compares the beginning of the message, leaving out the time of the second token, which this
  // test does not extract.
  EXPECT_EQ(m[0].rfind("原文时间戳验证有效！时间戳时间：" + OpensslTime(origin) + "\n\n保全时间戳验证有效！", 0), 0u) << m[0];

  // One changed byte in document 1.
  std::string bytes = ReadText(doc);
  // Byte 5 is the '1' of "%PDF-1.4"; flipping 0x20 turns 0x31 into 0x11 and keeps the length.
  bytes[5] ^= 0x20;
  WriteBytes(doc, bytes);
  // Document 1 is not chosen again, so the failure shows that verifying reads the file anew and
  // does not rely on the earlier hash.
  EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"验证失败，原文时间戳无效！"});
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC2, doc), Messages{});
  EXPECT_EQ(Box(215), OpensslDigest("sm3", doc));
  // Box 212 still holds the digest from before the change, so it differs from the new one in box
  // 215.
  EXPECT_EQ(Run(CMainDlg::IDC_COMPARE), Messages{"哈希值不等，验证无效！"});
}

TEST_F(Panel, FormBNeedsTheReferenceAndATokenOverIt) {
  const std::string ref(ambrel::ReferenceDescription());
  std::string doc = Write("reference.txt", kReferenceDocument);

  ASSERT_EQ(Load(MakeFormB(ref, Token(ref))), Messages{});
  EXPECT_EQ(Box(217), "SM3");
  // The reference's digest is that of the reference document.
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC1, doc), Messages{});
  EXPECT_EQ(Box(212), OpensslDigest("sm3", doc));
  EXPECT_EQ(Box(210), Box(212));
  EXPECT_EQ(Run(CMainDlg::IDC_COMPARE), Messages{"哈希值相等，验证有效！"});
  std::string token = base64_decode(panel_->description().timestamp);
  EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"时间戳验证有效！时间戳时间：" + OpensslTime(token)});

  // Not verified: a token over other data, a token of a foreign authority, an object that
  // differs from the reference in its line ends even with a valid token over it.
  std::string crlf = ref;
  // The search resumes two characters on, past the inserted "\r\n"; resuming sooner would find the
  // same newline again and never end.
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.replace(at, 1, "\r\n");
  std::string tabs = ref;
  // Takes away one of the two tabs before Num. The token is made over the altered text, so the
  // mismatch with the reference is what remains to refuse.
  tabs.replace(tabs.find("\t\t<Num>"), 2, "\t");
  for (const std::string& xml : {MakeFormB(ref, Token(ref + " ")), MakeFormB(ref, ForeignToken(ref)),
                                 MakeFormB(crlf, Token(crlf)), MakeFormB(tabs, Token(tabs))}) {
    ASSERT_EQ(Load(xml), Messages{});
    EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"验证失败，时间戳无效！"});
  }
}

TEST_F(Panel, LoadAndCompareFailures) {
  struct Case {
    std::string xml;
    Messages messages;
  } cases[] = {
      // PreserveObj before EvidenceType reads as missing.
      {"<R><PreserveObj><Digest>d</Digest><DigestMethod>SM3</DigestMethod></PreserveObj><EvidenceType>DIGEST"
       "</EvidenceType><PreserveTS><OriginTimestamp>o</OriginTimestamp><Timestamp>t</Timestamp></PreserveTS></R>",
       {"描述文件解析错误！"}},
      {"<R><EvidenceType>DIGEST</EvidenceType><PreserveObj><Digest>d</Digest></PreserveObj><PreserveTS>"
       "<OriginTimestamp>o</OriginTimestamp></PreserveTS></R>",
       {"描述文件解析错误！"}},
      {"<R><PreserveObj><Digest>d</Digest></PreserveObj></R>", {"解析保全对象错误！"}},
      {"<R><Timestamp>t</Timestamp></R>", {"解析保全对象错误！"}},
      {"<R><Timestamp>t</Timestamp><PreserveObj><Digest>d</Digest></PreserveObj></R>", {"解析保全对象错误！"}},
      {"not xml", {"解析保全对象错误！"}},
      // Form B without DigestMethod loads.
      {"<R><PreserveObj><Digest>d</Digest></PreserveObj><Timestamp>t</Timestamp></R>", {}},
  };
  // The table's last case has to be one that loads, because the hashing step after the loop uses
  // the description it leaves behind.
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.xml), c.messages) << c.xml;
    // Box 210 is filled exactly when the load gave no message, so a failed load also clears the
    // digest of an earlier one.
    EXPECT_EQ(Box(210).empty(), !c.messages.empty()) << c.xml;
  }
  // Hashing with the SHA-1 fall-back for a missing DigestMethod.
  std::string doc = Write("doc.txt", "abc");
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC1, doc), Messages{});
  EXPECT_EQ(Box(212), OpensslDigest("sha1", doc));

  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DESC, base_ + "/missing.xml"), Messages{"打开xml文件错误！"});
  // An empty path counts as a choice and is reported, unlike the cancel tested below.
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DESC, std::string()), Messages{"输入错误！"});
  // Cancelled: the seven boxes stay empty, nothing is said.
  panel_->findChild<QLineEdit*>("212")->setText("x");
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DESC), Messages{});
  for (int id : {208, 210, 217, 206, 212, 213, 215}) EXPECT_EQ(Box(id), "") << id;
  EXPECT_EQ(Run(CMainDlg::IDC_VERIFY_TS), Messages{"请先导入保全描述文件！"});
  EXPECT_EQ(Run(CMainDlg::IDC_COMPARE), Messages{"保全描述哈希或文件1哈希不能为空！"});
}

TEST_F(Panel, HashBeforeLoadAndUnreadableDocument) {
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC1), Messages{"请先导入保全描述文件！"});
  ASSERT_EQ(Load("<R><PreserveObj><Digest>d</Digest></PreserveObj><Timestamp>t</Timestamp></R>"), Messages{});
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC2, base_ + "/missing.pdf"), Messages{"文件hash运算错误！"});
  // The path is shown although hashing the file failed.
  EXPECT_EQ(Box(213), base_ + "/missing.pdf");
  EXPECT_EQ(Run(CMainDlg::IDC_BROWSE_DOC2), Messages{}) << "cancelled";
}

TEST_F(Panel, EscapeClosesTheHostEnterDoesNothing) {
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  panel_->findChild<QLineEdit*>("208")->setFocus();
  QApplication::sendEvent(panel_->findChild<QLineEdit*>("208"), &enter);
  EXPECT_TRUE(host_->isVisible());
  EXPECT_TRUE(boxes_.empty());
  // click() works on the hidden button 2 as well, so closing is tested through the cancel button
  // and not through a key press.
  Click(CMainDlg::IDCANCEL);
  EXPECT_FALSE(host_->isVisible());
  EXPECT_FALSE(panel_->isVisible());
}

TEST(PanelWithoutLibrary, SaysSoOnceAndEveryStepFails) {
  App();
  std::string base = SetUpEnvironment(false);
  std::vector<std::string> texts;
  vw::SetMessageBoxHandler([&](const vw::MessageBoxRecord& r) {
    texts.push_back(r.text);
    return vw::IDOK;
  });
  std::string xml = base + "/d.xml";
  WriteBytes(xml, "<R><PreserveObj><Digest>d</Digest></PreserveObj><Timestamp>t</Timestamp></R>");
  // Taken in order: the first answer serves OnLoadDescription, the second OnHashDocument.
  std::deque<std::string> answers{xml, "/etc/hostname"};
  vw::SetFileChooserHook([&](const vw::FileChooserRequest&) -> std::optional<std::string> {
    std::string a = answers.front();
    answers.pop_front();
    return a;
  });
  {
    // The inner scope destroys the panel before the handlers, which refer to this test's local
    // variables, are removed.
    CMainDlg panel;
    EXPECT_EQ(texts, std::vector<std::string>{"nuv初始化失败！"});
    panel.OnLoadDescription();
    panel.OnHashDocument(1);
    EXPECT_EQ(texts.back(), "文件hash运算错误！");
  }
  vw::SetFileChooserHook(nullptr);
  vw::SetMessageBoxHandler(nullptr);
  fs::remove_all(base);
}

}  // namespace
