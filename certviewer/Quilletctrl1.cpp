/*
 * Forwards each replay call as a dispatch number and a list of QuilletArg values to the transport
 * held in m_dispatch. The named methods go through Long or Text, which answer -1 or an empty text
 * while there is no transport. Create installs ComQuillet, which turns the arguments into
 * variants, invokes the control and converts the result back. The transport also holds the
 * control's site and window, so replacing or dropping it detaches the control.
 */
#include "Quilletctrl1.h"

#include <QWidget>

#include "QuilletIds.h"
#include "cert/CertLog.h"
#include "com/com.h"
#include "win32/win32.h"

namespace {

using vcom::FAILED;
using vcom::HRESULT;
using vcom::SUCCEEDED;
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
  // A null script type is sent as 0. The reference is made later, in ComQuillet::Invoke, to a
  // temporary copy, so nothing is written back to the caller's variable.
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


namespace {

// The host's site: the page places the control itself and keeps its place.
class PageSite : public vcom::ControlSite {
 public:
  void OnExtentChanged(vcom::IUnknown*, int, int) override {}
};

// Numbers keep their signedness. Text is taken to be in the system code page and passes through
// UTF-8 on its way to a wide string, so callers must not hand in text that is already UTF-8.
vcom::Variant ToVariant(const QuilletArg& a) {
  if (const auto* i = std::get_if<int32_t>(&a)) return vcom::Variant(*i);
  if (const auto* u = std::get_if<uint32_t>(&a)) return vcom::Variant(*u);
  return vcom::Variant::FromUtf8(vw::AnsiToUtf8(std::get<std::string>(a)));
}

// Calls through the control's dispatch interface on the thread that created it.
class ComQuillet : public QuilletDispatch {
 public:
  ComQuillet(vcom::ComPtr<vcom::IDispatch> dispatch, vcom::ComPtr<vcom::IOleObject> ole)
      : m_dispatch(std::move(dispatch)), m_ole(std::move(ole)) {}
  void SetWindow(QWidget* window) { m_window = window; }
  // The control holds a pointer to site, a member of this object, and may outlive it if something
  // else keeps a reference. The site is therefore withdrawn before the members go.
  ~ComQuillet() override {
    if (m_ole) m_ole->SetClientSite(nullptr);
  }

  int32_t CallLong(int dispid, const std::vector<QuilletArg>& args) override {
    vcom::Variant result;
    HRESULT hr = Invoke(dispid, args, &result);
    // A failing HRESULT is negative, so passing it on keeps the promise that a failed call gives a
    // non-zero value. A result that does not convert to a number gives -1.
    if (FAILED(hr)) return static_cast<int32_t>(hr);
    int32_t value = 0;
    return SUCCEEDED(vcom::ToI4(result, &value)) ? value : -1;
  }
  std::string CallText(int dispid, const std::vector<QuilletArg>& args) override {
    vcom::Variant result;
    vcom::BSTR text;
    if (FAILED(Invoke(dispid, args, &result)) || FAILED(vcom::ToBstr(result, &text))) return {};
    return vw::Utf16ToUtf8(text);
  }
  QWidget* Widget() override { return m_window; }

  // Declared before the interface pointers, so it is destroyed after they have released the
  // control.
  PageSite site;

 private:
  HRESULT Invoke(int dispid, const std::vector<QuilletArg>& args, vcom::Variant* result) {
    // Owns the converted arguments for the whole call. By-reference entries in params point into
    // this vector, so it must be filled before they are made and must live until Invoke returns.
    std::vector<vcom::Variant> values;
    values.reserve(args.size());
    for (const QuilletArg& a : args) values.push_back(ToVariant(a));
    vcom::DispParams params;
    // setScriptInfo takes its script type and its points by reference.
    const bool byRef = dispid == quillet::DISPID_setScriptInfo;
    for (vcom::Variant& v : values) params.args.push_back(byRef ? vcom::Variant::ByRef(&v) : v);
    return m_dispatch->Invoke(dispid, vcom::DISPATCH_METHOD, params, result, nullptr);
  }

  vcom::ComPtr<vcom::IDispatch> m_dispatch;
  vcom::ComPtr<vcom::IOleObject> m_ole;
  QWidget* m_window = nullptr;
};

}  // namespace

bool CQuilletctrl1::Create(QWidget* parent) {
  vcom::ComPtr<vcom::IDispatch> dispatch;
  HRESULT hr = vcom::CoCreateInstance(quillet::kClsidQuillet, nullptr, vcom::IDispatch::kIID, dispatch.put_void());
  // Returning here leaves a transport that was already installed in place.
  if (FAILED(hr) || !dispatch) {
    CERT_ERROR("create handwriting replay control failed, hr = " << hr);
    return false;
  }
  vcom::ComPtr<vcom::IOleObject> ole = dispatch.As<vcom::IOleObject>();
  auto transport = std::make_unique<ComQuillet>(dispatch, ole);
  // Without a parent or an IOleObject the control gets no window: Widget() gives null, yet method
  // calls still go through.
  if (ole && parent) {
    // The transport lives on the heap, so the address of its site stays the same when ownership
    // moves to m_dispatch below.
    ole->SetClientSite(&transport->site);
    ole->SetExtent(parent->width(), parent->height());
    transport->SetWindow(ole->CreateControlWindow(parent));
  }
  m_dispatch = std::move(transport);
  return true;
}
