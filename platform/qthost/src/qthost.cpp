#include "qthost/qthost.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QAbstractButton>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>

#include "cryptane.h"

namespace vqt {
namespace {

std::mutex g_mutex;
QMap<vw::HWND, QPointer<QWidget>> g_widgets;

// The room a title bar takes beside its caption: the window's icon, its three buttons and the
// margins between them.
constexpr int kTitleBarRoom = 160;

bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

QMessageBox::StandardButton ButtonOf(int id) {
  switch (id) {
    case vw::IDOK: return QMessageBox::Ok;
    case vw::IDCANCEL: return QMessageBox::Cancel;
    case vw::IDABORT: return QMessageBox::Abort;
    case vw::IDRETRY: return QMessageBox::Retry;
    case vw::IDIGNORE: return QMessageBox::Ignore;
    case vw::IDYES: return QMessageBox::Yes;
    case vw::IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

int IdOf(int button) {
  switch (button) {
    case QMessageBox::Ok: return vw::IDOK;
    case QMessageBox::Cancel: return vw::IDCANCEL;
    case QMessageBox::Abort: return vw::IDABORT;
    case QMessageBox::Retry: return vw::IDRETRY;
    case QMessageBox::Ignore: return vw::IDIGNORE;
    case QMessageBox::Yes: return vw::IDYES;
    case QMessageBox::No: return vw::IDNO;
    default: return vw::IDCANCEL;
  }
}

// The window a box or chooser belongs to: its owner's, or, for one raised without an owner
// (the kernel's boxes, the device's prompts, a host's own question), the window the user is
// working in. Parentless, Qt would make it transient for a hidden leader and centre it on the
// screen, half outside a window of the user's own size.
QWidget* OwnerWindow(vw::HWND owner) {
  if (QWidget* w = WidgetOf(owner)) return w;
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) return w;
  return nullptr;
}

int ShowBox(const vw::MessageBoxRecord& box) {
  if (!OnGuiThread()) {
    const int answer = vw::DefaultButton(box.type);
    std::fprintf(stderr, "[MessageBox off the GUI thread] %s: %s (answered %d)\n", box.caption.c_str(),
                 box.text.c_str(), answer);
    return answer;
  }
  QMessageBox mb(OwnerWindow(box.owner));
  mb.setWindowTitle(QString::fromStdString(box.caption));
  mb.setText(QString::fromStdString(box.text));
  switch (box.type & 0xF0u) {
    case vw::MB_ICONERROR: mb.setIcon(QMessageBox::Critical); break;
    case vw::MB_ICONQUESTION: mb.setIcon(QMessageBox::Question); break;
    case vw::MB_ICONWARNING: mb.setIcon(QMessageBox::Warning); break;
    case vw::MB_ICONINFORMATION: mb.setIcon(QMessageBox::Information); break;
    default: mb.setIcon(QMessageBox::NoIcon); break;
  }
  static const int sets[][3] = {{vw::IDOK, 0, 0},         {vw::IDOK, vw::IDCANCEL, 0},
                                {vw::IDABORT, vw::IDRETRY, vw::IDIGNORE}, {vw::IDYES, vw::IDNO, vw::IDCANCEL},
                                {vw::IDYES, vw::IDNO, 0}, {vw::IDRETRY, vw::IDCANCEL, 0}};
  const unsigned kind = box.type & 0xFu;
  for (int id : sets[kind < 6 ? kind : 0])
    if (id) mb.addButton(ButtonOf(id));
  mb.setDefaultButton(ButtonOf(vw::DefaultButton(box.type)));
  // A desktop theme gives 否 and 取消 one and the same icon: the buttons of a box carry none,
  // as the platform's own boxes do; their texts and the box's icon say what they mean.
  for (QAbstractButton* button : mb.buttons()) button->setIcon(QIcon());
  if (box.type & vw::MB_TOPMOST) mb.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // A title bar shows the caption beside the window's icon and buttons: a box with a short
  // text is made wide enough that its caption is not cut.
  QFont titleFont = mb.font();
  titleFont.setBold(true);
  const int captionRoom = QFontMetrics(titleFont).horizontalAdvance(mb.windowTitle()) + kTitleBarRoom;
  if (auto* grid = qobject_cast<QGridLayout*>(mb.layout()))
    grid->addItem(new QSpacerItem(captionRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  return IdOf(mb.exec());
}

std::optional<std::string> ShowChooser(const vw::FileChooserRequest& r) {
  if (!OnGuiThread()) {
    std::fprintf(stderr, "[Chooser off the GUI thread] %s: cancelled\n", r.title.c_str());
    return std::nullopt;
  }
  QWidget* parent = OwnerWindow(r.owner);
  const QString title = QString::fromStdString(r.title);
  QString start = QString::fromStdString(r.folder);
  if (!r.fileName.empty()) start = start.isEmpty() ? QString::fromStdString(r.fileName) : start + "/" + QString::fromStdString(r.fileName);
  QString chosen;
  switch (r.kind) {
    case vw::FileChooserRequest::Open: chosen = QFileDialog::getOpenFileName(parent, title, start, QtFilter(r.filter)); break;
    case vw::FileChooserRequest::Save: {
      QFileDialog dlg(parent, title, start, QtFilter(r.filter));
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      if (!r.defaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(r.defaultExt));
      if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) chosen = dlg.selectedFiles().first();
      break;
    }
    case vw::FileChooserRequest::Folder: chosen = QFileDialog::getExistingDirectory(parent, title, start); break;
  }
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

// The certificate as a person knows it: its subject's name, with the device's id only where two
// certificates share the name; the id itself when the device gives no name.
QString CertLabel(const char* certId) {
  if (!certId) return QString();
  int length = 0;
  if (CryptaneCertLabel(certId, nullptr, &length) == 0 && length > 0) {
    QByteArray label(length, '\0');
    if (CryptaneCertLabel(certId, reinterpret_cast<unsigned char*>(label.data()), &length) == 0)
      return QString::fromUtf8(label.constData(), length);
  }
  return QString::fromUtf8(certId);
}

int PinPrompt(void*, const char* certId, int retriesLeft, char* pin, int capacity) {
  if (!OnGuiThread() || capacity <= 0) return 1;
  bool ok = false;
  // A token that does not tell its count of tries answers -1: the label then names none.
  const QString label = retriesLeft >= 0 ? QString::fromUtf8("请输入证书口令（剩余 %1 次）：").arg(retriesLeft)
                                         : QString::fromUtf8("请输入证书口令：");
  QString text = QInputDialog::getText(OwnerWindow(0), CertLabel(certId), label, QLineEdit::Password,
                                       QString(), &ok);
  QByteArray bytes = text.toUtf8();
  text.fill(QChar(0));
  if (!ok || bytes.size() >= capacity) {
    bytes.fill(0);
    return 1;
  }
  std::memcpy(pin, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
  bytes.fill(0);
  return 0;
}

int Chooser(void*, int kind, const char* const* items, int count) {
  if (!OnGuiThread() || count <= 0) return kind == 2 ? -20 : -17;
  QStringList list;
  // Certificates by their subjects' names; seals by their ids.
  for (int i = 0; i < count; ++i) list << (kind == 0 ? CertLabel(items[i]) : QString::fromUtf8(items[i]));
  bool ok = false;
  const char* title = kind == 0 ? "选择证书" : "选择印章";
  const QString chosen = QInputDialog::getItem(OwnerWindow(0), QString::fromUtf8(title), QString::fromUtf8(title), list, 0,
                                               false, &ok);
  if (!ok) return kind == 2 ? -20 : -17;
  return static_cast<int>(list.indexOf(chosen));
}

ScriptedAnswerer* g_answerer = nullptr;
std::atomic<bool> g_deviceDialogs{false};

}  // namespace

QString QtFilter(const std::string& windowsFilter) {
  QStringList parts = QString::fromStdString(windowsFilter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) continue;
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << (parts[i].contains('(') ? parts[i].left(parts[i].indexOf('(')).trimmed() : parts[i]) + " (" + patterns + ")";
  }
  return out.join(";;");
}

void BindWindow(vw::HWND window, QWidget* widget) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (widget)
    g_widgets[window] = widget;
  else
    g_widgets.remove(window);
}

QWidget* WidgetOf(vw::HWND window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_widgets.find(window);
  return it == g_widgets.end() ? nullptr : it->data();
}

vw::MessagePoster GuiThreadPoster() {
  return [](std::function<void()> call) {
    if (qApp) QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
  };
}

bool PrepareQtHost() {
  if (!qApp || !OnGuiThread()) return false;
  UseDesktopIconTheme();
  // Once per application: the translator lives as the application's child.
  static QPointer<QTranslator> installed;
  if (installed) return true;
  auto* qt = new QTranslator(qApp);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  if (!qt->load(chinese, QStringLiteral("qt"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    std::fprintf(stderr, "[qthost] Qt's zh_CN translations are not installed\n");
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  installed = qt;
  return true;
}

void UseDesktopIconTheme() {
  if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QStringLiteral("hicolor")) return;
  // Without a platform theme Qt searches no folder of the desktop's: the XDG data folders'
  // "icons" (and ~/.icons) are where themes live.
  QStringList paths = QIcon::themeSearchPaths();
  QStringList desktop{QDir::homePath() + QStringLiteral("/.icons")};
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    desktop << data + QStringLiteral("/icons");
  bool added = false;
  for (const QString& dir : desktop)
    if (!paths.contains(dir) && QFileInfo(dir).isDir()) {
      paths << dir;
      added = true;
    }
  if (added) QIcon::setThemeSearchPaths(paths);
  // The themes a Debian desktop brings, in the order a GNOME or plain session prefers them.
  for (const char* name : {"Adwaita", "breeze", "Tango", "gnome"}) {
    for (const QString& dir : QIcon::themeSearchPaths()) {
      if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/index.theme"))) {
        QIcon::setThemeName(QLatin1String(name));
        return;
      }
    }
  }
}

void InstallQtHooks() {
  vw::SetMessageBoxHandler(ShowBox);
  vw::SetFileChooserHook(ShowChooser);
  InstallDeviceDialogs();
}

void InstallDeviceDialogs() {
  CryptaneSetPinPrompt(PinPrompt, nullptr);
  CryptaneSetChooser(Chooser, nullptr);
  g_deviceDialogs = true;
}

bool DeviceDialogsInstalled() { return g_deviceDialogs; }

void RemoveQtHooks() {
  vw::SetMessageBoxHandler(nullptr);
  vw::SetFileChooserHook(nullptr);
  CryptaneSetPinPrompt(nullptr, nullptr);
  CryptaneSetChooser(nullptr, nullptr);
  g_deviceDialogs = false;
}

ScriptedAnswerer::ScriptedAnswerer() {
  g_answerer = this;
  vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& box) {
    boxes.push_back(box);
    if (boxAnswers.empty()) return vw::DefaultButton(box.type);
    int a = boxAnswers.front();
    boxAnswers.pop_front();
    return a;
  });
  vw::SetFileChooserHook([this](const vw::FileChooserRequest& r) -> std::optional<std::string> {
    choosers.push_back(r);
    if (chooserAnswers.empty()) return std::nullopt;
    auto a = chooserAnswers.front();
    chooserAnswers.pop_front();
    return a;
  });
  CryptaneSetPinPrompt(
      [](void* ctx, const char*, int, char* pin, int capacity) {
        auto* self = static_cast<ScriptedAnswerer*>(ctx);
        if (self->pins.empty() || static_cast<int>(self->pins.front().size()) >= capacity) return 1;
        std::memcpy(pin, self->pins.front().c_str(), self->pins.front().size() + 1);
        self->pins.pop_front();
        return 0;
      },
      this);
  CryptaneSetChooser(
      [](void* ctx, int kind, const char* const*, int) {
        auto* self = static_cast<ScriptedAnswerer*>(ctx);
        if (self->choices.empty()) return kind == 2 ? -20 : -17;
        int c = self->choices.front();
        self->choices.pop_front();
        return c;
      },
      this);
  g_deviceDialogs = true;
}

ScriptedAnswerer::~ScriptedAnswerer() {
  if (g_answerer == this) g_answerer = nullptr;
  RemoveQtHooks();
}

ModalAnswerer::ModalAnswerer(int delayMs, bool reject, std::function<void(QWidget*)> seen) {
  auto* timer = new QTimer();
  timer->setInterval(delayMs);
  QObject::connect(timer, &QTimer::timeout, [this, reject, seen] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    if (seen) seen(w);
    // A message box answers with the button pressed: press its default (or escape) button.
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      QAbstractButton* button = box->defaultButton();
      if (reject && box->escapeButton()) button = box->escapeButton();
      if (button) {
        button->click();
        ++answered_;
        return;
      }
    }
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      reject ? dialog->reject() : dialog->accept();
      ++answered_;
    }
  });
  timer->start();
  timer_ = timer;
}

ModalAnswerer::~ModalAnswerer() { delete timer_; }

}  // namespace vqt
