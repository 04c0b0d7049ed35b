// Ky_ShowLumaro as hosts call it: libLumaro.so loaded by absolute path into a program without
// Qt, the dialog read and closed by a timer, the rows compared with openssl's view of the
// same certificates.
#include <dlfcn.h>

#include <ctime>
#include <map>
#include <sstream>

#include <QKeyEvent>

#include "Base64.h"
#include "CertDetailDlg.h"
#include "lumaro/lumaro.h"
#include "viewer_env.h"

using namespace viewertest;

namespace {

using ShowFn = decltype(&Ky_ShowLumaro);

ShowFn Viewer() {
  static void* lib = dlopen(VEMO_BINARY_DIR "/bin/libLumaro.so", RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr) << dlerror();
  return lib ? reinterpret_cast<ShowFn>(dlsym(lib, "Ky_ShowLumaro")) : nullptr;
}

int Show(const std::string& cert, const char* evidence = nullptr, int evidenceLen = 0) {
  ArmInEveryApplication();
  return Viewer()(nullptr, reinterpret_cast<const unsigned char*>(cert.data()), static_cast<int>(cert.size()),
                  evidence, evidenceLen);
}

std::string OpenSsl(const std::string& args) {
  std::string out = evidence::Shell("openssl " + args);
  EXPECT_NE(out.find("rc=0"), std::string::npos) << args << "\n" << out;
  return out.substr(0, out.rfind("\nrc="));
}

// openssl's "notBefore=Jan  1 00:00:00 2024 GMT" as the viewer prints it: the machine's local
// time with its offset, as date(1) writes it for the process's zone.
std::string ShownTime(const std::string& line) {
  const std::string when = line.substr(line.find('=') + 1);
  std::string out = evidence::Shell("date -d '" + when + "' '+%Y-%m-%d %H:%M:%S (UTC%:z)'");
  EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
  return out.substr(0, out.find('\n'));
}

// The comma-joined name in the viewer's order of parts, from openssl's multiline form.
std::string JoinedName(const std::string& multiline) {
  static const char* kOrder[] = {"countryName", "organizationName", "organizationalUnitName", "stateOrProvinceName",
                                 "commonName", "localityName", "emailAddress"};
  std::map<std::string, std::string> parts;
  std::istringstream in(multiline);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    parts[key] = line.substr(eq + 3);
  }
  std::string out;
  for (const char* k : kOrder)
    if (parts.count(k)) out += (out.empty() ? "" : ",") + parts[k];
  return out;
}

// Lower-case hex, a blank after each byte, a line break after every 20th.
std::string KeyHex(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(bytes[i]));
    out += b;
    if ((i + 1) % 20 == 0) out += "\n";  // the detail box shows "\r\n" as one line break
  }
  return out;
}

struct Expected {
  std::vector<std::pair<std::string, std::string>> rows;
  std::string keyHex;
};

Expected FromOpenSsl(const std::string& pem, bool sm2) {
  Expected e;
  std::string serial = OpenSsl("x509 -in '" + pem + "' -noout -serial");
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of("\n") + 1);
  if (serial.size() % 2) serial = "0" + serial;
  std::string issuer = JoinedName(OpenSsl("x509 -in '" + pem + "' -noout -issuer -nameopt multiline,utf8,-esc_msb"));
  std::string subject = JoinedName(OpenSsl("x509 -in '" + pem + "' -noout -subject -nameopt multiline,utf8,-esc_msb"));
  std::string start = ShownTime(OpenSsl("x509 -in '" + pem + "' -noout -startdate"));
  std::string end = ShownTime(OpenSsl("x509 -in '" + pem + "' -noout -enddate"));
  std::string keyDer = pem + ".key.der";
  if (sm2) {
    OpenSsl("x509 -in '" + pem + "' -pubkey -noout | openssl pkey -pubin -outform DER -out '" + keyDer + "'");
    std::string spki = evidence::ReadFile(keyDer);
    e.keyHex = KeyHex(spki.substr(spki.size() - 64));  // the point without its format byte
  } else {
    OpenSsl("x509 -in '" + pem + "' -pubkey -noout | openssl rsa -pubin -RSAPublicKey_out -outform DER -out '" +
            keyDer + "'");
    e.keyHex = KeyHex(evidence::ReadFile(keyDer));
  }
  e.rows = {{"版本", "3"},           {"序列号", serial},        {"签名算法", sm2 ? "SM2_SM3" : "sha256RSA"},
            {"颁发者", issuer},      {"有效起始日期", start}, {"有效终止日期", end},
            {"主题", subject},       {"公钥", sm2 ? "SM2" : "RSA"}};
  return e;
}

struct ShowCase {
  const char* name;
  std::function<void()> setUp;
  std::string cert;
  int result;
  bool rows;  // the eight certificate rows
  const char* signer;
};

TEST(ShowLumaro, CodesAndRows) {
  // A machine west of UTC: the validity is shown in its zone, labelled, not at +08:00.
  setenv("TZ", "America/New_York", 1);
  tzset();
  const std::string notLibrary = home.dir + "/not-a-library.so";
  evidence::WriteFile(notLibrary, "this is not a shared object");
  const std::string rsa = DeviceCertDer("rsa-signer");
  const std::string sm2 = DeviceCertDer("sm2-signer");
  ASSERT_FALSE(rsa.empty());
  ASSERT_FALSE(sm2.empty());
  std::string not_der = rsa;
  not_der[0] = 0x31;
  const auto registered = [] { RegisterNuv(nuvtest::LibraryPath()); };
  std::vector<ShowCase> cases = {
      {"no certificate", registered, "", 0, false, nullptr},
      {"first byte 0x31", registered, not_der, 1, false, nullptr},
      {"no library", UnregisterNuv, rsa, -1, false, nullptr},
      {"a file that is not the library", [&] { RegisterNuv(notLibrary); }, rsa, -2, false, nullptr},
      {"demo RSA signer", registered, rsa, 0, true, "rsa-signer"},
      {"demo SM2 signer", registered, sm2, 0, true, "sm2-signer"},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    EXPECT_EQ(Show(c.cert), c.result);
    const Shown& shown = Answerer::Instance().shown;
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.title, "  证书信息");
    EXPECT_FALSE(shown.nuvLoaded);  // used and unloaded within the load
    EXPECT_FALSE(IsLoaded("libNuvAppCOM.so"));
    if (!c.rows) {
      EXPECT_TRUE(shown.rows.empty());
      continue;
    }
    const std::string pem = nuvtest::SharedDevice() + "/certs/" + c.signer + "/cert.pem";
    const Expected want = FromOpenSsl(pem, std::string(c.signer) == "sm2-signer");
    EXPECT_EQ(shown.rows, want.rows);
    EXPECT_EQ(shown.currentRow, 0);
    EXPECT_EQ(shown.detail, "3");
    // Without evidence boxes the detail box takes their room: the page ends in a margin like the
    // one above the list, not in an empty quarter.
    EXPECT_GE(shown.emptyAbove, 0);
    EXPECT_LE(shown.emptyBelow, 2 * shown.emptyAbove) << "above the list " << shown.emptyAbove;
    if (const char* shots = std::getenv("VEMO_SCREENSHOT_DIR"))
      shown.frame.save(QString::fromStdString(std::string(shots) + "/lumaro-" + c.signer + ".png"));
  }
  std::string log = ViewerLog();
  EXPECT_NE(log.find("[WARN][PID:"), std::string::npos);
  EXPECT_NE(log.find("view cert has no cert data"), std::string::npos);
  EXPECT_NE(log.find("Start to log......"), std::string::npos);
}

// Evidence nested 5000 deep, from the caller or from the certificate's own extension, is no
// evidence: the dialog shows the certificate's eight rows and the call answers 0.
TEST(ShowLumaro, EvidenceNestedTooDeepStillShowsTheRows) {
  RegisterNuv(nuvtest::LibraryPath());
  const std::string deep = R"({"RawHash":"AAAA","BioFeature":{"Script":)" + std::string(5000, '[') +
                           std::string(5000, ']') + "}}";
  const std::string dir = home.dir + "/deep-ext";
  std::filesystem::create_directories(dir);
  const std::string made = evidence::MakeExtCerts(dir, base64_encode(deep), kPrivateEvidenceOid);
  ASSERT_NE(made.find("rc=0"), std::string::npos) << made;
  const std::string deepB64 = base64_encode(deep);
  struct Case {
    const char* name;
    std::string cert;
    const char* evidence;
    int evidenceLen;
  };
  const Case cases[] = {
      {"from the caller", DeviceCertDer("rsa-signer"), deepB64.c_str(), static_cast<int>(deepB64.size())},
      {"from the private extension", evidence::Der(dir + "/private.pem"), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.cert.empty());
    EXPECT_EQ(Show(c.cert, c.evidence, c.evidenceLen), 0);
    const Shown& shown = Answerer::Instance().shown;
    ASSERT_TRUE(shown.seen);
    ASSERT_EQ(shown.rows.size(), 8u);
    EXPECT_EQ(shown.rows[0].first, "版本");
    EXPECT_EQ(shown.rows[0].second, "3");
    EXPECT_EQ(shown.rows[7].first, "公钥");
    EXPECT_FALSE(shown.rows[7].second.empty());
    shown.frame.save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/tests/certviewer/lumaro-deep-" +
                                            (c.evidence ? "caller" : "extension") + ".png"));
  }
}

// The key's detail text, row "公钥", matches openssl for both kinds of key.
TEST(ShowLumaro, PublicKeyDetailMatchesOpenSsl) {
  RegisterNuv(nuvtest::LibraryPath());
  for (const char* signer : {"rsa-signer", "sm2-signer"}) {
    SCOPED_TRACE(signer);
    Answerer::Instance().extra = [](QWidget* dialog) {
      auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("1001"));
      list->setCurrentItem(list->topLevelItem(7));
      Answerer::Instance().shown.detail = U8(dialog->findChild<QPlainTextEdit*>(QStringLiteral("1002"))->toPlainText());
    };
    EXPECT_EQ(Show(DeviceCertDer(signer)), 0);
    Answerer::Instance().extra = nullptr;
    const std::string pem = nuvtest::SharedDevice() + "/certs/" + signer + "/cert.pem";
    EXPECT_EQ(Answerer::Instance().shown.detail, FromOpenSsl(pem, std::string(signer) == "sm2-signer").keyHex);
  }
}

}  // namespace

namespace {

// Escape in the page's list closes nothing; Escape on OK ends the dialog.
TEST(ShowLumaro, EscapeEndsTheDialogOnlyOutsideThePage) {
  RegisterNuv(nuvtest::LibraryPath());
  bool openAfterListEscape = false, openAfterOkEscape = true;
  Answerer::Instance().extra = [&](QWidget* dialog) {
    auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("1001"));
    QKeyEvent inList(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(list, &inList);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    openAfterListEscape = dialog->isVisible();
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("1"));
    QKeyEvent onOk(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(ok, &onOk);
    openAfterOkEscape = dialog->isVisible();
  };
  EXPECT_EQ(Show(DeviceCertDer("rsa-signer")), 0);
  Answerer::Instance().extra = nullptr;
  EXPECT_TRUE(openAfterListEscape);
  EXPECT_FALSE(openAfterOkEscape);
}

}  // namespace
