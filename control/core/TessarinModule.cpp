// The module's classes and registration: the control and its property page, and the type
// library that names the control's two interfaces.
#include "com/server.h"
#include "core/TessarinCtrl.h"
#include "core/TessarinPropPage.h"
#include "methods/DispatchTable.h"

namespace {

// The module is handed its own address while it is still being constructed.
vcom::ServerModule g_module(&g_module);

// The lambda runs once during static initialization. It must stay below g_module: objects of one
// source file are constructed in order of definition, so the module exists before AddClass is
// called on it.
const bool g_registered = [] {
  vcom::ClassRegistration control;
  control.clsid = tessarin::kClsid;
  control.typeName = tessarin::kUserTypeName;
  control.progId = tessarin::kProgId;
  control.control = true;
  control.miscStatus = tessarin::kMiscStatus;
  control.toolboxBitmap = 1;
  control.typeLib = tessarin::kLibid;
  g_module.AddClass({control, &vcom::CreateOf<CTessarinCtrl>});

  // Only identity fields are filled in here; the control flag, status bits and bitmap stay at
  // their defaults because a page is not a control.
  vcom::ClassRegistration page;
  page.clsid = tessarin::kPropPageClsid;
  page.typeName = tessarin::kPropPageTypeName;
  page.progId = tessarin::kPropPageProgId;
  g_module.AddClass({page, &vcom::CreateOf<CTessarinPropPage>});

  g_module.SetTypeLib({tessarin::kLibid,
                       "TessarinLib",
                       "1.0",
                       "",
                       {{tessarin::kDispatchIid, "_DTessarin"}, {tessarin::kEventIid, "_DTessarinEvents"}}});
  return true;
}();

}  // namespace

VCOM_SERVER_EXPORTS(g_module)
