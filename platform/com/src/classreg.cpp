// Registration in the registry store and creation by CLSID or ProgID.
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "com/classreg.h"
#include "win32/win32.h"

namespace vcom {
namespace {

namespace reg = vw::reg;

// Writes and removes the registry entries of classes and type libraries, and follows them back
// from a ProgID or CLSID to a loaded library and a new object. RegisterClass stores the library
// path under the CLSID and the CLSID under the ProgID; CLSIDFromProgID and InprocServerPath read
// those same keys, so the layouts must change together. Lookups try the per-user root before the
// machine root. Loaded libraries are shared through one map guarded by a mutex.
std::string ClsidKey(const std::string& root, const CLSID& clsid) { return root + "\\CLSID\\" + GuidToString(clsid); }

// An empty result tells callers to skip the version-independent keys. The last part must be all
// digits: "A.B.10" gives "A.B", while "A.B.x" and "A.B." give nothing.
std::string VersionIndependent(const std::string& progId) {
  size_t dot = progId.rfind('.');
  if (dot == std::string::npos || dot + 1 >= progId.size()) return {};
  for (size_t i = dot + 1; i < progId.size(); ++i)
    if (progId[i] < '0' || progId[i] > '9') return {};
  // "A.B.1" -> "A.B"; "A.1" has no version-independent form worth registering.
  std::string rest = progId.substr(0, dot);
  return rest.find('.') == std::string::npos ? std::string() : rest;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Writes every value; false at the first failure.
struct Writer {
  // Once false it stays false, and the && in Str skips the remaining writes. Values already
  // written are not rolled back.
  bool ok = true;
  void Str(const std::string& key, const std::string& name, const std::string& value) {
    ok = ok && reg::SetString(key, name, value);
  }
};

// Maps the exact path text to its library handle, so two spellings of one path are two entries.
// Hold g_load_mutex while using it.
std::map<std::string, void*>& Loaded() {
  static std::map<std::string, void*> libs;
  return libs;
}
// Also held while a library loads. It is not recursive, so code that runs during the load must not
// call LoadedServer or GetClassObject on the same thread.
std::mutex g_load_mutex;

}  // namespace

std::string ClassesRoot(RegScope scope) {
  return scope == RegScope::User ? "HKEY_CURRENT_USER\\Software\\Classes" : "HKEY_CLASSES_ROOT";
}

HRESULT RegisterClass(const ClassRegistration& r, RegScope scope) {
  const std::string root = ClassesRoot(scope);
  const std::string key = ClsidKey(root, r.clsid);
  const std::string clsid = GuidToString(r.clsid);
  Writer w;
  w.Str(key, "", r.typeName);
  w.Str(key + "\\InprocServer32", "", r.path);
  w.Str(key + "\\InprocServer32", "ThreadingModel", r.threadingModel);
  if (r.control) {
    w.ok = w.ok && reg::CreateKey(key + "\\Control");
    w.Str(key + "\\MiscStatus", "", "0");
    w.Str(key + "\\MiscStatus\\1", "", std::to_string(r.miscStatus));
    // The value joins path and resource number, such as "/opt/libx.so, 101"; zero means the class
    // has no bitmap and no key is written.
    if (r.toolboxBitmap) w.Str(key + "\\ToolboxBitmap32", "", r.path + ", " + std::to_string(r.toolboxBitmap));
  }
  if (r.typeLib) {
    w.Str(key + "\\TypeLib", "", GuidToString(*r.typeLib));
    w.Str(key + "\\Version", "", r.typeLibVersion);
  }
  if (!r.progId.empty()) {
    w.Str(key + "\\ProgID", "", r.progId);
    w.Str(root + "\\" + r.progId, "", r.typeName);
    // The reverse link: CLSIDFromProgID resolves the name through it, and UnregisterClass reads it
    // to see who owns the ProgID.
    w.Str(root + "\\" + r.progId + "\\CLSID", "", clsid);
    // The last registration wins. After A.B.1 and then A.B.2, the name A.B leads to the class of
    // A.B.2, and CurVer says so.
    if (std::string vi = VersionIndependent(r.progId); !vi.empty()) {
      w.Str(key + "\\VersionIndependentProgID", "", vi);
      w.Str(root + "\\" + vi, "", r.typeName);
      w.Str(root + "\\" + vi + "\\CLSID", "", clsid);
      w.Str(root + "\\" + vi + "\\CurVer", "", r.progId);
    }
  }
  return w.ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT UnregisterClass(const ClassRegistration& r, RegScope scope) {
  const std::string root = ClassesRoot(scope);
  const std::string key = ClsidKey(root, r.clsid);
  // DeleteKey answers false for an absent key; only a store that cannot be written is a failure.
  auto remove = [](const std::string& k) { return !reg::KeyExists(k) || reg::DeleteKey(k); };
  // A failure here does not stop the rest. Below, remove stands to the left of "&& ok" so that it
  // still runs when ok is already false.
  bool ok = remove(key);
  if (!r.progId.empty()) {
    // Only ProgIDs that still name this class: another server may have taken them over.
    auto mine = [&](const std::string& progId) {
      auto v = reg::GetString(root + "\\" + progId + "\\CLSID", "");
      // A missing value or one that is not a GUID compares unequal, so such a ProgID is left in
      // place.
      return v && GuidFromString(*v) == std::optional<GUID>(r.clsid);
    };
    if (mine(r.progId)) ok = remove(root + "\\" + r.progId) && ok;
    // If A.B.2 with another CLSID has taken over A.B, unregistering A.B.1 leaves A.B alone.
    if (std::string vi = VersionIndependent(r.progId); !vi.empty() && mine(vi)) ok = remove(root + "\\" + vi) && ok;
  }
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT RegisterTypeLib(const TypeLibRegistration& t, RegScope scope) {
  const std::string root = ClassesRoot(scope);
  const std::string lib = GuidToString(t.libid);
  // Versions sit side by side under the libid, which lets UnregisterTypeLib remove one and keep
  // the others.
  const std::string key = root + "\\TypeLib\\" + lib + "\\" + t.version;
  Writer w;
  w.Str(key, "", t.name);
  w.Str(key + "\\0\\linux64", "", t.path);
  w.Str(key + "\\FLAGS", "", "0");
  w.Str(key + "\\HELPDIR", "", FolderOf(t.path));
  for (const InterfaceRegistration& i : t.interfaces) {
    // Interface keys carry no version in their path, so registering another version of the library
    // overwrites them and the Version value below tells which came last.
    const std::string ik = root + "\\Interface\\" + GuidToString(i.iid);
    w.Str(ik, "", i.name);
    // The dispatch proxy: calls go through IDispatch.
    w.Str(ik + "\\ProxyStubClsid32", "", "{00020420-0000-0000-C000-000000000046}");
    w.Str(ik + "\\TypeLib", "", lib);
    w.Str(ik + "\\TypeLib", "Version", t.version);
  }
  return w.ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT UnregisterTypeLib(const TypeLibRegistration& t, RegScope scope) {
  const std::string root = ClassesRoot(scope);
  auto remove = [](const std::string& k) { return !reg::KeyExists(k) || reg::DeleteKey(k); };
  const std::string libKey = root + "\\TypeLib\\" + GuidToString(t.libid);
  bool ok = remove(libKey + "\\" + t.version);
  // The library's key goes when no other version is left under it.
  if (ok && reg::KeyExists(libKey) && reg::SubKeyNames(libKey).empty()) ok = remove(libKey);
  for (const InterfaceRegistration& i : t.interfaces) ok = remove(root + "\\Interface\\" + GuidToString(i.iid)) && ok;
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

std::optional<std::string> InprocServerPath(const CLSID& clsid) {
  for (RegScope scope : {RegScope::User, RegScope::Machine}) {
    auto path = reg::GetString(ClsidKey(ClassesRoot(scope), clsid) + "\\InprocServer32", "");
    // An empty path counts as not registered, so a blank per-user entry does not hide the machine
    // one.
    if (path && !path->empty()) return path;
  }
  return std::nullopt;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // A backslash would make the name reach into a subkey of the classes root instead of naming a
  // ProgID.
  if (progId.empty() || progId.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
  for (RegScope scope : {RegScope::User, RegScope::Machine}) {
    const std::string root = ClassesRoot(scope) + "\\" + std::string(progId);
    auto text = reg::GetString(root + "\\CLSID", "");
    if (!text) {
      // A version-independent ProgID without its own CLSID names its current version.
      if (auto cur = reg::GetString(root + "\\CurVer", ""); cur && *cur != progId)
        text = reg::GetString(ClassesRoot(scope) + "\\" + *cur + "\\CLSID", "");
    }
    // CurVer is followed one step at most. If the per-user text is absent or does not parse as a
    // GUID, the loop goes on to the machine root.
    if (text) {
      if (auto g = GuidFromString(*text)) {
        *clsid = *g;
        return S_OK;
      }
    }
  }
  return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // The opening brace alone decides: a malformed "{...}" fails at once and is not tried as a
  // ProgID.
  if (!text.empty() && text[0] == '{') {
    auto g = GuidFromString(text);
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
  }
  return CLSIDFromProgID(text, clsid);
}

// Looks without loading: null means GetClassObject has not loaded a library under this exact path.
void* LoadedServer(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_load_mutex);
  auto it = Loaded().find(path);
  return it == Loaded().end() ? nullptr : it->second;
}

HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto path = InprocServerPath(clsid);
  if (!path) return REGDB_E_CLASSNOTREG;
  void* lib = nullptr;
  {
    // Lookup, load and insert happen under one lock, so two threads asking for the same path
    // cannot both load it. A failed load is not remembered, and the next call tries again.
    std::lock_guard<std::mutex> lock(g_load_mutex);
    auto it = Loaded().find(*path);
    if (it != Loaded().end()) {
      lib = it->second;
    } else {
      lib = vw::LoadLibraryAbsolute(*path);  // refuses relative paths
      if (!lib) return CO_E_DLLNOTFOUND;
      Loaded()[*path] = lib;  // kept for the life of the process
    }
  }
  // Runs after the lock is released, so the library's entry point may itself create classes from
  // other libraries without deadlocking.
  auto get = reinterpret_cast<DllGetClassObjectFn>(vw::GetProcAddress(lib, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(&clsid, &iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IClassFactory> factory;
  if (HRESULT hr = GetClassObject(clsid, IClassFactory::kIID, factory.put_void()); FAILED(hr)) return hr;
  // Covers a server that reports success but hands back no factory.
  if (!factory) return E_NOINTERFACE;
  // The local factory reference is dropped on return; the caller owns whatever reference
  // CreateInstance puts in out.
  return factory->CreateInstance(outer, iid, out);
}

HRESULT CreateObject(std::string_view progIdOrClsid, ComPtr<IDispatch>* out) {
  if (!out) return E_POINTER;
  CLSID clsid;
  // When the name does not resolve, *out keeps its previous value.
  if (HRESULT hr = CLSIDFromString(progIdOrClsid, &clsid); FAILED(hr)) return hr;
  return CreateInstance(clsid, out);
}

}  // namespace vcom
