// The window messages the control's router knows, with the numbers Windows gives them, and
// the packing of points and wheel steps into a message's parameters.
#pragma once

#include <QPoint>
#include <cstdint>

namespace tmsg {

enum : unsigned {
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_PAINT = 0x000F,
  WM_SETCURSOR = 0x0020,
  WM_NOTIFY = 0x004E,
  WM_CONTEXTMENU = 0x007B,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_MOUSEWHEEL = 0x020A,
  WM_OUTLINE = 0x03E9,       // from the outline panel
  WM_PAD_BUTTON = 0x046E,    // WM_USER + 110, from the signature pad
  WM_UPDATE_COMMAND = 0x8001, // the router's own: the state of a command's menu item is asked
};

// Notification codes carried in the high word of WM_COMMAND's wParam.
enum : unsigned { EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200 };
// WM_NOTIFY codes.
enum : int { TTN_NEEDTEXTA = -520, TBN_DROPDOWN = -710 };

// Scroll codes of WM_HSCROLL and WM_VSCROLL.
enum : int {
  SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
};

// Control ids of the window's children.
enum : int {
  kPageEditId = 3, kProgressId = 4, kHScrollId = 8, kVScrollId = 9,
  kPageLabelId = 0xFFFF, kToolBarId = 0xE800, kStatusBarId = 0xE801,
};

constexpr std::intptr_t MakePointParam(QPoint p) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.x()))) |
                                    (static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y())) << 16));
}
constexpr QPoint PointOfParam(std::intptr_t l) {
  return QPoint(static_cast<std::int16_t>(l & 0xFFFF), static_cast<std::int16_t>((l >> 16) & 0xFFFF));
}
constexpr std::uintptr_t MakeWParam(unsigned low, unsigned high) {
  return static_cast<std::uintptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned LowWord(std::uintptr_t w) { return static_cast<unsigned>(w & 0xFFFFu); }
constexpr unsigned HighWord(std::uintptr_t w) { return static_cast<unsigned>((w >> 16) & 0xFFFFu); }

}  // namespace tmsg
