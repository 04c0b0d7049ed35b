// The detail box (control 1002): read-only text; whenever it repaints, its companion picture
// is redrawn too, so the picture is never left under a stale area.
#pragma once

#include <QPlainTextEdit>

class CMyStatic;

class CMyEditWnd : public QPlainTextEdit {
 public:
  explicit CMyEditWnd(QWidget* parent = nullptr);
  void SetCompanion(CMyStatic* companion) { m_companion = companion; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CMyStatic* m_companion = nullptr;
};
