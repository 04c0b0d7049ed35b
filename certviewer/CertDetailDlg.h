// The detail page (dialog 1000): the certificate's fields and the evidence in a two-column
// list, the selected row's detail below, the evidence picture and the replayed handwriting.
// Control ids are the widgets' object names.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quilletctrl1.h"
#include "cximage/ximage.h"

class CMyEditWnd;
class CMyStatic;
class CNuvOpt;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// Our issuing authority's private certificate extension, which carries an evidence record as
// Base64 text. An arc under 2.25 (ITU-T X.667: an OID made from a random UUID, needing no
// registration).
extern const char* const kPrivateEvidenceOid;

// Evidence kinds.
enum EvidenceKind : int {
  kEvidenceNone = 0,
  kEvidenceLogotype = 1,
  kEvidenceHandwriting = 2,
  kEvidenceHandwritingAndFingerprint = 3,
  kEvidenceFingerprint = 4,
};

class CCertDetailDlg : public QWidget {
 public:
  explicit CCertDetailDlg(QWidget* parent = nullptr);
  ~CCertDetailDlg() override;

  // 0 loaded, 1 not DER, -1 no Nuv library file, -2 the library did not load.
  int LoadCert(const unsigned char* cert, int certLen, const char* evidence, int evidenceLen);

  // Appends one row; rows are appended in order.
  void AddListRow(int row, const std::string& name, const std::string& value, const std::string& detail, int image);

  // Stops the replay and the timer (the page's close handling).
  void OnClose();

  // Exports the evidence picture as FPImage.jpg beside the host program (command 1010).
  void OnExportPicture();

  // What the page shows, for its hosts and tests.
  QTreeWidget* List() const { return m_list; }
  CMyEditWnd* DetailBox() const { return m_edit; }
  CMyStatic* Picture() const { return m_picture; }
  QWidget* ReplayHost() const { return m_replayHost; }
  CQuilletctrl1& Quillet() { return m_quillet; }
  int EvidenceKindValue() const { return m_evidenceKind; }
  int PictureType() const { return m_pictureType; }
  const std::string& PictureBase64() const { return m_pictureBase64; }
  const std::string& DetailText() const { return m_detailText; }
  const std::vector<std::string>& RowDetails() const { return m_rowDetails; }

  // The evidence operations.
  std::string GetEvidenceSummary();
  bool GetEvidenceData(std::string& text);
  int ShowHandwriting(const struct CertOid* record);

 protected:
  void keyPressEvent(class QKeyEvent* event) override;
  void closeEvent(class QCloseEvent* event) override;

 private:
  void OnRowChanged(int row, bool selectedAndFocused);
  void OnTimer();
  void ShowEvidenceBoxes(bool row0);
  void InsertItems();
  void AddBasicItem();
  std::string GetCertVersion();
  std::string GetCertSerial();
  void GetCertSignAlg(std::string& value, std::string& detail);
  void GetCertIssuer(std::string& joined, std::string& lines);
  void GetCertSubject(std::string& joined, std::string& lines);
  std::string GetCertValidity(bool start);
  void GetCertPublicKey(std::string& type, std::string& hex);
  // One text item into 128 bytes: rc and the text.
  int CertText(int item, std::string& text);
  void GetCertName(int firstItem, const char* errorText, std::string& joined, std::string& lines);

  CMyEditWnd* m_edit = nullptr;      // 1002
  CMyStatic* m_picture = nullptr;    // 1006
  QTreeWidget* m_list = nullptr;     // 1001
  QWidget* m_replayHost = nullptr;   // 1007
  QLabel* m_labelScript = nullptr;   // 1008
  QLabel* m_labelOther = nullptr;    // 1009
  QPushButton* m_export = nullptr;   // 1010
  QTimer* m_timer = nullptr;         // 999
  std::string m_detailText;

  CNuvOpt* m_nuv = nullptr;
  void* m_nuvContext = nullptr;
  std::string m_cert;
  std::string m_evidence;
  bool m_hasEvidence = false;
  bool m_evidenceFromLogotype = false;
  int m_row = 0;
  std::vector<std::string> m_rowDetails;

  cximage::CxImage m_image;
  std::string m_pictureBase64;
  int m_pictureType = 0;
  int m_evidenceKind = kEvidenceNone;
  int m_photoCount = 0, m_soundCount = 0, m_videoCount = 0, m_otherCount = 0, m_documentCount = 0;
  std::string m_photoText, m_soundText, m_videoText, m_otherText, m_documentText;
  CQuilletctrl1 m_quillet;  // 1007
  bool m_closed = false;
};
