#include "window/CommandTable.h"

#include <QAction>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include "core/TessarinCtrl.h"
#include "window/WindowMessages.h"

using namespace tmsg;

namespace {

// Adapters from a row's (wParam, lParam) to the handlers' own parameters.
template <void (CTessarinCtrl::*F)()>
std::intptr_t Call(CTessarinCtrl& c, std::uintptr_t, std::intptr_t) {
  (c.*F)();
  return 0;
}
template <int (CTessarinCtrl::*F)()>
std::intptr_t CallInt(CTessarinCtrl& c, std::uintptr_t, std::intptr_t) {
  return (c.*F)();
}
template <void (CTessarinCtrl::*F)(unsigned, QPoint)>
std::intptr_t CallMouse(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) {
  (c.*F)(static_cast<unsigned>(w), PointOfParam(l));
  return 0;
}

std::intptr_t Create(CTessarinCtrl& c, std::uintptr_t, std::intptr_t) { return c.m_createResult; }
std::intptr_t Paint(CTessarinCtrl& c, std::uintptr_t, std::intptr_t l) {
  if (l) c.OnPaint(*reinterpret_cast<QPainter*>(l));
  return 0;
}
std::intptr_t Wheel(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) {
  return c.OnMouseWheel(LowWord(w), static_cast<short>(HighWord(w)), PointOfParam(l)) ? 1 : 0;
}
std::intptr_t Timer(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t) {
  c.OnTimer(static_cast<int>(w));
  return 0;
}
std::intptr_t ContextMenu(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) {
  c.OnContextMenu(reinterpret_cast<QWidget*>(w), PointOfParam(l));
  return 0;
}
// Scroll messages: the scroll code in the low word, the thumb position in the high word (a
// full int travels in the high half of wParam here, since pages are taller than 65535
// pixels), the bar in lParam.
std::intptr_t HScroll(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) {
  c.OnHScroll(static_cast<int>(LowWord(w)), static_cast<int>(static_cast<std::int64_t>(w) >> 32),
              reinterpret_cast<QScrollBar*>(l));
  return 0;
}
std::intptr_t VScroll(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) {
  c.OnVScroll(static_cast<int>(LowWord(w)), static_cast<int>(static_cast<std::int64_t>(w) >> 32),
              reinterpret_cast<QScrollBar*>(l));
  return 0;
}
std::intptr_t PadButton(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) { return c.deal_btnTrigger_message(w, l); }
std::intptr_t LeftBar(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t) {
  c.OnCommad_pdf_LeftBar(static_cast<int>(LowWord(w)));
  return 0;
}
// The outline position: the page in wParam, the destination's height in lParam.
std::intptr_t Outline(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t l) {
  return c.OnOutlineMessage(static_cast<int>(w), static_cast<int>(l));
}
std::intptr_t UpdateRemoveSeal(CTessarinCtrl& c, std::uintptr_t, std::intptr_t l) {
  c.OnUpdateRemoveSeal(reinterpret_cast<QAction*>(l));
  return 0;
}

std::intptr_t SetCursor(CTessarinCtrl& c, std::uintptr_t, std::intptr_t l) {
  return c.OnSetCursor(PointOfParam(l)) ? 1 : 0;
}
// The toolbar and menu commands go to the commands part's own table of rows.
std::intptr_t Toolbar(CTessarinCtrl& c, std::uintptr_t w, std::intptr_t) {
  c.OnToolbarCommand(static_cast<int>(LowWord(w)));
  return 0;
}

CommandRow Msg(unsigned message, CommandRow::Handler h) { return {CommandRow::Message, message, 0, 0, 0, h}; }
// Command rows are the commands parts' own.
CommandRow Cmd(int first, int last, CommandRow::Handler h) {
  return {CommandRow::Command, WM_COMMAND, first, last, 0, h};
}
CommandRow Notify(int control, unsigned code, CommandRow::Handler h) {
  return {CommandRow::ControlNotify, WM_COMMAND, control, control, code, h};
}
CommandRow Update(int command, CommandRow::Handler h) {
  return {CommandRow::UpdateCommand, WM_UPDATE_COMMAND, command, command, 0, h};
}

}  // namespace

// Rows in the order of the control's message map. Each part of the control adds the rows of
// the handlers it writes, at their place in that order; rows of handlers not written yet are
// absent, so their messages and commands do nothing. The tool-tip request (TTN_NEEDTEXTA) has
// no row: the actions' own texts are the tool tips.
const std::vector<CommandRow>& CommandTable() {
  static const std::vector<CommandRow> table = {
      Msg(WM_CREATE, &Create),
      Msg(WM_PAINT, &Paint),
      Msg(WM_DESTROY, &Call<&CTessarinCtrl::OnDestroy>),
      Msg(WM_LBUTTONDBLCLK, &CallMouse<&CTessarinCtrl::OnLButtonDblClk>),
      Msg(WM_RBUTTONDOWN, &CallMouse<&CTessarinCtrl::OnRButtonDown>),
      Msg(WM_MOUSEWHEEL, &Wheel),
      Msg(WM_SETCURSOR, &SetCursor),
      Msg(WM_LBUTTONDOWN, &CallMouse<&CTessarinCtrl::OnLButtonDown>),
      Cmd(32778, 32778, &Toolbar),
      Cmd(1001, 1001, &Toolbar),
      Cmd(32785, 32785, &Toolbar),
      Cmd(32786, 32786, &Toolbar),
      Cmd(32787, 32787, &Toolbar),
      Cmd(32788, 32788, &Toolbar),
      Cmd(32789, 32789, &Toolbar),
      Cmd(32790, 32790, &Toolbar),
      Cmd(32791, 32791, &Toolbar),
      Cmd(32792, 32792, &Toolbar),
      Cmd(32793, 32793, &Toolbar),
      Cmd(32794, 32794, &Toolbar),
      Msg(WM_TIMER, &Timer),
      Notify(kPageEditId, EN_SETFOCUS, &Call<&CTessarinCtrl::OnSetFocusPageEdit>),
      Notify(kPageEditId, EN_KILLFOCUS, &Call<&CTessarinCtrl::OnKillFocusPageEdit>),
      Msg(WM_CONTEXTMENU, &ContextMenu),
      Cmd(5, 5, &Toolbar),
      Cmd(6, 6, &Toolbar),
      Cmd(7, 7, &Toolbar),
      Msg(WM_HSCROLL, &HScroll),
      Msg(WM_SIZE, &Call<&CTessarinCtrl::OnSize>),
      Cmd(1002, 1002, &Toolbar),
      Cmd(1003, 1003, &Toolbar),
      Msg(WM_VSCROLL, &VScroll),
      Msg(WM_OUTLINE, &Outline),
      Cmd(32797, 32797, &Toolbar),
      Cmd(1004, 1004, &Toolbar),
      Cmd(1005, 1005, &Toolbar),
      Cmd(1006, 1006, &Toolbar),
      Cmd(1007, 1007, &Toolbar),
      Cmd(12, 12, &Toolbar),
      Cmd(13, 13, &Toolbar),
      Update(32779, &UpdateRemoveSeal),
      Cmd(32798, 32798, &Call<&CTessarinCtrl::OnCommad_pdf_HandwritingBoard>),
      Msg(WM_PAD_BUTTON, &PadButton),
      Cmd(32824, 32824, &Call<&CTessarinCtrl::OnScriptpos>),
      Cmd(32823, 32823, &Call<&CTessarinCtrl::OnDrag>),
      Cmd(32819, 32819, &Call<&CTessarinCtrl::OnScreenExtend>),
      Cmd(32820, 32820, &Call<&CTessarinCtrl::OnScreenClone>),
      Cmd(32815, 32815, &Call<&CTessarinCtrl::OnCopyShowOpen>),
      Cmd(32816, 32816, &Call<&CTessarinCtrl::OnCopyShowClose>),
      Cmd(100, 102, &LeftBar),
      Cmd(32771, 32771, &Call<&CTessarinCtrl::OnCertInfo>),
      Cmd(32774, 32774, &Call<&CTessarinCtrl::OnVerify>),
      Cmd(32776, 32776, &Call<&CTessarinCtrl::OnExportSignInfo>),
      Cmd(32779, 32779, &Call<&CTessarinCtrl::OnRemoveSeal>),
      Cmd(1009, 1009, &Toolbar),
  };
  return table;
}

const CommandRow* FindCommandRow(unsigned message, std::uintptr_t wParam) {
  const int id = static_cast<int>(LowWord(wParam));
  const unsigned code = HighWord(wParam);
  for (const CommandRow& row : CommandTable()) {
    if (row.message != message) continue;
    switch (row.kind) {
      case CommandRow::Message: return &row;
      case CommandRow::Command:
        if (code == 0 && id >= row.first && id <= row.last) return &row;
        break;
      case CommandRow::ControlNotify:
        if (code == row.code && id == row.first) return &row;
        break;
      case CommandRow::UpdateCommand:
        if (id == row.first) return &row;
        break;
    }
  }
  return nullptr;
}
