// The toolbar, left-bar and container commands: one row per command, each a thin handler
// that checks for a document, calls one operation and logs its failure line.
#include <QApplication>
#include <QScrollBar>
#include <QWidget>
#include <string>

#include "orbisk/orbisk.h"
#include "core/ErrorText.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/OpenUrlDlg.h"
#include "dialogs/PreserveDlg.h"
#include "Util/vemo_log.h"
#include "win32/win32.h"

namespace {

using Ctrl = CTessarinCtrl;

void LogFailure(const char* step, int rc) {
  if (rc != 0) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s error %d", step, rc);
}

// A row whose handler only runs `op` and logs "<step> error %d" for a nonzero answer.
template <int (Ctrl::*op)()>
void Thin(Ctrl& c, int, const char* step) {
  // The operation is a template argument, so each instantiation is a plain function that fits the
  // run pointer of a row.
  LogFailure(step, (c.*op)());
}

// The range is inclusive at both ends, and a single command repeats its id. A row whose step is
// nullptr needs a handler that does not read it, since LogFailure would pass it to "%s".
struct ToolbarRow {
  int first, last;           // one command, or the range of the left-bar buttons
  const char* handler;       // the handler's name: its trace scope
  bool needsDocument;        // without one: the notice, nothing else
  void (*run)(Ctrl&, int id, const char* step);
  const char* step;          // the operation named in the failure line
};

// OnToolbarCommand takes the first row that holds the id. The ranges do not overlap, so the order
// of the rows has no effect. An operation that reports its own outcome or answers nothing has a
// lambda instead of Thin.
const ToolbarRow kToolbarRows[] = {
    {32778, 32778, "OnCommad_pdf_open", false, [](Ctrl& c, int, const char*) { c.OnCommad_pdf_open(); }, nullptr},
    {1001, 1001, "OnCommad_pdf_save", true, Thin<&Ctrl::pdf_save>, "pdf_save"},
    {1004, 1004, "OnCommad_pdf_SaveAs", true, Thin<&Ctrl::pdf_save_as>, "pdf_save_as"},
    {1005, 1005, "OnCommad_pdf_Print", true, Thin<&Ctrl::pdf_print>, "pdf_print"},
    {12, 12, "OnCommad_pdf_pagehead", true, [](Ctrl& c, int, const char*) { c.OnCommad_pdf_pagehead(); }, nullptr},
    {32789, 32789, "OnCommad_pdf_pageup", true, Thin<&Ctrl::pdf_page_up>, "pdf_page_up"},
    {32790, 32790, "OnCommad_pdf_pagedown", true, Thin<&Ctrl::pdf_page_down>, "pdf_page_down"},
    {13, 13, "OnCommad_pdf_pagetail", true, [](Ctrl& c, int, const char*) { c.OnCommad_pdf_pagetail(); }, nullptr},
    {32791, 32791, "OnCommad_pdf_onpage", true, Thin<&Ctrl::pdf_onpage>, "pdf_onpage"},
    {32792, 32792, "OnCommad_pdf_onsize", true, Thin<&Ctrl::pdf_onsize>, "pdf_onsize"},
    {32785, 32785, "OnCommad_pdf_zoomIn", true, Thin<&Ctrl::pdf_zoom_in>, "pdf_zoom_in"},
    {32786, 32786, "OnCommad_pdf_zoomOut", true, Thin<&Ctrl::pdf_zoom_out>, "pdf_zoom_out"},
    {5, 5, "OnCommad_pdf_RotateLeft", true, Thin<&Ctrl::pdf_rotate_minus>, "pdf_rotate_minus"},
    {6, 6, "OnCommad_pdf_RotateRight", true, Thin<&Ctrl::pdf_rotate_add>, "pdf_rotate_add"},
    {32787, 32787, "OnCommad_pdf_sign", true,
     [](Ctrl& c, int, const char*) {
       // Fitting the page first also refreshes m_pageRect, the area in which SealCursorApplies
       // shows the seal cursor. A failed fit is only logged, and signing is still tried.
       LogFailure("pdf_onsize", c.pdf_onsize());
       LogFailure("pdf_sign", c.pdf_sign());
     },
     nullptr},
    {32788, 32788, "OnCommad_pdf_verify", true, Thin<&Ctrl::pdf_verify>, "pdf_verify"},
    {32797, 32797, "OnCommad_pdf_verify_cert", true, Thin<&Ctrl::pdf_verify_cert>, "pdf_verify_cert"},
    {1002, 1002, "OnCommad_pdf_BatchSeal", true,
     [](Ctrl& c, int, const char*) {
       // Any nonzero answer, a cancelled dialog's -2024 included, leaves the view where it is and
       // writes no failure line.
       if (c.pdf_batch_seal() == 0) c.Pdf_Go_SignPos();
     },
     nullptr},
    {1003, 1003, "OnCommad_pdf_PagingSeal", true,
     [](Ctrl& c, int, const char*) {
       if (c.pdf_paging_seal() == 0) c.Pdf_Go_SignPos();
     },
     nullptr},
    {1007, 1007, "OnCommad_pdf_SignContent", true,
     [](Ctrl& c, int, const char*) { LogFailure("Pdf_SignContent", c.Pdf_SignContent()); }, nullptr},
    {1009, 1009, "OnCommad_pdf_SignHandWrite", true, Thin<&Ctrl::pdf_handwrite_seal>, "pdf_handwrite_seal"},
    {1006, 1006, "OnCommad_pdf_RemoveSeal", true, [](Ctrl& c, int, const char*) { c.OnCommad_pdf_RemoveSeal(); },
     nullptr},
    {7, 7, "OnCommad_pdf_SetUrl", false, Thin<&Ctrl::pdf_set_url>, "pdf_set_url"},
    {32794, 32794, "OnCommad_pdf_preserve", false, [](Ctrl& c, int, const char*) { c.OnCommad_pdf_preserve(); },
     nullptr},
    {32793, 32793, "OnCommad_pdf_about", false, [](Ctrl& c, int, const char*) { c.OnCommad_pdf_about(); }, nullptr},
};

}  // namespace

// The answer tells whether the id belongs to the table, not whether the operation succeeded: 1001
// without a document shows the notice and still gives true, while 8 has no row and gives false.
bool CTessarinCtrl::OnToolbarCommand(int id) {
  for (const ToolbarRow& row : kToolbarRows) {
    if (id < row.first || id > row.last) continue;
    // The text has a name of its own, declared before the trace object, so that the pointer handed
    // to that object stays valid until it is destroyed.
    const std::string scope = std::string("CTessarinCtrl::") + row.handler;
    VemoTraceScope trace(__FILE__, scope.c_str(), __LINE__);
    // Handlers such as OnCommad_pdf_pagehead do not test m_bOpen themselves; for toolbar commands
    // they depend on this check.
    if (row.needsDocument && !m_bOpen) {
      CtrlMessageBox("请先打开文档！", "提示");
      return true;
    }
    row.run(*this, id, row.step);
    return true;
  }
  return false;
}

// Uses the same inclusive test as OnToolbarCommand but runs nothing, so a caller can ask about an
// id without side effects.
bool CTessarinCtrl::IsToolbarCommand(int id) {
  for (const ToolbarRow& row : kToolbarRows)
    if (id >= row.first && id <= row.last) return true;
  return false;
}

void CTessarinCtrl::OnCommad_pdf_open() {
  // The question is asked only for an open, modified document. pdf_save answers -1021 when nothing
  // was modified, which the check below would take for a failed save. Answering no goes on to the
  // opening without saving.
  if (m_bOpen && m_bModified &&
      vw::MessageBox(static_cast<vw::HWND>(m_hWnd), "是否保存对当前文档的修改？", "提示", vw::MB_YESNO | vw::MB_TOPMOST) ==
          vw::IDYES) {
    if (pdf_save() != 0) {
      // The user asked for the changes to be kept; opening another document now would drop
      // the working copy that holds them.
      vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "pdf_save is error");
      return;
    }
  }
  int rc;
  // A nonzero openType asks for an address, and zero shows the file chooser. Cancelling either is
  // not logged: the first returns here, and pdf_open answers 0.
  if (g_userSettings().openType != 0) {
    COpenUrlDlg dlg(ControlWindow());
    if (dlg.exec() != QDialog::Accepted) return;
    rc = Pdf_Open_path(dlg.m_url);
  } else {
    rc = pdf_open();
  }
  if (rc != 0) vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "open pdf error %d", rc);
}

void CTessarinCtrl::OnCommad_pdf_pagehead() {
  // The kernel's view must have its size before keys are sent. Without an app or a window area
  // this answers nonzero and the page stays.
  if (set_pdf_display_rect(m_app) != 0) return;
  WIN_OnKey(m_app, 0, 0);  // drops a page number being typed
  // The key 'g' goes to the page number typed before it. None is typed here, and the command
  // counts on that meaning the first page.
  WIN_OnKey(m_app, 'g', 0);
  SyncScrollToView();
  if (QWidget* wnd = ControlWindow()) wnd->update();
}

void CTessarinCtrl::OnCommad_pdf_pagetail() {
  if (set_pdf_display_rect(m_app) != 0) return;
  // The kernel takes a page number as typed digits, as in pdf_onpage: for 120 pages it gets '1',
  // '2', '0' and then 'g'.
  for (char digit : std::to_string(m_pageCount)) WIN_OnKey(m_app, digit, 0);
  WIN_OnKey(m_app, 'g', 0);
  SyncScrollToView();
  if (QWidget* wnd = ControlWindow()) wnd->update();
}

// The toolbar's removal is the signature menu's: the newest seal goes.
void CTessarinCtrl::OnCommad_pdf_RemoveSeal() { OnRemoveSeal(); }

void CTessarinCtrl::OnCommad_pdf_preserve() {
  CPreserveDlg dlg(ControlWindow());
  dlg.DoModal();
}

void CTessarinCtrl::OnCommad_pdf_about() {
  CAboutDlg dlg(ControlWindow());
  dlg.exec();
}

// m_pageRect holds left, top, right and bottom in window coordinates, edges included. With 10, 20,
// 110, 220 the point (110, 220) still counts and (111, 220) does not.
bool CTessarinCtrl::SealCursorApplies(QPoint windowPoint) const {
  return m_bOpen && m_bSealPending && windowPoint.x() >= m_pageRect[0] && windowPoint.x() <= m_pageRect[2] &&
         windowPoint.y() >= m_pageRect[1] && windowPoint.y() <= m_pageRect[3];
}

// Every path answers true, with or without a window or an armed seal.
bool CTessarinCtrl::OnSetCursor(QPoint windowPoint) {
  QWidget* wnd = ControlWindow();
  if (!wnd) return true;
  // A seal may be pending without a cursor object; the window then gets its ordinary cursor below.
  if (SealCursorApplies(windowPoint) && m_hSealCursor) {
    // A seal picture is shown either as a real cursor or as an overlay widget. An existing overlay
    // is kept while its picture's cacheKey is unchanged, so repeated calls do not rebuild it.
    if (!m_hSealCursor->overlay) {
      wnd->setCursor(m_hSealCursor->cursor);
    } else if (!m_sealOverlay || m_sealOverlayKey != m_hSealCursor->picture.cacheKey()) {
      // A new seal was armed since the overlay was made: it shows the new picture.
      delete m_sealOverlay.data();
      m_sealOverlay = new CursorOverlay(wnd, *m_hSealCursor);
      // The key must be stored with each new overlay, or the comparison above would rebuild it on
      // the next call.
      m_sealOverlayKey = m_hSealCursor->picture.cacheKey();
    }
    return true;
  }
  wnd->unsetCursor();
  // Away from the page the overlay goes too. Deleting a null pointer does nothing, so this also
  // holds when there was none.
  delete m_sealOverlay.data();
  return true;
}
