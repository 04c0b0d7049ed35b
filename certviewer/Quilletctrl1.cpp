#include "Quilletctrl1.h"

namespace {
// Failure of a call that never reached a control.
constexpr int32_t kNoControl = -1;
}  // namespace

const char* const CQuilletctrl1::kProgId = "QUILLET.QuilletCtrl.1";

int32_t CQuilletctrl1::Long(int dispid, std::vector<QuilletArg> args) {
  return m_dispatch ? m_dispatch->CallLong(dispid, args) : kNoControl;
}

std::string CQuilletctrl1::Text(int dispid, std::vector<QuilletArg> args) {
  return m_dispatch ? m_dispatch->CallText(dispid, args) : std::string();
}

// The script type goes out by reference in the control's interface; its value is what counts.
int32_t CQuilletctrl1::setScriptInfo(uint32_t* scriptType, const std::string& points) {
  return Long(1, {scriptType ? *scriptType : 0u, points});
}
int32_t CQuilletctrl1::setPenWidth(int32_t width) { return Long(2, {width}); }
int32_t CQuilletctrl1::setBKColor(uint32_t color) { return Long(3, {color}); }
int32_t CQuilletctrl1::showScript() { return Long(5, {}); }
std::string CQuilletctrl1::uncompressData(const std::string& data, int32_t flags) { return Text(6, {data, flags}); }
std::string CQuilletctrl1::get_points_content(const std::string& text, int32_t count) {
  return Text(7, {text, count});
}
std::string CQuilletctrl1::get_format_points_content(const std::string& lines) { return Text(9, {lines}); }
int32_t CQuilletctrl1::setSampleRate(int32_t rate) { return Long(10, {rate}); }
int32_t CQuilletctrl1::setDeviceName(const std::string& name) { return Long(12, {name}); }
int32_t CQuilletctrl1::setPenColor(const std::string& color) { return Long(13, {color}); }
int32_t CQuilletctrl1::stopShowScript() { return Long(14, {}); }
int32_t CQuilletctrl1::showScriptImage() { return Long(15, {}); }
int32_t CQuilletctrl1::hideScriptImage() { return Long(16, {}); }
int32_t CQuilletctrl1::set_reference_size(int32_t width, int32_t height) { return Long(17, {width, height}); }
int32_t CQuilletctrl1::setDeviceSize(int32_t width, int32_t height) { return Long(18, {width, height}); }
int32_t CQuilletctrl1::setPressMax(int32_t pressMax) { return Long(19, {pressMax}); }

// PENDING: creation by class id through the controls platform. Until it is wired the page
// runs without a replay control and every call fails.
bool CQuilletctrl1::Create(QWidget* parent) {
  (void)parent;
  return false;
}
