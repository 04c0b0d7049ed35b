// The viewer's frame (dialog 1001): one tab, "详细信息", holding the detail page, and OK.
#pragma once

#include <QDialog>

class CCertDetailDlg;
class QTabWidget;

class CMainDlg : public QDialog {
 public:
  explicit CMainDlg(QWidget* parent = nullptr);

  // The inputs of the load, set before the dialog runs.
  void SetInputs(const unsigned char* cert, int certLen, const char* evidence, int evidenceLen);
  // What the load answered (0 when no load ran).
  int LoadResult() const { return m_loadResult; }
  CCertDetailDlg* Page() const { return m_page; }

  // Runs the initialisation: the page is made and the certificate loaded.
  void Initialise();

  void done(int result) override;
  void setVisible(bool visible) override;

 private:
  // The dialog as large as its layout, or as the room on its owner's screen where that is less
  // (the layout then scrolls, the dialog widened by the scroll bar where the room allows);
  // placed on the owner's window, centred, within that screen.
  void FitScreen();

  QSize m_full;
  class QScrollArea* m_scroll = nullptr;
  QWidget* m_body = nullptr;
  QTabWidget* m_tab = nullptr;
  class QPushButton* m_ok = nullptr;
  CCertDetailDlg* m_page = nullptr;
  bool m_pageOpen = false;
  int m_loadResult = 0;
  const unsigned char* m_cert = nullptr;
  int m_certLen = 0;
  const char* m_evidence = nullptr;
  int m_evidenceLen = 0;
};
