// The watermark settings dialog (menu command 32790).
#pragma once

#include <QDialog>

#include "WaterMarkParam.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vantor {

class CSetWaterMarkInfoDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSetWaterMarkInfoDlg(QWidget* parent = nullptr);
  // Filled by OK; read by the main dialog after an accepted run.
  WaterMarkParam m_param;

 private:
  void OnEnableClicked();
  void OnOkClicked();
  void EnableByFlag(bool enabled);
  void LimitText();

  QCheckBox* m_enable;
  QCheckBox* m_showTime;
  QLineEdit* m_text;
  QComboBox* m_fontSize;
};

}  // namespace vantor
