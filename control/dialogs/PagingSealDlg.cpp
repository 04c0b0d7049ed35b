/*
 * Carries the seal parameters from public fields to the controls and back. Showing the dialog
 * fills the controls, so the caller's values must be in place before that. OK refuses empty edits,
 * copies the controls into the fields, checks them and accepts only when there is no message.
 * Because the copy comes before the check, the fields are meaningful only after acceptance.
 */
#include "dialogs/PagingSealDlg.h"
#include "dialogs/DialogButtons.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <limits>

#include "win32/win32.h"

namespace {

QLineEdit* DigitEdit(QWidget* parent, const char* id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(id);
  // The pattern also matches an empty text, so OnOk has to test for that itself. The edit owns the
  // validator.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

// Digits only reach here; a number beyond int is as out of range as it looks.
int ToInt(const QString& text) {
  // v is at most the largest int before each step, so the wider type cannot overflow: "3000000000"
  // stops at 2147483647. An empty text gives 0.
  long long v = 0;
  for (QChar c : text) {
    if (!c.isDigit()) break;
    v = v * 10 + c.digitValue();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  }
  return static_cast<int>(v);
}

// The caller's text ends with the opening bracket and this closes it: 10 and 90 give "【10-90】！".
QString Range(const char* what, int low, int high) {
  return QString::fromUtf8(what) + QString::number(low) + "-" + QString::number(high) + QStringLiteral("】！");
}

}  // namespace

CPagingSealDlg::CPagingSealDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("268");
  setWindowTitle(QStringLiteral("骑缝签章"));
  auto* layout = new QVBoxLayout(this);

  auto* seam = new QGroupBox(QStringLiteral("骑缝类型"), this);
  auto* seamRow = new QHBoxLayout(seam);
  m_normal = new QRadioButton(QStringLiteral("普通骑缝"), seam);
  m_normal->setObjectName("237");
  m_middle = new QRadioButton(QStringLiteral("中骑缝"), seam);
  m_middle->setObjectName("238");
  seamRow->addWidget(m_normal);
  seamRow->addWidget(m_middle);
  layout->addWidget(seam);

  auto* params = new QGroupBox(QStringLiteral("参数设置"), this);
  auto* grid = new QGridLayout(params);
  m_startEdit = DigitEdit(params, "229");
  m_endEdit = DigitEdit(params, "224");
  m_shareEdit = DigitEdit(params, "230");
  m_vertEdit = DigitEdit(params, "231");
  m_marginEdit = DigitEdit(params, "232");
  struct Row {
    const char* label;
    QLineEdit* edit;
    const char* hint;
  } rows[] = {
      {"起始页：", m_startEdit, ""},
      {"结束页：", m_endEdit, ""},
      {"首个印章占比：", m_shareEdit, "* 首个骑缝章占印章横向宽度的百分比"},
      {"纵向占比：", m_vertEdit, "* 骑缝章位置在页面高度的百分比"},
      {"页边距：（0-20）", m_marginEdit, "* 印章与页面边缘间距"},
  };
  int r = 0;
  for (const Row& row : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(row.label), params), r, 0);
    grid->addWidget(row.edit, r, 1);
    if (*row.hint) grid->addWidget(new QLabel(QString::fromUtf8(row.hint), params), r, 2);
    ++r;
  }
  layout->addWidget(params);

  QPushButton* ok = nullptr;
  layout->addLayout(OkCancelRow(this, ok));

  // Connected to clicked, which setChecked does not emit: filling the controls therefore never
  // runs OnSeamType, and the caller's share is not replaced by 50.
  connect(m_normal, &QRadioButton::clicked, this, &CPagingSealDlg::OnSeamType);
  connect(m_middle, &QRadioButton::clicked, this, &CPagingSealDlg::OnSeamType);
  connect(ok, &QPushButton::clicked, this, &CPagingSealDlg::OnOk);
}

void CPagingSealDlg::showEvent(QShowEvent* event) {
  ValuesToControls();
  QDialog::showEvent(event);
}

void CPagingSealDlg::ValuesToControls() {
  m_startEdit->setText(QString::number(m_startPage));
  m_endEdit->setText(QString::number(m_endPage));
  m_shareEdit->setText(QString::number(m_firstShare));
  m_vertEdit->setText(QString::number(m_vertPos));
  m_marginEdit->setText(QString::number(m_margin));
  m_normal->setChecked(m_seamType == 0);
  m_middle->setChecked(m_seamType == 1);
}

void CPagingSealDlg::ControlsToValues() {
  m_startPage = ToInt(m_startEdit->text());
  m_endPage = ToInt(m_endEdit->text());
  m_firstShare = ToInt(m_shareEdit->text());
  m_vertPos = ToInt(m_vertEdit->text());
  m_margin = ToInt(m_marginEdit->text());
  // Neither button checked counts as 0, as when the caller passed a type other than 0 and 1.
  m_seamType = m_middle->isChecked() ? 1 : 0;
}

// The middle seam fixes the share at 50. The disabled edit is still read on OK, so its text must
// be set as well. Going back to the normal seam unlocks the edit but leaves 50 in it.
void CPagingSealDlg::OnSeamType() {
  m_seamType = m_middle->isChecked() ? 1 : 0;
  if (m_seamType == 1) {
    m_shareEdit->setText(QStringLiteral("50"));
    m_shareEdit->setEnabled(false);
  } else {
    m_shareEdit->setEnabled(true);
  }
}

// Start and end must differ: 3 to 3 is refused, 3 to 4 passes if there are 4 pages. The caller has
// to set m_pageCount, since its default of 1 refuses an end page of 2 or more. The other limits
// are inclusive, so a share of 10 or 90 passes.
QString CPagingSealDlg::CheckValues(int start, int end, int pageCount, int share, int vert, int margin) {
  if (start >= end) return QStringLiteral("参数错误：结束页应大于起始页");
  if (end > pageCount)
    return QStringLiteral("参数错误：骑缝章结束页的范围为【") + QString::number(start) + "-" +
           QString::number(pageCount) + QStringLiteral("】！");
  if (share < 10 || share > 90) return Range("参数错误：首个印章占比 超出范围【", 10, 90);
  if (vert < 10 || vert > 90) return Range("参数错误：纵向占比 超出范围【", 10, 90);
  if (margin < 0 || margin > 20) return Range("参数错误：页边距 超出范围【", 0, 20);
  return {};
}

void CPagingSealDlg::OnOk() {
  // Must run before the conversion: an empty edit would turn into 0, which is a valid margin and
  // would pass unnoticed.
  for (QLineEdit* edit : {m_startEdit, m_endEdit, m_shareEdit, m_vertEdit, m_marginEdit}) {
    if (edit->text().isEmpty()) {
      vw::MessageBox("输入不能为空", "错误", vw::MB_OK);
      return;
    }
  }
  ControlsToValues();
  const QString problem = CheckValues(m_startPage, m_endPage, m_pageCount, m_firstShare, m_vertPos, m_margin);
  if (!problem.isEmpty()) {
    vw::MessageBox(problem.toStdString(), "错误", vw::MB_OK);
    return;
  }
  accept();
}
