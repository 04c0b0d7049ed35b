#include "core/TessarinCtrl.h"

#include <unistd.h>


#include "Util/vemo_log.h"
#include "core/ControlUtil.h"
#include "core/TessarinApp.h"
#include "core/TessarinPropPage.h"
#include "Util/server_list.h"
#include "com/server.h"
#include "methods/DispatchTable.h"
#include "win32/win32.h"
#include "orbisk/orbisk.h"
#include "window/TessarinWnd.h"

// A default size until the host places the control.
CTessarinCtrl::CTessarinCtrl(vcom::Module* module) : Control(module, 800, 600) {
  EnsureModuleStarted();
  VEMO_TRACE_SCOPE("CTessarinCtrl::CTessarinCtrl");
  // The control reads, writes and fetches files a page names: only a local page or a site on
  // the user's server list may script it.
  LockToSite(vemo::verify::page_may_script);
  // Working copies of controls that died without cleaning up. Copies of controls that are
  // still alive (in this or another process) are theirs and stay.
  const std::string folder = UserTempFolder();
  if (!folder.empty()) vw::RemoveStaleFiles(folder, "vmo", ".tmp");
}

CTessarinCtrl::~CTessarinCtrl() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::~CTessarinCtrl");
  // A download under way ends first: it may hold a file the control removes below.
  m_transfers.CloseAndWait();
  // The window outlives this object by a moment (the base deletes it): close it first.
  if (auto* wnd = dynamic_cast<CTessarinWnd*>(ControlWindow()); wnd && wnd->Ctrl()) OnDestroy();
  if (!m_tmpPath.empty()) unlink(m_tmpPath.c_str());
  for (const std::string& made : m_madeFiles) unlink(made.c_str());
  WIN_ReleaseSignList(m_signList);
  WIN_ReleaseSignList(m_emptySignList);
  m_signList = m_emptySignList = nullptr;
}

std::vector<vcom::PropertyPageDesc> CTessarinCtrl::PropertyPages() {
  return {{tessarin::kPropPageClsid, "常规", [](QWidget* parent) -> QWidget* {
             vcom::ComPtr<vcom::IPropertyPage> page;
             if (vcom::FAILED(vcom::CreateOf<CTessarinPropPage>(nullptr, nullptr, vcom::IPropertyPage::kIID,
                                                          page.put_void())))
               return new QWidget(parent);
             return page->CreatePage(parent);
           }}};
}
