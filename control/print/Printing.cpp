// Printing through the kernel's page printer: the shown document after the print dialog, and
// a document of the caller's own kernel record on a printer named by its device text.
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>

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

// The wait cursor for as long as it lives.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Each page holds the event loop for as long as the kernel draws it: what the progress shows
// must be on the screen before. Qt paints when events are processed, and its pictures reach
// the display server when its connection is flushed.
void OnScreenNow() {
  QApplication::processEvents();
  QGuiApplication::sync();
}

// Shows the progress and waits (a second at most) for its first paint: the window system maps a
// new window in its own time, a window manager frames it first, and until then nothing of it
// can be painted.
void ShowAtOnce(QProgressDialog& progress) {
  struct FirstPaint : QObject {
    QEventLoop loop;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && !painted) {
        painted = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
      }
      return false;
    }
  } watch;
  progress.installEventFilter(&watch);
  progress.show();
  QTimer::singleShot(1000, &watch.loop, &QEventLoop::quit);
  watch.loop.exec(QEventLoop::ExcludeUserInputEvents);
  progress.removeEventFilter(&watch);
}

// Starts the job and prints it page by page under a wait cursor; a job of more than one page
// shows its progress in a dialog, painted before the first page (page 1 at 0 %) and after each
// page, full once the last is printed, whose 取消 ends it after the page being printed. 0 when
// printed, -1020 when cancelled, the printer's code when the job did not start or failed.
int RunJob(QWidget* parent, void* app, vg::HDC dc, int first, int last, int orientation, int mode, int quality) {
  const vg::DOCINFO info{kJobName};
  BusyCursor busy;
  if (vg::StartDoc(dc, &info) < 1) {
    vg::EndDoc(dc);
    return -1019;
  }
  std::unique_ptr<QProgressDialog> progress;
  const int pages = last - first + 1;
  if (pages > 1) {
    progress = std::make_unique<QProgressDialog>(QString::fromUtf8("正在打印…"), QString::fromUtf8("取消"), 0, pages,
                                                 parent);
    progress->setObjectName("printProgress");
    progress->setMinimumWidth(320);
    progress->setWindowTitle(QString::fromUtf8("打印"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
  }
  int result = 0;
  for (int page = first; page <= last; ++page) {
    if (progress) {
      progress->setLabelText(QString::fromUtf8("正在打印第 %1 页，共 %2 页…").arg(page - first + 1).arg(pages));
      progress->setValue(page - first);
      if (page == first) ShowAtOnce(*progress);
      OnScreenNow();
      if (progress->wasCanceled()) {
        vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "printing cancelled before page %d", page);
        result = -1020;
        break;
      }
    }
    result = PDF_Client_Print(app, dc, page, page, orientation, mode, quality);
    if (result != 0) break;
  }
  // The full bar stays up while the job is finished.
  if (progress && result == 0) {
    progress->setValue(pages);
    OnScreenNow();
  }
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
  const int result = RunJob(ControlWindow(), m_app, dc, from, to, orientation, 2, quality);
  vg::DeleteDC(dc);
  if (result != 0) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "print result %d", result);
  return result;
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
