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
