#include "panels/BookMarkPage.h"

#include <algorithm>

#include <QAbstractItemDelegate>
#include <QHelpEvent>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QTreeWidget>

#include "Util/vemo_log.h"
#include "orbisk/orbisk.h"
#include "panels/PanelIcons.h"
#include "panels/PanelOwner.h"

namespace {

constexpr int kTargetRole = Qt::UserRole;
constexpr int kWholeTitleRole = Qt::UserRole + 1;
constexpr int kIconCount = 5;
const QString kRootText = QStringLiteral("书签");

// The first `limit` bytes of a UTF-8 title, cut before a character that would not fit whole.
std::string CutTitle(const char* title, std::size_t limit) {
  std::string s = title ? title : "";
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

CBookMarkPage::CBookMarkPage(IPanelOwner* owner, QWidget* parent)
    : CLeftBarPanel(owner, parent, 278, 248, kRootText, 235) {
  connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CBookMarkPage::OnSelectionChanged);
  m_tree->viewport()->installEventFilter(this);
  StartRefreshTimer();
}

void CBookMarkPage::FillTree() {
  m_tree->clear();
  m_targets.clear();
  void* app = m_owner->KernelView();
  const vemo_outline* root = app ? WIN_GetOutline(app) : nullptr;
  auto* top = new QTreeWidgetItem(QStringList{kRootText});
  top->setIcon(0, QIcon(PanelBitmap(273)));
  m_tree->addTopLevelItem(top);
  AddLevel(top, root, 0, app);
  top->setExpanded(true);
}

void CBookMarkPage::AddLevel(QTreeWidgetItem* parent, const vemo_outline* node, int depth, void* app) {
  for (; node; node = node->next) {
    // Titles are UTF-8, the system code page here: only the 511-byte bound applies.
    auto* item = new QTreeWidgetItem(parent, QStringList{QString::fromStdString(CutTitle(node->title, 511))});
    item->setData(0, kWholeTitleRole, QString::fromUtf8(node->title ? node->title : ""));
    // Levels below the fifth have no picture, as in the image list of five.
    if (depth + 1 < kIconCount) item->setIcon(0, QIcon(PanelBitmap(273)));
    Target t;
    t.page = node->page;
    t.x = static_cast<int>(node->x);
    if (node->page > 0 && (node->x != 0 || node->y != 0)) {
      int w = 0, h = 0;
      if (Win_GetPageSize(app, node->page, &w, &h) == 0) t.y = h - static_cast<int>(node->y);
    }
    m_targets.push_back(t);
    item->setData(0, kTargetRole, static_cast<qulonglong>(m_targets.size() - 1));
    if (node->down) AddLevel(item, node->down, depth + 1, app);
  }
}

// The column is narrower than many titles, which it ends in "…": pointing at such an entry
// shows its whole title (a title that fits shows none).
bool CBookMarkPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_tree->viewport() || event->type() != QEvent::ToolTip) return CLeftBarPanel::eventFilter(watched, event);
  auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = m_tree->indexAt(help->pos());
  const QString whole = index.data(kWholeTitleRole).toString();
  // The cell as far as the view shows it: a column wider than a narrow view is cut by its edge.
  QRect shown = m_tree->visualRect(index);
  shown.setRight(std::min(shown.right(), m_tree->viewport()->width() - 1));
  QStyleOptionViewItem option;
  option.initFrom(m_tree->viewport());
  option.font = m_tree->font();
  option.decorationSize = m_tree->iconSize();
  option.features |= QStyleOptionViewItem::HasDisplay;
  if (!index.data(Qt::DecorationRole).isNull()) option.features |= QStyleOptionViewItem::HasDecoration;
  const int needed = m_tree->itemDelegateForIndex(index)->sizeHint(option, index).width();
  const bool cut = index.isValid() && (needed > shown.width() || whole != index.data(Qt::DisplayRole).toString());
  if (cut)
    QToolTip::showText(help->globalPos(), whole, m_tree->viewport(), shown);
  else
    QToolTip::hideText();
  return true;
}

void CBookMarkPage::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> chosen = m_tree->selectedItems();
  if (chosen.isEmpty() || !m_owner) return;
  QTreeWidgetItem* item = chosen.front();
  if (item->text(0) == kRootText) return;
  const QVariant data = item->data(0, kTargetRole);
  if (!data.isValid()) return;
  const qulonglong index = data.toULongLong();
  if (index >= m_targets.size()) return;
  const Target& t = m_targets[index];
  if (t.page == 0) return;
  void* app = m_owner->KernelView();
  if (!app || WIN_IsClose(app)) return;
  vw::PostMessage(m_owner->Handle(), kOutlineMessage, static_cast<uintptr_t>(t.page), t.y);
}
