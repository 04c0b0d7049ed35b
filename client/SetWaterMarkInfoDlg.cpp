/*
 * Edits the shared PdfConfig through a small form. The constructor builds the widgets, fills them
 * from the settings and connects the signals last. OK copies the fields back, saves them and fills
 * m_param for the caller, while Cancel leaves both untouched. The object names are the keys by
 * which EnableByFlag finds the widgets that must stay usable.
 */
#include "SetWaterMarkInfoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "PdfConfig.h"
#include "Util/vemo_log.h"
#include "win32/win32.h"

namespace vantor {

CSetWaterMarkInfoDlg::CSetWaterMarkInfoDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("水印设置"));
  auto* group = new QGroupBox(QString::fromUtf8("水印内容"), this);
  m_enable = new QCheckBox(QString::fromUtf8("启用水印功能"), group);
  m_enable->setObjectName("1024");
  m_showTime = new QCheckBox(QString::fromUtf8("显示当前系统时间"), group);
  m_showTime->setObjectName("1012");
  m_text = new QLineEdit(group);
  m_text->setObjectName("1003");
  m_fontSize = new QComboBox(group);
  m_fontSize->setObjectName("1005");
  m_fontSize->setEditable(true);
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setObjectName("2");

  auto* grid = new QGridLayout(group);
  grid->addWidget(m_enable, 0, 0, 1, 2);
  grid->addWidget(m_showTime, 0, 2, 1, 2);
  grid->addWidget(new QLabel(QString::fromUtf8("水印文本："), group), 1, 0);
  grid->addWidget(m_text, 1, 1, 1, 3);
  grid->addWidget(new QLabel(QString::fromUtf8("字体大小："), group), 2, 0);
  grid->addWidget(m_fontSize, 2, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* top = new QHBoxLayout(this);
  top->addWidget(group, 1);
  top->addLayout(buttons);
  resize(711, 190);

  const PdfConfig& c = PdfConfig::Instance();
  m_enable->setChecked(c.m_enableWaterMark != 0);
  // Needed here because clicked, connected below, is emitted for user clicks and not for
  // setChecked. It must also follow the creation of the buttons, which EnableByFlag looks up.
  EnableByFlag(m_enable->isChecked());
  m_showTime->setChecked(c.m_showSysTime != 0);
  m_text->setText(QString::fromStdString(c.m_waterMarkInfo));
  for (int i = 20; i < 40; ++i) m_fontSize->addItem(QString::number(i));
  // The list holds 20 to 39, so a stored size of 24 selects index 4. A size outside that range,
  // such as the default 0, selects index 0, which is 20.
  const int index = c.m_fontSize - 20;
  m_fontSize->setCurrentIndex(index >= 0 && index < 20 ? index : 0);

  connect(m_enable, &QCheckBox::clicked, this, &CSetWaterMarkInfoDlg::OnEnableClicked);
  connect(m_text, &QLineEdit::textChanged, this, &CSetWaterMarkInfoDlg::LimitText);
  connect(ok, &QPushButton::clicked, this, &CSetWaterMarkInfoDlg::OnOkClicked);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CSetWaterMarkInfoDlg::EnableByFlag(bool enabled) {
  // The group box only frames the fields; greying it would grey the enable box inside it too.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (!qobject_cast<QGroupBox*>(w)) w->setEnabled(enabled);
  }
  // These stay enabled so the user can switch the watermark back on or leave the dialog. The
  // lookups are not checked for null, so the three names must match those set in the constructor.
  for (const char* name : {"2", "1", "1024"}) findChild<QWidget*>(name)->setEnabled(true);
}

void CSetWaterMarkInfoDlg::OnEnableClicked() { EnableByFlag(m_enable->isChecked()); }

// Keeps the text within what a later reading of the settings file gives back.
void CSetWaterMarkInfoDlg::LimitText() {
  const std::string now = m_text->text().toStdString();
  const std::string cut = CutToGb18030Bytes(now, kWaterMarkTextMaxBytes);
  // setText emits textChanged and so enters this method again. The second pass finds the text
  // already short enough and stops there.
  if (cut != now) m_text->setText(QString::fromStdString(cut));
}

void CSetWaterMarkInfoDlg::OnOkClicked() {
  PdfConfig& c = PdfConfig::Instance();
  const std::string text = m_text->text().toStdString();
  c.m_enableWaterMark = m_enable->isChecked() ? 1 : 0;
  c.m_showSysTime = m_showTime->isChecked() ? 1 : 0;
  c.m_waterMarkInfo = text;
  const int index = m_fontSize->currentIndex();
  bool number = false;
  const int size = index >= 0 ? m_fontSize->itemText(index).toInt(&number) : 0;
  // No selection, or an entry that is not a number, is stored as 0.
  c.m_fontSize = number ? size : 0;
  // A failed save only warns: the shared settings already hold the new values, and the dialog
  // still accepts, so the caller applies them to the running viewer.
  if (!c.Save()) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "PdfConfig save failed: %s", c.Path().c_str());
    vw::MessageBox(std::string("水印设置无法写入配置文件：") + c.Path(), "提示", vw::MB_OK | vw::MB_ICONWARNING);
  }
  m_param.IsShowTime = c.m_showSysTime != 0;
  m_param.IsShowWaterMark = c.m_enableWaterMark != 0;
  m_param.ShowData = text;
  m_param.FontSize = c.m_fontSize;
  accept();
}

}  // namespace vantor
