/*
 * Sets up the control around its panel: the constructor fixes the size and starts the log, and
 * OnCreate later builds the CMainDlg inside the control's window. Two static tables describe the
 * one callable method and an empty event set. The About box is built afresh for each call, and the
 * property page is made through its own COM object when the host asks for the widget.
 */
#include "AmbrelCtrl.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ambrel {

using namespace vcom;

namespace {

// Dialog units of the 8-point dialog font in pixels, as the panel lays itself out.
QSize DluSize(int w, int h) { return QSize(w * 3 / 2, h * 13 / 8); }

}  // namespace

// The size comes from integer arithmetic that drops fractions: 335 by 174 units become 502 by 282
// pixels.
CAmbrelCtrl::CAmbrelCtrl(Module* module)
    : Control(module, DluSize(335, 174).width(), DluSize(335, 174).height()) {
  // The panel's trace log starts with the control, before any window exists.
  StartTraceLog();
}

// Built on the first call and shared by later ones; rows is static too, so it lives as long as the
// program.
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
  QWidget* window = ControlWindow();
  // The panel's constructor starts the certificate environment and may already show a message,
  // while m_mainDlg is still null.
  m_mainDlg = new CMainDlg(window);
  m_mainDlg->setObjectName("201");
  // The panel fills the control and follows its size; the control paints nothing itself.
  auto* layout = new QVBoxLayout(window);
  // Without this the style's default margins would leave a border around the panel.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_mainDlg);
  m_mainDlg->show();
}

std::vector<PropertyPageDesc> CAmbrelCtrl::PropertyPages() {
  // The lambda captures the module, not the control. The page object is released on return, while
  // the widget stays with its parent; if creation fails, the host still gets a blank widget.
  return {{kClsidAmbrelPropPage, "General", [module = OwningModule()](QWidget* parent) -> QWidget* {
             ComPtr<IPropertyPage> page;
             if (FAILED(CreateOf<CAmbrelPropPage>(module, nullptr, IPropertyPage::kIID, page.put_void())))
               return new QWidget(parent);
             return page->CreatePage(parent);
           }}};
}

void CAmbrelCtrl::AboutBox() {
  // The box lives on the stack and owns its widgets, so they go when exec returns and the function
  // ends.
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
