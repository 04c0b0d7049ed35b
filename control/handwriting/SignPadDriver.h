// The dispatch driver of the outside signature-pad control (ProgID
// "PERVOSIGNDLG.PervoSignDlgCtrl.1"): every call is a method call by DISPID. A call the pad
// refuses, or one that raises inside the pad, does not leave the driver as an exception: the
// call answers false and the failure's text stays for the caller's log line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/com.h"

inline constexpr const char* kSignPadProgId = "PERVOSIGNDLG.PervoSignDlgCtrl.1";

class CSignPadDriver {
 public:
  // The driver over a new pad object, or null when the pad cannot be created (its software is
  // not installed); *hr tells why.
  static std::unique_ptr<CSignPadDriver> Create(vcom::HRESULT* hr = nullptr);
  explicit CSignPadDriver(vcom::ComPtr<vcom::IDispatch> pad) : m_pad(std::move(pad)) {}

  // The six typed calls (texts in the system code page, empty when the pad gives none).
  bool get_sign_image(std::string* out) { return Text(7, out); }
  bool get_script_data(std::string* out) { return Text(8, out); }
  bool get_last_error(int32_t* out) { return Long(9, {}, out); }
  bool get_fp_image(std::string* out) { return Text(10, out); }
  bool get_sign_pos(std::string* out) { return Text(12, out); }
  bool get_extend_screen_pos(std::string* out) { return Text(15, out); }

  // The pad's other calls, made directly: a number result (0 for a pad method without one).
  bool Long(vcom::DISPID id, std::vector<vcom::Variant> args, int32_t* out);
  bool Text(vcom::DISPID id, std::string* out);

  // The text of the last failed call: the pad's own message for an exception raised inside
  // it, else the dispatch layer's reason.
  const std::string& LastFailure() const { return m_failure; }

 private:
  bool Call(vcom::DISPID id, std::vector<vcom::Variant> args, vcom::Variant* result);

  vcom::ComPtr<vcom::IDispatch> m_pad;
  std::string m_failure;
};
