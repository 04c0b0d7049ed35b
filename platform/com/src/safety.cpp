/*
 * Answers which safety options an object has on for scripting through IDispatch and for loading
 * data through the persistence interfaces. The options are fixed by the interface and by
 * Refused(); setting them stores nothing and merely tells whether the request matches.
 * IsSafeForScripting is the caller's side: it reads the options first and asks for the missing one
 * afterwards.
 */
#include "com/safety.h"

#include "com/variant.h"

namespace vcom {
namespace {

bool IsPersistence(const IID& iid) {
  return iid == IID_IPersistPropertyBag || iid == IID_IPersistStreamInit || iid == IID_IPersistStorage ||
         iid == IID_IPersistMemory;
}

}  // namespace

// Only the existence of the interface matters, so the reference QueryInterface gave is released at
// once.
bool ObjectSafetyPart::OwnerSupports(const IID& iid) {
  void* p = nullptr;
  if (FAILED(owner_->QueryInterface(iid, &p)) || !p) return false;
  static_cast<IUnknown*>(p)->Release();
  return true;
}

HRESULT ObjectSafetyPart::GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = 0;
  if (!OwnerSupports(iid)) return E_NOINTERFACE;
  // A refusing object still answers S_OK, but with no option enabled.
  const bool refused = Refused();
  if (iid == IDispatch::kIID) {
    if (refused) return S_OK;
    *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    return S_OK;
  }
  if (IsPersistence(iid)) {
    if (refused) return S_OK;
    *enabled = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT ObjectSafetyPart::SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t enabled) {
  // A request that changes nothing succeeds for any interface, even on a refusing object.
  if (mask == 0 && enabled == 0) return S_OK;
  if (!OwnerSupports(iid) || Refused()) return E_FAIL;
  if (iid == IDispatch::kIID && mask == INTERFACESAFE_FOR_UNTRUSTED_CALLER &&
      enabled == INTERFACESAFE_FOR_UNTRUSTED_CALLER)
    return S_OK;
  if (IsPersistence(iid) && mask == INTERFACESAFE_FOR_UNTRUSTED_DATA && enabled == INTERFACESAFE_FOR_UNTRUSTED_DATA)
    return S_OK;
  // Any other mask, including both options together or switching one off, fails.
  return E_FAIL;
}

bool IsSafeForScripting(IUnknown* object) {
  if (!object) return false;
  ComPtr<IObjectSafety> safety;
  if (FAILED(object->QueryInterface(IObjectSafety::kIID, safety.put_void())) || !safety) return false;
  uint32_t supported = 0, enabled = 0;
  if (FAILED(safety->GetInterfaceSafetyOptions(IDispatch::kIID, &supported, &enabled))) return false;
  if (!(supported & INTERFACESAFE_FOR_UNTRUSTED_CALLER)) return false;
  // Already on, so there is no need to set it. Otherwise the object must accept the request; an
  // ObjectSafetyPart that refuses answers E_FAIL, which gives false.
  if (enabled & INTERFACESAFE_FOR_UNTRUSTED_CALLER) return true;
  return SUCCEEDED(safety->SetInterfaceSafetyOptions(IDispatch::kIID, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                     INTERFACESAFE_FOR_UNTRUSTED_CALLER));
}

}  // namespace vcom
