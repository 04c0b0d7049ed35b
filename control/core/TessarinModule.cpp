// The module's classes and registration: the control and its property page, and the type
// library that names the control's two interfaces.
#include "com/server.h"
#include "core/TessarinCtrl.h"
#include "methods/DispatchTable.h"

namespace {

// The property page's identity. Its content (one placeholder text) is what the control's
// PropertyPages hands the property sheet.
class CTessarinPropPage final : public vcom::Object<CTessarinPropPage, vcom::DispatchImpl<CTessarinPropPage>> {
 public:
  explicit CTessarinPropPage(vcom::Module* module) : Object(module) {}
  static const vcom::DispatchTable& DispTable() {
    static const vcom::DispatchTable table(kIid, "_DTessarinPropPage", std::span<const vcom::DispRow>());
    return table;
  }

 private:
  static constexpr vcom::IID kIid = vcom::Guid("{15C46CB2-0B60-4855-ABE5-9F4CB59CBE1F}");
};

vcom::ServerModule g_module(&g_module);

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
