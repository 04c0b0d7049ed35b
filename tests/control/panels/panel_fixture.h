// A kernel record of the test's own standing in for the control: the panels read its
// outline, sign lists and attachments through the same owner interface the control answers,
// and the outline message arrives at a registered window handle, delivered by the event loop.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "control_env.h"
#include "orbisk/orbisk.h"
#include "pdf_objects.h"
#include "panels/PanelOwner.h"
#include "win32/win32.h"

namespace ptest {

// A PDF text string holding UTF-8 text as UTF-16BE with its byte-order mark.
inline std::string PdfText(const std::string& utf8) {
  std::u16string u = vw::Utf8ToUtf16(utf8);
  std::string hex = "<FEFF";
  char b[8];
  for (char16_t c : u) {
    std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(c));
    hex += b;
  }
  return hex + ">";
}

class KernelOwner : public IPanelOwner {
 public:
  KernelOwner() {
    window_.resize(800, 600);
    handle_ = vw::RegisterWindow(
        [this](vw::HWND, unsigned message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
          messages.push_back({message, wParam, lParam});
          return 0;
        },
        [](std::function<void()> call) { QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection); });
  }
  ~KernelOwner() override {
    vw::UnregisterWindow(handle_);
    ReleaseLists();
    if (app_) WIN_Close(app_);
  }

  // Opens a file in a fresh record and builds the sign lists as the control does.
  bool Open(const std::string& path) {
    if (!app_ && WIN_Open(&app_) != 0) return false;
    if (WIN_OpenFile(app_, vw::Utf8ToUtf16(path).c_str()) != 0) return false;
    WIN_SetWinSize(app_, 800, 1000);
    WIN_ShowPage(app_);
    ReleaseLists();
    WIN_InitSignList(app_, path.c_str(), &count_, &signs_, &empties_);
    return true;
  }
  void CloseDocument() { WIN_CloseFile(app_); }

  void* KernelView() const override { return app_; }
  const SignList* Signs() const override { return static_cast<const SignList*>(signs_); }
  const SignList* EmptySigns() const override { return static_cast<const SignList*>(empties_); }
  int SignCount() const override { return count_; }
  QWidget* Window() const override { return const_cast<QWidget*>(&window_); }
  vw::HWND Handle() const override { return handle_; }
  bool ToolBarShown() const override { return toolBar; }
  bool StatusBarShown() const override { return statusBar; }
  int CurrentPanelId() const override { return current; }
  void OnLeftBarCommand(int id) override { commands.push_back(id); }
  void ScrollViewTo(int position) override { scrolls.push_back(position); }

  struct Message {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::vector<Message> messages;
  std::vector<int> commands, scrolls;
  bool toolBar = true, statusBar = true;
  int current = -1;

 private:
  void ReleaseLists() {
    if (signs_) WIN_ReleaseSignList(signs_);
    if (empties_) WIN_ReleaseSignList(empties_);
    signs_ = empties_ = nullptr;
    count_ = 0;
  }
  QWidget window_;
  vw::HWND handle_ = 0;
  void* app_ = nullptr;
  void* signs_ = nullptr;
  void* empties_ = nullptr;
  int count_ = 0;
};

// Texts of a tree, depth first, indented two blanks a level.
inline QStringList TreeLines(const QTreeWidget* tree) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    lines << QString(depth * 2, ' ') + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return lines;
}

// Lets the panel's 100 ms timer fire and posted calls arrive.
inline void Settle(int ms = 250) { QTest::qWait(ms); }

}  // namespace ptest
