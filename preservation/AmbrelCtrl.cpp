#include "AmbrelCtrl.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "win32/win32.h"

namespace ambrel {

using namespace vcom;

namespace {

// Dialog units of the 8-point dialog font in pixels, as the panel lays itself out.
QSize DluSize(int w, int h) { return QSize(w * 3 / 2, h * 13 / 8); }

// "text|patterns|text|patterns||" as Qt's "text;;text" (each text names its patterns).
QString QtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].isEmpty()) out << parts[i].trimmed();
  return out.join(";;");
}

std::optional<std::string> QtChooser(const vw::FileChooserRequest& r) {
  const QString title = QString::fromStdString(r.title);
  QString start = QString::fromStdString(r.folder);
  if (!r.fileName.empty()) start = start.isEmpty() ? QString::fromStdString(r.fileName)
                                                   : start + '/' + QString::fromStdString(r.fileName);
  QString path;
  switch (r.kind) {
    case vw::FileChooserRequest::Open:
      path = QFileDialog::getOpenFileName(nullptr, title, start, QtFilter(r.filter));
      break;
    case vw::FileChooserRequest::Save:
      path = QFileDialog::getSaveFileName(nullptr, title, start, QtFilter(r.filter));
      break;
    case vw::FileChooserRequest::Folder:
      path = QFileDialog::getExistingDirectory(nullptr, title, start);
      break;
  }
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

CAmbrelCtrl::CAmbrelCtrl(Module* module)
    : Control(module, DluSize(335, 174).width(), DluSize(335, 174).height()) {
  // The panel's trace log starts with the control, before any window exists.
  StartTraceLog();
}

const DispatchTable& CAmbrelCtrl::DispTable() {
  static constexpr DispRow rows[] = {
      Method<&CAmbrelCtrl::AboutBox>(DISPID_ABOUTBOX, "AboutBox", "", "shows the About box"),
  };
  static const DispatchTable table(kIidDAmbrel, "_DAmbrel", rows);
  return table;
}

const DispatchTable& CAmbrelCtrl::EventTable() {
  static const DispatchTable table(kIidDAmbrelEvents, "_DAmbrelEvents", std::span<const DispRow>());
  return table;
}

void CAmbrelCtrl::OnCreate() {
  // A host that installed no chooser still lets the user pick files.
  vw::FileChooserHook host = vw::SetFileChooserHook(nullptr);
  vw::SetFileChooserHook(host ? host : vw::FileChooserHook(QtChooser));

  QWidget* window = ControlWindow();
  m_mainDlg = new CMainDlg(window);
  m_mainDlg->setObjectName("201");
  // The panel fills the control and follows its size; the control paints nothing itself.
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_mainDlg);
  m_mainDlg->show();
}

std::vector<PropertyPageDesc> CAmbrelCtrl::PropertyPages() {
  return {{kClsidAmbrelPropPage, "General", [module = OwningModule()](QWidget* parent) -> QWidget* {
             ComPtr<IPropertyPage> page;
             if (FAILED(CreateOf<CAmbrelPropPage>(module, nullptr, IPropertyPage::kIID, page.put_void())))
               return new QWidget(parent);
             return page->CreatePage(parent);
           }}};
}

void CAmbrelCtrl::AboutBox() {
  QDialog box(ControlWindow());
  box.setObjectName("IDD_ABOUTBOX_AMBREL");
  box.setWindowTitle(QString::fromUtf8("关于"));
  auto* layout = new QVBoxLayout(&box);
  auto* row = new QHBoxLayout();
  auto* icon = new QLabel(&box);
  icon->setPixmap(box.style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(32, 32));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout();
  auto* name = new QLabel(QString::fromUtf8("保全验证模块, 版本 1.0"), &box);
  name->setObjectName("IDC_STATIC");
  lines->addWidget(name);
  lines->addWidget(new QLabel(QString::fromUtf8("保全描述、文档哈希与时间戳的验证"), &box));
  row->addLayout(lines);
  layout->addLayout(row);
  auto* ok = new QPushButton("OK", &box);
  ok->setObjectName("1");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  box.exec();
}

QWidget* CAmbrelPropPage::CreatePage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("IDD_PROPPAGE_AMBREL");
  page->setMinimumSize(DluSize(336, 175));
  return page;
}

}  // namespace ambrel
