// The viewer and sealing control object. Members carry the names the control's parts share;
// the window's children exist only while the window does.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPoint>
#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sealing/SealCursor.h"

class QScrollBar;
class QToolBar;
class QStatusBar;
class QProgressBar;
class QMenu;
class QWidget;
class ILeftBar_Handler;

// The header handed to the kernel's page drawing: a 40-byte bitmap information header in a
// 56-byte block; the kernel fills in the size.
struct ViewBitmapInfo {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0, biHeight = 0;
  std::uint16_t biPlanes = 1, biBitCount = 32;
  std::uint32_t biCompression = 0, biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 2834, biYPelsPerMeter = 2834;
  std::uint32_t biClrUsed = 0, biClrImportant = 0;
  std::uint32_t masks[4] = {};
};
static_assert(sizeof(ViewBitmapInfo) == 56);

// Watermark settings as the control keeps them (the JSON record's fields).
struct WaterMarkParam {
  std::string version = "1.0";
  int IsShowWaterMark = 0, IsShowTime = 0, IsShowUserNameInKey = 0;
  int MarkRotate = 15, MarkAlpha = 0, FontSize = 20;
  std::string ShowColor = "00000000", ShowData, ShowTime;
};

struct LastError {
  int code = 0;
  std::string text;
};

class CTessarinCtrl {
 public:
  CTessarinCtrl();
  virtual ~CTessarinCtrl();
  CTessarinCtrl(const CTessarinCtrl&) = delete;
  CTessarinCtrl& operator=(const CTessarinCtrl&) = delete;

  // Turns m_sealPic into the transparent 16-colour GIF at its screen size that the kernel
  // and the placement cursor take, and tells the kernel record app the picture resolution.
  void prepare_seal_pic(void* app);

  // ---- the scripting methods: narrow text in the system code page in and out
  // Viewing: toolbars, paging, zoom, open and save dialogs, printing, rotation, bars (methods/ViewMethods.cpp)
  long Hide_ToolBar();
  long Show_ToolBar();
  long Pdf_Open();
  long Pdf_Save();
  long Pdf_ZoomIn();
  long Pdf_ZoomOut();
  long Pdf_PageUp();
  long Pdf_PageDown();
  long Pdf_PageOn(long pagenum);
  long Pdf_OnSize();
  long Pdf_Reload_page(long winW, long winH);
  long Pdf_GetPageCount();
  long Pdf_GetPageNum();
  std::string Pdf_GetFileName();
  std::string Pdf_GetFilePath();
  long Pdf_ShowStateBar(long bShow);
  long Pdf_IsOpen();
  long Pdf_Close();
  long Pdf_SaveAs();
  long Pdf_Print();
  void Pdf_About();
  void Pdf_RotateMinus();
  void Pdf_RotateAdd();
  void Pdf_ShowLeftBar(long lShow);
  // Opening documents by path, address and Base64 (methods/OpenMethods.cpp)
  long Pdf_Open_path(const std::string& pdfpath);
  std::string Pdf_GetFileBase64();
  long Pdf_OpenBase64(const std::string& pdfBase64);
  // Sealing on the shown document (methods/SealMethods.cpp)
  long Pdf_Sign();
  long Pdf_Verify();
  long Pdf_BatchSign();
  long Pdf_Go_SignPos();
  long Pdf_RemoveSign();
  std::string Pdf_GetPosParam();
  long Pdf_BatchSignByCoordinate(const std::string& outFileNameBase64, float xPos, float yPos);
  long Pdf_SignContent();
  long Pdf_PagingSign();
  void Pdf_SetUrl();
  long Pdf_HandwritingBoardSign(long lSignType);
  long Pdf_HWBoardCopyShow(long lShow);
  // Queries, watermark, toolbar buttons and submission (methods/QueryMethods.cpp)
  long GetFileChange();
  long Pdf_Save_Path(const std::string& savePath);
  long Pdf_EnableToolBtn(const std::string& toolBtnNames, long state);
  long Pdf_GetSealCount();
  std::string Pdf_SearchText(const std::string& searchText);
  long Pdf_SubmitServer(const std::string& url);
  long Pdf_GetPageSize(long pageNumber, long type);
  long Pdf_SetWaterMarkInfo(const std::string& jsonData);
  std::string Pdf_GetVersion();
  // Outline and positions (methods/OutlineMethods.cpp)
  void Pdf_Show_Outline(long bShow);
  void Pdf_Go_Position(long pageno, long y);
  std::string Pdf_GetOutlines();
  long Pdf_GotoOutlineTitle(const std::string& outlineTitle);
  // The verification report (methods/ReportMethods.cpp)
  std::string Pdf_VerifyDetail();
  // Printing a file on a named printer (methods/PrintMethods.cpp)
  long FilePrintPDF(const std::string& inputFileNameBase64, const std::string& printDeviceNameBase64, long startPage, long endPage, long printDirection, long printMode);
  // Sealing files without showing them (methods/FileSealMethods.cpp)
  long FileBatchSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lStartPage, long lEndPage, long lPageNo, float fPdfXPos, float fPdfYPos, long lCoordinateType);
  long FileSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum);
  long FileSealByKeywords(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, const std::string& strKeywordBase64, long lSearchType, long lMultiSeal);
  long FilePagingSeal(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lStartPage, long lEndPage, long lStartShare, long lVertPos, long lOffset);
  long FileSealNoPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, const std::string& bizNum);
  long FileSealPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum, const std::string& sealPicBase64);
  // Inspecting files (methods/FileInspectMethods.cpp)
  long FileGetPageCount(const std::string& inputFileNameBase64);
  long FileVerify(const std::string& inputFileNameBase64, long lVerifyAll, long lSigNum);
  long FileGetSealCount(const std::string& inputFileNameBase64);
  std::string FileGetPic();
  // Sealing every file of a folder (methods/MultiFileMethods.cpp)
  std::string MultiFileBatchSealByCoordinate(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, long lStartPage, long lEndPage, long lPageNo, float fPdfXPos, float fPdfYPos, long lCoordinateType);
  std::string MultiFileSealByCoordinate(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum);
  std::string MultiFileSealByKeywords(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, const std::string& strKeywordBase64, long lSearchType, long lMultiSeal);
  // Signing-opinion pictures (methods/SignContentMethods.cpp)
  std::string FileGetSignContentPic(const std::string& jsonData);
  long FileSignContentByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& jsonData);
  // Business-server exchange (methods/ServerMethods.cpp)
  std::string FileDownload(const std::string& urlBase64, const std::string& localpathBase64);
  std::string FileBase64Encode(const std::string& filepathBase64);
  long FileConfirmSign(const std::string& srcpathBase64, const std::string& outpathBase64, const std::string& params);
  long FileUpLoad(const std::string& localpathBase64, const std::string& text, const std::string& urlBase64);
  std::string FileGetSealInfo();
  long FileSaveBase64(const std::string& savePathBase64, const std::string& pdfBase64);
  // Two-phase signing with an outside signer (methods/TwoPhaseMethods.cpp)
  long Pdf_SetStampPicAndCert(const std::string& sStampBase64, const std::string& sCertBase64);
  long Pdf_GenerateOriginalSignPdf();
  std::string Pdf_GetOriginalSignPdfHash();
  long Pdf_Pack(const std::string& strBase64SignData);
  long Pdf_GenerateOriginalBatchSignPdf();
  long Pdf_GenerateOriginalPagingSignPdf();
  long Pdf_GenerateOriginalKeywordSignPdf(const std::string& strKeywordBase64, long lSearchType, long lMultiSeal);
  // File data given as Base64, and seal removal from a file (methods/FileDataMethods.cpp)
  long FileRemoveSign(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64);
  long FileDataGetPageCount(const std::string& inputFileDataBase64);
  std::string FileDataSealByCoordinate(const std::string& inputFileDataBase64, long lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum);
  std::string FileDataBatchSealByCoordinate(const std::string& inputFileDataBase64, long lStartPage, long lEndPage, long lPageNo, float fPdfXPos, float fPdfYPos, long lCoordinateType);
  std::string FileDataPagingSeal(const std::string& inputFileDataBase64, long lStartPage, long lEndPage, long lStartShare, long lVertPos, long lOffset);
  std::string FileDataSealNoPicByCoordinate(const std::string& inputFileDataBase64, long lPageNo, const std::string& bizNum);
  std::string FileDataSealByKeywords(const std::string& inputFileDataBase64, const std::string& strKeywordBase64, long lSearchType, long lMultiSeal);
  long FileDataVerify(const std::string& inputFileDataBase64, long lVerifyAll, long lSigNum);
  // Local files, certificates, accounts and error texts (methods/LocalMethods.cpp)
  std::string GetUserCert();
  long Pdf_SetUserCertId(const std::string& CertID);
  std::string FileLocalOper(long operType, const std::string& filepathBase64);
  std::string FileTempCopy(const std::string& srcpathBase64, const std::string& outpathBase64);
  long FileGetLastErr();
  std::string FileGetErrInfo(long errCode);
  long Pdf_SetAppData(const std::string& jsonData);
  long Pdf_Logout();

  // ---- members, in the order the control's parts list them
  QScrollBar* m_vScroll = nullptr;
  int m_bShowToolBar = 1;
  QToolBar *m_fileBar = nullptr, *m_pageBar = nullptr, *m_viewBar = nullptr, *m_sealBar = nullptr;
  QStatusBar* m_statusBar = nullptr;
  QProgressBar* m_progress = nullptr;
  QScrollBar* m_hScroll = nullptr;
  QColor m_bgColor = QColor(0xD8, 0xD8, 0xD8);
  int m_pageRect[4] = {};
  ViewBitmapInfo m_bmi;
  QBrush m_hBgBrush{QColor(216, 216, 216)};
  QBrush m_hShadowBrush{QColor(64, 64, 64)};
  QPoint m_clickPoint{0, 0};
  int m_pickPage = 0;
  float m_pickX = 0, m_pickY = 0;
  std::uint8_t m_bLastSeal = 0;
  void* m_hWaterMarkDC = nullptr;
  WaterMarkParam m_waterMark;
  int m_bEmptySealBusy = 0;
  LastError m_lastErr;
  int m_gotoPage = 0;
  int m_bSealPending = 0;
  int m_bHandwriteSeal = 0;
  int m_padPicWidth = 150, m_padPicHeight = 55;
  Json::Value m_evidence;
  void* m_app = nullptr;
  void* m_signList = nullptr;
  void* m_emptySignList = nullptr;
  int m_bOpen = 0;
  std::string m_fileName, m_filePath, m_tmpPath, m_submitOutPath;
  int m_picDPI = 96;
  Bytes m_sealPic;
  Bytes m_sealPicGif;
  std::optional<SealCursor> m_hSealCursor;
  int m_curPage = 0, m_pageCount = 0;
  QPoint m_fieldPoint{0, 0};
  int m_bBatchByClick = 0;
  int m_batchStartPage = 0, m_batchEndPage = 0, m_batchRefPage = 0;
  int m_bModified = 0;
  int m_bShowStatusBar = 1;
  int m_bShowLeftBar = 1;
  int m_vScrollTop = 0, m_vScrollBottom = 0;
  void* m_padDisp = nullptr;
  QMenu* m_signDevMenu = nullptr;
  int m_scriptPosType = 0;
  QWidget* m_mirrorWnd = nullptr;
  std::string m_mirrorPath;
  int m_curLeftBarId = -1;
  ILeftBar_Handler *m_attachHandler = nullptr, *m_signListHandler = nullptr, *m_bookMarkHandler = nullptr;
  std::uint8_t m_bLeftBarOpen = 1;
  std::uint8_t m_bKeepCert = 0;
  int m_bTwoPhase = 0;
  Bytes m_orgSignCert;
  std::string m_orgSignCertType;
  char m_focusUrl[512] = {};
  int m_submitResult = 0;
};
