// The four toolbar rows as scripts address their buttons: each button's text and the
// command id its action carries (the action's object name is the id in decimal).
#pragma once

#include <cstddef>
#include <iterator>

class QAction;
class QToolBar;

struct ToolbarButton {
  int id;
  const char* text;
};

struct ToolbarRow {
  const ToolbarButton* buttons;
  std::size_t count;
};

inline constexpr ToolbarButton kFileButtons[] = {{32778, "打开"}, {1001, "保存"}, {1004, "另存"}, {1005, "打印"}};
inline constexpr ToolbarButton kPageButtons[] = {{12, "首页"}, {32789, "上页"}, {32790, "下页"}, {13, "尾页"}};
inline constexpr ToolbarButton kViewButtons[] = {
    {32792, "适配"}, {32785, "放大"}, {32786, "缩小"}, {5, "左转"}, {6, "右转"}};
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
