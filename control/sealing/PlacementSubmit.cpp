// Sending the document to the server a submit button of the page names. The kernel's call
// runs on a worker thread; the window waits in a modal progress dialog that the worker's
// queued completion closes, so the wait ends on the worker's done flag and not on the value
// of its answer (-1000 is also a code the kernel can give).
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Util/vemo_log.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "win32/win32.h"
#include "orbisk/orbisk.h"

void CTessarinCtrl::SubmitDocument() {
  GetUserTempFileName("vmo", m_submitOutPath);
  QWidget* wnd = ControlWindow();
  const int scale = std::max(vw::GetScreenDpiX() / 96, 1);

  QProgressDialog dialog(wnd);
  dialog.setObjectName("4");
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setCancelButton(nullptr);
  dialog.setRange(0, 100);
  dialog.setValue(0);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  if (wnd) dialog.setFixedWidth(std::max(wnd->width() * scale / 2, 200));

  struct Shared {
    std::atomic<bool> done{false};
  };
  auto shared = std::make_shared<Shared>();
  std::promise<int> promise;
  std::future<int> answer = promise.get_future();
  QPointer<QProgressDialog> guard(&dialog);
  auto submit = m_submitFn ? m_submitFn : &WIN_SubmitPdf;
  void* app = m_app;
  const std::string url = m_focusUrl, in = m_tmpPath, out = m_submitOutPath;
  std::thread worker([shared, submit, app, url, in, out, &promise, guard, &dialog] {
    int rc = -1;
    try {
      rc = submit(app, url.c_str(), in.c_str(), out.c_str());
    } catch (...) {
    }
    promise.set_value(rc);
    shared->done = true;
    // The dialog lives on the window's thread; the close is queued there.
    QMetaObject::invokeMethod(&dialog, [guard] {
      if (guard) guard->done(QDialog::Accepted);
    }, Qt::QueuedConnection);
  });

  int counter = 0;
  QTimer steps;
  steps.setInterval(1000);
  QObject::connect(&steps, &QTimer::timeout, &dialog, [&] {
    counter += 5;
    if (counter < 95) dialog.setValue(counter);
  });
  steps.start();
  if (!shared->done) dialog.exec();
  steps.stop();
  worker.join();
  const int rc = answer.get();
  dialog.setValue(100);
  m_submitResult = rc;
  if (rc != 0) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "WIN_SubmitPdf file:%s, error:%d", m_tmpPath.c_str(), rc);
    dialog.hide();
    if (rc == -2044)
      CtrlMessageBox("无法提交，文档包含未签名的签名域！", "提示");
    else
      CtrlMessageBox("上传pdf文档失败！", "错误");
    return;
  }
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "WIN_Sign_Empty_Seal: success");
  dialog.hide();
  OpenDocumentFile(m_submitOutPath);
}
