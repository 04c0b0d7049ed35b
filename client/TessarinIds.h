// The viewer control's identity and the DISPIDs of `_DTessarin` the client calls.
#pragma once

#include "com/guid.h"

namespace vantor {

inline constexpr vcom::CLSID kClsidTessarin = vcom::Guid("{1A5F8EA9-5A10-47EF-81E7-DF7AD23955BC}");

// The numbers are the control's own and must match its interface. 0 must stay unused, because the
// client's menu table marks the end of a command's calls with it.
enum TessarinDispid : int32_t {
  kPdfOpen = 3,
  kPdfSave = 4,
  kPdfZoomIn = 5,
  kPdfZoomOut = 6,
  kPdfPageUp = 7,
  kPdfPageDown = 8,
  kPdfOnSize = 10,
  kPdfSign = 11,
  kPdfVerify = 12,
  kPdfOpenPath = 13,
  kPdfGetPageCount = 15,
  kPdfGetPageNum = 16,
  kPdfGetFileName = 17,
  kPdfGetFilePath = 18,
  kGetFileChange = 19,
  kPdfBatchSign = 21,
  kPdfIsOpen = 29,
  kPdfClose = 30,
  kPdfSaveAs = 35,
  kPdfPrint = 36,
  kPdfAbout = 48,
  kPdfSignContent = 49,
  kPdfRotateMinus = 50,
  kPdfRotateAdd = 51,
  kPdfPagingSign = 52,
  kPdfSetUrl = 53,
  kPdfShowLeftBar = 54,
  kPdfSetWaterMarkInfo = 55,
  kPdfHandwritingBoardSign = 97,
  // The menu passes 0 to open the copy display and 1 to close it.
  kPdfHWBoardCopyShow = 98,
};

}  // namespace vantor
