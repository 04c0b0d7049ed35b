// The class registry: registration of classes, ProgIDs, type libraries and interfaces in the
// registry store, and creation of objects by CLSID or ProgID.
//
// Keys written (ROOT is HKEY_CLASSES_ROOT, or HKEY_CURRENT_USER\Software\Classes for a
// per-user registration):
//   ROOT\CLSID\{clsid}                    (default) type name
//   ROOT\CLSID\{clsid}\InprocServer32     (default) absolute library path, ThreadingModel
//   ROOT\CLSID\{clsid}\ProgID             (default) ProgID
//   ROOT\CLSID\{clsid}\VersionIndependentProgID (default) ProgID without its version
//   ROOT\CLSID\{clsid}\Control, \MiscStatus (default "0"), \MiscStatus\1 (default decimal),
//     \ToolboxBitmap32 (default "path, n"), \TypeLib (default {libid}), \Version (default "1.0")
//     (controls only; TypeLib and Version whenever a type library is named)
//   ROOT\PROGID                           (default) type name; \CLSID (default) {clsid}
//   ROOT\VERSIONLESS-PROGID               (default) type name; \CLSID; \CurVer (default) PROGID
//   ROOT\TypeLib\{libid}\VER              (default) name; \0\linux64 (default) path; \FLAGS "0";
//     \HELPDIR (default) folder
//   ROOT\Interface\{iid}                  (default) name; \ProxyStubClsid32; \TypeLib with Version
// Lookups read the per-user classes first, then HKEY_CLASSES_ROOT, as Windows merges them.
// Creation loads the InprocServer32 library by its absolute path (a relative path is refused),
// keeps it loaded for the life of the process and asks its DllGetClassObject for the factory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/variant.h"

namespace vcom {

enum class RegScope { Machine, User };
// "HKEY_CLASSES_ROOT" or "HKEY_CURRENT_USER\Software\Classes".
std::string ClassesRoot(RegScope scope);

struct InterfaceRegistration {
  IID iid;
  std::string name;
};

struct TypeLibRegistration {
  GUID libid;
  std::string name;
  std::string version = "1.0";
  std::string path;  // the library file that holds the type information
  std::vector<InterfaceRegistration> interfaces;
};

struct ClassRegistration {
  CLSID clsid;
  std::string typeName;
  std::string progId;  // may be empty; "A.B.1" also registers "A.B" with CurVer
  std::string path;    // absolute path of the library (filled by ServerModule)
  std::string threadingModel = "Apartment";
  bool control = false;
  uint32_t miscStatus = 0;
  int toolboxBitmap = 0;  // resource number, controls only; 0 for none
  std::optional<GUID> typeLib;
  std::string typeLibVersion = "1.0";
};

// Each answers S_OK or REGDB_E_WRITEREGDB.
HRESULT RegisterClass(const ClassRegistration& reg, RegScope scope);
// Removes the keys RegisterClass writes (and nothing else); S_OK also when they were absent.
HRESULT UnregisterClass(const ClassRegistration& reg, RegScope scope);
HRESULT RegisterTypeLib(const TypeLibRegistration& reg, RegScope scope);
HRESULT UnregisterTypeLib(const TypeLibRegistration& reg, RegScope scope);

// The registered library of a class (per-user first); nullopt when unregistered.
std::optional<std::string> InprocServerPath(const CLSID& clsid);
// ProgID to CLSID (per-user first; a version-independent ProgID follows CurVer).
// CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
// "{...}" text or a ProgID.
HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);

class IClassFactory : public IUnknown {
 public:
  static constexpr IID kIID = Guid("{00000001-0000-0000-C000-000000000046}");
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// The exports of a server library (extern "C"; HRESULT is a 32-bit int).
using DllGetClassObjectFn = HRESULT (*)(const CLSID* clsid, const IID* iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllInstallFn = HRESULT (*)(int install, const char16_t* cmdLine);

// REGDB_E_CLASSNOTREG for an unregistered class, CO_E_DLLNOTFOUND when the library does not
// load, CO_E_ERRORINDLL when it lacks DllGetClassObject.
HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** out);
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);
template <class T>
HRESULT CreateInstance(const CLSID& clsid, ComPtr<T>* out) {
  return CoCreateInstance(clsid, nullptr, T::kIID, out->put_void());
}
// By ProgID or "{clsid}" text, as a script's new ActiveXObject does.
HRESULT CreateObject(std::string_view progIdOrClsid, ComPtr<IDispatch>* out);

// The library handle kept for a loaded server (null when it was never loaded). Libraries
// stay loaded; this lets a host ask a library's DllCanUnloadNow.
void* LoadedServer(const std::string& path);

}  // namespace vcom
