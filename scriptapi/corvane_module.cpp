// The exports of libCorvane.so: the class factory of SealApi, unloading, and registration by
// the registry scripts and the type library, machine-wide or per user.
//
// platform/com's ServerModule is not used: its registration writes neither the AppID script
// nor the Programmable key, forgets the per-user choice after one call and leaves a failed
// installation's partial entries behind.
#include "registry_scripts.h"
#include "sealapi_object.h"

#include <com/server_exports.h>
#include <win32/win32.h>

#include <atomic>
#include <mutex>
#include <new>

namespace corvane {
namespace {

vcom::Module g_module;
// Once DllInstall has asked for per-user registration, every later (un)registration of the
// process is per user too.
std::atomic<bool> g_perUser{false};

class SealApiFactory final : public vcom::Object<SealApiFactory, vcom::IClassFactory> {
 public:
  vcom::HRESULT CreateInstance(vcom::IUnknown* outer, const vcom::IID& iid, void** out) override {
    if (!out) return vcom::E_POINTER;
    *out = nullptr;
    // An aggregating object must hold the inner IUnknown, or it could not control the life
    // of what it aggregates.
    if (outer && iid != vcom::IUnknown::kIID) return vcom::CLASS_E_NOAGGREGATION;
    CSealApi* object = nullptr;
    try {
      object = new CSealApi(&g_module, outer);
    } catch (const std::bad_alloc&) {
      return vcom::E_OUTOFMEMORY;
    }
    vcom::IUnknown* creator = object->CreatorUnknown();
    const vcom::HRESULT hr = creator->QueryInterface(iid, out);
    creator->Release();  // the construction reference: a failed query destroys the object
    return hr;
  }
  vcom::HRESULT LockServer(bool lock) override {
    g_module.Lock(lock);
    return vcom::S_OK;
  }
};

std::mutex g_factoryMutex;

vcom::ComPtr<SealApiFactory>& Factory() {
  // Made on the first request; the cached factory does not hold the library in memory.
  static vcom::ComPtr<SealApiFactory> factory;
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  if (!factory) factory = vcom::MakeObject<SealApiFactory>();
  return factory;
}

vcom::RegScope Scope() { return g_perUser ? vcom::RegScope::User : vcom::RegScope::Machine; }

vcom::TypeLibRegistration TypeLib(const std::string& path) {
  return {LIBID_CorvaneLib, "Corvane 1.0 Type Library", "1.0", path, {{ISealApi::kIID, "ISealApi"}}};
}

std::string ModuleFile() { return vw::ModulePath(reinterpret_cast<const void*>(&TypeLib)); }

Replacements ScriptReplacements(const std::string& path) {
  return {{"APPID", kAppIdCorvane}, {"Module", path}, {"Module_Raw", path}};
}

vcom::HRESULT Register() {
  const std::string path = ModuleFile();
  // Hosts load servers by absolute path only; a relative entry could never be created.
  if (path.empty() || path[0] != '/') return vcom::E_UNEXPECTED;
  const Replacements replacements = ScriptReplacements(path);
  if (!RunScript(AppIdScript(), replacements, g_perUser, true)) return vcom::REGDB_E_WRITEREGDB;
  if (!RunScript(ClassScript(), replacements, g_perUser, true)) return vcom::REGDB_E_WRITEREGDB;
  return vcom::RegisterTypeLib(TypeLib(path), Scope());
}

vcom::HRESULT Unregister() {
  const std::string path = ModuleFile();
  const Replacements replacements = ScriptReplacements(path);
  vcom::HRESULT hr = vcom::S_OK;
  if (!RunScript(ClassScript(), replacements, g_perUser, false)) hr = vcom::REGDB_E_WRITEREGDB;
  if (const vcom::HRESULT lib = vcom::UnregisterTypeLib(TypeLib(path), Scope()); vcom::FAILED(lib) && hr == vcom::S_OK)
    hr = lib;
  if (!RunScript(AppIdScript(), replacements, g_perUser, false) && hr == vcom::S_OK) hr = vcom::REGDB_E_WRITEREGDB;
  return hr;
}

template <class F>
vcom::HRESULT Guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return vcom::E_OUTOFMEMORY;
  } catch (...) {
    return vcom::E_UNEXPECTED;
  }
}

}  // namespace
}  // namespace corvane

using corvane::Guarded;

VCOM_SERVER_API vcom::HRESULT DllGetClassObject(const vcom::CLSID* clsid, const vcom::IID* iid, void** out) {
  if (!out) return vcom::E_POINTER;
  *out = nullptr;
  if (!clsid || !iid) return vcom::E_POINTER;
  if (*clsid != corvane::CLSID_SealApi) return vcom::CLASS_E_CLASSNOTAVAILABLE;
  return Guarded([&] { return corvane::Factory()->QueryInterface(*iid, out); });
}

VCOM_SERVER_API vcom::HRESULT DllCanUnloadNow() {
  return corvane::g_module.CanUnloadNow();
}

VCOM_SERVER_API vcom::HRESULT DllRegisterServer() {
  return Guarded(corvane::Register);
}

VCOM_SERVER_API vcom::HRESULT DllUnregisterServer() {
  return Guarded(corvane::Unregister);
}

VCOM_SERVER_API vcom::HRESULT DllInstall(int install, const char16_t* cmdLine) {
  return Guarded([&] {
    if (cmdLine && vcom::NameEquals(std::u16string_view(cmdLine), "user")) corvane::g_perUser = true;
    if (!install) return corvane::Unregister();
    const vcom::HRESULT hr = corvane::Register();
    // A partial registration would name a class that cannot be created: take it back.
    if (vcom::FAILED(hr)) (void)corvane::Unregister();
    return hr;
  });
}
