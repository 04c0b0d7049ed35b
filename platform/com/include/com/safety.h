// Object safety: whether a page's script may create an object and call it, and whether it may
// be initialised from untrusted data.
//
// ObjectSafetyPart is the reusable interface part a control adds to its identities: its
// AddRef, Release and QueryInterface forward to the owning object, and its answers follow the
// owner's interfaces (an interface the owner lacks is E_NOINTERFACE):
//   GetInterfaceSafetyOptions: null out pointer E_POINTER; supported 3, enabled 0, then
//     IDispatch enabled 1; IPersistPropertyBag/IPersistStreamInit/IPersistStorage/IPersistMemory
//     enabled 2; any other interface E_NOINTERFACE.
//   SetInterfaceSafetyOptions: mask 0 and enabled 0 S_OK for any interface; IDispatch with 1/1
//     and the persistence interfaces with 2/2 S_OK when the owner has them; else E_FAIL.
//     Nothing is stored.
//   Site lock: an object that can reach files or the network locks the part to its site; while
//     the site names no page that may script it, GetInterfaceSafetyOptions answers nothing
//     enabled and SetInterfaceSafetyOptions refuses to enable anything (E_FAIL).
#pragma once

#include <functional>
#include <string>

#include "com/unknown.h"

namespace vcom {

enum : uint32_t {
  INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1,
  INTERFACESAFE_FOR_UNTRUSTED_DATA = 2,
};

inline constexpr IID IID_IPersistStreamInit = Guid("{7FD52380-4E07-101B-AE2D-08002B2EC713}");
inline constexpr IID IID_IPersistPropertyBag = Guid("{37D84F60-42CB-11CE-8135-00AA004BB851}");
inline constexpr IID IID_IPersistStorage = Guid("{0000010A-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersistMemory = Guid("{BD1AE5E0-A6AE-11CE-BD37-504200C10000}");
inline constexpr IID IID_IOleObject = Guid("{00000112-0000-0000-C000-000000000046}");

class IObjectSafety : public IUnknown {
 public:
  static constexpr IID kIID = Guid("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
  virtual HRESULT GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t enabled) = 0;
};

// The host's side of an object that a page's script uses: which page that is. A script host
// hands it to the object before it asks whether the object is safe for scripting.
class ObjectSite {
 public:
  virtual ~ObjectSite() = default;
  // The address of the page whose script uses the object ("file:///home/a/page.html",
  // "https://intranet.example/sign"); empty when the host is a program, not a page.
  virtual std::string PageUrl() const { return {}; }
};

// How an object that is not a control learns its site (a control learns it through
// IOleObject::SetClientSite).
class IObjectWithSite : public IUnknown {
 public:
  static constexpr IID kIID = Guid("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");
  virtual HRESULT SetSite(ObjectSite* site) = 0;  // null detaches
};

class ObjectSafetyPart final : public IObjectSafety {
 public:
  explicit ObjectSafetyPart(IUnknown* owner) : owner_(owner) {}
  // From here on the owner is safe only while allowed() answers true.
  void LockToSite(std::function<bool()> allowed) { allowed_ = std::move(allowed); }
  HRESULT QueryInterface(const IID& iid, void** out) override { return owner_->QueryInterface(iid, out); }
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }
  HRESULT GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) override;
  HRESULT SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t enabled) override;

 private:
  bool OwnerSupports(const IID& iid);
  bool Refused() const { return allowed_ && !allowed_(); }
  IUnknown* owner_;
  std::function<bool()> allowed_;
};

// True when the object says it is safe for scripting: IObjectSafety for IDispatch answers
// S_OK with the caller bit supported, and enabling it succeeds.
bool IsSafeForScripting(IUnknown* object);

}  // namespace vcom
