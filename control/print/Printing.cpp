// Printing through the kernel's page printer: the shown document after the print dialog, and
// a document of the caller's own kernel record on a printer named by its device text.
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <memory>
#include <sstream>
#include <vector>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "gdi/gdi.h"
#include "print/PrinterCatalogue.h"
#include "print/PrinterContext.h"
#include "orbisk/orbisk.h"
#include "report/VerifyReport.h"

namespace {

constexpr const char* kJobName = "PDF Printing";

// Starts the job, prints, ends the job; 0 when the job did not start.
int RunJob(void* app, vg::HDC dc, int first, int last, int orientation, int mode, int quality) {
  const vg::DOCINFO info{kJobName};
  int result = 0;
  if (vg::StartDoc(dc, &info) >= 1) result = PDF_Client_Print(app, dc, first, last, orientation, mode, quality);
  vg::EndDoc(dc);
  return result;
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  return fields;
}

}  // namespace

int CTessarinCtrl::pdf_print() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_print");
  if (!m_bOpen || !m_app) return -1001;
  const int pageCount = std::max(1, WIN_GetPageCount(m_app));
  std::unique_ptr<QPrinter> printer = vprint::OpenDefaultPrinter();
  if (!printer) printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  int from = 1, to = pageCount;
  if (!vprint::RunPrintDialog(*printer, pageCount, from, to)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "cancel PrintDlg");
    return -1020;
  }
  if (!printer->isValid()) {
    report::ShowBox(m_hWnd, "打印机不可用!", "");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "print error");
    return -1019;
  }
  // A quality given as a level (below 1) is no resolution: the printer's own is used.
  int quality = vprint::PrintQuality(*printer);
  if (quality < 1) quality = vprint::PrinterResolution(*printer);
  if (quality < 1) {
    report::ShowBox(m_hWnd, "获取打印机分辨率失败!", "");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "print quality %d", quality);
    return -1018;
  }
  const int orientation = printer->pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
  vg::HDC dc = vprint::CreatePrinterContext(*printer, quality);
  if (!dc) {
    report::ShowBox(m_hWnd, "打印机不可用!", "");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "print error");
    return -1019;
  }
  RunJob(m_app, dc, from, to, orientation, 2, quality);
  vg::DeleteDC(dc);
  return 0;
}

int CTessarinCtrl::setPrintMode(QPrinter* printer, int direction) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::setPrintMode");
  if (!printer) return -1;
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setPageOrientation(direction == 1 ? QPageLayout::Portrait : QPageLayout::Landscape);
  return vprint::PrintQuality(*printer);
}

int CTessarinCtrl::printPDFByDeviceName(void* app, const std::string& device, int startPage, int endPage,
                                        int direction, int mode) {
  VEMO_TRACE_SCOPE("CTessarinCtrl::printPDFByDeviceName");
  const std::vector<std::string> fields = SplitFields(device);
  if (fields.size() < 3) {
    // Nothing can be printed without the device's three fields; that is a failure, not a
    // success with no pages.
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "printer text has fewer than three fields");
    return -1000;
  }
  // The printer named by the device field, with its own settings (the driver and port
  // fields name nothing on Linux).
  std::unique_ptr<QPrinter> printer = vprint::OpenPrinter(fields[0]);
  if (!printer) {
    report::ShowBox(m_hWnd, "没有默认打印机,或者没有安装打印机!", "");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "no print");
    return -1019;
  }
  const int quality = setPrintMode(printer.get(), direction);
  if (quality < 1) {
    report::ShowBox(m_hWnd, "获取打印机分辨率失败!", "");
    return -1018;
  }
  vg::HDC dc = vprint::CreatePrinterContext(*printer, quality);
  if (!dc) {
    report::ShowBox(m_hWnd, "没有默认打印机,或者没有安装打印机!", "");
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "no print");
    return -1019;
  }
  const vg::DOCINFO info{kJobName};
  int result;
  if (vg::StartDoc(dc, &info) >= 1) {
    result = PDF_Client_Print(app, dc, startPage, endPage, direction, mode, quality);
  } else {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "StartDoc failed");
    result = -1019;
  }
  vg::EndDoc(dc);
  vg::DeleteDC(dc);
  return result;
}
