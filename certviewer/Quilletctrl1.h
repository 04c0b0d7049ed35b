// The detail page's wrapper of the handwriting replay control (control 1007): the control is
// created by its class id and every method is called through its dispatch interface by DISPID.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class QWidget;

// One argument of a dispatch call: a signed or unsigned 32-bit number or a text (in the
// system code page; the transport converts it to the control's wide text).
using QuilletArg = std::variant<int32_t, uint32_t, std::string>;

// How calls reach the control.
class QuilletDispatch {
 public:
  virtual ~QuilletDispatch() = default;
  // The call's numeric result; a failed call gives a non-zero value.
  virtual int32_t CallLong(int dispid, const std::vector<QuilletArg>& args) = 0;
  // The call's text result; a failed call gives an empty text.
  virtual std::string CallText(int dispid, const std::vector<QuilletArg>& args) = 0;
  // The control's window, for the host to place (null when the control has none).
  virtual QWidget* Widget() { return nullptr; }
};

class CQuilletctrl1 {
 public:
  static const char* const kProgId;  // "QUILLET.QuilletCtrl.1"

  CQuilletctrl1() = default;
  // Creates the control by its class id through the class registry; false when it is not
  // registered or does not load. Without a control every call fails.
  bool Create(QWidget* parent);
  // Uses the given transport instead of a created control.
  void Attach(std::unique_ptr<QuilletDispatch> dispatch) { m_dispatch = std::move(dispatch); }
  bool IsCreated() const { return m_dispatch != nullptr; }
  QWidget* Widget() const { return m_dispatch ? m_dispatch->Widget() : nullptr; }

  int32_t setScriptInfo(uint32_t* scriptType, const std::string& points);
  int32_t setPenWidth(int32_t width);
  int32_t setBKColor(uint32_t color);
  int32_t showScript();
  std::string uncompressData(const std::string& data, int32_t flags);
  std::string get_points_content(const std::string& text, int32_t count);
  std::string get_format_points_content(const std::string& lines);
  int32_t setSampleRate(int32_t rate);
  int32_t setDeviceName(const std::string& name);
  int32_t setPenColor(const std::string& color);
  int32_t stopShowScript();
  int32_t showScriptImage();
  int32_t hideScriptImage();
  int32_t set_reference_size(int32_t width, int32_t height);
  int32_t setDeviceSize(int32_t width, int32_t height);
  int32_t setPressMax(int32_t pressMax);

 private:
  int32_t Long(int dispid, std::vector<QuilletArg> args);
  std::string Text(int dispid, std::vector<QuilletArg> args);
  std::unique_ptr<QuilletDispatch> m_dispatch;
};
