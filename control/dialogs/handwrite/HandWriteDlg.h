// The handwriting capture dialog (resource 309): the ink pad and the buttons "完成", "清空"
// and "设置". Ended with "完成", it holds the signature as a BMP file (empty when nothing was
// drawn).
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

class CHandWriterStatic;

class CHandWriteDlg final : public QDialog {
 public:
  explicit CHandWriteDlg(QWidget* parent = nullptr);
  const std::vector<uint8_t>& Result() const { return m_result; }
  CHandWriterStatic* Pad() const { return m_pad; }

 private:
  void OnOK();        // 1 "完成"
  void OnClear();     // 250 "清空"
  void OnSettings();  // 254 "设置"

  CHandWriterStatic* m_pad;
  std::vector<uint8_t> m_result;
};
