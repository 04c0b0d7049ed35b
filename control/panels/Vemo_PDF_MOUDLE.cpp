/*
 * Keeps the panel handlers, builds the toolbar that selects them and decides which panel is
 * visible. Handlers are added first, since Create makes buttons only for those registered at that
 * moment. A click sends the handler's id to the owner, and ShowBar later compares the owner's
 * current id with each handler's.
 */
#include "panels/Vemo_PDF_MOUDLE.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "panels/LeftBarHandler.h"
#include "panels/LeftBarPanel.h"
#include "panels/PanelIcons.h"
#include "panels/PanelOwner.h"

namespace {

// A button's tool tip: the caption its panel shows over its tree.
QString PanelTitle(int bitmapId) {
  switch (bitmapId) {
    case 305: return QString::fromUtf8("书签");
    case 307: return QString::fromUtf8("签章");
    case 306: return QString::fromUtf8("附件");
    default: return {};
  }
}

}  // namespace

CVemo_PDF_MOUDLE::CVemo_PDF_MOUDLE() = default;

CVemo_PDF_MOUDLE::~CVemo_PDF_MOUDLE() {
  // Panels let go of the owner and stop their timers before their handlers are destroyed.
  Detach();
  m_handlers.clear();
}

void CVemo_PDF_MOUDLE::AddHandler(ILeftBar_Handler* handler) {
  if (!handler) return;
  // Ids are not reused: after 100, 101 and 102, removing 101 and adding another handler gives 103.
  handler->m_id = m_nextId++;
  m_handlers.emplace_back(handler);
}

bool CVemo_PDF_MOUDLE::RemoveHandler(ILeftBar_Handler* handler) {
  auto it = std::find_if(m_handlers.begin(), m_handlers.end(), [&](auto& h) { return h.get() == handler; });
  if (it == m_handlers.end()) return false;
  m_handlers.erase(it);
  return true;
}

void CVemo_PDF_MOUDLE::Create(IPanelOwner* owner) {
  if (!owner || !owner->Window()) return;
  m_owner = owner;
  delete m_toolBar.data();
  auto* bar = new QToolBar(owner->Window());
  // 0xE800 is 59392 in decimal, the name the style sheet below selects by; change both together.
  bar->setObjectName(QString::number(0xE800));
  bar->setOrientation(Qt::Vertical);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(36, 36));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The strip paints its own ground over the page view it stands on.
  bar->setAutoFillBackground(true);
  // A border on the right side, as the bar stands against the panel column.
  bar->setStyleSheet(QStringLiteral("QToolBar#59392 { background: palette(window); border-right: 1px solid #a0a0a0; }"));
  for (auto& h : m_handlers) {
    const int id = h->m_id;
    auto* action = bar->addAction(QIcon(PanelBitmap(h->BitmapId())), QString());
    action->setObjectName(QString::number(id));
    action->setToolTip(PanelTitle(h->BitmapId()));
    // The id is captured by value, so a click never touches the handler itself. The owner is
    // checked at click time because Detach clears it.
    QObject::connect(action, &QAction::triggered, bar, [this, id] {
      if (m_owner) m_owner->OnLeftBarCommand(id);
    });
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) button->setFixedSize(43, 43);
  }
  m_toolBar = bar;
}

void CVemo_PDF_MOUDLE::ShowBar(bool show) {
  if (!m_owner) return;
  if (m_toolBar) {
    const QRect column = LeftBarPanelRect(*m_owner);
    m_toolBar->setGeometry(0, column.top(), 46, column.height());
    m_toolBar->setVisible(show);
  }
  const int current = m_owner->CurrentPanelId();
  // At most one panel shows. With current id 101, only that handler gets true; -1 matches none, as
  // ids start at 100, and hiding the bar hides them all.
  for (auto& h : m_handlers) h->Show(m_owner, show && h->m_id == current);
}

void CVemo_PDF_MOUDLE::RefreshAll() {
  for (auto& h : m_handlers) h->Refresh();
}

void CVemo_PDF_MOUDLE::Detach() {
  for (auto& h : m_handlers)
    if (auto* base = dynamic_cast<CLeftBarHandlerBase*>(h.get()); base && base->Panel()) base->Panel()->DetachOwner();
  m_owner = nullptr;
}
