/*
 * Asks for one line of text and accepts it only when CheckText returns no message. A refused text
 * is reported and the dialog stays open; m_text is written after the check, so it never receives a
 * refused text.
 */
#include "dialogs/SignContentDlg.h"
#include "dialogs/DialogButtons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "win32/win32.h"

CSignContentDlg::CSignContentDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("293");
  setWindowTitle(QStringLiteral("请输入签字意见"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("签字意见："), this), 0, 0);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("240");
  grid->addWidget(m_edit, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("*最多支持10个中文字符"), this), 1, 1);
  QPushButton* ok = nullptr;
  grid->addLayout(OkCancelRow(this, ok), 2, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &CSignContentDlg::OnOk);
}

// Ten common Chinese characters make 20 bytes and pass, though they take 30 in UTF-8; one more
// letter makes 21 and fails. Characters with a four-byte GB18030 code use up the limit sooner.
// Blanks count as text.
QString CSignContentDlg::CheckText(const std::string& utf8) {
  // The limit was set in legacy bytes (two a Chinese character): count GB18030 bytes.
  if (vw::Gb18030Length(utf8) > kMaxBytes) return QStringLiteral("输入字符超过长度限制！");
  if (utf8.empty()) return QStringLiteral("输入字符不能为空！");
  return {};
}

void CSignContentDlg::OnOk() {
  const std::string text = m_edit->text().toStdString();
  const QString problem = CheckText(text);
  if (!problem.isEmpty()) {
    vw::MessageBox(problem.toStdString(), "错误", vw::MB_OK);
    return;
  }
  m_text = text;
  accept();
}
