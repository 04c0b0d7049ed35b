// The preservation verification panel: load a description, hash up to two documents, compare
// the hashes and check the description's time stamps. Every result goes to a message box
// captioned "提示" (the win32 layer's sink). Child widgets carry their control ids as object
// names. Files are chosen through the win32 layer's chooser hook, which the host installs.
#pragma once

#include <QWidget>

#include <string>

#include "AppOpt.h"
#include "Description.h"

class QLineEdit;

namespace ambrel {

class CMainDlg : public QWidget {
 public:
  enum Id {
    IDOK = 1, IDCANCEL = 2,
    IDC_DOC1 = 206, IDC_BROWSE_DOC1 = 207, IDC_DESC = 208, IDC_BROWSE_DESC = 209, IDC_DIGEST = 210,
    IDC_COMPARE = 211, IDC_HASH1 = 212, IDC_DOC2 = 213, IDC_BROWSE_DOC2 = 214, IDC_HASH2 = 215,
    IDC_VERIFY_TS = 216, IDC_METHOD = 217,
  };

  // Starts the trace log, builds the controls and initialises the certificate environment.
  explicit CMainDlg(QWidget* parent = nullptr);
  ~CMainDlg() override;

  void OnLoadDescription();   // 209
  void OnHashDocument(int n);  // 207 (1), 214 (2)
  void OnCompare();            // 211
  void OnVerifyTimeStamps();   // 216
  void OnCancel();             // 2: closes the window that holds the control

  const Description& description() const { return m_desc; }
  CAppOpt& appOpt() { return m_appOpt; }

 private:
  void OnInitDialog();
  QLineEdit* Edit(int id) const;
  std::string Text(int id) const;
  void SetText(int id, const std::string& text);
  // The description file's first line (at most 1023 bytes, its line end kept).
  bool FirstLine(const std::string& path, std::string& line) const;
  bool TokenTime(const std::string& token, TimeFields& t);

  CAppOpt m_appOpt;
  std::string m_descText;
  Description m_desc;
};

}  // namespace ambrel
