// The preservation verification box ("保全验证"): the preservation control, created by its
// class id through the class registry, fills the dialog. Without that control registered
// the dialog cannot be made: DoModal answers -1 and shows nothing.
#pragma once

#include <QDialog>

#include "com/com.h"

// The window wrapper of the preservation control.
class CDAmbrel {
 public:
  static constexpr vcom::CLSID kClsid = vcom::Guid("{FBB476B0-610A-4F14-96CE-8DB69B094641}");
  CDAmbrel() = default;
  ~CDAmbrel();
  CDAmbrel(const CDAmbrel&) = delete;
  CDAmbrel& operator=(const CDAmbrel&) = delete;
  // Creates the control (no persisted state) as a child of parent at rect, object name id.
  vcom::HRESULT Create(const QString& windowName, const QRect& rect, QWidget* parent, int id);
  QWidget* Window() const;

 private:
  vcom::ComPtr<vcom::IDispatch> m_disp;
  vcom::ComPtr<vcom::IOleObject> m_ole;
};

class CPreserveDlg final : public QDialog {
 public:
  explicit CPreserveDlg(QWidget* parent = nullptr);
  // Creates the preservation control and runs the dialog modally: QDialog's result, or -1
  // when the control could not be created (logged, nothing shown).
  int DoModal();
  CDAmbrel m_ambrel;  // control 221
};
