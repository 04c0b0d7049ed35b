// The signature-pad control: the methods the viewer control calls by DISPID, and the test
// seam. The pad itself (its last capture, last error, sign button and the seam's queues) is
// one per process, as a machine has one pad: every object of the class drives the same pad.
#pragma once

#include "SigPadIds.h"
#include "com/com.h"

namespace sigpad {

class CPervoSignDlgCtrl final : public vcom::Control<CPervoSignDlgCtrl> {
 public:
  static constexpr const char* kTypeName = "PervoSignDlg Control";
  static constexpr uint32_t kMiscStatus = 0x20191;
  static constexpr uint32_t kPersistVersion = 0x00010000;

  explicit CPervoSignDlgCtrl(vcom::Module* module);
  static const vcom::DispatchTable& DispTable();
  static const vcom::DispatchTable& EventTable();

  // The pad, in DISPID order.
  int32_t open_sign_dlg();
  vcom::BSTR get_sign_image();
  vcom::BSTR get_script_data();
  int32_t get_last_error();
  vcom::BSTR get_fp_image();
  int32_t set_ui_config(const vcom::BSTR& name, const vcom::BSTR& value);
  vcom::BSTR get_sign_pos();
  vcom::BSTR get_extend_screen_pos();
  int32_t connect_device();
  int32_t disconnect_device();
  int32_t set_sign_option(int32_t option, int32_t reserved, int32_t value);
  int32_t show_sign_icon(uint32_t window);
  int32_t set_drag_mode();

  // The seam (kPadSeamOff unless VEMO_TEST=1).
  // Points "x,y,pressure,time;..." of one stroke in drawing-area pixels, drawn when the next
  // signing window opens: pressure 0 as mouse events, 1..4 as tablet events; time in ms.
  int32_t seam_feed_stroke(const vcom::BSTR& points);
  // How the signing windows end from now on: 0 by the person, 1 signed ("确定"; cancelled
  // when nothing was drawn), 2 cancelled.
  int32_t seam_finish(int32_t how);
  // The next call of the DISPID answers this instead (text methods the text, number methods
  // the decimal number).
  int32_t seam_set_result(int32_t dispid, const vcom::BSTR& answer);
  // The next call of the DISPID raises an exception with this text.
  int32_t seam_raise(int32_t dispid, const vcom::BSTR& text);
  // Presses the sign button: 0 when message 0x46E was posted.
  int32_t seam_press_button();
  // The pad calls so far: detail 0 "4,7,8", detail 1 one line a call with its arguments.
  vcom::BSTR seam_call_log(int32_t detail);
  int32_t seam_clear_log();

 ~CPervoSignDlgCtrl() override = default;  // through Release only
};

}  // namespace sigpad
