// The page box (Enter and focus), the signature context menu and the two scroll bars.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "orbisk/orbisk.h"
#include "core/SignListRecord.h"
#include "window/WindowMessages.h"

using namespace tmsg;

namespace {

// The leading decimal number of a text, 0 when there is none.
int LeadingNumber(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

void SendPage(void* app, int page) {
  for (char c : std::to_string(page)) WIN_OnKey(app, c, 0);
  WIN_OnKey(app, 'g', 0);
}

void PressRelease(void* app, QPoint at, int button) {
  WIN_OnMouse(app, at.x(), at.y(), button, 0, 1);
  WIN_OnMouse(app, at.x(), at.y(), button, 0, -1);
}

int ShownPageStep(CTessarinCtrl& c, QScrollBar* bar) {
  const int page = WIN_GetPageNum(c.m_app);
  if (page < 1 || page > static_cast<int>(c.m_pageHeights.size())) return bar->pageStep();
  return std::max(std::min(c.m_pageHeights[static_cast<size_t>(page - 1)], c.PageViewRect(c.m_app).height()), 1);
}

}  // namespace

bool CTessarinCtrl::PreTranslateMessage(QObject* target, QEvent* event) {
  if (!m_pageEdit || target != m_pageEdit) return false;
  if (event->type() == QEvent::FocusIn) {
    RouteMessage(WM_COMMAND, MakeWParam(kPageEditId, EN_SETFOCUS), 0);
    return false;
  }
  if (event->type() == QEvent::FocusOut) {
    RouteMessage(WM_COMMAND, MakeWParam(kPageEditId, EN_KILLFOCUS), 0);
    return false;
  }
  // One Enter key is one jump: only its press counts, not its release or a repeat.
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) return false;
  const int n = LeadingNumber(m_pageEdit->text());
  if (!GoToTypedPage(m_pageEdit->text())) {
    m_pageEdit->setText(QStringLiteral("1"));
    if (QWidget* w = ControlWindow()) w->update();
    return true;
  }
  if (n > m_pageCount && m_pageCount > 0) m_pageEdit->setText(QString::number(m_pageCount));
  if (n < 1) m_pageEdit->setText(QStringLiteral("1"));
  if (m_pageLabel) m_pageLabel->setFocus(Qt::OtherFocusReason);
  return true;
}

bool CTessarinCtrl::GoToTypedPage(const QString& typed) {
  const int n = LeadingNumber(typed);
  if (n == 0 || !m_app || !m_bOpen) return false;
  // Below 1 the kernel would read the minus sign as "zoom out": the first page is meant.
  SendPage(m_app, n < 1 ? 1 : n);
  // The thumb goes where the kernel's view now stands.
  SyncScrollToView();
  if (QWidget* wnd = ControlWindow()) wnd->update();
  return true;
}

void CTessarinCtrl::OnSetFocusPageEdit() {
  if (m_pageTimer) m_pageTimer->stop();
}

void CTessarinCtrl::OnKillFocusPageEdit() {
  if (m_pageTimer) m_pageTimer->start(100);
}

void CTessarinCtrl::OnContextMenu(QWidget* window, QPoint screenPoint) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::OnContextMenu");
  QWidget* wnd = ControlWindow();
  if (!wnd || !m_app || !m_bOpen) return;
  const QPoint view = ToViewPoint(wnd->mapFromGlobal(screenPoint));
  char url[512] = {};
  if (WIN_FocusType(m_app, view.x(), view.y(), url) != 1) return;
  if (!m_signList) return;
  if (static_cast<SignList*>(m_signList)->empty()) {
    CtrlMessageBox("文档包含非本软件实现的签章，不支持当前操作！", "提示");
    return;
  }
  // The list's record count (its first record stands for the unsigned first revision).
  const int records = static_cast<int>(static_cast<SignList*>(m_signList)->size());
  const int last = WIN_IsLastSeal(m_app, view.x(), view.y(), m_signList, records);
  m_bLastSeal = last == 0 ? 1 : 0;
  m_fieldPoint = view;
  ShowSignContextMenu(window ? window : wnd, screenPoint, g_userSettings().exportSignMenu, last);
}

void CTessarinCtrl::ShowSignContextMenu(QWidget* owner, QPoint screenPoint, bool exportMenu, int lastSealAnswer) {
  QMenu menu(owner);
  menu.setObjectName(exportMenu ? "276" : "243");
  const auto item = [&](int id, const char* text) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setObjectName(QString::number(id));
    QObject::connect(a, &QAction::triggered, &menu, [this, id] { RouteCommand(id); });
    return a;
  };
  item(32774, "签章时间");
  item(32771, "查看证书信息");
  if (exportMenu) {
    item(32776, "导出签章信息");
  } else {
    QAction* remove = item(32779, "撤销签章");
    remove->setEnabled(lastSealAnswer == 0);
    // The framework's own question for the item's state, answered by the router's row.
    RouteMessage(WM_UPDATE_COMMAND, MakeWParam(32779, 0), reinterpret_cast<std::intptr_t>(remove));
  }
  menu.exec(screenPoint);
}

void CTessarinCtrl::OnHScroll(int code, int thumbPosition, QScrollBar* bar) {
  if (!bar || !m_app) return;
  const int minimum = bar->minimum();
  const int limit = bar->maximum();  // Qt's maximum is the platform's limit (max - page + 1)
  int position = bar->value();
  switch (code) {
    case SB_LINEUP:
      if (position > minimum) {
        position -= 20;
        PressRelease(m_app, m_clickPoint, 6);
      }
      break;
    case SB_LINEDOWN:
      if (position < limit) {
        position += 20;
        PressRelease(m_app, m_clickPoint, 7);
      }
      break;
    case SB_PAGEUP:
      if (position > minimum) position = std::max(position - bar->pageStep(), minimum);
      break;
    case SB_PAGEDOWN:
      if (position < limit) position = std::min(position + bar->pageStep(), limit);
      break;
    case SB_THUMBPOSITION: {
      int panX = 0, panY = 0;
      WIN_GetPan(m_app, &panX, &panY);
      const int target = -thumbPosition;
      while (target != panX) {
        PressRelease(m_app, m_clickPoint, target < panX ? 7 : 6);
        int next = panX;
        WIN_GetPan(m_app, &next, &panY);
        if (next == panX) break;
        // Past the target: one step is the kernel's, the thumb's place lies between two.
        const bool crossed = (target < panX) != (target < next);
        panX = next;
        if (crossed) break;
      }
      position = thumbPosition;
      break;
    }
    case SB_THUMBTRACK: position = thumbPosition; break;
    case SB_TOP: position = minimum; break;
    case SB_BOTTOM: position = limit; break;
    default: break;
  }
  bar->setValue(position);
  UpdateView();
}

void CTessarinCtrl::OnVScroll(int code, int thumbPosition, QScrollBar*) {
  QScrollBar* bar = m_vScroll;
  if (!bar || !m_app) return;
  int position = bar->value();
  if (position < 0 || position > bar->maximum() + bar->pageStep()) return;
  switch (code) {
    // A line step is one wheel step of the kernel: the thumb goes where the view came to stand.
    case SB_LINEUP:
    case SB_LINEDOWN:
      PressRelease(m_app, m_clickPoint, code == SB_LINEUP ? 4 : 5);
      SyncScrollToView();
      UpdateView();
      return;
    // The bar's page steps, its ends and the thumb's release move the view to the bar's place:
    // the page under it, and inside a page taller than the view the place in the page.
    // A page step is a screenful, or the shown page where it is shorter than the view.
    case SB_PAGEUP: ScrollViewTo(position - ShownPageStep(*this, bar)); return;
    case SB_PAGEDOWN: ScrollViewTo(position + ShownPageStep(*this, bar)); return;
    case SB_TOP: ScrollViewTo(bar->minimum()); return;
    case SB_BOTTOM: ScrollViewTo(bar->maximum()); return;
    case SB_THUMBPOSITION: ScrollViewTo(thumbPosition); return;
    case SB_THUMBTRACK:
      // The thumb is where the user drags it; the view follows on release.
      return;
    default: return;
  }
  bar->setValue(position);
  UpdateView();
}
