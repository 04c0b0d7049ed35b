#include "panels/LeftBarPanel.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "panels/PanelOwner.h"

QRect LeftBarPanelRect(const IPanelOwner& owner) {
  QWidget* w = owner.Window();
  const QRect client = w ? w->rect() : QRect();
  const int top = owner.ToolBarShown() ? 65 : client.top();
  const int bottom = client.bottom() + 1 - (owner.StatusBarShown() ? 20 : 0);
  return QRect(46, top, 194, std::max(0, bottom - top));
}

CLeftBarPanel::CLeftBarPanel(IPanelOwner* owner, QWidget* parent, int templateId, int labelId,
                             const QString& caption, int treeId)
    : QDialog(parent), m_owner(owner) {
  // A child of the control, not a window of its own (QDialog makes itself one by default).
  setWindowFlags(Qt::Widget);
  // As a child it paints its own ground over the page view it stands on.
  setAutoFillBackground(true);
  setObjectName(QString::number(templateId));
  m_label = new QLabel(caption, this);
  m_label->setObjectName(QString::number(labelId));
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName(QString::number(treeId));
  m_tree->setHeaderHidden(true);
  m_tree->setIconSize(QSize(24, 24));
  // The label keeps its height at the top; the tree takes the rest.
  // The caption's row ends in a close button: it closes the panel as its bar button does.
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("close"));
  close->setText(QString::fromUtf8("×"));
  close->setToolTip(QString::fromUtf8("关闭"));
  close->setAutoRaise(true);
  close->setFixedSize(20, 20);
  // Only a panel in the left bar's column has a bar to close it into (PlaceInColumn).
  close->hide();
  connect(close, &QToolButton::clicked, this, [this] {
    if (m_owner && m_owner->CurrentPanelId() >= 0) m_owner->OnLeftBarCommand(m_owner->CurrentPanelId());
  });
  auto* caption_row = new QHBoxLayout;
  caption_row->setContentsMargins(0, 0, 0, 0);
  caption_row->addWidget(m_label, 1);
  caption_row->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addLayout(caption_row);
  layout->addWidget(m_tree, 1);
  m_timer.setInterval(100);
  connect(&m_timer, &QTimer::timeout, this, &CLeftBarPanel::Fill);
}

CLeftBarPanel::~CLeftBarPanel() = default;

void CLeftBarPanel::StartRefreshTimer() { m_timer.start(); }

void CLeftBarPanel::Fill() {
  if (!m_owner) return;
  m_timer.stop();
  FillTree();
}

void CLeftBarPanel::PlaceInColumn() {
  if (!m_owner) return;
  const QRect r = LeftBarPanelRect(*m_owner);
  // The height is the bar's column height and nothing else; the width is the column's.
  setMinimumHeight(r.height());
  setMaximumHeight(r.height());
  setGeometry(r);
  if (auto* close = findChild<QToolButton*>(QStringLiteral("close"))) close->show();
}

void CLeftBarPanel::DetachOwner() {
  m_timer.stop();
  m_owner = nullptr;
}
