// Reference-counted objects and QueryInterface.
//
// An interface is an abstract class deriving from IUnknown with a `static constexpr IID kIID`.
// Object<Derived, Interfaces...> implements IUnknown for a class that implements the listed
// interfaces: an atomic count, deletion at zero, QueryInterface over the interfaces (and
// IUnknown, answered by the first interface); a class answers further identities (an
// interface part, a second IID for the same dispatch interface) by overriding QueryExtra.
// Objects of a server library count themselves in that library's Module, which answers
// DllCanUnloadNow.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "com/guid.h"
#include "com/hresult.h"

namespace vcom {

class IUnknown {
 public:
  static constexpr IID kIID = Guid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects die through Release only
};

// Owning pointer to an interface: AddRef on copy, Release on reset.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference on p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Adopts a reference the caller already owns (as returned through a void** out parameter).
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For functions that hand out a new reference through T** / void**.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* detach() { return std::exchange(p_, nullptr); }
  // QueryInterface for U; null when the object lacks it.
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(U::kIID, r.put_void());
    return r;
  }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// Live objects and server locks of one server library (one static instance per library).
class Module {
 public:
  void ObjectCreated() { objects_.fetch_add(1, std::memory_order_relaxed); }
  void ObjectDestroyed() { objects_.fetch_sub(1, std::memory_order_acq_rel); }
  void Lock(bool lock) { locks_.fetch_add(lock ? 1 : -1, std::memory_order_acq_rel); }
  long Objects() const { return objects_.load(std::memory_order_acquire); }
  long Locks() const { return locks_.load(std::memory_order_acquire); }
  // S_OK when nothing is alive or locked, else S_FALSE (DllCanUnloadNow).
  HRESULT CanUnloadNow() const { return Objects() == 0 && Locks() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

template <class Derived, class First, class... Rest>
class Object : public First, public Rest... {
 public:
  explicit Object(Module* module = nullptr) : module_(module) {
    if (module_) module_->ObjectCreated();
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIID) {
      *out = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!Find<First, Rest...>(iid, out)) {
      HRESULT hr = static_cast<Derived*>(this)->QueryExtra(iid, out);
      if (FAILED(hr) || !*out) return E_NOINTERFACE;
      return S_OK;  // QueryExtra has taken its reference
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  // Further identities; the default answers none. An override sets *out with a new reference.
  HRESULT QueryExtra(const IID&, void**) { return E_NOINTERFACE; }
  IUnknown* Unknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
  Module* OwningModule() const { return module_; }

 protected:
  virtual ~Object() {
    if (module_) module_->ObjectDestroyed();
  }

 private:
  template <class I, class... More>
  bool Find(const IID& iid, void** out) {
    I* part = static_cast<I*>(static_cast<Derived*>(this));
    bool answers = iid == I::kIID;
    // An implementation may answer further ids for the same interface (a dispinterface id).
    if constexpr (requires { part->AnswersIid(iid); }) answers = answers || part->AnswersIid(iid);
    if (answers) {
      *out = part;
      return true;
    }
    if constexpr (sizeof...(More) > 0) return Find<More...>(iid, out);
    return false;
  }

  std::atomic<uint32_t> refs_{1};  // the creator owns the first reference
  Module* module_;
};

// Makes an object and hands its first reference to a ComPtr.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace vcom
