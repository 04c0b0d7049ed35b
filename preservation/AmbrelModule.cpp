// The module of libAmbrel.so: its classes, type library and exports.
#include "AmbrelCtrl.h"

namespace ambrel {
namespace {

// Must stay above g_registered: objects of one file are initialised in order of declaration, and
// the lambda below uses the finished module.
vcom::ServerModule g_module(&g_module);

const bool g_registered = [] {
  g_module.SetTypeLib({kLibidAmbrelLib, "Ambrel ActiveX Control module", "1.0", "",
                       {{kIidDAmbrel, "_DAmbrel"}, {kIidDAmbrelEvents, "_DAmbrelEvents"}}});
  vcom::ClassRegistration ctl;
  ctl.clsid = kClsidAmbrel;
  ctl.typeName = CAmbrelCtrl::kTypeName;
  ctl.progId = kProgIdAmbrel;
  ctl.threadingModel = "Apartment";
  ctl.control = true;
  ctl.miscStatus = CAmbrelCtrl::kMiscStatus;
  ctl.toolboxBitmap = 1;
  ctl.typeLib = kLibidAmbrelLib;
  ctl.typeLibVersion = "1.0";
  g_module.AddClass({ctl, &vcom::CreateOf<CAmbrelCtrl>});
  // The page sets three fields and leaves the control-specific ones at their defaults.
  vcom::ClassRegistration page;
  page.clsid = kClsidAmbrelPropPage;
  page.typeName = "Ambrel Property Page";
  page.progId = kProgIdAmbrelPropPage;
  g_module.AddClass({page, &vcom::CreateOf<CAmbrelPropPage>});
  return true;
}();

}  // namespace
}  // namespace ambrel

// Stands outside the namespaces, so the module is named in full; its unnamed namespace keeps it
// reachable from this file alone.
VCOM_SERVER_EXPORTS(ambrel::g_module)
