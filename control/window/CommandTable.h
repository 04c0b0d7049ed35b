// The control's message map: one table from a window message, a command id (or a range of
// them) or a control notification to the member that handles it.
#pragma once

#include <cstdint>
#include <vector>

class CTessarinCtrl;

struct CommandRow {
  enum Kind {
    Message,        // a window message, whatever its parameters
    Command,        // WM_COMMAND from a button, menu item or accelerator: ids first..last
    ControlNotify,  // WM_COMMAND with notification `code` from control `first`
    UpdateCommand,  // the router asks for the state of command `first` (its menu item)
  };
  using Handler = std::intptr_t (*)(CTessarinCtrl& ctrl, std::uintptr_t wParam, std::intptr_t lParam);

  Kind kind;
  unsigned message;  // Message rows; WM_COMMAND for the others
  int first, last;   // command or control ids
  unsigned code;     // ControlNotify: the notification code
  Handler handler;
};

const std::vector<CommandRow>& CommandTable();
// The row that handles a message, or null.
const CommandRow* FindCommandRow(unsigned message, std::uintptr_t wParam);
