// The document layer: opening through the chooser, the working copy, saving, sizing the
// kernel's view, zoom, pages, fitting, rotation and the online seal server.
#include <fcntl.h>
#include <unistd.h>

#include <QInputDialog>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "Util/vemo_log.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "dialogs/OnPage.h"
#include "methods/WorkingFiles.h"
#include "win32/win32.h"
#include "orbisk/orbisk.h"

#define DOC_LOG(level, ...) vemo_log_write(__FILE__, __LINE__, level, 0, __VA_ARGS__)

namespace {

constexpr int kErrNoDocument = -1001;
constexpr int kErrSaveFailed = -1010;
constexpr int kErrCopyFailed = -1011;
constexpr int kErrNotModified = -1021;
constexpr int kErrNoApp = -2001;
constexpr int kErrNoArea = 1001;
constexpr const char* kPdfFilter = "文件 (*.pdf)|*.pdf||";

// Copies from over the existing (empty) file to.
bool CopyInto(const std::string& from, const std::string& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return false;
  bool ok = viewfiles::CopyInto(from, out) && ::fsync(out) == 0;
  if (::close(out) != 0) ok = false;
  return ok;
}

// The folder part of a path ("" when it has none).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel opens the working copy and tells of its failures in boxes of its own: while it
// does, those boxes name the user's file, as the box of a missing file does.
class OpeningBoxesName {
 public:
  explicit OpeningBoxesName(std::string file) : file_(std::move(file)) {
    previous_ = vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord& box) { return Show(box); });
  }
  ~OpeningBoxesName() { vw::SetMessageBoxHandler(std::move(previous_)); }
  OpeningBoxesName(const OpeningBoxesName&) = delete;
  OpeningBoxesName& operator=(const OpeningBoxesName&) = delete;

 private:
  int Show(const vw::MessageBoxRecord& box) {
    vw::MessageBoxRecord named = box;
    named.text = "文件：" + file_ + "\n" + box.text;
    if (previous_) return previous_(named);
    // No handler of the host's: the default box, with this one out of the way meanwhile.
    vw::MessageBoxHandler self = vw::SetMessageBoxHandler(nullptr);
    const int answer = vw::MessageBox(named.owner, named.text, named.caption, named.type);
    vw::SetMessageBoxHandler(std::move(self));
    return answer;
  }

  std::string file_;
  vw::MessageBoxHandler previous_;
};

}  // namespace

int CTessarinCtrl::pdf_open() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_open");
  vw::FileChooserRequest req;
  req.kind = vw::FileChooserRequest::Open;
  req.owner = static_cast<vw::HWND>(m_hWnd);
  req.filter = kPdfFilter;
  req.defaultExt = "pdf";
  // The chooser starts where the document shown (or last shown) lies.
  req.folder = FolderOf(m_filePath);
  const std::optional<std::string> chosen = vw::ChooseFile(req);
  if (!chosen || chosen->empty()) return 0;
  return OpenDocumentFile(*chosen);
}

int CTessarinCtrl::OpenDocumentFile(const std::string& path) {
  if (!m_app) return kErrNoApp;
  PDF_Client_ClearCertID_ForJS();
  // The new copy becomes the working copy only once the kernel has opened it: until then the
  // shown document, its working copy and m_filePath stay as they are.
  std::string copy;
  GetUserTempFileName("vmo", copy);
  if (copy.empty() || !CopyInto(path, copy)) {
    DOC_LOG(VEMO_LOG_ERROR, "CopyFile failed, path is : %s", path.c_str());
    if (!copy.empty()) ::unlink(copy.c_str());
    return kErrCopyFailed;
  }
  const bool hadDocument = m_bOpen && !m_tmpPath.empty();
  WIN_CloseFile(m_app);
  int rc;
  {
    OpeningBoxesName named(path);
    rc = WIN_OpenFile(m_app, vw::Utf8ToUtf16(copy).c_str());
  }
  if (rc != 0) {
    ::unlink(copy.c_str());
    // The previous document comes back from its own working copy, seals and all.
    if (hadDocument && WIN_OpenFile(m_app, vw::Utf8ToUtf16(m_tmpPath).c_str()) == 0) {
      refreshSignList(1);
      rerender_view();
    } else if (hadDocument) {
      m_bOpen = 0;
      pdf_reset_view();
    }
    return rc;
  }
  // The kernel's record keeps the page number of the document it showed before (clamped to the
  // new count): a newly opened document starts at its first page.
  if (WIN_GetPageNum(m_app) != 1) WIN_GoPosition(m_app, 1, 0, 0.0f, 0);
  const std::string oldCopy = m_tmpPath;
  m_filePath = path;
  m_tmpPath = copy;
  m_bOpen = 1;
  m_bModified = 0;
  m_bPackPending = 0;
  m_viewRotation = 0;
  m_fileName = BaseName(path);
  refreshSignList(1);
  if (m_pageTimer) m_pageTimer->start(100);
  m_pageBoxes.clear();  // the new document's pages are read for the layout
  pdf_init_scroll();
  if (!oldCopy.empty() && oldCopy != copy) ::unlink(oldCopy.c_str());
  return rerender_view();
}

bool CTessarinCtrl::KeepDocumentShown() {
  if (!m_app) return false;
  if (!WIN_IsClose(m_app)) return true;
  // The kernel closes its document when a seal or a pack fails (and reopens it itself after
  // success). The working copy on disk is then still the one before the attempt, with every
  // seal placed earlier: it is shown again, and the changed flag keeps telling the page that
  // those seals are not saved yet.
  if (!m_tmpPath.empty() && WIN_OpenFile(m_app, vw::Utf8ToUtf16(m_tmpPath).c_str()) == 0) {
    m_bOpen = 1;
    refreshSignList(1);
    rerender_view();
    return true;
  }
  DOC_LOG(VEMO_LOG_ERROR, "the working copy could not be shown again: %s", m_tmpPath.c_str());
  m_bOpen = 0;
  m_bPackPending = 0;
  pdf_reset_view();
  return false;
}

int CTessarinCtrl::pdf_save() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_save");
  if (!m_bModified) return kErrNotModified;
  if (!viewfiles::CopyReplacing(m_tmpPath, m_filePath)) {
    CtrlMessageBox("文档可能被另一程序占用，保存失败！", "错误");
    return kErrSaveFailed;
  }
  m_bModified = 0;
  return 0;
}

int CTessarinCtrl::pdf_save_as() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_save_as");
  if (!m_bOpen) return kErrNoDocument;
  vw::FileChooserRequest req;
  req.kind = vw::FileChooserRequest::Save;
  req.owner = static_cast<vw::HWND>(m_hWnd);
  req.filter = kPdfFilter;
  req.defaultExt = "pdf";
  // The document's whole path is offered: its folder and its name.
  req.folder = FolderOf(m_filePath);
  req.fileName = BaseName(m_filePath);
  const std::optional<std::string> chosen = vw::ChooseFile(req);
  if (!chosen || chosen->empty()) return 0;
  if (!viewfiles::CopyReplacing(m_tmpPath, *chosen, m_filePath)) {
    CtrlMessageBox("文档可能被另一程序占用，保存失败！", "错误");
    return kErrSaveFailed;
  }
  m_bModified = 0;
  // The document is the saved file from now on: the title names it, and a later save writes
  // to it rather than over the file that was opened.
  m_filePath = *chosen;
  m_fileName = BaseName(*chosen);
  return 0;
}

int CTessarinCtrl::set_pdf_display_rect(void* app) {
  if (!app) {
    DOC_LOG(VEMO_LOG_ERROR, "app instance not created");
    return kErrNoApp;
  }
  QWidget* wnd = ControlWindow();
  const int W = wnd ? wnd->width() : 0, H = wnd ? wnd->height() : 0;
  if (W <= 0 || H <= 0) {
    DOC_LOG(VEMO_LOG_ERROR, "client rect is invalid, may be host windows has not been loaded");
    return kErrNoArea;
  }
  // The page view: the client less the toolbar rows, the status bar, the left bar and the
  // scroll bars' strips (the window part's geometry).
  const QSize size = PageViewRect(app).size();
  WIN_SetWinSize(app, size.width(), size.height());
  // A new size resets the kernel's rotation: the view's own comes back.
  if (app == m_app) RestoreViewRotation();
  if (app == m_app) m_kernelWinSize = size;
  return 0;
}


// One zoom step of the kernel ('=' in, '-' out); the scroll positions keep their proportion to
// the page width.
int CTessarinCtrl::ZoomStep(char key) {
  if (!m_bOpen) return kErrNoDocument;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  const int oldWidth = m_pageRect[2] - m_pageRect[0];
  WIN_OnKey(m_app, key, 0);
  store_page_rect();
  const int newWidth = m_pageRect[2] - m_pageRect[0];
  // Before anything was shown there is no old width to compare with.
  const float ratio = oldWidth > 0 ? static_cast<float>(newWidth) / static_cast<float>(oldWidth) : 1.0f;
  const int h = m_hScroll ? m_hScroll->sliderPosition() : 0, v = m_vScroll ? m_vScroll->sliderPosition() : 0;
  pdf_init_scroll();
  if (m_hScroll) m_hScroll->setValue(static_cast<int>(h * ratio));
  if (m_vScroll) m_vScroll->setValue(static_cast<int>(v * ratio));
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

int CTessarinCtrl::pdf_zoom_in() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_zoom_in");
  return ZoomStep('=');
}

int CTessarinCtrl::pdf_zoom_out() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_zoom_out");
  return ZoomStep('-');
}

int CTessarinCtrl::pdf_page_up() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_page_up");
  if (!m_bOpen) return kErrNoDocument;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  WIN_OnKey(m_app, ',', 0);
  pdf_sync_scroll();
  UpdateView();
  return 0;
}

int CTessarinCtrl::pdf_page_down() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_page_down");
  if (!m_bOpen) return kErrNoDocument;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  WIN_OnKey(m_app, '.', 0);
  pdf_sync_scroll();
  UpdateView();
  return 0;
}

int CTessarinCtrl::pdf_onpage() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_onpage");
  if (!m_bOpen) return kErrNoDocument;
  std::optional<int> page;
  if (m_gotoPageBox) {
    page = m_gotoPageBox(ControlWindow(), 1);
  } else {
    // The go-to-page box: page 1 preset, no anchor; its page is the typed leading digits.
    OnPage box(ControlWindow());
    if (box.exec() == QDialog::Accepted)
      page = static_cast<int>(std::min<unsigned>(box.m_page, static_cast<unsigned>(INT_MAX)));
  }
  if (!page) return 0;
  m_gotoPage = *page;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  for (char c : std::to_string(m_gotoPage)) WIN_OnKey(m_app, c, 0);
  WIN_OnKey(m_app, 'g', 0);
  SyncScrollToView();
  UpdateView();
  return 0;
}

int CTessarinCtrl::pdf_onsize() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_onsize");
  if (!m_bOpen) return kErrNoDocument;
  const int rc = set_pdf_display_rect(m_app);
  if (rc != 0) return rc;
  WIN_InitSize(m_app);
  store_page_rect();
  pdf_init_scroll();
  if (QWidget* w = ControlWindow()) w->update();
  return 0;
}

int CTessarinCtrl::pdf_rotate_add() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_rotate_add");
  if (!m_bOpen) return kErrNoDocument;
  const int rc = WIN_RotateAdd(m_app);
  m_viewRotation = (m_viewRotation + 90) % 360;
  relayout_view();
  return rc;
}

int CTessarinCtrl::pdf_rotate_minus() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_rotate_minus");
  if (!m_bOpen) return kErrNoDocument;
  const int rc = WIN_RotateMinus(m_app);
  m_viewRotation = (m_viewRotation + 270) % 360;
  relayout_view();
  return rc;
}

int CTessarinCtrl::pdf_set_url() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::pdf_set_url");
  return PDF_Client_SetServerUrl_ForJS();
}
