/*
 * Asks for the page range of a batch seal and hands it back through the public fields. DoModal
 * copies the fields into the edits and runs the dialog, and OnOK checks the edits and copies them
 * back before accepting. The first show moves the buttons up and shrinks the window, so the hidden
 * controls fall outside it but still take part in the exchange.
 */
#include "dialogs/BatchSealDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <charconv>
#include <string>

#include "win32/win32.h"

namespace {

// The number at the start of an edit's text, as the dialog exchange reads it; 0 for none.
template <class T>
T Number(const QLineEdit* edit) {
  // Parsing stops at the first character that doesn't fit, so "12ab" gives 12. Text without a
  // leading number, or a number out of range for T, leaves the initial 0.
  std::string text = edit->text().trimmed().toStdString();
  T value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

QString Text(int v) { return QString::number(v); }
// Seven significant digits keep the float's widening to double out of the edit: 0.1f shows as 0.1,
// not 0.1000000015.
QString Text(float v) { return QString::number(static_cast<double>(v), 'g', 7); }

}  // namespace

CBatchSealDlg::CBatchSealDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("264");
  setWindowTitle(QString::fromUtf8("批量签章"));
  resize(420, 330);

  auto* group = new QGroupBox(QString::fromUtf8("参数设置"), this);
  group->setGeometry(10, 8, 400, 94);
  auto label = [this](const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(x, y, 70, 22);
    return l;
  };
  auto edit = [this](const char* id, int x, int y) {
    auto* e = new QLineEdit(this);
    e->setObjectName(id);
    e->setGeometry(x, y, 90, 22);
    return e;
  };
  label("起始页：", 24, 34);
  m_start = edit("229", 94, 34);
  label("结束页：", 24, 66);
  m_end = edit("224", 94, 66);
  // The page edits take digits only.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
  m_start->setValidator(digits);
  m_end->setValidator(digits);

  // The rest of the template: kept, hidden, below the visible part.
  QWidget* hidden[] = {label("签章页：", 24, 190),  m_sign = edit("223", 94, 190),
                       label("横坐标：", 24, 222),  m_xEdit = edit("226", 94, 222),
                       label("纵坐标：", 24, 254),  m_yEdit = edit("227", 94, 254),
                       m_drag = new QCheckBox(QString::fromUtf8("使用拖动定位坐标方式"), this),
                       new QLabel(QString::fromUtf8("坐标系示意"), this)};
  m_sign->setValidator(digits);
  m_drag->setObjectName("225");
  m_drag->setGeometry(210, 190, 190, 22);
  auto* picture = static_cast<QLabel*>(hidden[7]);
  picture->setObjectName("267");
  picture->setGeometry(210, 220, 190, 60);
  for (QWidget* w : hidden) w->hide();

  m_ok = new QPushButton(QString::fromUtf8("确定"), this);
  m_ok->setObjectName("1");
  m_ok->setGeometry(220, 290, 80, 28);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(QString::fromUtf8("取消"), this);
  m_cancel->setObjectName("2");
  m_cancel->setGeometry(320, 290, 80, 28);
  // Without auto-default, Enter goes to the default button even while this one has the focus.
  m_cancel->setAutoDefault(false);
  connect(m_ok, &QPushButton::clicked, this, &CBatchSealDlg::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CBatchSealDlg::showEvent(QShowEvent* event) {
  // The layout is done once, so showing the dialog again keeps the positions.
  if (!m_laidOut) LayOutButtons();
  QDialog::showEvent(event);
}

// The buttons move up to one button height below the end-page edit and the window shrinks
// around them, leaving the hidden controls outside.
void CBatchSealDlg::LayOutButtons() {
  m_laidOut = true;
  const int h = m_ok->height();
  // With the constructor's sizes, the end-page edit ends at 88 and the buttons are 28 high, so
  // they move to 116. The window becomes 446 by 162, which leaves out the hidden controls starting
  // at 190.
  const int top = m_end->geometry().bottom() + 1 + h;
  m_ok->move(m_ok->x(), top);
  m_cancel->move(m_cancel->x(), top);
  const int bottom = m_cancel->geometry().bottom() + 1 + h * 2 / 3;
  const int right = m_cancel->geometry().right() + 1 + h * 5 / 3;
  setFixedSize(right, bottom);
}

int CBatchSealDlg::DoModal() {
  m_start->setText(Text(m_startPage));
  m_end->setText(Text(m_endPage));
  m_sign->setText(Text(m_signPage));
  m_xEdit->setText(Text(m_x));
  m_yEdit->setText(Text(m_y));
  m_drag->setChecked(m_bDrag != 0);
  return exec() == QDialog::Accepted ? vw::IDOK : vw::IDCANCEL;
}

void CBatchSealDlg::OnOK() {
  // The hidden edits are checked too; DoModal has filled them from the fields. Coordinates are
  // needed only when the drag box is unchecked.
  bool empty = m_start->text().isEmpty() || m_end->text().isEmpty() || m_sign->text().isEmpty();
  if (!m_drag->isChecked()) empty = empty || m_xEdit->text().isEmpty() || m_yEdit->text().isEmpty();
  if (empty) {
    vw::MessageBox("输入不能为空", "错误", vw::MB_OK);
    return;
  }
  // The fields are overwritten before the range check, so they hold a checked range only after
  // IDOK.
  m_startPage = Number<int>(m_start);
  m_endPage = Number<int>(m_end);
  m_signPage = Number<int>(m_sign);
  m_x = Number<float>(m_xEdit);
  m_y = Number<float>(m_yEdit);
  m_bDrag = m_drag->isChecked() ? 1 : 0;
  // The end page must be greater than the start page: 1 to 2 passes, 3 to 3 is refused and the
  // dialog stays open.
  if (m_startPage >= m_endPage) {
    vw::MessageBox("参数错误：结束页应大于起始页", "错误", vw::MB_OK);
    return;
  }
  accept();
}
