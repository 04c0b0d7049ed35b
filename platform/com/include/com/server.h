// The server side of a library that holds COM classes.
//
// A library keeps one static ServerModule, adds its classes (with a creation function and
// their registration) and its type library, and defines its exports with
// VCOM_SERVER_EXPORTS(module), which gives DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer and DllInstall. The library's export list names the
// ones it exports (a library that does not list DllInstall keeps it local).
//
// DllRegisterServer registers the type library (failure SELFREG_E_TYPELIB), then every class
// (failure SELFREG_E_CLASS), under HKEY_CLASSES_ROOT; DllUnregisterServer removes them.
// DllInstall(install, L"user") does the same per user, under HKEY_CURRENT_USER\Software\Classes;
// another command line gives HKEY_CLASSES_ROOT.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "com/classreg.h"
#include "com/server_exports.h"

namespace vcom {

using CreateFn = HRESULT (*)(Module* module, IUnknown* outer, const IID& iid, void** out);

// Creation function of class T (constructed as T(Module*)); no aggregation.
template <class T>
HRESULT CreateOf(Module* module, IUnknown* outer, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  T* object = new T(module);
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

struct ServerClass {
  ClassRegistration registration;  // path is filled in by the module
  CreateFn create;
};

class ServerModule : public Module {
 public:
  // anchor: any address inside the library (its path is found from it).
  explicit ServerModule(const void* anchor);
  void AddClass(ServerClass cls);
  void SetTypeLib(TypeLibRegistration lib);  // path is filled in by the module
  std::string Path() const;

  HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** out);
  HRESULT Register(RegScope scope);
  HRESULT Unregister(RegScope scope);
  HRESULT Install(bool install, std::u16string_view cmdLine);

 private:
  const void* anchor_;
  mutable std::mutex mutex_;
  std::vector<ServerClass> classes_;
  std::optional<TypeLibRegistration> typelib_;
};

}  // namespace vcom

// No exception leaves an export: the bodies run inside ServerModule, which catches.
#define VCOM_SERVER_EXPORTS(module)                                                         \
  VCOM_SERVER_API vcom::HRESULT DllGetClassObject(                                           \
      const vcom::CLSID* clsid, const vcom::IID* iid, void** out) {                          \
    if (!clsid || !iid || !out) return vcom::E_POINTER;                                      \
    return (module).GetClassObject(*clsid, *iid, out);                                       \
  }                                                                                          \
  VCOM_SERVER_API vcom::HRESULT DllCanUnloadNow() {                                          \
    return (module).CanUnloadNow();                                                          \
  }                                                                                          \
  VCOM_SERVER_API vcom::HRESULT DllRegisterServer() {                                        \
    return (module).Register(vcom::RegScope::Machine);                                       \
  }                                                                                          \
  VCOM_SERVER_API vcom::HRESULT DllUnregisterServer() {                                      \
    return (module).Unregister(vcom::RegScope::Machine);                                     \
  }                                                                                          \
  VCOM_SERVER_API vcom::HRESULT DllInstall(                                                  \
      int install, const char16_t* cmdLine) {                                                \
    return (module).Install(install != 0, cmdLine ? std::u16string_view(cmdLine) : std::u16string_view()); \
  }
