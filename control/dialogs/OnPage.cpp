/*
 * Shows a small frameless prompt and turns the typed text into a page number. A click on the
 * button, or Enter through the default button, parses the edit into m_page and then accepts; a
 * dialog closed in another way leaves m_page as it was. The number is not compared with a page
 * count here.
 */
#include "dialogs/OnPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

OnPage::OnPage(QWidget* parent, const QRect& anchor) : QDialog(parent), m_anchor(anchor) {
  setObjectName("32791");
  setWindowFlag(Qt::FramelessWindowHint);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("跳到"), this));
  m_edit = new QLineEdit(QStringLiteral("1"), this);
  m_edit->setObjectName("205");
  m_edit->setFixedWidth(60);
  layout->addWidget(m_edit);
  layout->addWidget(new QLabel(QStringLiteral("页"), this));
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName("206");
  ok->setDefault(true);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &OnPage::OnOk);
}

unsigned OnPage::ParsePage(const QString& text) {
  const std::string s = text.toStdString();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // Before each step value fits in 32 bits, so the 64-bit product cannot overflow. " 12a" gives
  // 12, "-3" gives 0 and "4294967296" gives 4294967295.
  unsigned long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
    if (value > std::numeric_limits<unsigned>::max()) return std::numeric_limits<unsigned>::max();
  }
  return static_cast<unsigned>(value);
}

void OnPage::OnOk() {
  m_page = ParsePage(m_edit->text());
  accept();
}

void OnPage::showEvent(QShowEvent* event) {
  // Centred on the anchor, 100 pixels below its bottom edge.
  if (m_anchor.left() != 0 && m_anchor.top() != 0) {
    // The layout must settle the size first, as the centring uses width().
    adjustSize();
    const int x = m_anchor.left() + (m_anchor.width() - width()) / 2;
    const int y = m_anchor.top() + m_anchor.height() + 100;
    move(x, y);
  }
  QDialog::showEvent(event);
}
