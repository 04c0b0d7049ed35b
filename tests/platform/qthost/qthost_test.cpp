// Qt dialogs behind the boxes and choosers: answered on the GUI thread, defaults off it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <thread>

#include "qthost/qthost.h"

namespace {

struct App {
  App() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qthost_test";
    static char* argv[] = {name, nullptr};
    // Lives to the process's end: destroyed from a static destructor it would run Qt Gui's
    // clean-up routines (the icon theme's among them) after Gui's own statics are gone.
    app = new QApplication(argc, argv);
  }
  QApplication* app;
};
App& TheApp() {
  static App app;
  return app;
}

TEST(QtHost, BoxesAreQtDialogsOnTheGuiThreadAndDefaultsOffIt) {
  TheApp();
  vqt::InstallQtHooks();
  QWidget owner;
  vw::HWND handle = vw::RegisterWindow([](vw::HWND, unsigned, uintptr_t, intptr_t) { return intptr_t{0}; },
                                       vqt::GuiThreadPoster());
  vqt::BindWindow(handle, &owner);
  QString title, text;
  QWidget* parent = nullptr;
  bool topmost = false;
  int answer = 0;
  {
    vqt::ModalAnswerer answerer(30, false, [&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      parent = box->parentWidget();
      topmost = box->windowFlags() & Qt::WindowStaysOnTopHint;
    });
    answer = vw::MessageBox(handle, "请先打开文档！", "提示", vw::MB_YESNO | vw::MB_DEFBUTTON2 | vw::MB_TOPMOST);
  }
  EXPECT_EQ(answer, vw::IDNO);  // the default button, pressed
  EXPECT_EQ(title, QString::fromUtf8("提示"));
  EXPECT_EQ(text, QString::fromUtf8("请先打开文档！"));
  EXPECT_EQ(parent, &owner);
  EXPECT_TRUE(topmost);

  // Off the GUI thread no dialog appears: the default button answers at once.
  int offThread = 0;
  std::thread t([&] { offThread = vw::MessageBox("x", "y", vw::MB_OKCANCEL | vw::MB_DEFBUTTON2); });
  t.join();
  EXPECT_EQ(offThread, vw::IDCANCEL);
  vqt::BindWindow(handle, nullptr);
  vw::UnregisterWindow(handle);
  vqt::RemoveQtHooks();
}

TEST(QtHost, PostedMessagesRunOnTheGuiThread) {
  TheApp();
  std::thread::id ran;
  vw::HWND w = vw::RegisterWindow(
      [&](vw::HWND, unsigned, uintptr_t, intptr_t) {
        ran = std::this_thread::get_id();
        return intptr_t{0};
      },
      vqt::GuiThreadPoster());
  std::thread t([&] { vw::PostMessage(w, vw::WM_USER, 0, 0); });
  t.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::this_thread::get_id());
  vw::UnregisterWindow(w);
}

TEST(QtHost, ScriptedAnswersAndFilters) {
  TheApp();
  {
    vqt::ScriptedAnswerer answers;
    answers.boxAnswers = {vw::IDRETRY};
    answers.chooserAnswers = {std::string("/tmp/a.pdf")};
    EXPECT_EQ(vw::MessageBox("t", "c", vw::MB_RETRYCANCEL), vw::IDRETRY);
    EXPECT_EQ(vw::MessageBox("t", "c", vw::MB_YESNO), vw::IDYES);  // queue empty: default
    vw::FileChooserRequest r;
    r.kind = vw::FileChooserRequest::Save;
    EXPECT_EQ(vw::ChooseFile(r), "/tmp/a.pdf");
    EXPECT_FALSE(vw::ChooseFile(r));
    EXPECT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.choosers.size(), 2u);
  }
  EXPECT_FALSE(vw::ChooseFile({}));
  EXPECT_EQ(vqt::QtFilter("PDF 文件 (*.pdf)|*.pdf|All|*.*;*.x|"), QString::fromUtf8("PDF 文件 (*.pdf);;All (*.* *.x)"));
}

}  // namespace

// A host's preparation gives Qt's own buttons their Chinese texts and the icon theme the
// desktop has; a second call changes nothing.
TEST(QtHost, PreparedHostsSpeakChineseAndUseTheDesktopIconTheme) {
  TheApp();
  const auto okText = [] {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return std::make_pair(box.button(QDialogButtonBox::Ok)->text().remove('&'),
                          box.button(QDialogButtonBox::Cancel)->text().remove('&'));
  };
  EXPECT_EQ(okText().first, "OK") << "without the helper Qt speaks English";
  ASSERT_TRUE(vqt::PrepareQtHost()) << "qt6-translations-l10n is installed by install-deps";
  EXPECT_EQ(okText().first.toStdString(), "确定");
  EXPECT_EQ(okText().second.toStdString(), "取消");
  EXPECT_TRUE(vqt::PrepareQtHost());
  EXPECT_EQ(okText().first.toStdString(), "确定");
  EXPECT_FALSE(QIcon::themeName().isEmpty());
  EXPECT_TRUE(QIcon::hasThemeIcon("document-open")) << QIcon::themeName().toStdString();
}
