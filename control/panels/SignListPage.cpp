/*
 * Fills the signature panel's tree from the owner's sign lists and moves the view when a row is
 * chosen. The base class timer calls Fill, which checks the owner and then runs FillTree. Each row
 * that leads somewhere stores an index into m_positions, and OnSelectionChanged uses it to find
 * the page and rectangle. Rows and m_positions must therefore be rebuilt together.
 */
#include "panels/SignListPage.h"

#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "panels/PanelIcons.h"
#include "report/SigningTime.h"
#include "panels/PanelOwner.h"

namespace {

constexpr int kPositionRole = Qt::UserRole;
// Indexed by StatusImage: 0 is the tick, 1 the cross, 2 the question mark. A new return value
// there needs an entry here, as the index is not checked.
constexpr int kStatusIcons[] = {285, 282, 283};

// Kernel texts are UTF-8 here; a fixed field may lack its terminator.
QString FieldText(const char* field, std::size_t size) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

// The signing time as the verification report shows it ("2026年12月17日 20时38分24秒"); the
// text as written where it is no time the report can read.
QString SigningTimeText(const char* field, std::size_t size) {
  char buffer[256] = {};
  const std::size_t n = strnlen(field, size);
  // Copies at most 255 bytes, so the zeroed buffer keeps a terminator even when the field has
  // none.
  std::memcpy(buffer, field, std::min(n, sizeof buffer - 1));
  const std::string shown = ConvertSigningTime(buffer);
  return shown.empty() ? FieldText(field, size) : QString::fromStdString(shown);
}

// An item whose whole text is also its tool tip: the panel's column is narrower than most.
QTreeWidgetItem* TextItem(const QString& text) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setToolTip(0, text);
  return item;
}

}  // namespace

CSignListPage::CSignListPage(IPanelOwner* owner, QWidget* parent)
    : CLeftBarPanel(owner, parent, 274, 247, QStringLiteral("签章"), 236) {
  connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CSignListPage::OnSelectionChanged);
  // The first fill comes from the event loop, so the virtual FillTree runs only after construction
  // is complete.
  StartRefreshTimer();
}

QString CSignListPage::StatusText(const SignListEntry& e) {
  switch (e.status) {
    case 1:
      return e.certFailed ? QStringLiteral("签章验证成功，证书有效性未知") : QStringLiteral("签章验证成功");
    case 2: return QStringLiteral("签名值验证成功，签章有效性未知");
    case 3: return QStringLiteral("一个内容修订");
    case 4: return QStringLiteral("签章验证失败");
    default: return {};
  }
}

int CSignListPage::StatusImage(const SignListEntry& e) {
  switch (e.status) {
    case 1: return e.certFailed ? 2 : 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 1;
    default: return 0;
  }
}

// With a page 1000 high and a panel 600 high, y = 200 gives 0, y = 450 gives 150 (the edge sits
// mid-panel), and y = 700 gives 400, the page's last 600 pixels.
int CSignListPage::PageOffset(int y, int pageHeight, int panelHeight) {
  const int half = panelHeight / 2;
  if (y < half) return 0;
  if (y == pageHeight) return 0;
  if (half < y && y < panelHeight) return y - half;
  if (y > panelHeight) return pageHeight - panelHeight;
  return 0;
}

void CSignListPage::FillTree() {
  // Both are emptied before the early returns, so no row or position of an earlier fill survives
  // when there is nothing to show.
  m_tree->clear();
  m_positions.clear();
  const SignList* signs = m_owner->Signs();
  const SignList* empties = m_owner->EmptySigns();
  if (!signs || !empties) return;
  if (m_owner->SignCount() == 0 && empties->empty()) return;
  const QIcon icons[] = {QIcon(PanelBitmap(kStatusIcons[0])), QIcon(PanelBitmap(kStatusIcons[1])),
                         QIcon(PanelBitmap(kStatusIcons[2]))};
  bool seenSignature = false;
  for (const SignListEntry& e : *signs) {
    // Revisions listed before the first signature are skipped: revision, signature, revision gives
    // two top-level rows.
    if (!e.present && !seenSignature) continue;
    const QString status = StatusText(e);
    const QIcon& icon = icons[StatusImage(e)];
    if (e.present) {
      seenSignature = true;
      auto* item = TextItem(FieldText(e.signer, sizeof e.signer));
      item->setIcon(0, icon);
      m_tree->addTopLevelItem(item);
      item->addChild(TextItem(QStringLiteral("域名:") + FieldText(e.name, sizeof e.name)));
      item->addChild(TextItem(QStringLiteral("时间:") + SigningTimeText(e.time, sizeof e.time)));
      item->addChild(TextItem(status));
      Position p;
      p.page = e.page;
      std::copy(std::begin(e.rect), std::end(e.rect), p.rect);
      m_positions.push_back(p);
      // The index is taken after the push, so it names the position just added.
      item->setData(0, kPositionRole, static_cast<qulonglong>(m_positions.size() - 1));
    } else {
      auto* item = TextItem(status);
      item->setIcon(0, icon);
      m_tree->addTopLevelItem(item);
    }
  }
  if (!empties->empty()) {
    auto* group = TextItem(QStringLiteral("未签名的签名域"));
    group->setIcon(0, icons[0]);
    m_tree->addTopLevelItem(group);
    for (const SignListEntry& e : *empties) {
      auto* item = TextItem(FieldText(e.name, sizeof e.name));
      group->addChild(item);
      item->setIcon(0, icons[0]);
      Position p;
      p.page = e.page;
      std::copy(std::begin(e.rect), std::end(e.rect), p.rect);
      m_positions.push_back(p);
      item->setData(0, kPositionRole, static_cast<qulonglong>(m_positions.size() - 1));
    }
  }
}

void CSignListPage::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> chosen = m_tree->selectedItems();
  if (chosen.isEmpty() || !m_owner) return;
  void* app = m_owner->KernelView();
  if (!app || WIN_IsClose(app)) return;
  const QVariant data = chosen.front()->data(0, kPositionRole);
  // Detail rows, revision rows and the group heading carry no index, so choosing one moves
  // nothing.
  if (!data.isValid()) return;
  const qulonglong index = data.toULongLong();
  if (index >= m_positions.size()) return;
  // A copy, because the kernel call below takes a writable rectangle; the stored one stays as
  // filled.
  Position p = m_positions[index];
  int width = 0, height = 0, offset = 0;
  WIN_GetImageWHEx(app, &width, &height, &offset, p.page);
  const int y = PageOffset(p.rect[3], height, this->height());
  WIN_GoPosition(app, p.page, y, 1.0f, 0);
  // This call counts pages from 0, Position from 1: page 3 is passed as 2.
  WIN_SetFocusWidgetRect(app, p.page - 1, p.rect);
  m_owner->ScrollViewTo((p.page - 1) * height);
}
