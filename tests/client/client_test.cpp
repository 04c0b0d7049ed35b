// The client against a recording stand-in control registered under the viewer control's CLSID
// (real regsvr, real registry store file, creation by CLSID through platform/com).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "PdfConfig.h"
#include "SetWaterMarkInfoDlg.h"
#include "TessarinIds.h"
#include "com/classreg.h"
#include "VantorApp.h"
#include "VantorDlg.h"
#include "WaterMarkParam.h"
#include "platform/cryptane/device_fixture.h"
#include "../two_screens.h"
#include "qthost/qthost.h"
#include "win32/win32.h"

namespace fs = std::filesystem;
using namespace vantor;

namespace {

const std::string kBin = std::string(VEMO_BINARY_DIR) + "/bin/";
const std::string kGrabs = std::string(VEMO_BINARY_DIR) + "/test-grabs/client/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where a box or dialog stands against the window it should belong to: its parent chain and
// native transient parent lead to the window, and it is centred on it.
struct Placement {
  QString title;
  bool parentIsWindow = false, transientForWindow = false;
  QPoint centreOffset;  // the dialog's centre less the window's
  QSize window;
};

// The screen the window stands on as a person sees it: the window and the dialog over it at
// their places (grabbed to name under the client's grabs when a name is given).
void DesktopShot(QWidget* dialog, QWidget* window, const std::string& name) {
  if (name.empty()) return;
  const QRect screen = window->screen()->geometry();
  QImage desk(screen.size(), QImage::Format_RGB32);
  desk.fill(qRgb(40, 60, 90));
  QPainter painter(&desk);
  painter.drawImage(window->geometry().topLeft() - screen.topLeft(), window->grab().toImage());
  painter.drawImage(dialog->geometry().topLeft() - screen.topLeft(), dialog->grab().toImage());
  painter.end();
  fs::create_directories(kGrabs);
  desk.save(QString::fromStdString(kGrabs + name));
}

Placement PlacementOf(QWidget* dialog, QWidget* window, const std::string& grab = "") {
  DesktopShot(dialog, window, grab);
  Placement p;
  p.title = dialog->windowTitle();
  p.parentIsWindow = dialog->parentWidget() && dialog->parentWidget()->window() == window;
  p.transientForWindow = dialog->windowHandle() && dialog->windowHandle()->transientParent() == window->windowHandle();
  p.centreOffset = dialog->frameGeometry().center() - window->frameGeometry().center();
  p.window = window->frameGeometry().size();
  return p;
}

void ExpectOnWindow(const Placement& p) {
  SCOPED_TRACE(p.title.toStdString());
  EXPECT_TRUE(p.parentIsWindow) << "the dialog's parent is the client's window";
  EXPECT_TRUE(p.transientForWindow) << "the native dialog is transient for the client's window";
  // Centred, give or take what a dialog's own sizing after it shows moves it.
  EXPECT_LE(std::abs(p.centreOffset.x()), p.window.width() / 10) << "centred across the window";
  EXPECT_LE(std::abs(p.centreOffset.y()), p.window.height() / 10) << "centred on the window's height";
}

// The JSON the control receives with no settings file (font size 0 goes out as 20).
const char* const kDefaultJson =
    "{\n"
    "   \"version\" : \"1.0\",\n"
    "   \"watermark\" : \n"
    "   {\n"
    "      \"FontSize\" : 20,\n"
    "      \"IsShowTime\" : false,\n"
    "      \"IsShowUserNameInKey\" : false,\n"
    "      \"IsShowWaterMark\" : false,\n"
    "      \"MarkAlpha\" : 0,\n"
    "      \"MarkRotate\" : 15,\n"
    "      \"ShowColor\" : \"00000000\",\n"
    "      \"ShowData\" : \"\",\n"
    "      \"ShowTime\" : \"\"\n"
    "   }\n"
    "}\n";

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qApp) return;
    // A desktop of two offscreen screens: the 800x600 one first (the primary, where the client
    // opens), a 1920x1080 one to its right.
    static const bool screens = [] {
      std::string dir = (fs::temp_directory_path() / "vantor-screens-XXXXXX").string();
      return mkdtemp(dir.data()) && vtest::use_two_screens(dir);
    }();
    ASSERT_TRUE(screens);
    static int argc = 1;
    static char name[] = "client_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantor-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern + "/";
    setenv("VEMO_REGISTRY", (dir_ + "registry").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ + "cache").c_str(), 1);
    setenv("VEMO_DEVICE", (dir_ + "device").c_str(), 1);
    const std::string cmd = kBin + "regsvr -i user " + kBin + "libvantor_fake_tessarin.so >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    answers_ = std::make_unique<vqt::ScriptedAnswerer>();
  }
  void TearDown() override {
    dlg_.reset();
    answers_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  CVantorDlg& Start(std::optional<std::string> path = std::nullopt) {
    dlg_ = StartVantor(std::move(path), dir_);
    EXPECT_TRUE(dlg_);
    // StartVantor installed the Qt dialogs; scripted answers replace them again.
    answers_.reset();
    answers_ = std::make_unique<vqt::ScriptedAnswerer>();
    return *dlg_;
  }
  vcom::IDispatch* Fake() { return dlg_->Control().Dispatch(); }
  // The stand-in answers as with a five-page document open, and the window has seen it.
  void OpenDocument() {
    Answer(kPdfGetPageCount, vcom::Variant(int32_t{5}));
    Answer(kPdfGetPageNum, vcom::Variant(int32_t{1}));
    dlg_->OnTimer();
  }
  void Answer(int32_t dispid, vcom::Variant value) {
    vcom::DispParams p{vcom::Variant(dispid), std::move(value)};
    ASSERT_EQ(Fake()->Invoke(9002, vcom::DISPATCH_METHOD, p, nullptr, nullptr), vcom::S_OK);
  }
  void Clear() {
    vcom::DispParams p;
    Fake()->Invoke(9003, vcom::DISPATCH_METHOD, p, nullptr, nullptr);
  }
  // The calls since the last Clear, as "19 4 3"; withTitle false leaves out the title timer's.
  std::string Calls(bool withTitle = true) {
    vcom::DispParams p;
    vcom::Variant r;
    Fake()->Invoke(9001, vcom::DISPATCH_METHOD, p, &r, nullptr);
    std::string s = vw::Utf16ToUtf8(r.bstr()), out;
    std::stringstream in(s);
    for (std::string rec; std::getline(in, rec, '\x1f');) {
      if (!withTitle && (rec == "15" || rec == "16" || rec == "18")) continue;
      out += (out.empty() ? "" : " ") + rec;
    }
    return out;
  }
  void Grab(QWidget* w, const std::string& name) {
    fs::create_directories(kGrabs);
    EXPECT_TRUE(w->grab().save(QString::fromStdString(kGrabs + name)));
  }
  // Clicks a button of the next modal dialog (by object name) once it is shown.
  void ClickInNextModal(const char* button, std::function<void(QWidget*)> before = nullptr) {
    QTimer::singleShot(50, [button, before] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_TRUE(modal);
      if (before) before(modal);
      modal->findChild<QPushButton*>(button)->click();
    });
  }

  std::string dir_;
  std::unique_ptr<CVantorDlg> dlg_;
  std::unique_ptr<vqt::ScriptedAnswerer> answers_;
};

TEST_F(ClientTest, MenuCommandsCallTheControlInOrder) {
  struct Case {
    int id;
    int changed;  // GetFileChange's answer
    int box;      // the answer to the save question, 0 when none is expected
    const char* calls;
  };
  const Case cases[] = {
      {32771, 0, 0, "19 3"},          {32771, 1, vw::IDYES, "19 4 3"}, {32771, 1, vw::IDNO, "19 3"},
      {32771, 1, vw::IDCANCEL, "19"}, {32787, 1, vw::IDCANCEL, "19"},
      {32772, 1, 0, "4"},             {32786, 0, 0, "35"},             {32787, 1, vw::IDYES, "19 4 30"},
      {32787, 1, vw::IDNO, "19 30"},  {32787, 0, 0, "19 30"},          {32808, 0, 0, "7"},
      {32809, 0, 0, "8"},             {32810, 0, 0, "51"},             {32812, 0, 0, "50"},
      {32773, 0, 0, "5"},             {32775, 0, 0, "6"},              {32798, 0, 0, "98(0)"},
      {32800, 0, 0, "98(1)"},         {32776, 0, 0, "10 11"},          {32795, 0, 0, "21"},
      {32797, 0, 0, "52"},            {32799, 0, 0, "49"},             {32794, 0, 0, "97(1) 97(0)"},
      {32796, 0, 0, "97(2)"},         {kPrintCommand, 0, 0, "36"},
  };
  Start();
  OpenDocument();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Answer(kGetFileChange, vcom::Variant(int32_t{c.changed}));
    Clear();
    answers_->boxes.clear();
    if (c.box) answers_->boxAnswers.push_back(c.box);
    QAction* action = dlg_->findChild<QAction*>(QString::number(c.id));
    ASSERT_TRUE(action);
    action->trigger();
    EXPECT_EQ(Calls(), c.calls);
    ASSERT_EQ(answers_->boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(answers_->boxes[0].text, "是否保存对当前文档的修改？");
      EXPECT_EQ(answers_->boxes[0].caption, "提示");
      EXPECT_EQ(answers_->boxes[0].type & 0xF, vw::MB_YESNOCANCEL);
    }
  }
}

TEST_F(ClientTest, MenuTextsAndTheAboutItem) {
  Start();
  QStringList tops;
  for (QAction* a : dlg_->MenuBar()->actions()) tops << a->text();
  // Each title carries its mnemonic: shown as 文件(F), opened with Alt+F.
  EXPECT_EQ(tops, QStringList({"文件(&F)", "阅读(&R)", "视图(&V)", "签章(&S)", "工具(&T)", "帮助(&H)"}));
  QAction* about = dlg_->findChild<QAction*>("16");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->text(), QString::fromUtf8("关于 %1(&A)...").arg(QString::fromUtf8(kCaption)));
  // One about item: the client's.
  QWidget* help = dlg_->MenuBar()->actions().last()->menu();
  const auto items = help->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_TRUE(items[0]->isSeparator());
  EXPECT_EQ(items[1], about);
  EXPECT_EQ(dlg_->findChild<QAction*>("32799")->text(), "签字意见");
  Clear();
  bool seen = false;
  ClickInNextModal("1", [&](QWidget* box) {
    seen = true;
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("关于 ") + QString::fromUtf8(kCaption));
    // Room for its texts: the name and version on one line, an icon beside them.
    EXPECT_GE(box->width(), 380);
    EXPECT_GE(box->height(), 120);
    auto* product = box->findChild<QLabel*>("product");
    ASSERT_TRUE(product);
    EXPECT_EQ(product->text(), QString::fromUtf8("%1，版本 %2").arg(QString::fromUtf8(kCaption), kVersion));
    EXPECT_GE(product->width(), product->sizeHint().width());
    auto* icon = box->findChild<QLabel*>("icon");
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->pixmap().isNull());
    Grab(box, "about.png");
  });
  about->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(Calls(false), "");
}

// The desktop's keys reach the control through the menu's items; 配置 has no address to set and
// says so instead of doing nothing visible.
TEST_F(ClientTest, ShortcutsAndTheSettingsItem) {
  Start();
  OpenDocument();
  dlg_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  const struct {
    int id;
    QKeySequence key;
    const char* calls;
  } keys[] = {
      {32771, QKeySequence(Qt::CTRL | Qt::Key_O), "19 3"},
      {32772, QKeySequence(Qt::CTRL | Qt::Key_S), "4"},
      {kPrintCommand, QKeySequence(Qt::CTRL | Qt::Key_P), "36"},
      {32773, QKeySequence(Qt::CTRL | Qt::Key_Plus), "5"},
      {32775, QKeySequence(Qt::CTRL | Qt::Key_Minus), "6"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.id);
    QAction* action = dlg_->findChild<QAction*>(QString::number(k.id));
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->shortcuts().contains(k.key)) << action->shortcut().toString().toStdString();
    Clear();
    QTest::keySequence(dlg_.get(), k.key);
    EXPECT_EQ(Calls(false), k.calls);
  }
  QAction* settings = dlg_->findChild<QAction*>("32788");
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->isEnabled());
  EXPECT_EQ(settings->toolTip(), QString::fromUtf8("没有可配置的服务器地址：在线印章由签章设备提供"));
  auto* tools = qobject_cast<QMenu*>(settings->parent());
  ASSERT_TRUE(tools);
  EXPECT_TRUE(tools->toolTipsVisible());
  Clear();
  settings->trigger();
  EXPECT_EQ(Calls(false), "");
}

TEST_F(ClientTest, LeftBarHidesFirstThenShows) {
  Start();
  Clear();
  QAction* a = dlg_->findChild<QAction*>("32803");
  a->trigger();
  a->trigger();
  EXPECT_EQ(Calls(), "54(0) 54(1)");
}

TEST_F(ClientTest, StartUpOpensTheArgumentAndSendsTheWaterMark) {
  const std::string path = dir_ + "a.dir/doc.v2.pdf";
  Start(path);
  EXPECT_EQ(Calls(), "13(" + path + ") 55(" + kDefaultJson + ")");
  EXPECT_TRUE(dlg_->isMaximized());
  EXPECT_EQ(dlg_->minimumSize(), QSize(795, 480));
}

TEST_F(ClientTest, TitleFollowsPagesAndTheOpenFile) {
  Start();
  const QString caption = QString::fromUtf8(kCaption);
  dlg_->OnTimer();
  EXPECT_EQ(dlg_->windowTitle(), caption);
  Answer(kPdfGetPageCount, vcom::Variant(int32_t{12}));
  Answer(kPdfGetPageNum, vcom::Variant(int32_t{3}));
  // The last open dialog named another file; the title follows the open document's path.
  Answer(kPdfGetFileName, vcom::Variant(u"chosen-before.pdf"));
  Answer(kPdfGetFilePath, vcom::Variant(u"/srv/v1.2/合同.pdf"));
  Grab(dlg_.get(), "main-no-document.png");
  Clear();
  dlg_->OnTimer();
  EXPECT_EQ(dlg_->windowTitle(), caption + QString::fromUtf8("-合同.pdf (3/12)"));
  EXPECT_EQ(Calls(), "15 16 18");
  Answer(kPdfGetPageNum, vcom::Variant(int32_t{0}));
  dlg_->OnTimer();
  EXPECT_EQ(dlg_->windowTitle(), caption);
  // The timer of the window does the same by itself.
  Answer(kPdfGetPageNum, vcom::Variant(int32_t{3}));
  for (int i = 0; i < 50 && !dlg_->windowTitle().endsWith("(3/12)"); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(10000);
  }
  EXPECT_TRUE(dlg_->windowTitle().endsWith("(3/12)"));
}

// 取消 in the save question takes the user back, whatever asked it: the window stays open and
// the document is neither saved, closed nor replaced.
TEST_F(ClientTest, CancelInTheSaveQuestionKeepsTheWindowAndTheDocument) {
  Start();
  OpenDocument();
  Answer(kGetFileChange, vcom::Variant(int32_t{1}));
  const struct {
    const char* what;
    std::function<void()> ask;
  } cases[] = {
      {"Escape",
       [&] {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(dlg_.get(), &esc);
       }},
      {"the window's close", [&] { dlg_->close(); }},
      {"打开", [&] { dlg_->findChild<QAction*>("32771")->trigger(); }},
      {"关闭", [&] { dlg_->findChild<QAction*>("32787")->trigger(); }},
      {"a drop", [&] { dlg_->OpenDropped(dir_ + "other.pdf"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    answers_->boxes.clear();
    answers_->boxAnswers.push_back(vw::IDCANCEL);
    c.ask();
    ASSERT_EQ(answers_->boxes.size(), 1u);
    EXPECT_EQ(answers_->boxes[0].type & 0xF, vw::MB_YESNOCANCEL);
    EXPECT_EQ(Calls(false), "19");
    EXPECT_TRUE(dlg_->isVisible());
  }
  // The question as the user sees it: 是, 否 and 取消, and Escape in it is 取消.
  answers_.reset();
  vqt::InstallQtHooks();
  QStringList buttons;
  QTimer::singleShot(50, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_TRUE(box);
    for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
    Grab(box, "save-question.png");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  Clear();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg_.get(), &esc);
  EXPECT_EQ(buttons.size(), 3) << buttons.join(' ').toStdString();
  EXPECT_TRUE(buttons.contains(QString::fromUtf8("取消"))) << buttons.join(' ').toStdString();
  EXPECT_EQ(Calls(false), "19");
  EXPECT_TRUE(dlg_->isVisible());
}

// Without a document the menus grey the document's commands as the control's toolbar does, and
// their keys do nothing; the items come back with a document, and a menu opened at once shows
// the control's present state.
TEST_F(ClientTest, DocumentCommandsAreGreyedWithoutADocument) {
  Start();
  QStringList document;  // every item of 阅读 and 签章, and the file commands but 打开
  for (QAction* top : dlg_->MenuBar()->actions()) {
    const bool all = top->text() == QString::fromUtf8("阅读(&R)") || top->text() == QString::fromUtf8("签章(&S)");
    std::vector<QMenu*> menus{top->menu()};
    for (size_t i = 0; i < menus.size(); ++i)
      for (QAction* a : menus[i]->actions()) {
        if (a->menu()) menus.push_back(a->menu());
        else if (!a->isSeparator() && all) document << a->objectName();
      }
  }
  EXPECT_EQ(document.size(), 13);
  document << "32772" << "32786" << QString::number(kPrintCommand) << "32787";
  const QStringList always = {"32771", "32803", "32798", "32800", QString::number(kAboutCommand)};
  for (const int pages : {0, 5, 0}) {
    SCOPED_TRACE(pages);
    Answer(kPdfGetPageCount, vcom::Variant(int32_t{pages}));
    dlg_->OnTimer();
    for (const QString& id : document) EXPECT_EQ(dlg_->findChild<QAction*>(id)->isEnabled(), pages > 0) << id.toStdString();
    for (const QString& id : always) EXPECT_TRUE(dlg_->findChild<QAction*>(id)->isEnabled()) << id.toStdString();
    // A submenu is grey exactly when all its items are (笔迹手写屏 holds only document commands).
    bool padMenuSeen = false;
    for (QAction* top : dlg_->MenuBar()->actions())
      for (QAction* a : top->menu()->actions()) {
        if (!a->menu()) continue;
        bool any = false;
        for (QAction* item : a->menu()->actions()) any = any || (!item->isSeparator() && item->isEnabled());
        EXPECT_EQ(a->isEnabled(), any) << a->text().toStdString();
        if (a->text() == QString::fromUtf8("笔迹手写屏")) {
          padMenuSeen = true;
          EXPECT_EQ(a->isEnabled(), pages > 0);
        }
      }
    EXPECT_TRUE(padMenuSeen);
  }
  dlg_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  Clear();
  QTest::keySequence(dlg_.get(), QKeySequence(Qt::CTRL | Qt::Key_S));
  QTest::keySequence(dlg_.get(), QKeySequence(Qt::CTRL | Qt::Key_P));
  EXPECT_EQ(Calls(false), "");
  Answer(kPdfGetPageCount, vcom::Variant(int32_t{5}));
  QMenu* file = dlg_->MenuBar()->actions().first()->menu();
  file->popup(dlg_->mapToGlobal(QPoint(0, 0)));
  EXPECT_TRUE(dlg_->findChild<QAction*>("32772")->isEnabled());
  Grab(file, "file-menu-open.png");
  file->hide();
  Answer(kPdfGetPageCount, vcom::Variant(int32_t{0}));
  file->popup(dlg_->mapToGlobal(QPoint(0, 0)));
  EXPECT_FALSE(dlg_->findChild<QAction*>("32772")->isEnabled());
  Grab(file, "file-menu-no-document.png");
  file->hide();
}

TEST_F(ClientTest, EscapeAndCloseAskTheSaveQuestion) {
  Start();
  Answer(kGetFileChange, vcom::Variant(int32_t{1}));
  Clear();
  answers_->boxAnswers.push_back(vw::IDYES);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg_.get(), &esc);
  EXPECT_EQ(Calls(), "19 4");
  EXPECT_EQ(answers_->boxes.size(), 1u);
  EXPECT_FALSE(dlg_->isVisible());
}

// The control sees its own keys first, Enter included; the client swallows Enter only on its way
// to the client's own widgets.
// The save question stands on the client's window, maximised on the small screen and of the
// user's own size on the wide one (not on a hidden leader at the screen's centre), and shows
// the question icon.
TEST_F(ClientTest, TheSaveQuestionStandsOnTheWindow) {
  Start();
  OpenDocument();
  Answer(kGetFileChange, vcom::Variant(int32_t{1}));
  answers_.reset();
  vqt::InstallQtHooks();
  for (const char* layout : {"800x600-maximised", "1920x1080-normal"}) {
    SCOPED_TRACE(layout);
    if (std::string(layout) == "1920x1080-normal") {
      dlg_->showNormal();
      dlg_->setGeometry(1000, 150, 1200, 800);
    }
    QTest::qWait(50);
    std::vector<Placement> seen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    {
      vqt::ModalAnswerer cancel(50, true, [&](QWidget* box) {
        seen.push_back(PlacementOf(box, dlg_.get(), std::string("save-question-") + layout + ".png"));
        if (auto* mb = qobject_cast<QMessageBox*>(box)) icon = mb->icon();
      });
      dlg_->OnCommand(32787);  // 关闭
    }
    ASSERT_EQ(seen.size(), 1u);
    ExpectOnWindow(seen[0]);
    EXPECT_EQ(icon, QMessageBox::Question) << "a question has the question icon";
  }
}

TEST_F(ClientTest, EnterReachesTheControlAndIsSwallowedElsewhere) {
  Start();
  Clear();
  QWidget* control = dlg_->Control().Window();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_A}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
  }
  EXPECT_EQ(Calls(), "key(" + std::to_string(Qt::Key_Return) + ") key(" + std::to_string(Qt::Key_Enter) + ") key(" +
                         std::to_string(Qt::Key_A) + ")");
  auto* own = new QLineEdit(dlg_.get());
  int returns = 0;
  QObject::connect(own, &QLineEdit::returnPressed, [&] { ++returns; });
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(own, &enter);
  EXPECT_EQ(returns, 0);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(own, &a);
  EXPECT_EQ(own->text(), "a");
}

TEST_F(ClientTest, AltFOpensTheFileMenu) {
  Start();
  dlg_->showNormal();
  dlg_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  QMenu* file = dlg_->MenuBar()->actions().first()->menu();
  ASSERT_FALSE(file->isVisible());
  QTest::keyClick(dlg_.get(), Qt::Key_F, Qt::AltModifier);
  for (int i = 0; i < 20 && !file->isVisible(); ++i) QTest::qWait(20);
  EXPECT_TRUE(file->isVisible());
  Grab(file, "file-menu.png");
  file->hide();
}

TEST_F(ClientTest, CtrlWheelZoomsOnlyWithADocument) {
  struct Case {
    int open;
    int delta;
    Qt::KeyboardModifiers mods;
    const char* calls;
  };
  const Case cases[] = {
      {1, 120, Qt::ControlModifier, "29 5"}, {1, -120, Qt::ControlModifier, "29 6"},
      {1, 0, Qt::ControlModifier, "29 6"},   {0, 120, Qt::ControlModifier, "29"},
      {1, 120, Qt::NoModifier, ""},
  };
  Start();
  QWidget* control = dlg_->Control().Window();
  quint64 stamp = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    Answer(kPdfIsOpen, vcom::Variant(int32_t{c.open}));
    Clear();
    QWheelEvent wheel(QPointF(10, 10), control->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, c.mods, Qt::NoScrollPhase, false);
    wheel.setTimestamp(++stamp);  // each a separate turn of the wheel
    QApplication::sendEvent(control, &wheel);
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(ClientTest, LayoutLeavesFiveLeftTenRight) {
  Start();
  dlg_->showNormal();
  // Every size change places the control again, below the menu.
  for (const QSize size : {QSize(1000, 600), QSize(1400, 900), QSize(800, 600), QSize(1000, 700)}) {
    dlg_->resize(size);
    QApplication::processEvents();
    const int top = dlg_->MenuBar()->height();
    EXPECT_GT(top, 0);
    EXPECT_EQ(dlg_->Control().Window()->geometry(), QRect(5, top, size.width() - 15, size.height() - top));
  }
  dlg_->resize(1000, 600);
  QApplication::processEvents();
  dlg_->resize(500, 300);
  QApplication::processEvents();
  EXPECT_EQ(dlg_->size(), QSize(795, 480));
  Grab(dlg_.get(), "main-1000.png");
}

TEST_F(ClientTest, DropAsksFirstOpensTheWholePathAndKeepsTheWindowMaximised) {
  Start();
  QTest::qWait(50);
  ASSERT_TRUE(dlg_->isMaximized());
  const QRect maximised = dlg_->geometry();
  Answer(kGetFileChange, vcom::Variant(int32_t{1}));
  Clear();
  answers_->boxAnswers.push_back(vw::IDNO);
  // Longer than the 511 bytes a cut would leave.
  const std::string longPath = dir_ + std::string(300, 'd') + "/" + std::string(250, 'f') + ".pdf";
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(longPath)), QUrl::fromLocalFile("/tmp/second.pdf")});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg_.get(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg_.get(), &drop);
  QApplication::processEvents();
  EXPECT_EQ(Calls(), "19 13(" + longPath + ")");
  EXPECT_EQ(answers_->boxes.size(), 1u);
  EXPECT_TRUE(dlg_->isMaximized());
  EXPECT_EQ(dlg_->geometry(), maximised);
  // The control keeps the window's usual layout below the menu.
  const int top = dlg_->MenuBar()->height();
  EXPECT_EQ(dlg_->Control().Window()->geometry(), QRect(5, top, maximised.width() - 15, maximised.height() - top));
  Grab(dlg_.get(), "main-after-drop.png");
  delete mime;
  // A window of the user's own size and place keeps them too.
  dlg_->showNormal();
  dlg_->setGeometry(40, 30, 1000, 600);
  QApplication::processEvents();
  const QRect normal = dlg_->geometry();
  dlg_->OpenDropped("/tmp/other.pdf");
  QApplication::processEvents();
  EXPECT_FALSE(dlg_->isMaximized());
  EXPECT_EQ(dlg_->geometry(), normal);
}

TEST_F(ClientTest, ControlNotCreatableEndsWithAnErrorAndALog) {
  // The program in a dotted folder: the settings file must still be found beside it.
  const std::string folder = dir_ + "app.v1.2/";
  fs::create_directories(folder);
  fs::copy_file(kBin + "vantor", folder + "vantor");
  const std::string cmd = kBin + "regsvr -u " + kBin + "libvantor_fake_tessarin.so >/dev/null 2>&1; " +
                          "rm -f " + dir_ + "registry; " + folder + "vantor 2>" + dir_ + "err";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadFile(dir_ + "err").find("cannot be created"), std::string::npos);
  std::string log;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.path().filename() == "Kalvo.log") log = ReadFile(e.path());
  EXPECT_NE(log.find("\r\n\r\nStart to logging Vantor"), std::string::npos);
  EXPECT_NE(log.find("sIniName " + folder + "PdfConfig.ini"), std::string::npos);
  EXPECT_NE(log.find("cannot be created"), std::string::npos);
}

// ---------------------------------------------------------------- watermark settings

class WaterMarkTest : public ClientTest {
 protected:
  std::string Ini() { return dir_ + "PdfConfig.ini"; }
  void WriteIni(const std::string& text) { std::ofstream(Ini(), std::ios::binary) << text; }
};

TEST_F(WaterMarkTest, NoFileGivesDefaultsAndGreysTheFields) {
  Start();
  CSetWaterMarkInfoDlg dlg(dlg_.get());
  dlg.show();
  auto* size = dlg.findChild<QComboBox*>("1005");
  EXPECT_EQ(size->currentText(), "20");
  EXPECT_EQ(size->count(), 20);
  EXPECT_EQ(size->itemText(19), "39");
  EXPECT_FALSE(dlg.findChild<QCheckBox*>("1024")->isChecked());
  EXPECT_FALSE(dlg.findChild<QCheckBox*>("1012")->isChecked());
  for (const char* name : {"1003", "1005", "1012"}) EXPECT_FALSE(dlg.findChild<QWidget*>(name)->isEnabled()) << name;
  for (const char* name : {"1", "2", "1024"}) EXPECT_TRUE(dlg.findChild<QWidget*>(name)->isEnabled()) << name;
  Grab(&dlg, "watermark-off.png");
  dlg.findChild<QCheckBox*>("1024")->click();
  for (const char* name : {"1003", "1005", "1012"}) EXPECT_TRUE(dlg.findChild<QWidget*>(name)->isEnabled()) << name;
  Grab(&dlg, "watermark-on.png");
  dlg.findChild<QCheckBox*>("1024")->click();
  EXPECT_FALSE(dlg.findChild<QWidget*>("1003")->isEnabled());
}

TEST_F(WaterMarkTest, FontSizeSelection) {
  struct Case {
    const char* stored;
    const char* shown;
    const char* written;
  };
  for (const Case& c : {Case{"45", "20", "20"}, Case{"27", "27", "27"}, Case{"19", "20", "20"}, Case{"39", "39", "39"}}) {
    SCOPED_TRACE(c.stored);
    WriteIni(std::string("[WaterMark]\nEnableWaterMark=1\nWaterMarkFontSize=") + c.stored + "\n");
    PdfConfig::Instance().SetPath(Ini());
    PdfConfig::Instance().Load();
    CSetWaterMarkInfoDlg dlg;
    EXPECT_EQ(dlg.findChild<QComboBox*>("1005")->currentText(), c.shown);
    dlg.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(vw::GetPrivateProfileString("WaterMark", "WaterMarkFontSize", "", Ini()), c.written);
  }
}

TEST_F(WaterMarkTest, CancelLeavesTheFileAndTheControlAlone) {
  WriteIni("[WaterMark]\r\nEnableWaterMark=1\r\nWaterMarkInfo=draft\r\nWaterMarkFontSize=27\r\n");
  const std::string before = ReadFile(Ini());
  Start();
  Clear();
  ClickInNextModal("2", [](QWidget* d) {
    d->findChild<QLineEdit*>("1003")->setText("changed");
    d->findChild<QCheckBox*>("1024")->click();
  });
  dlg_->OnCommand(32790);
  EXPECT_EQ(ReadFile(Ini()), before);
  EXPECT_EQ(Calls(false), "");
}

TEST_F(WaterMarkTest, OkWithTheWaterMarkOffWritesFourKeysAndSends) {
  Start();
  Clear();
  ClickInNextModal("1", [](QWidget* d) { d->findChild<QComboBox*>("1005")->setCurrentIndex(5); });
  dlg_->OnCommand(32790);
  EXPECT_EQ(ReadFile(Ini()),
            "[WaterMark]\nEnableWaterMark=0\nShowSysTime=0\nWaterMarkInfo=\nWaterMarkFontSize=25\n");
  std::string expected = kDefaultJson;
  expected.replace(expected.find("20,"), 2, "25");
  EXPECT_EQ(Calls(false), "55(" + expected + ")");
}

TEST_F(WaterMarkTest, OnWithoutFontSizeSendsTwenty) {
  WriteIni("[WaterMark]\nEnableWaterMark=1\nShowSysTime=1\nWaterMarkInfo=机密\n");
  Start();
  EXPECT_NE(Calls(false).find("\"FontSize\" : 20,"), std::string::npos);
  EXPECT_NE(Calls(false).find("\"IsShowWaterMark\" : true"), std::string::npos);
  EXPECT_NE(Calls(false).find("\"ShowData\" : \"机密\""), std::string::npos);
}

TEST_F(WaterMarkTest, TextFitsWhatTheFileGivesBack) {
  Start();
  const std::string han = "汉";  // two bytes in GB18030
  std::string typed;
  for (int i = 0; i < 150; ++i) typed += han;
  std::string kept;
  ClickInNextModal("1", [&](QWidget* d) {
    auto* edit = d->findChild<QLineEdit*>("1003");
    d->findChild<QCheckBox*>("1024")->click();
    edit->setText(QString::fromStdString("a" + typed));
    kept = edit->text().toStdString();
  });
  dlg_->OnCommand(32790);
  // "a" + 129 characters = 259 bytes; a 130th would need 261.
  EXPECT_EQ(kept.size(), 1 + 129 * han.size());
  PdfConfig::Instance().Load();
  EXPECT_EQ(PdfConfig::Instance().m_waterMarkInfo, kept);
}

TEST_F(WaterMarkTest, Gb18030FileTextIsReadWithoutSplittingACharacter) {
  std::string gb;
  for (int i = 0; i < 140; ++i) gb += "\xBA\xBA";  // "汉" in GB18030, 280 bytes
  WriteIni("[WaterMark]\nWaterMarkInfo=x" + gb + "\n");
  PdfConfig::Instance().SetPath(Ini());
  PdfConfig::Instance().Load();
  std::string expected = "x";
  for (int i = 0; i < 129; ++i) expected += "汉";
  EXPECT_EQ(PdfConfig::Instance().m_waterMarkInfo, expected);
}

TEST_F(WaterMarkTest, FailedWriteIsShownAndLogged) {
  Start();
  // A plain file where the folder should be: no one, root included, can write below it.
  std::ofstream(dir_ + "plain") << "x";
  PdfConfig::Instance().SetPath(dir_ + "plain/PdfConfig.ini");
  Clear();
  ClickInNextModal("1");
  dlg_->OnCommand(32790);
  ASSERT_EQ(answers_->boxes.size(), 1u);
  EXPECT_EQ(answers_->boxes[0].caption, "提示");
  EXPECT_EQ(answers_->boxes[0].text, "水印设置无法写入配置文件：" + dir_ + "plain/PdfConfig.ini");
  EXPECT_EQ(Calls(false).substr(0, 3), "55(");
  std::string log;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    if (e.path().filename() == "Kalvo.log") log = ReadFile(e.path());
  EXPECT_NE(log.find("PdfConfig save failed: " + dir_ + "plain/PdfConfig.ini"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ClientTest, StartUpShowsBoxesAsQtDialogs) {
  answers_.reset();
  dlg_ = StartVantor(std::nullopt, dir_);
  ASSERT_TRUE(dlg_);
  QString seen;
  vqt::ModalAnswerer answer(50, false, [&](QWidget* d) { seen = d->windowTitle(); });
  vw::MessageBox("x", "提示", vw::MB_OK);
  EXPECT_EQ(seen, "提示");
}

}  // namespace

// ---------------------------------------------------------------- on the real viewer control

namespace {

class RealControlTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A registry store holding only the real control (the stand-in's per-user entry would win).
    fs::remove(dir_ + "registry");
    const std::string cmd = kBin + "regsvr " + kBin + "libTessarin.so >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    doc_ = dir_ + "five.pdf";
    const std::string make =
        "python3 " + std::string(VEMO_SOURCE_DIR) + "/tests/control/commands/make_pages.py '" + doc_ + "' 5";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  // The control may tell of a missing signature pad while it starts: its box gets the default.
  void StartReal(std::optional<std::string> path = std::nullopt) {
    vqt::ModalAnswerer accept(100);
    Start(std::move(path));
  }
  // Waits until the control reports the document's pages.
  bool WaitOpen() {
    for (int i = 0; i < 200; ++i) {
      if (dlg_->Control().CallLong(kPdfGetPageCount) == 5) return true;
      QTest::qWait(20);
    }
    return false;
  }
  std::string doc_;
};

TEST_F(RealControlTest, PageBoxGoesToTheTypedPageOnEnter) {
  StartReal(doc_);
  ASSERT_TRUE(WaitOpen());
  dlg_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  QLineEdit* box = nullptr;
  for (QLineEdit* e : dlg_->Control().Window()->findChildren<QLineEdit*>())
    if (e->isVisible()) box = e;
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < 50 && !box->isEnabled(); ++i) QTest::qWait(20);
  ASSERT_TRUE(box->isEnabled());
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, "3");
  QTest::keyClick(box, Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_EQ(dlg_->Control().CallLong(kPdfGetPageNum), 3);
  Grab(dlg_.get(), "real-page3.png");
}

// The window at three widths with the document open and after a drop of a second copy: the
// control fills the window below the menu and the page is drawn (not the empty view's grey).
TEST_F(RealControlTest, GrabsAtThreeWidths) {
  StartReal(doc_);
  ASSERT_TRUE(WaitOpen());
  const std::string second = dir_ + "second.pdf";
  fs::copy_file(doc_, second);
  dlg_->showNormal();
  for (const int width : {400, 800, 1920}) {
    SCOPED_TRACE(width);
    dlg_->resize(width, width == 1920 ? 1080 : 600);
    QTest::qWait(150);
    // The window's smallest size is 795 x 480.
    EXPECT_EQ(dlg_->width(), std::max(width, 795));
    const int top = dlg_->MenuBar()->height();
    EXPECT_EQ(dlg_->Control().Window()->geometry(), QRect(5, top, dlg_->width() - 15, dlg_->height() - top));
    Grab(dlg_.get(), "open-" + std::to_string(width) + ".png");
    const QSize before = dlg_->size();
    dlg_->OpenDropped(width == 800 ? second : doc_);
    QTest::qWait(300);
    EXPECT_EQ(dlg_->size(), before);
    EXPECT_EQ(dlg_->Control().CallLong(kPdfGetPageCount), 5);
    const QImage shot = dlg_->grab().toImage();
    Grab(dlg_.get(), "dropped-" + std::to_string(width) + ".png");
    // Some white of the page in the middle of the view.
    long white = 0;
    for (int y = shot.height() / 3; y < shot.height() * 2 / 3; y += 4)
      for (int x = shot.width() / 3; x < shot.width() * 2 / 3; x += 4) white += shot.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 50);
  }
}

// The boxes of a failed opening look alike: an error icon, the caption 错误 and one 确定 (there
// is nothing to cancel), and each names the file.
TEST_F(RealControlTest, OpeningErrorBoxesHaveAnIconAndOnlyOk) {
  StartReal();
  const std::string broken = dir_ + "broken.pdf", missing = dir_ + "missing.pdf";
  std::ofstream(broken) << "not a pdf";
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {missing, nullptr},
      {broken, "文档打开错误！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    answers_->boxes.clear();
    dlg_->OpenDropped(c.path);
    QTest::qWait(50);
    ASSERT_EQ(answers_->boxes.size(), 1u);
    const vw::MessageBoxRecord& box = answers_->boxes[0];
    if (c.text) {
      EXPECT_NE(box.text.find(c.text), std::string::npos) << box.text;
    }
    EXPECT_NE(box.text.find("文件：" + c.path), std::string::npos) << box.text;
    EXPECT_EQ(box.caption, "错误");
    EXPECT_EQ(box.type & 0xF, static_cast<unsigned>(vw::MB_OK)) << box.text;
    EXPECT_EQ(box.type & 0xF0, static_cast<unsigned>(vw::MB_ICONERROR)) << box.text;
  }
  // The box as the user sees it: the Qt dialog of the client's host.
  answers_.reset();
  vqt::InstallQtHooks();
  bool shown = false;
  vqt::ModalAnswerer look(50, false, [&](QWidget* box) {
    shown = true;
    Grab(box, "open-error-box.png");
  });
  dlg_->OpenDropped(broken);
  EXPECT_TRUE(shown);
}

TEST_F(RealControlTest, DroppedFileKeepsTheStatusBarAndScrollBarInsideTheWindow) {
  StartReal();
  QTest::qWait(50);
  ASSERT_TRUE(dlg_->isMaximized());
  const QRect maximised = dlg_->geometry();
  // A file that fails to open first (its error box answered), then the document.
  const std::string broken = dir_ + "broken.pdf";
  std::ofstream(broken) << "not a pdf";
  dlg_->OpenDropped(broken);
  QTest::qWait(100);
  EXPECT_TRUE(dlg_->isMaximized());
  EXPECT_EQ(dlg_->geometry(), maximised);
  dlg_->OpenDropped(doc_);
  ASSERT_TRUE(WaitOpen());
  QTest::qWait(200);
  EXPECT_TRUE(dlg_->isMaximized());
  EXPECT_EQ(dlg_->geometry(), maximised);
  QWidget* control = dlg_->Control().Window();
  EXPECT_TRUE(dlg_->rect().contains(control->geometry())) << control->geometry().bottom();
  // The control's bottom rows: its status bar and, when shown, its horizontal scroll bar.
  std::vector<QWidget*> bottom;
  for (QStatusBar* bar : control->findChildren<QStatusBar*>()) bottom.push_back(bar);
  for (QScrollBar* bar : control->findChildren<QScrollBar*>())
    if (bar->orientation() == Qt::Horizontal) bottom.push_back(bar);
  ASSERT_FALSE(bottom.empty());
  for (QWidget* w : bottom) {
    if (!w->isVisible()) continue;
    const QRect inWindow(w->mapTo(dlg_.get(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(dlg_->rect().contains(inWindow)) << w->metaObject()->className() << " " << w->objectName().toStdString()
                                                << " bottom " << inWindow.bottom();
  }
  Grab(dlg_.get(), "real-after-drop.png");
}

// The menus and the control's toolbar grey and show the same commands, without a document and
// with one.
TEST_F(RealControlTest, MenuItemsShareTheToolbarsEnabledState) {
  StartReal();
  // Menu item -> the toolbar's button of the same command.
  const std::pair<int, int> pairs[] = {
      {32772, 1001},  {32786, 1004},  {kPrintCommand, 1005}, {32808, 32789}, {32809, 32790},
      {32773, 32785}, {32775, 32786}, {32812, 5},            {32810, 6},     {32776, 32787},
      {32795, 1002},  {32797, 1003},  {32799, 1007},         {32794, 1009},
  };
  auto button = [&](int id) -> QAction* {
    for (QToolBar* bar : dlg_->Control().Window()->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (a->objectName() == QString::number(id)) return a;
    return nullptr;
  };
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "a document" : "no document");
    if (open) {
      dlg_->OpenDropped(doc_);
      ASSERT_TRUE(WaitOpen());
    }
    QTest::qWait(250);  // the title's timer has run
    for (const auto& [item, tool] : pairs) {
      QAction* menu = dlg_->MenuBar()->findChild<QAction*>(QString::number(item));
      QAction* bar = button(tool);
      ASSERT_TRUE(menu && bar) << item;
      EXPECT_EQ(bar->isEnabled(), open) << tool;
      EXPECT_EQ(menu->isEnabled(), bar->isEnabled()) << item << " " << menu->text().toStdString();
    }
    EXPECT_EQ(dlg_->MenuBar()->findChild<QAction*>("32787")->isEnabled(), open);
  }
}

// A document named on the command line that is not there: the box stands on the client's window,
// which is shown, not alone on the desktop.
TEST_F(RealControlTest, MissingFileBoxStandsOnTheShownWindow) {
  const std::string missing = dir_ + "missing.pdf";
  QWidget* owner = nullptr;
  bool ownerShown = false;
  QString text;
  {
    vqt::ModalAnswerer look(100, false, [&](QWidget* box) {
      auto* mb = qobject_cast<QMessageBox*>(box);
      if (!mb || !mb->text().contains(QString::fromUtf8("不存在"))) return;
      text = mb->text();
      owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
      ownerShown = owner && owner->isVisible();
    });
    Start(missing);
  }
  EXPECT_EQ(text, QString::fromStdString("文件：" + missing + " 不存在！"));
  EXPECT_EQ(owner, dlg_.get());
  EXPECT_TRUE(ownerShown);
}

// With the window at a normal size on the wide screen, the error box of a file that is no PDF,
// and the device's PIN prompt and certificate and seal choices of 普通签章 stand on the window.
TEST_F(RealControlTest, BoxesAndTheCertificateChooserStandOnTheWindow) {
  const std::string device = testdev::make_device();
  setenv("VEMO_DEVICE", device.c_str(), 1);
  StartReal(doc_);
  ASSERT_TRUE(WaitOpen());
  dlg_->showNormal();
  dlg_->setGeometry(1000, 150, 1200, 800);
  QTest::qWait(50);
  answers_.reset();
  vqt::InstallQtHooks();
  const std::string broken = dir_ + "broken.pdf";
  std::ofstream(broken) << "not a pdf";
  std::vector<Placement> seen;
  {
    vqt::ModalAnswerer look(50, false, [&](QWidget* d) {
      seen.push_back(PlacementOf(d, dlg_.get(), "on-window-" + std::to_string(seen.size() + 1) + ".png"));
      if (auto* input = qobject_cast<QInputDialog*>(d); input && input->textEchoMode() == QLineEdit::Password)
        input->setTextValue(QString::fromLatin1(testdev::kPin));
    });
    dlg_->OpenDropped(broken);
    QTest::qWait(100);
    ASSERT_EQ(seen.size(), 1u) << "the error box";
    EXPECT_EQ(seen[0].title, QString::fromUtf8("错误"));
    dlg_->OnCommand(32776);  // 普通签章
    QTest::qWait(100);
  }
  QStringList titles;
  for (const Placement& p : seen) {
    titles << p.title;
    ExpectOnWindow(p);
  }
  EXPECT_TRUE(titles.contains(QString::fromUtf8("选择证书"))) << titles.join(",").toStdString();
  // The seal is pending; a right click drops it, as a user would.
  QTest::mouseClick(dlg_->Control().Window(), Qt::RightButton, {}, QPoint(300, 300));
  fs::remove_all(fs::path(device).parent_path());
}

// 打开 and 另存为 start in the open document's folder (not the process's working folder); 另存为
// offers the document's whole path, and once saved the title names the new file.
TEST_F(RealControlTest, FileDialogsStartAtTheDocumentAndTheTitleFollowsSaveAs) {
  const std::string folder = dir_ + "papers/";
  fs::create_directories(folder);
  const std::string doc = folder + "contract.pdf";
  fs::copy_file(doc_, doc);
  StartReal(doc);
  ASSERT_TRUE(WaitOpen());
  answers_.reset();
  vqt::InstallQtHooks();
  struct Seen {
    QString directory, file;
  };
  const auto look = [](Seen& seen, const std::string& answer) {
    return [&seen, answer](QWidget* d) {
      auto* files = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(files, nullptr);
      if (!seen.directory.isEmpty()) return;  // a later tick, while the dialog closes
      seen.directory = files->directory().absolutePath();
      seen.file = files->selectedFiles().value(0);
      // The user types the new path into the name box.
      if (auto* name = files->findChild<QLineEdit*>("fileNameEdit"); name && !answer.empty())
        name->setText(QString::fromStdString(answer));
    };
  };
  Seen open;
  {
    vqt::ModalAnswerer cancel(50, true, look(open, ""));
    dlg_->OnCommand(32771);  // 打开
  }
  EXPECT_EQ(open.directory.toStdString() + "/", folder);
  const std::string saved = dir_ + "elsewhere/renamed.pdf";
  fs::create_directories(dir_ + "elsewhere");
  Seen saveAs;
  {
    vqt::ModalAnswerer accept(50, false, look(saveAs, saved));
    dlg_->OnCommand(32786);  // 另存为
  }
  EXPECT_EQ(saveAs.directory.toStdString() + "/", folder);
  EXPECT_EQ(saveAs.file.toStdString(), doc) << "the whole path offered";
  ASSERT_TRUE(fs::exists(saved));
  QTest::qWait(250);  // the title's timer
  EXPECT_TRUE(dlg_->windowTitle().contains(QString::fromUtf8("-renamed.pdf ("))) << dlg_->windowTitle().toStdString();
  // The next 打开 starts where the document now is.
  Seen again;
  {
    vqt::ModalAnswerer cancel(50, true, look(again, ""));
    dlg_->OnCommand(32771);
  }
  EXPECT_EQ(again.directory.toStdString() + "/", dir_ + "elsewhere/");
}

// 直接手写签 with the pad's program registered but no pad on the desktop: the control says so,
// and the window keeps its place and state, maximised or of the user's own size.
TEST_F(RealControlTest, PadSigningWithoutAPadLeavesTheWindowAsItWas) {
  ASSERT_EQ(std::system((kBin + "regsvr " + kBin + "libvemo_sigpad.so >/dev/null").c_str()), 0);
  StartReal(doc_);
  ASSERT_TRUE(WaitOpen());
  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    if (!maximised) {
      dlg_->showNormal();
      dlg_->setGeometry(40, 30, 1000, 600);
    }
    QTest::qWait(50);
    ASSERT_EQ(dlg_->isMaximized(), maximised);
    // The place on the screen is the native window's: the offscreen platform does not tell a
    // maximised widget of a place it already had.
    const QRect before = dlg_->windowHandle()->geometry();
    const Qt::WindowStates state = dlg_->windowState();
    answers_->boxes.clear();
    dlg_->OnCommand(32794);
    QTest::qWait(50);
    ASSERT_EQ(answers_->boxes.size(), 1u);
    EXPECT_EQ(answers_->boxes[0].text, "连接手写屏失败，请确认设备是否正常运行！");
    EXPECT_EQ(dlg_->windowHandle()->geometry(), before);
    EXPECT_EQ(dlg_->windowState(), state);
    EXPECT_EQ(dlg_->windowHandle()->windowStates(), state);
    Grab(dlg_.get(), std::string("pad-missing-") + (maximised ? "maximised" : "normal") + ".png");
  }
}

// 直接手写签 with a pad on the desktop (its screen to the right of the main one) that captures a
// signature: the control makes the window as large as the screen for the pad's mirror, and once
// the signature is taken the window is back at its size and place, maximised or of the user's
// own size, with the drawn seal waiting to be placed.
TEST_F(RealControlTest, PadSigningWithAPadBringsTheWindowBack) {
  ASSERT_EQ(std::system((kBin + "regsvr " + kBin + "libvemo_sigpad.so >/dev/null").c_str()), 0);
  setenv("VEMO_DISPLAY_STATE", (dir_ + "display").c_str(), 1);
  std::ofstream(dir_ + "display") << "displays=2\ntopology=extend\npadrect=800,0,2720,1080\n";
  setenv("VEMO_TEST", "1", 1);
  const std::string device = testdev::make_device();
  setenv("VEMO_DEVICE", device.c_str(), 1);
  StartReal(doc_);
  ASSERT_TRUE(WaitOpen());
  // The pad's test seam: what the user writes on the pad, and 确定 on it.
  vcom::ComPtr<vcom::IDispatch> pad;
  ASSERT_EQ(vcom::CreateObject("PERVOSIGNDLG.PervoSignDlgCtrl.1", &pad), vcom::S_OK);
  const auto seam = [&](vcom::DISPID id, vcom::Variant arg) {
    vcom::DispParams p{std::move(arg)};
    vcom::Variant r;
    EXPECT_EQ(pad->Invoke(id, vcom::DISPATCH_METHOD, p, &r, nullptr), vcom::S_OK) << id;
  };
  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    if (!maximised) {
      dlg_->showNormal();
      dlg_->setGeometry(40, 30, 1000, 600);
    }
    QTest::qWait(50);
    ASSERT_EQ(dlg_->isMaximized(), maximised);
    const QRect before = dlg_->windowHandle()->geometry();
    const Qt::WindowStates state = dlg_->windowState();
    seam(1001, vcom::Variant::FromUtf8("300,200,0,0;340,240,0,15;380,200,0,30;420,240,0,45"));
    seam(1002, vcom::Variant(int32_t{1}));
    answers_->boxes.clear();
    answers_->pins = {testdev::kPin};
    answers_->choices = {0, 0};
    dlg_->OnCommand(32794);  // 直接手写签
    QTest::qWait(50);
    EXPECT_TRUE(answers_->boxes.empty()) << answers_->boxes.front().text;
    EXPECT_EQ(dlg_->windowHandle()->geometry(), before);
    EXPECT_EQ(dlg_->windowState(), state);
    EXPECT_EQ(dlg_->windowHandle()->windowStates(), state);
    Grab(dlg_.get(), std::string("pad-signed-") + (maximised ? "maximised" : "normal") + ".png");
    // The drawn seal waits for its place: a right click drops it.
    QTest::mouseClick(dlg_->Control().Window(), Qt::RightButton, {}, QPoint(300, 300));
  }
  unsetenv("VEMO_TEST");
  unsetenv("VEMO_DISPLAY_STATE");
  fs::remove_all(fs::path(device).parent_path());
}

}  // namespace

// ---------------------------------------------------------------- a seal's certificate, as users reach it

namespace {

// What the user saw along the road: the report on the clicked seal, the certificate viewer
// opened from its 证书信息 button, the report again once the viewer is closed.
struct CertificateRoad {
  // The report, when it first shows.
  bool reportSeen = false;
  QString verdict;
  QRect report;
  bool reportOnClient = false;  // its parent chain reaches the client's window
  // The viewer.
  bool viewerSeen = false;
  QRect viewer;
  bool viewerOnReport = false;       // its parent is the report
  bool viewerReachesClient = false;  // and the chain goes on to the client's window
  bool transientChain = false;       // viewer -> report -> client as native windows
  bool viewerOnTop = false;          // the modal window, the report not active under it
  QStringList viewerTexts;
  QImage composite;
  // Its 确定 wholly in sight, at once or once its page is scrolled to the end; its tab wholly in
  // sight across (not under the vertical bar).
  bool okInSight = false;
  bool tabInSight = false;
  QImage scrolled;  // the composite with the page scrolled, when it scrolls
  // The report once the viewer is closed.
  bool reportBack = false;
  bool reportVisibleAfter = false;
  QString verdictAfter;
  QImage after;
};

// Every text a widget and its children show.
QStringList TextsOf(QWidget* w) {
  QStringList texts;
  for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
  for (QTreeWidget* t : w->findChildren<QTreeWidget*>())
    for (QTreeWidgetItem* item : t->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
      for (int c = 0; c < t->columnCount(); ++c) texts << item->text(c);
  for (QPlainTextEdit* e : w->findChildren<QPlainTextEdit*>()) texts << e->toPlainText();
  return texts;
}

// The client's window with the dialogs above it painted at their places on the desktop.
QImage Composite(QWidget* client, std::initializer_list<QWidget*> dialogs) {
  QImage image = client->grab().toImage();
  QPainter painter(&image);
  for (QWidget* d : dialogs) painter.drawImage(d->geometry().topLeft() - client->geometry().topLeft(), d->grab().toImage());
  return image;
}

// The middle of the seal's red ring where the control draws its page (on the window itself, not
// on its toolbar or left bar, whose icons are red too); null when no seal is drawn.
QPoint SealIn(QWidget* control) {
  const QImage shot = control->grab().toImage();
  QRegion bars;
  for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible()) bars += child->geometry();
  long count = 0, sx = 0, sy = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90 && !bars.contains(QPoint(x, y))) {
        ++count;
        sx += x;
        sy += y;
      }
    }
  return count > 200 ? QPoint(static_cast<int>(sx / count), static_cast<int>(sy / count)) : QPoint();
}

class CertificateRoadTest : public RealControlTest {
 protected:
  void SetUp() override {
    RealControlTest::SetUp();
    device_ = testdev::make_device();
    setenv("VEMO_DEVICE", device_.c_str(), 1);
    setenv("VEMO_PIN", testdev::kPin, 1);
    sealed_ = dir_ + "sealed.pdf";
    const std::string seal = kBin + "seal_file seal '" + doc_ + "' '" + sealed_ + "' --cert rsa-signer --x 300 --y 560 >/dev/null";
    ASSERT_EQ(std::system(seal.c_str()), 0);
    unsetenv("VEMO_PIN");
  }
  void TearDown() override {
    RealControlTest::TearDown();
    std::error_code ec;
    fs::remove_all(fs::path(device_).parent_path(), ec);
  }
  // The signer's common name as pdfsig reads it from the sealed file.
  std::string SignerByPdfsig() const {
    FILE* p = popen(("pdfsig '" + sealed_ + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) pclose(p);
    const std::string key = "Signer Certificate Common Name: ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return {};
    return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
  }
  // A click on the seal where the client shows it; the answerer walks the dialogs it opens:
  // the report, its 证书信息 button, the viewer, its 确定, the report again, its 确定.
  CertificateRoad ClickTheSealAndOpenItsCertificate() {
    CertificateRoad road;
    QWidget* client = dlg_.get();
    QWidget* control = dlg_->Control().Window();
    const QPoint seal = SealIn(control);
    EXPECT_FALSE(seal.isNull()) << "no seal drawn in the client's view";
    if (seal.isNull()) return road;
    QWidget* report = nullptr;
    int ticks = 0;
    QTimer walk;
    walk.setInterval(20);
    QObject::connect(&walk, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // A road that stops somewhere is closed instead of waiting for ever.
      if (++ticks > 1500) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w != client && w->isVisible()) w->close();
        return;
      }
      if (!modal) return;
      // The report and the viewer are read once the desktop has made each the active window.
      const bool active = QApplication::activeWindow() == modal;
      const QString name = modal->objectName();
      auto reaches = [](QWidget* w, QWidget* target) {
        for (; w; w = w->parentWidget())
          if (w == target) return true;
        return false;
      };
      if (name == "32788" && !road.reportSeen && active) {
        road.reportSeen = true;
        report = modal;
        road.verdict = modal->findChild<QLabel*>("208")->text();
        road.report = modal->frameGeometry();
        road.reportOnClient = reaches(modal, client);
        QTimer::singleShot(0, modal, [modal] { modal->findChild<QPushButton*>("274")->click(); });
      } else if (name == "1001" && !road.viewerSeen && active) {
        road.viewerSeen = true;
        QWidget* viewer = modal;
        road.viewer = viewer->frameGeometry();
        road.viewerOnReport = report && viewer->parentWidget() == report;
        road.viewerReachesClient = reaches(viewer, client);
        const QWindow* v = viewer->windowHandle();
        road.transientChain = v && report && v->transientParent() == report->windowHandle() &&
                              report->windowHandle()->transientParent() == client->windowHandle();
        road.viewerOnTop = QGuiApplication::modalWindow() == v && report && !report->isActiveWindow();
        road.viewerTexts = TextsOf(viewer);
        road.composite = Composite(client, {report, viewer});
        // What the dialog shows of its page: the scroll area's viewport, not the bars beside it.
        auto* scroll = viewer->findChild<QScrollArea*>();
        QWidget* view = scroll ? scroll->viewport() : viewer;
        auto shown = [view](QWidget* w) { return QRect(w->mapTo(view, QPoint()), w->size()); };
        // Scrolled to the end by the bars the user is given.
        bool scrolls = false;
        for (QScrollBar* bar : {scroll ? scroll->verticalScrollBar() : nullptr, scroll ? scroll->horizontalScrollBar() : nullptr})
          if (bar && bar->isVisible()) {
            bar->setValue(bar->maximum());
            scrolls = true;
          }
        if (scrolls) road.scrolled = Composite(client, {report, viewer});
        road.okInSight = view->rect().contains(shown(viewer->findChild<QPushButton*>("1")));
        const QRect tab = shown(viewer->findChild<QWidget*>("1004"));
        road.tabInSight = tab.left() >= 0 && tab.right() < view->width();
        QTimer::singleShot(0, viewer, [viewer] { viewer->findChild<QPushButton*>("1")->click(); });
      } else if (modal == report && road.viewerSeen && !road.reportBack) {
        // Back to the report: the dialog that takes input again (which window the desktop then
        // activates is the desktop's choice; the offscreen one activates none).
        road.reportBack = true;
        road.reportVisibleAfter = report->isVisible();
        road.verdictAfter = report->findChild<QLabel*>("208")->text();
        road.after = Composite(client, {report});
        QTimer::singleShot(0, report, [report] { report->findChild<QPushButton*>("1")->click(); });
      }
    });
    walk.start();
    QWidget* target = control->childAt(seal);
    if (!target) target = control;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(control, seal));
    // The report is shown from the click's own handling or just after it.
    for (int i = 0; i < 100 && !road.reportBack; ++i) QTest::qWait(20);
    walk.stop();
    return road;
  }
  std::string device_, sealed_;
};

// A sealed document open in the client, its seal clicked: the report 签章验证状态 says the seal is
// valid, its 证书信息 opens the certificate viewer over it, on the client's screen and centred on
// the report, naming the signer that pdfsig names; closing the viewer goes back to the report
// with its verdict. On the 800x600 screen (maximised) and on the 1920x1080 one (maximised and at
// the user's own size).
TEST_F(CertificateRoadTest, SealClickedReportThenCertificateViewer) {
  const std::string signer = SignerByPdfsig();
  ASSERT_FALSE(signer.empty()) << "pdfsig found no signer in " << sealed_;
  for (const vtest::ScreenLayout& c : vtest::screen_layouts()) {
    SCOPED_TRACE(c.name);
    QScreen* screen = vtest::screen_named(c.screen);
    ASSERT_TRUE(screen);
    dlg_.reset();
    StartReal(sealed_);
    ASSERT_TRUE(WaitOpen());
    // The user takes the window to the screen and maximises it, or gives it a size of their own.
    const QRect room = screen->availableGeometry();
    if (dlg_->screen() != screen) {
      dlg_->showNormal();
      dlg_->setGeometry(room.adjusted(50, 50, -50, -50));
    }
    if (c.window.isEmpty()) {
      dlg_->showMaximized();
    } else {
      dlg_->showNormal();
      dlg_->setGeometry(c.window);
    }
    QTest::qWait(300);
    ASSERT_EQ(dlg_->screen(), screen);
    ASSERT_EQ(dlg_->isMaximized(), c.window.isEmpty());
    if (c.window.isEmpty()) {
      EXPECT_EQ(dlg_->frameGeometry(), room);
    }

    const CertificateRoad road = ClickTheSealAndOpenItsCertificate();
    ASSERT_TRUE(road.reportSeen);
    EXPECT_EQ(road.verdict.toStdString(), "签章验证成功，签章有效!");
    EXPECT_TRUE(road.reportOnClient);
    ASSERT_TRUE(road.viewerSeen);
    fs::create_directories(kGrabs);
    road.composite.save(QString::fromStdString(kGrabs + "certificate-" + c.name + ".png"));
    road.after.save(QString::fromStdString(kGrabs + "certificate-closed-" + c.name + ".png"));
    if (!road.scrolled.isNull())
      road.scrolled.save(QString::fromStdString(kGrabs + "certificate-scrolled-" + c.name + ".png"));
    EXPECT_TRUE(road.viewerOnReport);
    EXPECT_TRUE(road.viewerReachesClient);
    EXPECT_TRUE(road.transientChain);
    EXPECT_TRUE(road.viewerOnTop);
    // On the client's screen, centred on the report; kept inside the screen where the report's
    // centre would push it out (on 800x600 it is cut to the screen's height and its page scrolls).
    const QRect viewer = road.viewer;
    EXPECT_TRUE(room.contains(viewer)) << viewer.x() << "," << viewer.y() << " " << viewer.width() << "x" << viewer.height();
    EXPECT_LE(std::abs(viewer.center().x() - road.report.center().x()), 1);
    QRect centred(QPoint(), viewer.size());
    centred.moveCenter(road.report.center());
    centred.moveTop(std::clamp(centred.top(), room.top(), room.bottom() + 1 - centred.height()));
    EXPECT_LE(std::abs(viewer.top() - centred.top()), 1) << viewer.top() << " " << centred.top();
    EXPECT_TRUE(road.okInSight);
    EXPECT_TRUE(road.tabInSight);
    EXPECT_TRUE(road.viewerTexts.join('\n').contains(QString::fromStdString(signer)))
        << road.viewerTexts.join(" | ").toStdString();
    // Closed: the report is there again with its verdict.
    EXPECT_TRUE(road.reportBack);
    EXPECT_TRUE(road.reportVisibleAfter);
    EXPECT_EQ(road.verdictAfter.toStdString(), road.verdict.toStdString());
  }
}

}  // namespace
