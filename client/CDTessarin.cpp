/*
 * Hosts the viewer control: Create makes it, gives it a site and a window, and only then keeps its
 * interfaces. Calls pass through Invoke, and CallLong and CallText convert its answer, so before
 * Create succeeds they yield empty results.
 */
#include "CDTessarin.h"

#include "TessarinIds.h"
#include "win32/win32.h"

namespace vantor {

CDTessarin::~CDTessarin() {
  if (ole_) ole_->SetClientSite(nullptr);
}

vcom::HRESULT CDTessarin::Create(QWidget* parent, vcom::ControlSite* site) {
  vcom::ComPtr<vcom::IDispatch> disp;
  vcom::HRESULT hr = vcom::CreateInstance(kClsidTessarin, &disp);
  if (vcom::FAILED(hr)) return hr;
  if (!disp) return vcom::E_FAIL;
  auto ole = disp.As<vcom::IOleObject>();
  if (!ole) return vcom::E_NOINTERFACE;
  ole->SetClientSite(site);
  QWidget* w = ole->CreateControlWindow(parent);
  if (!w) {
    // The destructor cannot detach this site, because ole_ is not set yet.
    ole->SetClientSite(nullptr);
    return vcom::E_FAIL;
  }
  w->setObjectName("1000");
  w->show();
  disp_ = disp;
  ole_ = ole;
  return vcom::S_OK;
}

QWidget* CDTessarin::Window() const { return ole_ ? ole_->ControlWindow() : nullptr; }

vcom::Variant CDTessarin::Invoke(int32_t dispid, std::initializer_list<vcom::Variant> args) {
  vcom::Variant result;
  if (!disp_) return result;
  vcom::DispParams params;
  params.args.assign(args.begin(), args.end());
  if (vcom::FAILED(disp_->Invoke(dispid, vcom::DISPATCH_METHOD, params, &result, nullptr))) return vcom::Variant();
  return result;
}

int32_t CDTessarin::CallLong(int32_t dispid, std::initializer_list<vcom::Variant> args) {
  int32_t n = 0;
  // A failed call and a genuine 0 look the same to the caller, as with the page count, where both
  // read as no document.
  if (vcom::FAILED(vcom::ToI4(Invoke(dispid, args), &n))) return 0;
  return n;
}

std::string CDTessarin::CallText(int32_t dispid) {
  vcom::BSTR s;
  if (vcom::FAILED(vcom::ToBstr(Invoke(dispid), &s))) return {};
  return vw::Utf16ToUtf8(s);
}

}  // namespace vantor
