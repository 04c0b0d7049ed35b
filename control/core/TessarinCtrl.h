// The viewer and sealing control object. Members carry the names the control's parts share;
// the window's children exist only while the window does.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <json/value.h>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PdfStructure/PdfShowStructure.h"
#include "com/control.h"
#include "gdi/gdi.h"
#include "methods/TransferGate.h"
#include "sealing/SealCursor.h"

class QAction;
class QEvent;
class QLabel;
class QLineEdit;
class QObject;
class QPainter;
class QScrollBar;
class QSize;
class QTimer;
class QToolBar;
class QStatusBar;
class QProgressBar;
class QMenu;
class QWidget;
class QRect;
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

struct LastError {
  int code = 0;
  std::string text;
};

class CTessarinCtrl final : public vcom::Control<CTessarinCtrl> {
 public:
  static constexpr const char* kTypeName = "Tessarin Control";
  static constexpr std::uint32_t kMiscStatus = 0x20191;
  static constexpr std::uint32_t kPersistVersion = 0x00010000;  // major 1, minor 0

  explicit CTessarinCtrl(vcom::Module* module = nullptr);
  ~CTessarinCtrl() override;

  static const vcom::DispatchTable& DispTable();
  static const vcom::DispatchTable& EventTable();

  // The five events, delivered synchronously to every connected sink.
  void FirePdfPosSignedEvent() { FireEvent(1, {}); }
  void FirePdfSignedEvent(std::int32_t signResult) { FireEvent(2, {vcom::Variant(signResult)}); }
  void FirePdfRemovedEvent(std::int32_t removeResult) { FireEvent(3, {vcom::Variant(removeResult)}); }
  void FirePdfVerifyEvent(std::int32_t verifyResult) { FireEvent(4, {vcom::Variant(verifyResult)}); }
  void FirePdfGetOrgSignPdfHashEvent() { FireEvent(5, {}); }

  // Turns m_sealPic into the transparent 16-colour GIF at its screen size that the kernel
  // and the placement cursor take, and tells the kernel record app the picture resolution.
  // A drawn picture (handwriting, a text seal) keeps its proportions inside the seal's box;
  // the device's own seal picture fills the box.
  enum class SealPicShape { DeviceSeal, Drawn };
  void prepare_seal_pic(void* app, SealPicShape shape = SealPicShape::DeviceSeal);

  // ---- the scripting methods: narrow text in the system code page in and out
  // Viewing: toolbars, paging, zoom, open and save dialogs, printing, rotation, bars (methods/ViewMethods.cpp)
  int32_t Hide_ToolBar();
  int32_t Show_ToolBar();
  int32_t Pdf_Open();
  int32_t Pdf_Save();
  int32_t Pdf_ZoomIn();
  int32_t Pdf_ZoomOut();
  int32_t Pdf_PageUp();
  int32_t Pdf_PageDown();
  int32_t Pdf_PageOn(int32_t pagenum);
  int32_t Pdf_OnSize();
  int32_t Pdf_Reload_page(int32_t winW, int32_t winH);
  int32_t Pdf_GetPageCount();
  int32_t Pdf_GetPageNum();
  std::string Pdf_GetFileName();
  std::string Pdf_GetFilePath();
  int32_t Pdf_ShowStateBar(int32_t bShow);
  int32_t Pdf_IsOpen();
  int32_t Pdf_Close();
  int32_t Pdf_SaveAs();
  int32_t Pdf_Print();
  void Pdf_About();
  void Pdf_RotateMinus();
  void Pdf_RotateAdd();
  void Pdf_ShowLeftBar(int32_t lShow);
  // Opening documents by path, address and Base64 (methods/OpenMethods.cpp)
  int32_t Pdf_Open_path(const std::string& pdfpath);
  std::string Pdf_GetFileBase64();
  int32_t Pdf_OpenBase64(const std::string& pdfBase64);
  // Sealing on the shown document (methods/SealMethods.cpp)
  int32_t Pdf_Sign();
  int32_t Pdf_Verify();
  int32_t Pdf_BatchSign();
  int32_t Pdf_Go_SignPos();
  int32_t Pdf_RemoveSign();
  std::string Pdf_GetPosParam();
  int32_t Pdf_BatchSignByCoordinate(const std::string& outFileNameBase64, float xPos, float yPos);
  int32_t Pdf_SignContent();
  int32_t Pdf_PagingSign();
  void Pdf_SetUrl();
  int32_t Pdf_HandwritingBoardSign(int32_t lSignType);
  int32_t Pdf_HWBoardCopyShow(int32_t lShow);
  // Queries, watermark, toolbar buttons and submission (methods/QueryMethods.cpp)
  int32_t GetFileChange();
  int32_t Pdf_Save_Path(const std::string& savePath);
  int32_t Pdf_EnableToolBtn(const std::string& toolBtnNames, int32_t state);
  int32_t Pdf_GetSealCount();
  std::string Pdf_SearchText(const std::string& searchText);
  int32_t Pdf_SubmitServer(const std::string& url);
  int32_t Pdf_GetPageSize(int32_t pageNumber, int32_t type);
  int32_t Pdf_SetWaterMarkInfo(const std::string& jsonData);
  std::string Pdf_GetVersion();
  // Outline and positions (methods/OutlineMethods.cpp)
  void Pdf_Show_Outline(int32_t bShow);
  void Pdf_Go_Position(int32_t pageno, int32_t y);
  std::string Pdf_GetOutlines();
  int32_t Pdf_GotoOutlineTitle(const std::string& outlineTitle);
  // The verification report (methods/ReportMethods.cpp)
  std::string Pdf_VerifyDetail();
  // Printing a file on a named printer (methods/PrintMethods.cpp)
  int32_t FilePrintPDF(const std::string& inputFileNameBase64, const std::string& printDeviceNameBase64, int32_t startPage, int32_t endPage, int32_t printDirection, int32_t printMode);
  // Sealing files without showing them (methods/FileSealMethods.cpp)
  int32_t FileBatchSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos, int32_t lCoordinateType);
  int32_t FileSealByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum);
  int32_t FileSealByKeywords(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal);
  int32_t FilePagingSeal(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lStartPage, int32_t lEndPage, int32_t lStartShare, int32_t lVertPos, int32_t lOffset);
  int32_t FileSealNoPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, const std::string& bizNum);
  int32_t FileSealPicByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum, const std::string& sealPicBase64);
  // Inspecting files (methods/FileInspectMethods.cpp)
  int32_t FileGetPageCount(const std::string& inputFileNameBase64);
  int32_t FileVerify(const std::string& inputFileNameBase64, int32_t lVerifyAll, int32_t lSigNum);
  int32_t FileGetSealCount(const std::string& inputFileNameBase64);
  std::string FileGetPic();
  // Sealing every file of a folder (methods/MultiFileMethods.cpp)
  std::string MultiFileBatchSealByCoordinate(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos, int32_t lCoordinateType);
  std::string MultiFileSealByCoordinate(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum);
  std::string MultiFileSealByKeywords(const std::string& inputFilePathBase64, const std::string& outputFilePathBase64, const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal);
  // Signing-opinion pictures (methods/SignContentMethods.cpp)
  std::string FileGetSignContentPic(const std::string& jsonData);
  int32_t FileSignContentByCoordinate(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& jsonData);
  // Business-server exchange (methods/ServerMethods.cpp)
  std::string FileDownload(const std::string& urlBase64, const std::string& localpathBase64);
  std::string FileBase64Encode(const std::string& filepathBase64);
  int32_t FileConfirmSign(const std::string& srcpathBase64, const std::string& outpathBase64, const std::string& params);
  int32_t FileUpLoad(const std::string& localpathBase64, const std::string& text, const std::string& urlBase64);
  std::string FileGetSealInfo();
  int32_t FileSaveBase64(const std::string& savePathBase64, const std::string& pdfBase64);
  // Two-phase signing with an outside signer (methods/TwoPhaseMethods.cpp)
  int32_t Pdf_SetStampPicAndCert(const std::string& sStampBase64, const std::string& sCertBase64);
  int32_t Pdf_GenerateOriginalSignPdf();
  std::string Pdf_GetOriginalSignPdfHash();
  int32_t Pdf_Pack(const std::string& strBase64SignData);
  int32_t Pdf_GenerateOriginalBatchSignPdf();
  int32_t Pdf_GenerateOriginalPagingSignPdf();
  int32_t Pdf_GenerateOriginalKeywordSignPdf(const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal);
  // File data given as Base64, and seal removal from a file (methods/FileDataMethods.cpp)
  int32_t FileRemoveSign(const std::string& inputFileNameBase64, const std::string& outputFileNameBase64);
  int32_t FileDataGetPageCount(const std::string& inputFileDataBase64);
  std::string FileDataSealByCoordinate(const std::string& inputFileDataBase64, int32_t lPageNo, float fPdfXPos, float fPdfYPos, const std::string& bizNum);
  std::string FileDataBatchSealByCoordinate(const std::string& inputFileDataBase64, int32_t lStartPage, int32_t lEndPage, int32_t lPageNo, float fPdfXPos, float fPdfYPos, int32_t lCoordinateType);
  std::string FileDataPagingSeal(const std::string& inputFileDataBase64, int32_t lStartPage, int32_t lEndPage, int32_t lStartShare, int32_t lVertPos, int32_t lOffset);
  std::string FileDataSealNoPicByCoordinate(const std::string& inputFileDataBase64, int32_t lPageNo, const std::string& bizNum);
  std::string FileDataSealByKeywords(const std::string& inputFileDataBase64, const std::string& strKeywordBase64, int32_t lSearchType, int32_t lMultiSeal);
  int32_t FileDataVerify(const std::string& inputFileDataBase64, int32_t lVerifyAll, int32_t lSigNum);
  // Local files, certificates, accounts and error texts (methods/LocalMethods.cpp)
  std::string GetUserCert();
  int32_t Pdf_SetUserCertId(const std::string& CertID);
  std::string FileLocalOper(int32_t operType, const std::string& filepathBase64);
  std::string FileTempCopy(const std::string& srcpathBase64, const std::string& outpathBase64);
  int32_t FileGetLastErr();
  std::string FileGetErrInfo(int32_t errCode);
  int32_t Pdf_SetAppData(const std::string& jsonData);
  int32_t Pdf_Logout();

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
  void* m_app = nullptr;
  void* m_signList = nullptr;
  void* m_emptySignList = nullptr;
  int m_bOpen = 0;
  std::string m_fileName, m_filePath, m_tmpPath, m_submitOutPath;
  // Files the control itself made to open them (decoded Base64 documents, downloads): the
  // document's own file while shown, removed with the control.
  std::vector<std::string> m_madeFiles;
  // Downloads under way (FileDownload, opening an address): ended and waited for when the
  // control goes.
  TransferGate m_transfers;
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
  // A two-phase preparation of the shown document waits for its signature (Pdf_Pack).
  int m_bPackPending = 0;
  Bytes m_orgSignCert;
  std::string m_orgSignCertType;
  char m_focusUrl[512] = {};
  int m_submitResult = 0;

  // Each area below adds its own members between its two marker lines.

  // ==== window: creation, painting, input, scrolling, keys, context menu, command routing (window/)
  // The window's integer handle (message boxes, posted messages) and the children the Parts name.
  std::uintptr_t m_hWnd = 0;
  QLineEdit* m_pageEdit = nullptr;   // control 3 in the page row
  // The page box of the page row's overflow menu (a go-to-page button while it stands in the
  // row), shown while the row has no room for m_pageEdit.
  QAction* m_pageBoxAction = nullptr;
  QLabel* m_pageLabel = nullptr;     // the "/ n" text beside it
  QTimer* m_pageTimer = nullptr;     // timer 0: the page indicator
  QWidget* m_leftBarWnd = nullptr;   // the left-bar strip, made by the left-bar manager
  QWidget* m_leftBarHost = nullptr;  // the left-bar panel host
  // The kernel draws into this surface of the client size; painting shows it without a copy.
  vg::HDC m_paintDC = nullptr;
  // The window size last given to the kernel: its blit paints all of that rectangle below the
  // toolbar rows (the page and the ground around it).
  QSize m_kernelWinSize;
  vg::HBRUSH m_gdiBgBrush = nullptr, m_gdiShadowBrush = nullptr;
  int m_signCount = 0;             // signed fields in vecSigns (m_signList)
  int m_scrollAreaHeight = 0;      // client height less the status bar, for the scroll code
  int m_vThumbPageOffset = 0;      // last in-page offset of the vertical thumb, per control
  int m_createResult = -1;         // 0 once the window parts and m_app exist

  void OnCreate() override;        // the window parts; m_createResult keeps the answer
  QWidget* CreateWidget(QWidget* parent) override;
  void OnPaint(QPainter& painter);
  void OnDestroy();
  void OnLButtonDblClk(unsigned flags, QPoint point);
  void OnRButtonDown(unsigned flags, QPoint point);
  bool OnMouseWheel(unsigned flags, short delta, QPoint point);
  void OnSize();
  // Every message and command of the window goes through the one router table (window/CommandTable.cpp).
  std::intptr_t RouteMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  bool RouteCommand(int id);
  // The control's message box: owned by its window, OK, no icon, topmost.
  int CtrlMessageBox(const std::string& text, const std::string& caption);

  // View routines shared with the method and command parts.
  int rerender_view();
  // m_pageRect from the kernel's page rectangle, below the toolbar rows while they show.
  void store_page_rect();
  void refreshSignList(int rebuild);
  void pdf_reset_view();
  void OnTimer(int id);
  int pdf_init_scroll();
  void pdf_sync_scroll();
  void UpdateScrollForPage() { pdf_sync_scroll(); }
  void LayoutChildWindows();
  void pdf_relayout() { LayoutChildWindows(); }
  void OnUpdateRemoveSeal(QAction* item);

  // Keys, page edit, context menu, scroll bars.
  bool PreTranslateMessage(QObject* target, QEvent* event);
  // Goes to the page whose number a page box's text begins with (below 1: the first page);
  // false, and nothing moves, when it begins with no number or no document is shown.
  bool GoToTypedPage(const QString& typed);
  // The empty view's hint: it names the folded file row's button while 打开 is in its menu.
  QString EmptyViewHint() const;
  void OnSetFocusPageEdit();
  void OnKillFocusPageEdit();
  void OnContextMenu(QWidget* window, QPoint screenPoint);
  void ShowSignContextMenu(QWidget* owner, QPoint screenPoint, bool exportMenu, int lastSealAnswer);
  void OnHScroll(int code, int thumbPosition, QScrollBar* bar);
  void OnVScroll(int code, int thumbPosition, QScrollBar* bar);

  // The page view: the part of the window the kernel's frame shows in (the window less the
  // toolbar rows, the status bar, the left bar and its open panel, the vertical bar's strip and,
  // while app's page image is wider than that, the horizontal bar's strip).
  QRect PageViewRect(void* app);
  // Asks for a repaint of the page view alone. A page turned or scrolled changes only the view
  // (the bars and boxes that follow it repaint themselves); an update of the whole window would
  // repaint every toolbar row, bar and label over it as well.
  void UpdateView();
  // A window point in the view's own coordinates, as the kernel takes them.
  QPoint ToViewPoint(QPoint windowPoint);
  // Moves the view to a place of the vertical bar (pages stacked at the first page's height)
  // and puts the thumb there.
  void ScrollViewTo(int position);
  // Both thumbs to where the kernel's view stands (page and pan).
  void SyncScrollToView();
  // The vertical bar's model: the pages stacked in page order, each at its own height in
  // pixels at the view's zoom and rotation. The wheel, the keys, the bar's actions and End all
  // read the bar's place from this one layout.
  std::vector<int> m_pageHeights;
  std::vector<QSize> m_pageBoxes;  // each page's media box in points, read once per document
  QSize m_layoutFirstPage;         // the first page's pixel size the layout was made for
  // Lays the pages out anew (reading the boxes when there are none for the page count).
  void LayOutPages();
  // Where page (from 1) starts in the layout; the count + 1 gives the total height.
  int PageTop(int page) const;
  // The page a place of the bar lies on (from 1).
  int PageAtPosition(int position) const;
  // The bar's place of the kernel's view: its page's start and the place inside the page.
  int ViewPosition();
  // The view's rotation in degrees, kept across the kernel's resets of it (every new view size
  // resets the kernel's rotation).
  int m_viewRotation = 0;
  // Gives the kernel's view m_viewRotation again after a resize reset it.
  void RestoreViewRotation();
  // Commands that need a document are enabled only while one is shown.
  void UpdateCommandStates();
  // The kernel's view takes the page view's size, the page is drawn for it, the scroll bars
  // get their ranges and the watermark its picture; 0 or the sizing code.
  int relayout_view();
  QRect m_viewGeometry;   // the page view the kernel's view was last laid out for
  QSize m_waterMarkSize;  // the largest view the watermark picture covers
  // Whether the watermark picture covers a page view of this size.
  bool WaterMarkCovers(QSize view) const {
    return view.width() <= m_waterMarkSize.width() && view.height() <= m_waterMarkSize.height();
  }
  // Making the picture takes a good part of a second at desktop sizes: while a window is being
  // resized it is made once, when the sizes have stopped coming for a moment.
  // ==== end window

  // ==== document: document layer and interactive sealing (core/Document*.cpp, sealing/Placement*.cpp)
  int pdf_open();
  // Copies path to a new working copy and shows it; the current document stays when that fails.
  int OpenDocumentFile(const std::string& path);
  // After a kernel seal or pack, whatever it answered: shows the working copy again when the
  // kernel closed it, so the document, its earlier seals and the changed flag stay. False when
  // the copy could not be opened (the view then shows no document).
  bool KeepDocumentShown();
  int pdf_save();
  int pdf_save_as();
  int set_pdf_display_rect(void* app);
  int pdf_zoom_in();
  int pdf_zoom_out();
  int pdf_page_up();
  int pdf_page_down();
  int pdf_onpage();
  int pdf_onsize();
  int pdf_rotate_add();
  int pdf_rotate_minus();
  int pdf_set_url();
  int pdf_sign_precondition();
  int pdf_sign();
  void OnLButtonDown(unsigned flags, QPoint point);
  void SubmitDocument();
  // The kernel's submission, called on the worker thread (a test may point it elsewhere).
  int (*m_submitFn)(void* app, const char* url, const char* inPath, const char* outPath) = nullptr;
  // The go-to-page box: answers the entered page, or nothing when cancelled.
  std::function<std::optional<int>(QWidget* parent, int preset)> m_gotoPageBox;
  int ZoomStep(char key);
  // ==== end document

  // ==== report: verification, report, evidence export, printing, watermark (report/, print/)
  // The per-signature commands act on the signature at m_fieldPoint (view coordinates), which
  // the context menu and the left button store.
  // Command 32774 (also a left click on a seal): the report on that signature.
  void OnVerify();
  // The time stamp of that signature: its time into `timeText`; 0 valid, -1014 none, else
  // the kernel's code.
  int verifyPDFTimeStamp(std::string& timeText);
  // Command 32771: the certificate viewer for that signature.
  void OnCertInfo();
  // Command 32779: removes the last seal, fires PdfRemovedEvent.
  void OnRemoveSeal();
  // The summary dialog after a document check; 0, or -1001 without a document.
  int pdf_show_verify_detail(int signCount, int failed);
  // Command 32776 and its steps: the seal's evidence written beside the document.
  void OnExportSignInfo();
  void exportCert(const std::string& folder);
  void exportPDFBeforeSign(const std::string& folder, const Bytes& cert);
  void exportSigValue(const std::string& folder, const Bytes& cert);
  void exportTSCert(const std::string& folder);
  void writeFileHashData(const std::string& filePath, const std::string& hashPath, const Bytes& cert);
  Bytes getHashData(const std::string& algorithm, const Bytes& data, const Bytes& key);
  int m_unwrittenEvidence = 0;  // files of the running export that could not be written
  // Printing the shown document through the print dialog; 0, -1001, -1018, -1019, -1020.
  int pdf_print();
  // Printing a document of the kernel record `app` on the printer "device,driver,port".
  int printPDFByDeviceName(void* app, const std::string& device, int startPage, int endPage, int direction,
                           int mode);
  // Applies A4 and the orientation to the printer; its resolution, or -1 without settings.
  int setPrintMode(class QPrinter* printer, int direction);
  // Rebuilds the watermark picture in m_hWaterMarkDC from m_waterMark.
  void DrawWaterMarkWithCertInfo();
  // Owners of the picture's bitmap and of m_hWaterMarkDC: the context goes first (declared
  // last), then the bitmap it had selected.
  std::shared_ptr<void> m_waterMarkBitmap;
  std::shared_ptr<void> m_waterMarkDCOwner;
  // ==== end report

  // ==== commands: toolbar and menu commands, batch/paging/text seals (commands/)
  // Verification (commands/VerifyCommands.cpp): the user's check of every signature, the
  // check before sealing (it warns on -2008 only and always answers 0) and the worker of the
  // certificate command (nothing to do, 0).
  int pdf_verify();
  int pdf_verify_before_sign();
  int pdf_verify_cert();
  // Sealing variants (commands/SealVariants.cpp, PagingSeal.cpp): each runs the sealing
  // precondition first.
  int pdf_batch_seal();
  int pdf_paging_seal();
  int pdf_sign_content(const std::string& text, int colorType, int frameThick, const std::string& strFont,
                       int bFrame, int fontSpace, int fontSize, int fontThickType, int nArrangement);
  int pdf_handwrite_seal();
  // The cursor from m_sealPicGif and the pending flag: the next click on the page places m_sealPic.
  void arm_seal_placement();
  // The toolbar, left-bar and container commands (commands/ToolbarCommands.cpp), one table of
  // rows; false for an id that is not one of them.
  bool OnToolbarCommand(int id);
  static bool IsToolbarCommand(int id);
  void OnCommad_pdf_open();
  void OnCommad_pdf_pagehead();
  void OnCommad_pdf_pagetail();
  void OnCommad_pdf_RemoveSeal();
  void OnCommad_pdf_about();
  void OnCommad_pdf_preserve();
  // The window's cursor request at a window point: the seal cursor while a seal is pending
  // over m_pageRect (edges included), else the default. Always handled.
  bool OnSetCursor(QPoint windowPoint);
  bool SealCursorApplies(QPoint windowPoint) const;
  // The seal picture following the mouse where the platform refuses a cursor that large.
  QPointer<CursorOverlay> m_sealOverlay;
  qint64 m_sealOverlayKey = 0;
  // ==== end commands

  // ==== handwriting: pad driver, signing positions, mirror, capture (handwriting/)
  // The signature pad's dispatch driver: made on first use, kept until the control goes.
  std::shared_ptr<class CSignPadDriver> m_signPad;
  // The evidence record of the pending handwriting seal; each capture starts from defaults.
  std::shared_ptr<struct CertOid> m_hwEvidence;
  // The mirror on the pad's screen (at most one) and the control's resolution over its own.
  std::shared_ptr<class CCopyDlg> m_copyDlg;
  float m_copyScale = 1.0f;
  // The window the pad's sign button posts 0x46E to, registered on first use and
  // unregistered with the control.
  std::shared_ptr<class HwNotifyWindow> m_padNotify;

  // The pad (handwriting/HandwritingPad.cpp).
  int set_scriptPos_type();
  int acquireScript();
  std::string get_OS_info();
  int connect_sign_dev();
  int disconnect_sign_dev();
  int get_sign_screen_pos(int rect[4]);
  std::intptr_t deal_btnTrigger_message(std::uintptr_t wParam, std::intptr_t lParam);
  void OnScriptpos();     // 32824
  void OnDrag();          // 32823
  void OnScreenExtend();  // 32819
  void OnScreenClone();   // 32820
  // The drop-down of toolbar button id, whose rectangle in screen coordinates is given.
  void OnDropDown(int buttonId, const QRect& buttonScreenRect);
  QMenu* hw_pad_menu();
  int do_check_display_mode();
  int do_set_display_mode(int mode);
  int pdf_script();
  void OnCommad_pdf_HandwritingBoard();  // 32798
  // The handwriting seal's evidence as the kernel takes it: Base64 of the record's JSON text.
  std::string hw_evidence_base64() const;
  void VerifyBeforeHandwriting();
  std::uintptr_t hw_notify_window();
  // The radio mark of the position mode's item (32823 or 32824) in the pad menu.
  void hw_check_mode(int commandId);
  void hw_choose_mode(int commandId, int mode);
  // The mirror (handwriting/CopyDlg.cpp).
  void OnCopyShowOpen();   // 32815
  void OnCopyShowClose();  // 32816
  void mirror_scroll_up();
  void mirror_scroll_down();
  // A real wheel step of the control's own view, passed on to the mirror.
  void mirror_follow_wheel(int delta);
  // A step the mirror passed on: one notch of the control's view in that direction.
  void mirror_passed_step(int direction);
  // ==== end handwriting

  // ==== panels: left bar, panels, parameter dialogs, preservation host (panels/, dialogs/)
  // The left bar's manager and the control's answers to its panels (panels/ControlLeftBar.*);
  // made with the control, so the three handlers are registered from the start.
  struct LeftBarDeleter {
    void operator()(class CControlLeftBar* bar) const;
  };
  std::unique_ptr<class CControlLeftBar, LeftBarDeleter> m_leftBar{MakeLeftBar(*this)};
  static CControlLeftBar* MakeLeftBar(CTessarinCtrl& ctrl);
  // What the panels read of the control; the verification summary hosts the signature panel over it.
  class IPanelOwner* PanelOwner() const;
  void CreateLeftBar();   // at window creation
  void LayoutLeftBar();   // the layout: the bar's place, the current panel shown or hidden
  void RefreshLeftBar();  // after the sign list was rebuilt
  void OnCommad_pdf_LeftBar(int id);
  // ==== end panels

  // ==== viewmethods: scripting-method helpers: view, opening, queries, outline (methods/)
  // Copies the working copy to a local path; the document then counts as saved.
  int pdf_save_path(const std::string& path);
  // Posts the working copy's bytes to a server the settings allow.
  int pdf_submit_server(const std::string& url);
  // Moves the view to an outline destination (page from 1, y from the page's bottom).
  std::intptr_t OnOutlineMessage(int page, int y);
  // Message 0x3E9: OnOutlineMessage as a queued call on the window's thread.
  void PostOutlineMessage(int page, int y);
  // Opens a file of the control's own or the caller's as the shown document through the
  // document layer; m_filePath names it afterwards. 0, the kernel's code (nothing changed)
  // or the code of sizing the view.
  int OpenAsDocument(const std::string& opened);
  // Decodes Base64 file data into a new file of the control's own (path out); 0 or -1011.
  int pdf_save_base64(const std::string& text, std::string& filePath);
  void ShowDownloadProgress(bool show);
  // The window's client size, or the extent before the window exists.
  QSize ClientSize();
  // Hide_ToolBar and Show_ToolBar: the rows, the scroll bar and the left bar placed for them.
  int SetToolBarShown(int show);
  // ==== end viewmethods

  // ==== filemethods: scripting-method helpers: file sealing, servers, two-phase, local (methods/)
  // two-phase signing (methods/TwoPhaseMethods.cpp)
  const char* TwoPhaseSignerType() const;
  void TwoPhaseRepaint();
  // What a paging or keyword preparation does once the kernel has run, whatever it answered;
  // the keyword preparation also ends any placement the page had armed.
  void TwoPhaseAfterPreparation(bool endsPlacement);
  // The settings FileGetSignContentPic reads its text, size and colour from: its own record,
  // so that the viewer's watermark is not changed by it (methods/SignContentMethods.cpp).
  WaterMarkParam m_signContentMark;
  // ==== end filemethods

 protected:
  std::vector<vcom::PropertyPageDesc> PropertyPages() override;
};
