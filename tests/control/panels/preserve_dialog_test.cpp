// The preservation box with the preservation control registered in the private registry
// store (created by its class id through the class registry) and without it.
#include <gtest/gtest.h>

#include <QTimer>

#include "Util/vemo_log.h"
#include "com/com.h"
#include "control_env.h"
#include "dialogs/PreserveDlg.h"
#include "win32/win32.h"

namespace {

std::string AmbrelPath() { return std::string(VEMO_BINARY_DIR) + "/bin/libAmbrel.so"; }

struct PreserveDialog : ::testing::Test {
  ctl::PrivateHome home;
  // The log is opened before each test body so that Log() can read back what the dialog wrote.
  void SetUp() override {
    ctl::App();
    vemo_log_init("Kalvo.log");
  }
  std::string Log() {
    auto b = ctl::ReadFile(vemo_log_get_path());
    return std::string(b.begin(), b.end());
  }
};

TEST_F(PreserveDialog, ShowsThePreservationControlWhenItIsRegistered) {
  void* lib = vw::LoadLibraryAbsolute(AmbrelPath());
  ASSERT_NE(lib, nullptr) << AmbrelPath();
  // Registration goes through the library's own export and has to succeed before the dialog is
  // opened, since DoModal returns -1 without the control.
  auto reg = reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(lib, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), vcom::S_OK);
  QWidget parent;
  CPreserveDlg d(&parent);
  QString title, inner;
  QRect innerRect;
  // The zero timer fires inside DoModal's event loop, so these checks see the box while it is
  // open; accept() then ends the loop and gives the Accepted result.
  QTimer::singleShot(0, [&] {
    QWidget* shown = QApplication::activeModalWidget();
    ASSERT_EQ(shown, &d);
    title = d.windowTitle();
    QWidget* control = d.findChild<QWidget*>("221");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, d.m_ambrel.Window());
    innerRect = control->geometry();
    d.accept();
  });
  EXPECT_EQ(d.DoModal(), QDialog::Accepted);
  EXPECT_EQ(title, "保全验证");
  EXPECT_EQ(d.objectName(), "32794");
  // The control fills the box inside a 7-unit margin.
  EXPECT_TRUE(QRect(QPoint(0, 0), d.size()).contains(innerRect));
  // Integer arithmetic: in a box 300 wide the limit is 270, so the control needs at least 271.
  EXPECT_GT(innerRect.width(), d.width() * 9 / 10);
  auto unreg = reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(lib, "DllUnregisterServer"));
  EXPECT_EQ(unreg(), vcom::S_OK);
}

TEST_F(PreserveDialog, WithoutThePreservationControlNothingOpensAndTheFailureIsLogged) {
  CPreserveDlg d;
  bool opened = false;
  // If a box did open, closing it here lets DoModal return instead of waiting for a user.
  QTimer::singleShot(0, [&] {
    opened = QApplication::activeModalWidget() != nullptr;
    if (opened) QApplication::activeModalWidget()->close();
  });
  // -1 differs from both Rejected (0) and Accepted (1).
  EXPECT_EQ(d.DoModal(), -1);
  // DoModal may return without running an event loop, so the pending timer gets its turn here,
  // while d and opened still exist.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_FALSE(d.isVisible());
  EXPECT_NE(Log().find("preservation control could not be created"), std::string::npos);
}

}  // namespace
