// The pen and picture settings of the handwriting capture dialog (resource 312).
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "gdi/gdi.h"

class QLineEdit;

class CHWSetDlg final : public QDialog {
 public:
  // The colour chooser: gets the initial colour, answers the chosen one or nothing when
  // cancelled. UI hosts keep the default (the standard colour dialog, custom part open);
  // tests install an answerer.
  using ColorChooser = std::function<std::optional<vg::COLORREF>(vg::COLORREF initial)>;
  static ColorChooser SetColorChooser(ColorChooser chooser);  // null restores the default; returns the old one

  CHWSetDlg(QWidget* parent, int lineWidth, int pictureWidth, int pictureHeight, vg::COLORREF colour);

  int LineWidth() const { return m_lineWidth; }
  int PictureWidth() const { return m_pictureWidth; }
  int PictureHeight() const { return m_pictureHeight; }
  vg::COLORREF Color() const { return m_color; }

 private:
  void OnColor();  // 251
  void OnOK();     // 1

  int m_lineWidth, m_pictureWidth, m_pictureHeight;
  vg::COLORREF m_color;
  QLineEdit* m_editWidth;
  QLineEdit* m_editPicWidth;
  QLineEdit* m_editPicHeight;
};
