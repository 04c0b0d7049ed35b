// Identities, DISPIDs and result codes of the signature-pad stand-in. The identities are
// fixed for the system: hosts create the pad by the ProgID, and registrations made by one
// build must stay valid for the next.
#pragma once

#include <cstdint>

#include "com/guid.h"

namespace sigpad {

inline constexpr vcom::GUID kLibidSignDlgLib = vcom::Guid("{5E1D7A30-9C42-4F6B-8B1E-3A7C2D9F6B01}");
inline constexpr vcom::IID kIidDPervoSignDlg = vcom::Guid("{5E1D7A30-9C42-4F6B-8B1E-3A7C2D9F6B02}");
inline constexpr vcom::IID kIidDPervoSignDlgEvents = vcom::Guid("{5E1D7A30-9C42-4F6B-8B1E-3A7C2D9F6B03}");
inline constexpr vcom::CLSID kClsidPervoSignDlg = vcom::Guid("{5E1D7A30-9C42-4F6B-8B1E-3A7C2D9F6B04}");
inline constexpr const char* kProgIdPervoSignDlg = "PERVOSIGNDLG.PervoSignDlgCtrl.1";

// The pad's dispatch interface as the viewer control calls it.
enum : int32_t {
  DISPID_open_sign_dlg = 4,
  DISPID_get_sign_image = 7,
  DISPID_get_script_data = 8,
  DISPID_get_last_error = 9,
  DISPID_get_fp_image = 10,
  DISPID_set_ui_config = 11,
  DISPID_get_sign_pos = 12,
  DISPID_get_extend_screen_pos = 15,
  DISPID_connect_device = 16,
  DISPID_disconnect_device = 17,
  DISPID_set_sign_option = 22,
  DISPID_show_sign_icon = 25,
  DISPID_set_drag_mode = 26,
};

// The test seam (answered only with VEMO_TEST=1 in the environment).
enum : int32_t {
  DISPID_seam_feed_stroke = 1001,
  DISPID_seam_finish = 1002,
  DISPID_seam_set_result = 1003,
  DISPID_seam_raise = 1004,
  DISPID_seam_press_button = 1005,
  DISPID_seam_call_log = 1006,
  DISPID_seam_clear_log = 1007,
};

// Result codes. 0x1003202 (cancelled) and 0x1003104 (busy) are the two codes the viewer
// control reports without a message box.
enum : int32_t {
  kPadOk = 0,
  kPadNoScreen = 0x1003101,      // no pad screen in the display state
  kPadBusy = 0x1003104,          // a signing window is already open
  kPadNoSignature = 0x1003105,   // nothing captured yet, or the last capture failed
  kPadNoFingerprint = 0x1003106, // the pad has no fingerprint reader
  kPadBadArgument = 0x1003107,   // unknown setting, or a window handle that is no window
  kPadNoSignIcon = 0x1003108,    // the sign button is not shown, or its window is gone
  kPadSeamOff = 0x1003109,       // a seam call outside tests
  kPadCancelled = 0x1003202,     // the signer gave up
};

// Posted to the window given with DISPID 25 when the pad's sign button is pressed.
inline constexpr unsigned kSignButtonMessage = 0x46E;

}  // namespace sigpad
