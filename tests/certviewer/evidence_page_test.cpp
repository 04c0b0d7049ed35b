// The detail page's evidence: the summary row, the picture, the item rows, where the evidence
// comes from, and the replay's set-up steps, with the real Nuv stand-in and openssl-made
// certificates.
#include <QHeaderView>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "../cert/log_capture.h"
#include "CertDetailDlg.h"
#include "MyEditWnd.h"
#include "MyStatic.h"
#include "cert/CertOIDParser.h"
#include "replay/replay_judge.h"
#include "viewer_env.h"

using namespace viewertest;
using evidence::Record;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "evidence_page_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: a static application would go down after Qt's own statics at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// One certificate folder for the whole test program.
const std::string& ExtDir() {
  static std::string dir = [] {
    std::string d = home.dir + "/ext";
    std::filesystem::create_directories(d);
    Record r;
    r.rawHash = std::string(32, '\x5a');
    r.data = evidence::PackedData(evidence::Stroke(8));
    r.device = "from-extension";
    std::string out = evidence::MakeExtCerts(d, base64_encode(evidence::Json(r)), kPrivateEvidenceOid);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    return d;
  }();
  return dir;
}

struct Page {
  std::unique_ptr<CCertDetailDlg> page;
  int result = 0;
  Page(const std::string& cert, const std::string& evidenceB64) {
    App();
    page = std::make_unique<CCertDetailDlg>();
    RegisterNuv(nuvtest::LibraryPath());
    result = page->LoadCert(reinterpret_cast<const unsigned char*>(cert.data()), static_cast<int>(cert.size()),
                            evidenceB64.empty() ? nullptr : evidenceB64.data(), static_cast<int>(evidenceB64.size()));
  }
  std::vector<std::pair<std::string, std::string>> Rows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
      rows.emplace_back(U8(page->List()->topLevelItem(i)->text(0)), U8(page->List()->topLevelItem(i)->text(1)));
    return rows;
  }
  std::string Row0Detail() const { return page->RowDetails().empty() ? "" : page->RowDetails()[0]; }
};

std::string HashLines(char byte, size_t n) {
  std::string out = "文件哈希：";
  char b[4];
  std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(byte));
  for (size_t i = 0; i < n; ++i) {
    out += b;
    if (i == 15) out += "\r\n";
  }
  return out;
}

TEST(EvidencePage, SummaryByAlgorithmAndHashLength) {
  struct Case {
    const char* name;
    const char* signer;
    size_t hashLen;
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {"RSA SHA-256", "rsa-signer", 32, "文件哈希算法：SHA256"},
      {"RSA SHA-1", "rsa-signer", 20, "文件哈希算法：SHA1"},
      {"SM2", "sm2-signer", 32, "文件哈希算法：SM3"},
      {"RSA 48 bytes: no algorithm line", "rsa-signer", 48, "文件哈希：5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a 5a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    r.rawHash = std::string(c.hashLen, '\x5a');
    Page p(DeviceCertDer(c.signer), base64_encode(evidence::Json(r)));
    ASSERT_EQ(p.result, 0);
    auto rows = p.Rows();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], std::make_pair(std::string("标识"), c.firstLine));
    EXPECT_EQ(rows[1].first, "版本");
    std::string want = c.hashLen == 48 ? HashLines('\x5a', 48) : c.firstLine + "\r\n" + HashLines('\x5a', c.hashLen);
    EXPECT_EQ(p.Row0Detail(), want);
  }
}

// A PNG fingerprint (type 4): kind 4, "图片格式：png", drawn by pixels in the picture box.
TEST(EvidencePage, FingerprintPictureIsDrawnToFit) {
  Record r;
  r.rawHash = std::string(32, '\x01');
  r.fingerFormat = "png";
  r.fingerData = base64_encode(evidence::Png(100, 50, [](int x, int) { return x < 50 ? 0xFF0000u : 0x0000FFu; }));
  Page p(DeviceCertDer("sm2-signer"), base64_encode(evidence::Json(r)));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.page->PictureType(), 4);
  EXPECT_EQ(p.page->EvidenceKindValue(), 4);  // no handwriting could be set up without a replay control
  EXPECT_EQ(p.Row0Detail(), "文件哈希算法：SM3\r\n" + HashLines('\x01', 32) + "\r\n图片格式：png");
  EXPECT_EQ(U8(p.page->findChild<QLabel*>(QStringLiteral("1009"))->text()), "其他信息：");
  EXPECT_EQ(U8(p.page->findChild<QLabel*>(QStringLiteral("1008"))->text()), "");

  CMyStatic* picture = p.page->Picture();
  picture->resize(200, 62);
  QImage shot = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(200, 62));
  auto rgb = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFFu; };
  for (int y : {0, 61}) {
    EXPECT_EQ(rgb(0, y), 0xFF0000u);
    EXPECT_EQ(rgb(61, y), 0xFF0000u);
    EXPECT_EQ(rgb(62, y), 0x0000FFu);
    EXPECT_EQ(rgb(123, y), 0x0000FFu);
  }
  // Selecting another row hides the picture: the box is white.
  p.page->List()->setCurrentItem(p.page->List()->topLevelItem(3));
  shot = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(rgb(10, 10), 0xFFFFFFu);
  EXPECT_EQ(U8(p.page->findChild<QLabel*>(QStringLiteral("1009"))->text()), "");
  EXPECT_EQ(U8(p.page->DetailBox()->toPlainText()), "SM2_SM3(1.2.156.10197.1.501)");
  // Enter and Escape in the page are swallowed.
  for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(p.page.get(), &press);
    EXPECT_TRUE(press.isAccepted());
  }
}

TEST(EvidencePage, ItemRowsAndTheirTexts) {
  Record r;
  r.rawHash = std::string(32, '\x02');
  r.photos.append(evidence::Item("jpg", "p1", 1000));
  r.photos.append(evidence::Item("png", "p2", 77));
  r.sounds.append(evidence::Item("wav", "s1", 9));
  r.videos.append(evidence::Item("mp4", "v1", 2));
  r.others.append(evidence::Item("bin", "o1", 0));
  r.documents.append(evidence::Item("pdf", "d1", 0));
  Page p(DeviceCertDer("rsa-signer"), base64_encode(evidence::Json(r)));
  auto rows = p.Rows();
  ASSERT_EQ(rows.size(), 14u);
  std::vector<std::pair<std::string, std::string>> tail(rows.begin() + 9, rows.end());
  EXPECT_EQ(tail, (std::vector<std::pair<std::string, std::string>>{
                      {"图片信息", "2"}, {"声音信息", "1"}, {"视频信息", "1"}, {"文件信息", "1"}, {"其他信息", "1"}}));
  const auto& d = p.page->RowDetails();
  EXPECT_EQ(d[9], "图片格式：jpg\r\n图片哈希：p1\r\n图片类型：签名人面部正面照\r\n\r\n"
                  "图片格式：png\r\n图片哈希：p2\r\n图片类型：其他照片\r\n\r\n");
  EXPECT_EQ(d[10], "声音格式：wav\r\n声音哈希：s1\r\n声音类型：其他录音\r\n\r\n");
  EXPECT_EQ(d[11], "视频格式：mp4\r\n视频哈希：v1\r\n视频类型：签署动作视频\r\n\r\n");
  EXPECT_EQ(d[12], "文件类型：pdf\r\n文件类型哈希：d1\r\n");
  EXPECT_EQ(d[13], "其他类型：bin\r\n其他类型哈希：o1\r\n");
}

// Caller evidence before the private extension before the logotype; the WARN for the
// private extension is written whenever the logotype is used.
TEST(EvidencePage, EvidenceSources) {
  const std::string& dir = ExtDir();
  Record caller;
  caller.rawHash = std::string(20, '\x03');
  const std::string callerB64 = base64_encode(evidence::Json(caller));
  struct Case {
    const char* name;
    const char* cert;
    bool callerEvidence;
    std::string firstLine;
    int kind;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"caller evidence wins over both extensions", "both.pem", true, "文件哈希算法：SHA1", 0, false},
      {"private extension before the logotype", "both.pem", false, "文件哈希算法：SHA256", 0, false},
      {"logotype alone", "logo.pem", false, "文件哈希算法：SHA256", 1, true},
      {"one-byte private extension counts as absent", "short.pem", false, "文件哈希算法：SHA256", 1, true},
      {"neither extension", "plain.pem", false, "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Page p(evidence::Der(dir + "/" + c.cert), c.callerEvidence ? callerB64 : "");
    ASSERT_EQ(p.result, 0);
    auto rows = p.Rows();
    if (c.firstLine.empty()) {
      ASSERT_EQ(rows.size(), 8u);
      EXPECT_EQ(rows[0].first, "版本");
    } else {
      EXPECT_EQ(rows[0].second, c.firstLine);
    }
    EXPECT_EQ(p.page->EvidenceKindValue(), c.kind);
    const std::string warn = std::string("获取证书扩展信息错误，OID：") + kPrivateEvidenceOid + " failed, rv = ";
    bool warned = false;
    for (const std::string& m : log.Messages()) warned |= m.rfind(warn, 0) == 0;
    EXPECT_EQ(warned, c.warned);
    if (c.kind == 1) {
      EXPECT_EQ(p.page->PictureType(), 4);
      EXPECT_EQ(p.Row0Detail().substr(p.Row0Detail().rfind("\r\n") + 2), "图片格式：image/png");
      // The logotype is drawn on the left, where the replay was.
      EXPECT_LT(p.page->Picture()->x(), p.page->ReplayHost()->x());
      EXPECT_EQ(U8(p.page->findChild<QLabel*>(QStringLiteral("1008"))->text()), "手写笔迹信息：");
    }
  }
}

// A negative count, or a length with no evidence, counts as absent.
// The boxes under the detail show what the evidence has and nothing else: no white box, and
// no white strip of an empty label, where a seal has no handwriting or no picture. Another row
// takes them away; row 0 brings them back.
TEST(EvidencePage, BoxesOnlyForTheEvidenceThere) {
  const std::string out = evidence::Shell(VEMO_BINARY_DIR "/bin/regsvr " VEMO_BINARY_DIR "/bin/libQuillet.so");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  const std::string png = base64_encode(evidence::Png(100, 50, [](int, int) { return 0x3060C0u; }));
  const struct {
    const char* what;
    bool handwriting, picture;
  } cases[] = {
      {"certificate only", false, false},
      {"fingerprint picture only", false, true},
      {"handwriting only", true, false},
      {"handwriting and fingerprint", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string evidenceB64;
    if (c.handwriting || c.picture) {
      Record r;
      r.rawHash = std::string(32, '\x07');
      if (c.handwriting) {
        r.device = "PAD_ESP560";
        r.data = evidence::PackedData(evidence::Stroke(40));
      }
      if (c.picture) {
        r.fingerFormat = "png";
        r.fingerData = png;
      }
      evidenceB64 = base64_encode(evidence::Json(r));
    }
    Page p(DeviceCertDer("sm2-signer"), evidenceB64);
    ASSERT_EQ(p.result, 0);
    p.page->show();
    QApplication::processEvents();
    auto shown = [&](const char* id) { return p.page->findChild<QWidget*>(QString::fromLatin1(id))->isVisible(); };
    EXPECT_EQ(shown("1007"), c.handwriting);
    EXPECT_EQ(shown("1008"), c.handwriting);
    EXPECT_EQ(shown("1006"), c.picture);
    EXPECT_EQ(shown("1009"), c.picture);
    // No white box: below the detail box the page is its own background, but for the boxes
    // that carry something.
    const QRect below(0, p.page->DetailBox()->geometry().bottom() + 4, p.page->width(),
                      p.page->height() - p.page->DetailBox()->geometry().bottom() - 4);
    const QImage shot = p.page->grab(below).toImage().convertToFormat(QImage::Format_RGB32);
    long white = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) white += (shot.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu;
    if (!c.handwriting && !c.picture) {
      EXPECT_EQ(white, 0) << "a blank box or strip is shown";
    }
    p.page->List()->setCurrentItem(p.page->List()->topLevelItem(2));
    for (const char* id : {"1006", "1007", "1008", "1009"}) EXPECT_FALSE(shown(id)) << id << " on another row";
    p.page->List()->setCurrentItem(p.page->List()->topLevelItem(0));
    EXPECT_EQ(shown("1007"), c.handwriting);
    EXPECT_EQ(shown("1006"), c.picture);
    p.page->OnClose();
  }
}

// The labels over the boxes stand on the page's own background past their text, and the list's
// header and its selected row reach the list's right edge (no grey band beside them).
TEST(EvidencePage, LabelsAndListFillWhatTheyShouldAndNoMore) {
  const std::string out = evidence::Shell(VEMO_BINARY_DIR "/bin/regsvr " VEMO_BINARY_DIR "/bin/libQuillet.so");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  Record r;
  r.rawHash = std::string(32, '\x07');
  r.device = "PAD_ESP560";
  r.data = evidence::PackedData(evidence::Stroke(40));
  r.fingerFormat = "png";
  r.fingerData = base64_encode(evidence::Png(100, 50, [](int, int) { return 0x3060C0u; }));
  Page p(DeviceCertDer("sm2-signer"), base64_encode(evidence::Json(r)));
  ASSERT_EQ(p.result, 0);
  p.page->show();
  QApplication::processEvents();
  const QImage shot = p.page->grab().toImage().convertToFormat(QImage::Format_RGB32);
  shot.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/tests/certviewer/page-labels-list.png"));
  const QRgb background = shot.pixel(2, 2);
  ASSERT_NE(background & 0xFFFFFFu, 0xFFFFFFu);
  for (const char* id : {"1008", "1009"}) {
    SCOPED_TRACE(id);
    auto* label = p.page->findChild<QLabel*>(QString::fromLatin1(id));
    ASSERT_TRUE(label && label->isVisible());
    const int text = label->fontMetrics().horizontalAdvance(label->text());
    const QRect past(label->x() + text + 2, label->y(), label->width() - text - 2, label->height());
    ASSERT_GT(past.width(), 0);
    long other = 0;
    for (int y = past.top(); y <= past.bottom(); ++y)
      for (int x = past.left(); x <= past.right(); ++x) other += shot.pixel(x, y) != background;
    EXPECT_EQ(other, 0) << "of " << past.width() * past.height() << " pixels past the text";
  }
  QTreeWidget* list = p.page->List();
  QWidget* view = list->viewport();
  EXPECT_GE(list->header()->length(), view->width());
  const QRect row = list->visualItemRect(list->topLevelItem(0));
  ASSERT_TRUE(list->topLevelItem(0)->isSelected());
  const QImage rows = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Beside the first column's short text, no letter in the way.
  const int clear = list->columnWidth(0) - 6;
  const QRgb selected = rows.pixel(clear, row.center().y());
  EXPECT_NE(selected, rows.pixel(clear, list->visualItemRect(list->topLevelItem(2)).center().y()));
  EXPECT_EQ(rows.pixel(view->width() - 3, row.center().y()), selected) << "the selection stops short of the edge";
  const QImage header = list->header()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(header.pixel(header.width() - 3, header.height() / 2), header.pixel(list->columnWidth(0) + 40, header.height() / 2))
      << "the header stops short of the edge";
  p.page->OnClose();
}

TEST(EvidencePage, NegativeCountsAndNullEvidence) {
  App();
  RegisterNuv(nuvtest::LibraryPath());
  const std::string rsa = DeviceCertDer("rsa-signer");
  CCertDetailDlg page;
  EXPECT_EQ(page.LoadCert(reinterpret_cast<const unsigned char*>(rsa.data()), -5, nullptr, 0), 1);
  CCertDetailDlg page2;
  EXPECT_EQ(page2.LoadCert(reinterpret_cast<const unsigned char*>(rsa.data()), static_cast<int>(rsa.size()), nullptr,
                           4096),
            0);
  EXPECT_EQ(page2.List()->topLevelItemCount(), 8);
}

// The replay set-up's steps, each failure with its code and record. The replay control is
// reached through a recording transport here; the real control's road is the end-to-end test.
class Recorder : public QuilletDispatch {
 public:
  std::map<int, int32_t> failLong;   // dispid -> result
  std::map<int, bool> failText;      // dispid -> answer empty
  std::string uncompressed = "ABCDEFGHIJKL";  // 12 characters: 9 points
  std::vector<std::pair<int, std::vector<QuilletArg>>> calls;
  int32_t CallLong(int dispid, const std::vector<QuilletArg>& args) override {
    calls.emplace_back(dispid, args);
    return failLong.count(dispid) ? failLong[dispid] : 0;
  }
  std::string CallText(int dispid, const std::vector<QuilletArg>& args) override {
    calls.emplace_back(dispid, args);
    if (failText.count(dispid)) return "";
    return dispid == 6 ? uncompressed : "lines";
  }
};

TEST(EvidencePage, HandwritingSetUpSteps) {
  App();
  struct Case {
    const char* name;
    std::function<void(CertOid&)> edit;
    std::function<void(Recorder&)> control;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"all steps", nullptr, nullptr, 0, ""},
      {"no data", [](CertOid& c) { c.BioFeature.Script.Data.clear(); }, nullptr, -2, "Script data is empty."},
      {"data does not inflate", nullptr, [](Recorder& r) { r.failText[6] = true; }, -3, "Script data is Error."},
      {"no device name", [](CertOid& c) { c.BioFeature.Script.Device.DeviceName.clear(); }, nullptr, -4,
       "Device name is empty."},
      {"unknown device goes on", nullptr, [](Recorder& r) { r.failLong[12] = -9; }, 0, "set Device name Error.ret = -9"},
      {"device size", nullptr, [](Recorder& r) { r.failLong[18] = 1; }, -6, "set device size error w= 600 h=300"},
      {"press max", nullptr, [](Recorder& r) { r.failLong[19] = 1; }, -7, "set press max error= 1024"},
      {"background", nullptr, [](Recorder& r) { r.failLong[3] = 5; }, -8, "set Bk Color Error.ret = 5"},
      {"sample rate abc", [](CertOid& c) { c.BioFeature.Script.Device.SampleRate = "abc"; }, nullptr, -9,
       "Sample rate is Error. script_sample_rate = 0"},
      {"sample rate refused", nullptr, [](Recorder& r) { r.failLong[10] = 2; }, -10, "set Sample rate Error.ret = 2"},
      {"pen width 2.5 passes as 2", [](CertOid& c) { c.BioFeature.Script.Width = "2.5"; }, nullptr, 0, ""},
      {"pen width 0", [](CertOid& c) { c.BioFeature.Script.Width = "0"; }, nullptr, -11,
       "Pen width is Error. script_pen_width = 0"},
      {"pen width refused", nullptr, [](Recorder& r) { r.failLong[2] = 3; }, -12, "set Pen width Error.ret = 3"},
      {"no colour", [](CertOid& c) { c.BioFeature.Script.Color.clear(); }, nullptr, -13, "Pen color is empty."},
      {"colour refused", nullptr, [](Recorder& r) { r.failLong[13] = 4; }, -14, "set Pen color Error.ret = 4"},
      {"ref width 0", [](CertOid& c) { c.BioFeature.Script.RefWidth = 0; }, nullptr, -15,
       "ref width & heigth is Error. script_ref_width = 0script_ref_heigth = 300"},
      {"reference size refused", nullptr, [](Recorder& r) { r.failLong[17] = 6; }, -16,
       "set reference size Error.ret = 6"},
      {"one character: no points", nullptr, [](Recorder& r) { r.uncompressed = "A"; }, -17,
       "Script count is Error. script_count = 0"},
      {"point lines", nullptr, [](Recorder& r) { r.failText[7] = true; }, -18, "get Script content Error."},
      {"scaled lines", nullptr, [](Recorder& r) { r.failText[9] = true; }, -19, "format Script content Error."},
      {"script info", nullptr, [](Recorder& r) { r.failLong[1] = 7; }, -20, "set Script info Error.ret = 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    r.data = "eJw=";
    CertOIDParser parser;
    ASSERT_TRUE(parser.parseCertOid(evidence::Json(r)));
    CertOid record = parser.certOid();
    if (c.edit) c.edit(record);
    CCertDetailDlg page;
    auto recorder = std::make_unique<Recorder>();
    Recorder* rec = recorder.get();
    if (c.control) c.control(*rec);
    page.Quillet().Attach(std::move(recorder));
    LogCapture log;
    EXPECT_EQ(page.ShowHandwriting(&record), c.code);
    std::vector<std::string> messages = log.Messages();
    if (c.message.empty()) EXPECT_TRUE(messages.empty());
    else EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(page.EvidenceKindValue(), c.code == 0 ? 2 : 0);
    if (c.code == 0) {
      ASSERT_FALSE(rec->calls.empty());
      EXPECT_EQ(rec->calls.back().first, 1);  // setScriptInfo last, with the animated type
      EXPECT_EQ(std::get<uint32_t>(rec->calls.back().second[0]), 1001u);
      // 12 characters of point text make 9 points.
      for (const auto& call : rec->calls)
        if (call.first == 7) {
          EXPECT_EQ(std::get<int32_t>(call.second[1]), 9);
        }
    }
  }
  CCertDetailDlg page;
  LogCapture log;
  EXPECT_EQ(page.ShowHandwriting(nullptr), -1);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"set Script Error"});
}

}  // namespace

namespace {

// Command 1010 writes the decoded picture beside the host program, whole or not at all; a
// failure shows an error box.
TEST(EvidencePage, ExportPictureBesideTheProgram) {
  Record r;
  r.rawHash = std::string(32, '\x04');
  r.fingerFormat = "png";
  const std::string png = evidence::Png(10, 10, [](int, int) { return 0x123456u; });
  r.fingerData = base64_encode(png);
  Page p(DeviceCertDer("rsa-signer"), base64_encode(evidence::Json(r)));
  const std::string path = VEMO_BINARY_DIR "/bin/FPImage.jpg";
  std::filesystem::remove_all(path);
  std::vector<std::string> boxes;
  vw::SetMessageBoxHandler([&](const vw::MessageBoxRecord& m) {
    boxes.push_back(m.text);
    return vw::IDOK;
  });
  auto* button = p.page->findChild<QPushButton*>(QStringLiteral("1010"));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isVisible());
  button->click();
  EXPECT_EQ(evidence::ReadFile(path), png);
  EXPECT_TRUE(boxes.empty());
  // A folder in the file's place: the rename fails, the box is shown, nothing is left behind.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path + "/x");
  button->click();
  EXPECT_EQ(boxes.size(), 1u);
  size_t leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(VEMO_BINARY_DIR "/bin"))
    leftovers += e.path().filename().string().rfind(".FPImage.jpg.", 0) == 0;
  EXPECT_EQ(leftovers, 0u);
  std::filesystem::remove_all(path);
  vw::SetMessageBoxHandler(nullptr);
}

}  // namespace

namespace {

// Pixels that differ from the background (the top-left corner, which the stroke never reaches).
int InkPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != image.pixel(0, 0);
  return n;
}

QImage Grab(QWidget* w) {
  QApplication::processEvents();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The real replay control, created by its class id: the set-up steps reach it, selecting
// row 0 replays the signature stroke by stroke, and the replay ends on the same picture as a
// control with the same settings that draws it at once.
TEST(EvidencePage, ReplayThroughTheRealControl) {
  App();
  std::string out = evidence::Shell(VEMO_BINARY_DIR "/bin/regsvr " VEMO_BINARY_DIR "/bin/libQuillet.so");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  Record r;
  r.rawHash = std::string(32, '\x07');
  r.device = "PAD_ESP560";
  r.data = evidence::PackedData(evidence::Stroke(40));
  LogCapture log;
  Page p(DeviceCertDer("sm2-signer"), base64_encode(evidence::Json(r)));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.page->EvidenceKindValue(), 2);
  EXPECT_EQ(U8(p.page->findChild<QLabel*>(QStringLiteral("1008"))->text()), "手写笔迹信息：");
  for (const std::string& m : log.Messages()) EXPECT_EQ(m.find("Script is Error"), std::string::npos) << m;
  QWidget* control = p.page->Quillet().Widget();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->parentWidget(), p.page->ReplayHost());
  control = p.page->ReplayHost();  // grabbed with the page's background under the drawing
  EXPECT_FALSE(control->isEnabled());  // the page takes no input through the replay
  p.page->show();

  // Row 0 was selected by the load: the animated replay runs now.
  std::vector<int> ink;
  QImage last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int stable = 0;
  while (std::chrono::steady_clock::now() < deadline && stable < 15) {
    last = Grab(control);
    int n = InkPixels(last);
    stable = !ink.empty() && n == ink.back() && n > 0 ? stable + 1 : 0;
    ink.push_back(n);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(stable, 15) << "the replay did not settle";
  EXPECT_GT(ink.back(), 100);
  EXPECT_TRUE(std::any_of(ink.begin(), ink.end(), [&](int n) { return n > 0 && n < ink.back(); }))
      << "no partial frame: the signature was not replayed stroke by stroke";

  // A second control with the same settings, drawing at once.
  QWidget host;
  host.resize(p.page->ReplayHost()->size());
  CQuilletctrl1 q;
  ASSERT_TRUE(q.Create(&host));
  host.show();
  EXPECT_EQ(q.setDeviceName("PAD_ESP560"), 0);
  EXPECT_EQ(q.setDeviceSize(600, 300), 0);
  EXPECT_EQ(q.setPressMax(1024), 0);
  EXPECT_EQ(q.setBKColor(0xFFFFFF), 0);
  EXPECT_EQ(q.setSampleRate(100), 0);
  EXPECT_EQ(q.setPenWidth(100), 0);
  EXPECT_EQ(q.setPenColor("#000000"), 0);
  EXPECT_EQ(q.set_reference_size(600, 300), 0);
  const std::string points = q.uncompressData(r.data, 0);
  const std::string scaled =
      q.get_format_points_content(q.get_points_content(points, static_cast<int32_t>(points.size() * 3 / 4)));
  ASSERT_FALSE(scaled.empty());
  uint32_t atOnce = 1000;
  EXPECT_EQ(q.setScriptInfo(&atOnce, scaled), 0);
  EXPECT_EQ(q.showScript(), 0);
  const QImage whole = Grab(&host);
  ASSERT_EQ(whole.size(), last.size());
  EXPECT_EQ(InkPixels(whole), ink.back());
  EXPECT_TRUE(whole == last) << "the replay's last frame differs from the drawing at once";
  // The signature fills the box at the size the page placed it: the control is the box, the
  // fitted points span its width or its height, and the last frame is strokes along them.
  EXPECT_EQ(p.page->Quillet().Widget()->size(), p.page->ReplayHost()->size());
  const std::vector<QPolygonF> pieces = replaytest::Pieces(scaled);
  QRectF span;
  for (const QPolygonF& piece : pieces) span |= piece.boundingRect();
  // The room is the box less 5 pixels and half the widest pen on each side.
  const double reach = std::max(8.0, std::min(last.width(), last.height()) / 16.0);
  const double margins = 2 * (5 + std::ceil(reach / 2)) + 2;
  EXPECT_TRUE(span.width() >= last.width() - margins || span.height() >= last.height() - margins)
      << "a fragment of " << span.width() << "x" << span.height() << " in " << last.width() << "x" << last.height();
  EXPECT_EQ(replaytest::Judge(last, pieces, reach), "");
  if (const char* shots = std::getenv("VEMO_SCREENSHOT_DIR")) {
    last.save(QString::fromStdString(std::string(shots) + "/replay-last.png"));
  }

  // Another row stops and hides the replay; row 0 starts it again.
  p.page->List()->setCurrentItem(p.page->List()->topLevelItem(2));
  const QImage hidden = Grab(control);
  EXPECT_EQ(InkPixels(hidden), 0);  // nothing drawn
  p.page->List()->setCurrentItem(p.page->List()->topLevelItem(0));
  EXPECT_NE(InkPixels(Grab(control)), ink.back());  // replaying from the start again
  p.page->OnClose();
}

// Evidence from android and ios pads: points a few pixels apart, as every ordinary signature
// has them after fitting. The page's replay settles on a drawn signature, not an empty box.
TEST(EvidencePage, ReplayOfTextPadsDrawsCloselySpacedPoints) {
  App();
  std::string out = evidence::Shell(VEMO_BINARY_DIR "/bin/regsvr " VEMO_BINARY_DIR "/bin/libQuillet.so");
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  std::vector<evidence::Point> dense;
  for (int i = 0; i < 160; ++i)
    dense.push_back({static_cast<int16_t>(40 + i * 3), static_cast<int16_t>(150 + (i % 16 < 8 ? i % 8 : 8 - i % 8) * 3),
                     static_cast<int16_t>(2), 1000 + i * 8});
  for (const char* device : {"ANDROID_X1", "IOS_PAD"}) {
    SCOPED_TRACE(device);
    Record r;
    r.rawHash = std::string(32, '\x07');
    r.device = device;
    r.data = evidence::TextData(dense);
    Page p(DeviceCertDer("sm2-signer"), base64_encode(evidence::Json(r)));
    ASSERT_EQ(p.result, 0);
    QWidget* control = p.page->ReplayHost();
    p.page->show();
    int last = -1, stable = 0;
    QImage shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && stable < 15) {
      shot = Grab(control);
      int n = 0;  // pen pixels: the box's white and the page's grey around it do not count
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += qGray(shot.pixel(x, y)) < 100;
      stable = n == last && n > 0 ? stable + 1 : 0;
      last = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(last, 100) << "the replay box stays empty";
    if (const char* shots = std::getenv("VEMO_SCREENSHOT_DIR"))
      shot.save(QString::fromStdString(std::string(shots) + "/replay-" + device + ".png"));
    p.page->OnClose();
  }
}

}  // namespace
