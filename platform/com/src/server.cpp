// Class factories and self-registration of a server library.
#include <new>

#include "com/server.h"
#include "win32/win32.h"

namespace vcom {
namespace {

// Creates objects of one class through the function it was given. Exceptions from that function
// become result codes here, since CreateInstance is called after GetClassObject and its Guarded
// have returned.
class ClassFactory final : public Object<ClassFactory, IClassFactory> {
 public:
  ClassFactory(Module* module, CreateFn create) : Object(module), module_(module), create_(create) {}
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    try {
      return create_(module_, outer, iid, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT LockServer(bool lock) override {
    module_->Lock(lock);
    return S_OK;
  }

 private:
  Module* module_;
  CreateFn create_;
};

// Runs f and turns whatever it throws into a result code. Each return in f must have the type
// HRESULT, as the lambda's return type is deduced from them.
template <class F>
HRESULT Guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

ServerModule::ServerModule(const void* anchor) : anchor_(anchor) {}

void ServerModule::AddClass(ServerClass cls) {
  std::lock_guard<std::mutex> lock(mutex_);
  classes_.push_back(std::move(cls));
}

void ServerModule::SetTypeLib(TypeLibRegistration lib) {
  std::lock_guard<std::mutex> lock(mutex_);
  typelib_ = std::move(lib);
}

std::string ServerModule::Path() const { return vw::ModulePath(anchor_); }

// Looks up the class and hands out a new factory for it. When a CLSID was added twice, the class
// added last wins, because the loop does not stop at a match. The lock covers just the lookup.
HRESULT ServerModule::GetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  return Guarded([&] {
    *out = nullptr;
    CreateFn create = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const ServerClass& c : classes_)
        if (c.registration.clsid == clsid) create = c.create;
    }
    if (!create) return CLASS_E_CLASSNOTAVAILABLE;
    ComPtr<ClassFactory> factory = MakeObject<ClassFactory>(this, create);
    // QueryInterface takes the caller's own reference; the local one goes when factory leaves
    // scope, which also frees the factory if iid is not supported.
    return factory->QueryInterface(iid, out);
  });
}

// Writes the type library first, then the classes, and stops at the first failure, leaving earlier
// entries in place. The path is filled into copies, so the stored registrations stay as they were
// added.
HRESULT ServerModule::Register(RegScope scope) {
  return Guarded([&] {
    const std::string path = Path();
    // Only an absolute path is registered; an empty or relative one ends the call before anything
    // is written.
    if (path.empty() || path[0] != '/') return SELFREG_E_CLASS;
    std::lock_guard<std::mutex> lock(mutex_);
    if (typelib_) {
      TypeLibRegistration t = *typelib_;
      t.path = path;
      if (FAILED(RegisterTypeLib(t, scope))) return SELFREG_E_TYPELIB;
    }
    for (const ServerClass& c : classes_) {
      ClassRegistration r = c.registration;
      r.path = path;
      if (FAILED(RegisterClass(r, scope))) return SELFREG_E_CLASS;
    }
    return S_OK;
  });
}

// Goes in the same order as Register and also stops at the first failure, so later classes then
// stay registered. It needs no module path.
HRESULT ServerModule::Unregister(RegScope scope) {
  return Guarded([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    if (typelib_ && FAILED(UnregisterTypeLib(*typelib_, scope))) return SELFREG_E_TYPELIB;
    for (const ServerClass& c : classes_)
      if (FAILED(UnregisterClass(c.registration, scope))) return SELFREG_E_CLASS;
    return S_OK;
  });
}

HRESULT ServerModule::Install(bool install, std::u16string_view cmdLine) {
  // The whole text must be "user", in any letter case; anything else, an empty text included,
  // selects the machine scope.
  RegScope scope = NameEquals(cmdLine, "user") ? RegScope::User : RegScope::Machine;
  return install ? Register(scope) : Unregister(scope);
}

}  // namespace vcom
