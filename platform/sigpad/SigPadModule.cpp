// The module: registration, the dispatch table of _DPervoSignDlg and the library's exports.
#include "SigPadCtrl.h"

namespace sigpad {

using namespace vcom;

namespace {

// Defined ahead of g_registered because namespace-scope objects of one source file are initialised
// in the order they stand; the registration below calls into this object and needs it constructed.
vcom::ServerModule g_module(&g_module);

// Registration runs as the initialiser of this constant, so it needs no call from elsewhere. The
// true it returns carries no result; it only gives the lambda a value to initialise with.
const bool g_registered = [] {
  // These two interface identities and names are repeated by DispTable and EventTable, and the
  // library's identity and "1.0" again by the class record below. Change them together, or the
  // registered type library and the tables disagree.
  g_module.SetTypeLib({kLibidSignDlgLib, "PervoSignDlgLib", "1.0", "",
                       {{kIidDPervoSignDlg, "_DPervoSignDlg"}, {kIidDPervoSignDlgEvents, "_DPervoSignDlgEvents"}}});
  ClassRegistration ctl;
  ctl.clsid = kClsidPervoSignDlg;
  ctl.typeName = CPervoSignDlgCtrl::kTypeName;
  ctl.progId = kProgIdPervoSignDlg;
  // Under COM's apartment model an object's calls arrive on the thread of the apartment that made
  // it.
  ctl.threadingModel = "Apartment";
  ctl.control = true;
  ctl.miscStatus = CPervoSignDlgCtrl::kMiscStatus;
  ctl.typeLib = kLibidSignDlgLib;
  ctl.typeLibVersion = "1.0";
  // Pairs the class record with the factory that makes its objects.
  g_module.AddClass({ctl, &CreateOf<CPervoSignDlgCtrl>});
  return true;
}();

}  // namespace

// Ties each DISPID to a member function, its script name, its comma-separated parameter names in
// argument order, and a help text. The help gives codes in decimal: 16790018 is 0x1003202,
// kPadCancelled. A new method needs its DISPID in SigPadIds.h and a row here.
const DispatchTable& CPervoSignDlgCtrl::DispTable() {
  using C = CPervoSignDlgCtrl;
  // The seam's rows, 1001 to 1007, are listed whatever the environment says, so a host can look
  // them up outside tests too; this table does not decide whether they answer.
  static constexpr DispRow rows[] = {
      Method<&C::open_sign_dlg>(DISPID_open_sign_dlg, "open_sign_dlg", "",
                                "opens the signing window on the pad's screen; 0 signed, 16790018 cancelled"),
      Method<&C::get_sign_image>(DISPID_get_sign_image, "get_sign_image", "",
                                 "the signature as Base64 of a PNG on white, cut to the ink"),
      Method<&C::get_script_data>(DISPID_get_script_data, "get_script_data", "",
                                  "the pen data JSON (the evidence record's Script)"),
      Method<&C::get_last_error>(DISPID_get_last_error, "get_last_error", "", "the pad's last error code"),
      Method<&C::get_fp_image>(DISPID_get_fp_image, "get_fp_image", "", "the fingerprint picture (none here)"),
      Method<&C::set_ui_config>(DISPID_set_ui_config, "set_ui_config", "name,value",
                                "UIConfigStyle: TansDlg (free signing) or fullScreenReViewfp (drag mode)"),
      Method<&C::get_sign_pos>(DISPID_get_sign_pos, "get_sign_pos", "",
                               "{\"left\",\"top\"}: the picture's top-left corner on the desktop"),
      Method<&C::get_extend_screen_pos>(DISPID_get_extend_screen_pos, "get_extend_screen_pos", "",
                                        "{\"left\",\"top\",\"right\",\"bottom\"} of the pad's screen; empty: none"),
      Method<&C::connect_device>(DISPID_connect_device, "connect_device", "", "connects the pad; 0 done"),
      Method<&C::disconnect_device>(DISPID_disconnect_device, "disconnect_device", "", "disconnects the pad; 0 done"),
      Method<&C::set_sign_option>(DISPID_set_sign_option, "set_sign_option", "option,reserved,value",
                                  "a signing option of the pad"),
      Method<&C::show_sign_icon>(DISPID_show_sign_icon, "show_sign_icon", "window",
                                 "shows the sign button, which posts 0x46E to the window"),
      Method<&C::set_drag_mode>(DISPID_set_drag_mode, "set_drag_mode", "", "drag mode: the sign button goes"),
      Method<&C::seam_feed_stroke>(DISPID_seam_feed_stroke, "seam_feed_stroke", "points",
                                   "tests: a stroke \"x,y,pressure,time;...\" for the next signing window"),
      Method<&C::seam_finish>(DISPID_seam_finish, "seam_finish", "how",
                              "tests: signing windows end by the person (0), signed (1) or cancelled (2)"),
      Method<&C::seam_set_result>(DISPID_seam_set_result, "seam_set_result", "dispid,answer",
                                  "tests: the next call of dispid answers this"),
      Method<&C::seam_raise>(DISPID_seam_raise, "seam_raise", "dispid,text",
                             "tests: the next call of dispid raises an exception"),
      Method<&C::seam_press_button>(DISPID_seam_press_button, "seam_press_button", "",
                                    "tests: presses the sign button"),
      Method<&C::seam_call_log>(DISPID_seam_call_log, "seam_call_log", "detail", "tests: the pad calls so far"),
      Method<&C::seam_clear_log>(DISPID_seam_clear_log, "seam_clear_log", "", "tests: empties the call log"),
  };
  // Built on the first call and shared by later ones; C++ makes this initialisation safe when
  // threads race.
  static const DispatchTable table(kIidDPervoSignDlg, "_DPervoSignDlg", rows);
  return table;
}

// The event interface is declared with no rows, so it offers a host no event to handle. A press of
// the sign button travels as a posted window message instead.
const DispatchTable& CPervoSignDlgCtrl::EventTable() {
  static const DispatchTable table(kIidDPervoSignDlgEvents, "_DPervoSignDlgEvents", std::span<const DispRow>());
  return table;
}

}  // namespace sigpad

// Stands outside the namespace, hence the qualified name. g_module has internal linkage, so this
// line has to stay in the same source file as its definition.
VCOM_SERVER_EXPORTS(sigpad::g_module)
