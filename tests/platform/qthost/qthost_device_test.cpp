// The certificate device's PIN prompt as a Qt dialog: a signing call that needs a login asks
// through the dialog; typing the PIN logs in, cancelling refuses.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "../cryptane/device_fixture.h"
#include "../cryptane/token_fixture.h"
#include "win32/win32.h"
#include "qthost/qthost.h"

using namespace testdev;

namespace {

// Runs P7SignData against a test device or token while a simulated user answers the Qt dialogs it
// raises. The call blocks while a modal dialog is open, so a 20 ms QTimer, served by that dialog's
// own event loop, finds the active QInputDialog and answers it; password echo mode tells the PIN
// prompt from the certificate choice. The tests share one order: platform variable, QApplication,
// device or token and registry path, InitNuvLib, then the Qt hooks. Teardown removes the hooks
// before UnInitNuvLib and deletes the temporary folders last.
TEST(QtHostDevice, PinDialogLogsInAndCancelRefuses) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication keeps references to argc and argv, so both must outlive it; static storage
  // ensures that.
  static int argc = 1;
  static char name[] = "qthost_device_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const std::string device = make_device();
  const std::string dir = temp_dir("qt") + "/device";
  fs::copy(device, dir, fs::copy_options::recursive);
  use_device(dir);
  setenv("VEMO_REGISTRY", (fs::path(dir).parent_path() / "registry").c_str(), 1);
  ASSERT_EQ(InitNuvLib(), 0);
  vqt::InstallQtHooks();
  Bytes content(10, 'z');
  // No output buffer is passed, so the checks rest on the returned status alone; even such a call
  // has to pass the login.
  auto sign = [&] {
    int len = 0;
    return P7SignData(content.data(), static_cast<int>(content.size()), "0,1", 3, nullptr, &len);
  };
  // The user: picks the first certificate in the choice dialog, then types the PIN or
  // cancels the PIN dialog.
  bool typePin = false;
  int choices = 0, prompts = 0;
  QString label;
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // The cast also yields null when no modal widget is open, so early ticks and ticks between
    // dialogs do nothing.
    if (!input) return;
    if (input->textEchoMode() != QLineEdit::Password) {
      ++choices;
      input->accept();
      return;
    }
    ++prompts;
    // Overwritten at every prompt: the check after the second call sees the label shown after the
    // cancelled one, which is how it shows that the count stayed at 6.
    label = input->labelText();
    if (!typePin) {
      input->reject();
      return;
    }
    input->setTextValue(kPin);
    input->accept();
  });
  user.start();
  EXPECT_EQ(sign(), CRY_ERR_NOT_LOGGED_IN);
  EXPECT_EQ(prompts, 1);
  // The timer's lambda holds typePin by reference, so the same handler now types the PIN instead
  // of cancelling.
  typePin = true;
  EXPECT_EQ(sign(), 0);
  // The counter runs across calls: one cancelled prompt plus one answered makes 2.
  EXPECT_EQ(prompts, 2);
  // A cancelled prompt costs no try.
  EXPECT_EQ(label, QString::fromUtf8("请输入证书口令（剩余 6 次）：")) << label.toStdString();
  EXPECT_EQ(sign(), 0);
  EXPECT_EQ(prompts, 2);  // logged in: no further prompt
  user.stop();
  vqt::RemoveQtHooks();
  UnInitNuvLib();
  // The registry file lies beside the device copy, so removing the parent folder takes both.
  fs::remove_all(fs::path(dir).parent_path());
  fs::remove_all(fs::path(device).parent_path());
}

// The subject's common name of a device certificate, as openssl reads it.
std::string CommonName(const std::string& pem) {
  // The multiline form puts every subject field on a line of its own, such as "commonName =
  // Example"; the code below takes what follows "= " up to the line's end, here "Example".
  const std::string cmd = "openssl x509 -in '" + pem + "' -noout -subject -nameopt multiline";
  std::string out;
  // If the command cannot be started, out stays empty and the function returns an empty string,
  // which the caller's assertions catch.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  const std::string key = "commonName";
  const std::size_t at = out.find(key);
  if (at == std::string::npos) return {};
  const std::size_t value = out.find("= ", at) + 2;
  return out.substr(value, out.find('\n', value) - value);
}

// The certificate choice and the PIN prompt name a certificate by its subject's common name, not
// by the device's folder id; where two certificates share the name, the id follows it, and the
// one picked by it is the one that signs.
TEST(QtHostDevice, ChooserAndPinPromptNameCertificatesBySubject) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qthost_device_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const std::string device = make_device();
  const std::string rsa = CommonName(device + "/certs/rsa-signer/cert.pem");
  const std::string sm2 = CommonName(device + "/certs/sm2-signer/cert.pem");
  ASSERT_FALSE(rsa.empty());
  ASSERT_FALSE(sm2.empty());
  // Equal names would put the id suffix into the first case too, where plain names are expected.
  ASSERT_NE(rsa, sm2);
  struct Case {
    bool twin;  // a second folder holding the RSA signer's certificate and key
    // Index into items: in the twin case 1 picks the "(rsa-signer-2)" entry, so both the prompt's
    // title and the selected id must be that of the copy.
    int pick;
    std::vector<std::string> items;
    std::string title, signer;
  } cases[] = {
      {false, 0, {rsa, sm2}, rsa, "rsa-signer"},
      {true, 1, {rsa + " (rsa-signer)", rsa + " (rsa-signer-2)", sm2}, rsa + " (rsa-signer-2)", "rsa-signer-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twin ? "two certificates of one name" : "names of their own");
    // A fresh copy for every case keeps the twin folder and the registry of one out of the other.
    const std::string dir = temp_dir("qt-names") + "/device";
    fs::copy(device, dir, fs::copy_options::recursive);
    if (c.twin) fs::copy(dir + "/certs/rsa-signer", dir + "/certs/rsa-signer-2", fs::copy_options::recursive);
    use_device(dir);
    setenv("VEMO_REGISTRY", (fs::path(dir).parent_path() / "registry").c_str(), 1);
    ASSERT_EQ(InitNuvLib(), 0);
    vqt::InstallQtHooks();
    std::vector<std::string> items;
    std::string title;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!input) return;
      if (input->textEchoMode() != QLineEdit::Password) {
        // Cleared first, so a choice dialog shown again would replace the list instead of doubling
        // it.
        items.clear();
        for (const QString& item : input->comboBoxItems()) items.push_back(item.toStdString());
        // The drop-down list is a window of its own and is missing from a grab of the dialog, so
        // it is opened here and saved as a second picture.
        if (auto* box = input->findChild<QComboBox*>()) box->showPopup();
        // Saving a pixmap does not create folders; an existing folder is no error here.
        fs::create_directories(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost");
        input->grab().save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost/choice-" + c.signer + ".png"));
        if (auto* box = input->findChild<QComboBox*>()) {
          if (QWidget* popup = box->view()->window(); popup && popup->isVisible())
            popup->grab().save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost/choice-list-" + c.signer + ".png"));
          box->hidePopup();
        }
        // With too few entries the dialog is accepted as it stands, and the comparison of items
        // below reports the mismatch.
        if (c.pick < static_cast<int>(items.size())) input->setTextValue(input->comboBoxItems()[c.pick]);
        input->accept();
        return;
      }
      title = input->windowTitle().toStdString();
      fs::create_directories(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost");
      input->grab().save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost/pin-" + c.signer + ".png"));
      input->setTextValue(kPin);
      input->accept();
    });
    user.start();
    Bytes content(10, 'n');
    int len = 0;
    EXPECT_EQ(P7SignData(content.data(), static_cast<int>(content.size()), "0,1", 3, nullptr, &len), 0);
    user.stop();
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(title, c.title);
    Bytes chosen(256);
    // Goes in as the buffer's capacity and comes back as the id's length, which bounds the string
    // built below.
    int chosenLen = static_cast<int>(chosen.size());
    ASSERT_EQ(GetSelectedCertId(chosen.data(), &chosenLen), 0);
    EXPECT_EQ(std::string(chosen.begin(), chosen.begin() + chosenLen), c.signer);
    vqt::RemoveQtHooks();
    UnInitNuvLib();
    fs::remove_all(fs::path(dir).parent_path());
  }
  fs::remove_all(fs::path(device).parent_path());
}

// A token does not tell its count of tries: the dialog asks for the PIN without one, and the
// PIN typed there logs in to the token.
TEST(QtHostDevice, TokenPinDialogNamesNoCount) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qthost_device_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_FALSE(testtoken::softhsm_module().empty());
  testtoken::TokenFolder t = testtoken::make_token();
  setenv("VEMO_REGISTRY", (t.dir + "/registry").c_str(), 1);
  // Must follow the setenv above, so that the value lands in this test's own registry.
  ASSERT_TRUE(vw::reg::SetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "SealFolder", t.sealFolder));
  testtoken::use_token(t, testtoken::softhsm_module());
  ASSERT_EQ(InitNuvLib(), 0);
  ASSERT_EQ(SetCurrentCertID("Seal Signer"), 0);
  vqt::InstallQtHooks();
  QString label;
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // Only a password dialog is answered: the certificate was set beforehand, and a choice dialog
    // would stay open and block the signing call.
    if (!input || input->textEchoMode() != QLineEdit::Password) return;
    label = input->labelText();
    fs::create_directories(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost");
    input->grab().save(QString::fromStdString(std::string(VEMO_BINARY_DIR) + "/test-grabs/qthost/token-pin.png"));
    input->setTextValue(testtoken::kUserPin);
    input->accept();
  });
  user.start();
  Bytes content(10, 't');
  int len = 0;
  EXPECT_EQ(P7SignData(content.data(), static_cast<int>(content.size()), "0,1", 3, nullptr, &len), 0);
  EXPECT_EQ(label, QString::fromUtf8("请输入证书口令：")) << label.toStdString();
  user.stop();
  vqt::RemoveQtHooks();
  UnInitNuvLib();
  // The environment outlasts the test, so the variable is cleared for whatever runs later in this
  // process.
  unsetenv("VEMO_PKCS11_MODULE");
  fs::remove_all(fs::path(t.device).parent_path());
  fs::remove_all(t.dir);
}

}  // namespace
