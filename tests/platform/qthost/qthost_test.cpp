// Qt dialogs behind the boxes and choosers: answered on the GUI thread, defaults off it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QMessageBox>
#include <QFontMetrics>
#include <QImage>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QPushButton>
#include <string>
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

// A style as a desktop's (the generic Unix theme) gives it: dialog buttons with icons.
class ButtonIconsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// What a box looks like: wide enough for its caption in a title bar (the 撤章 box, a one-line
// text under a two-character caption, was 127 px and its caption cut to "…"), the standard icon
// of its kind, and 否 and 取消 told apart (the desktop theme gives both the same red icon).
TEST(QtHost, BoxesFitTheirCaptionAndTheirButtonsAreToldApart) {
  TheApp();
  // The desktop's icon theme, where 否 and 取消 find the same icon.
  vqt::UseDesktopIconTheme();
  const QString before = QApplication::style()->name();
  QApplication::setStyle(new ButtonIconsStyle);
  vqt::InstallQtHooks();
  struct Case {
    const char* text;
    const char* caption;
    unsigned type;
    QMessageBox::Icon icon;
  };
  const std::string longCaption = "签章验证状态：文档共发现多个签章，请逐个查看其证书与时间戳信息";
  const Case cases[] = {
      {"撤销签章成功！", "提示", vw::MB_OK, QMessageBox::NoIcon},
      {"是否保存对当前文档的修改？", "提示", vw::MB_YESNOCANCEL | vw::MB_ICONQUESTION, QMessageBox::Question},
      {"x", longCaption.c_str(), vw::MB_OK | vw::MB_ICONERROR, QMessageBox::Critical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int width = 0;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QImage no, cancel;
    bool noIcon = true, cancelIcon = true;
    {
      vqt::ModalAnswerer answerer(30, false, [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        width = box->frameGeometry().width();
        caption = box->windowTitle();
        icon = box->icon();
        if (QAbstractButton* b = box->button(QMessageBox::No)) {
          noIcon = !b->icon().isNull();
          no = b->icon().pixmap(16, 16).toImage();
        }
        if (QAbstractButton* b = box->button(QMessageBox::Cancel)) {
          cancelIcon = !b->icon().isNull();
          cancel = b->icon().pixmap(16, 16).toImage();
        }
      });
      vw::MessageBox(c.text, c.caption, c.type);
    }
    // A title bar shows the caption beside the window's icon and its buttons (about 150 px).
    QFont title = QApplication::font();
    title.setBold(true);
    const int captionWidth = QFontMetrics(title).horizontalAdvance(caption);
    EXPECT_GE(width, captionWidth + 150) << "caption " << captionWidth << " px";
    EXPECT_EQ(icon, c.icon);
    if ((c.type & 0xF) == vw::MB_YESNOCANCEL) {
      EXPECT_TRUE(!(noIcon && cancelIcon) || no != cancel) << "否 and 取消 carry the same icon";
    }
  }
  vqt::RemoveQtHooks();
  QApplication::setStyle(QStyleFactory::create(before));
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
