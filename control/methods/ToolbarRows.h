// The four toolbar rows as scripts address their buttons: each button's text, the command id
// its action carries (the action's object name is the id in decimal) and the freedesktop name
// of its picture in the desktop's icon theme (null: the control's own picture).
#pragma once

#include <cstddef>
#include <iterator>

class QAction;
class QToolBar;

struct ToolbarButton {
  int id;
  const char* text;
  const char* icon = nullptr;
};

struct ToolbarRow {
  const ToolbarButton* buttons;
  std::size_t count;
};

inline constexpr ToolbarButton kFileButtons[] = {{32778, "打开", "document-open"},
                                                 {1001, "保存", "document-save"},
                                                 {1004, "另存", "document-save-as"},
                                                 {1005, "打印", "document-print"}};
inline constexpr ToolbarButton kPageButtons[] = {
    {12, "首页", "go-first"}, {32789, "上页", "go-previous"}, {32790, "下页", "go-next"}, {13, "尾页", "go-last"}};
inline constexpr ToolbarButton kViewButtons[] = {{32792, "适配", "zoom-fit-best"},
                                                 {32785, "放大", "zoom-in"},
                                                 {32786, "缩小", "zoom-out"},
                                                 {5, "左转", "object-rotate-left"},
                                                 {6, "右转", "object-rotate-right"}};
// Sealing has no names in the freedesktop set: these buttons show the control's own pictures.
inline constexpr ToolbarButton kSealButtons[] = {{32787, "签章"}, {32788, "验签"}, {1002, "批签"}, {1003, "骑缝"},
                                                 {1007, "签字"},  {1009, "手写"}, {1006, "撤章"}};

// In the order file, page, view, seal.
inline constexpr ToolbarRow kToolbarRows[] = {
    {kFileButtons, std::size(kFileButtons)},
    {kPageButtons, std::size(kPageButtons)},
    {kViewButtons, std::size(kViewButtons)},
    {kSealButtons, std::size(kSealButtons)},
};

// The action of a row that sends command id; null when the row or the action is missing.
QAction* FindToolbarAction(QToolBar* row, int id);
