// Dispatch tables built at compile time from member-function pointers.
//
// A class lists its dispatch interface as rows, one per member, in DISPID order:
//
//   const vcom::DispatchTable& CFoo::DispTable() {
//     static constexpr vcom::DispRow rows[] = {
//       vcom::Method<&CFoo::Add>(1, "Add", "a,b", "adds two numbers"),
//       vcom::PropGet<&CFoo::GetName>(2, "Name", "", "the name"),
//       vcom::PropPut<&CFoo::SetName>(2, "Name", "value", "the name"),
//       vcom::DualMethod<&CFoo::Find>(3, "Find", "key", "HRESULT with [out,retval]"),
//     };
//     static const vcom::DispatchTable table(kIID_DFoo, "_DFoo", rows);
//     return table;
//   }
//
// Parameter and result types come from the member function's signature:
//   int32_t VT_I4, uint32_t VT_UI4, float VT_R4, double VT_R8, bool VT_BOOL, BSTR VT_BSTR,
//   ComPtr<IDispatch> or IDispatch* VT_DISPATCH, Variant VT_VARIANT, std::vector<uint8_t>
//   VT_ARRAY|VT_UI1, std::vector<Variant> VT_ARRAY|VT_VARIANT (by value or const&);
//   a pointer to one of these (int32_t*, BSTR*, Variant*...) is an out or in/out parameter,
//   VT_BYREF: the caller passes Variant::ByRef and gets the value written back (a plain value
//   is accepted too and the result dropped). void results are VT_VOID.
// Parameter names are one comma-separated text; a count that differs from the signature
// fails to compile. A DualMethod's function returns HRESULT and takes its result through a
// last pointer parameter ([out,retval]): a failure is answered as it is and a success (S_OK or
// S_FALSE) with the value.
//
// Invoke (DispatchTable::Invoke, used by DispatchImpl): finds the row by DISPID and kind,
// checks the argument count (DISP_E_BADPARAMCOUNT), converts each argument by the rules of
// variant.h (DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW, ExcepInfo::argError naming the argument),
// calls, converts the result. std::bad_alloc answers E_OUTOFMEMORY, any other exception
// DISP_E_EXCEPTION with its text in ExcepInfo. An object answers only on the thread that made
// it; other threads get RPC_E_WRONG_THREAD.
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <span>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/variant.h"

namespace vcom {

using DispThunk = HRESULT (*)(void* self, DispParams& params, Variant* result, ExcepInfo* excep);

struct DispRow {
  DISPID id;
  const char* name;
  MemberKind kind;
  const char* paramNames;  // comma-separated
  const char* help;
  DispThunk thunk;          // null in event tables
  const VARTYPE* paramTypes;
  size_t paramCount;
  VARTYPE result;
};

namespace detail {

template <class V>
struct ValueArg;  // conversion of one value type
template <>
struct ValueArg<int32_t> {
  static constexpr VARTYPE vt = VT_I4;
  static HRESULT From(const Variant& v, int32_t* o) { return ToI4(v, o); }
};
template <>
struct ValueArg<uint32_t> {
  static constexpr VARTYPE vt = VT_UI4;
  static HRESULT From(const Variant& v, uint32_t* o) { return ToUI4(v, o); }
};
template <>
struct ValueArg<float> {
  static constexpr VARTYPE vt = VT_R4;
  static HRESULT From(const Variant& v, float* o) { return ToR4(v, o); }
};
template <>
struct ValueArg<double> {
  static constexpr VARTYPE vt = VT_R8;
  static HRESULT From(const Variant& v, double* o) { return ToR8(v, o); }
};
template <>
struct ValueArg<bool> {
  static constexpr VARTYPE vt = VT_BOOL;
  static HRESULT From(const Variant& v, bool* o) { return ToBool(v, o); }
};
template <>
struct ValueArg<BSTR> {
  static constexpr VARTYPE vt = VT_BSTR;
  static HRESULT From(const Variant& v, BSTR* o) { return ToBstr(v, o); }
};
template <>
struct ValueArg<ComPtr<IDispatch>> {
  static constexpr VARTYPE vt = VT_DISPATCH;
  static HRESULT From(const Variant& v, ComPtr<IDispatch>* o) { return ToDispatch(v, o); }
};
template <>
struct ValueArg<Variant> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static HRESULT From(const Variant& v, Variant* o) {
    *o = v.Deref();
    return S_OK;
  }
};
template <>
struct ValueArg<std::vector<uint8_t>> {
  static constexpr VARTYPE vt = VT_ARRAY | VT_UI1;
  static HRESULT From(const Variant& v, std::vector<uint8_t>* o) { return ToBytes(v, o); }
};
template <>
struct ValueArg<std::vector<Variant>> {
  static constexpr VARTYPE vt = VT_ARRAY | VT_VARIANT;
  static HRESULT From(const Variant& v, std::vector<Variant>* o) { return ToItems(v, o); }
};

// One parameter as declared: value, const reference, pointer (out / in-out) or IDispatch*.
template <class A>
struct Param {
  using V = std::remove_cvref_t<A>;
  using Holder = V;
  static constexpr VARTYPE vt = ValueArg<V>::vt;
  static constexpr bool out = false;
  static HRESULT From(const Variant& v, Holder* h) { return ValueArg<V>::From(v.Deref(), h); }
  static A Pass(Holder& h) { return static_cast<A>(h); }
};
template <>
struct Param<IDispatch*> {
  using Holder = ComPtr<IDispatch>;
  static constexpr VARTYPE vt = VT_DISPATCH;
  static constexpr bool out = false;
  static HRESULT From(const Variant& v, Holder* h) { return ToDispatch(v.Deref(), h); }
  static IDispatch* Pass(Holder& h) { return h.get(); }
};
template <class V>
struct Param<V*> {
  using Holder = V;
  static constexpr VARTYPE vt = VT_BYREF | ValueArg<V>::vt;
  static constexpr bool out = true;
  static HRESULT From(const Variant& v, Holder* h) {
    const Variant& in = v.Deref();
    // An out parameter's variable usually starts empty: it is not an input to convert.
    if (v.IsByRef() && (in.IsEmpty() || in.vt() == VT_NULL)) return S_OK;
    return ValueArg<V>::From(in, h);
  }
  static V* Pass(Holder& h) { return &h; }
};

inline Variant ToVariant(int32_t v) { return Variant(v); }
inline Variant ToVariant(uint32_t v) { return Variant(v); }
inline Variant ToVariant(float v) { return Variant(v); }
inline Variant ToVariant(double v) { return Variant(v); }
inline Variant ToVariant(bool v) { return Variant(v); }
inline Variant ToVariant(BSTR v) { return Variant(std::move(v)); }
inline Variant ToVariant(ComPtr<IDispatch> v) { return Variant(std::move(v)); }
inline Variant ToVariant(Variant v) { return v; }
inline Variant ToVariant(std::vector<uint8_t> v) { return Variant(std::move(v)); }
inline Variant ToVariant(std::vector<Variant> v) { return Variant(std::move(v)); }

template <class R>
constexpr VARTYPE ResultType() {
  if constexpr (std::is_void_v<R>)
    return VT_VOID;
  else
    return ValueArg<std::remove_cvref_t<R>>::vt;
}

template <class C, class R, class... A>
struct Signature {
  using Class = C;
  using Result = R;
  static constexpr size_t N = sizeof...(A);
  static constexpr std::array<VARTYPE, N> kTypes{Param<A>::vt...};
  using Last = std::tuple_element_t<N == 0 ? 0 : N - 1, std::tuple<A..., void>>;

  template <auto Fn, bool Dual>
  static HRESULT Thunk(void* self, DispParams& p, Variant* result, ExcepInfo* ex) {
    constexpr size_t given = Dual ? N - 1 : N;
    if (p.args.size() != given) return DISP_E_BADPARAMCOUNT;
    return Call<Fn, Dual>(static_cast<C*>(self), p, result, ex, std::make_index_sequence<N>{});
  }

  template <auto Fn, bool Dual, size_t... I>
  static HRESULT Call(C* obj, DispParams& p, Variant* result, ExcepInfo* ex, std::index_sequence<I...>) {
    std::tuple<typename Param<A>::Holder...> held;
    HRESULT hr = S_OK;
    int bad = -1;
    [[maybe_unused]] auto convert = [&](auto index, auto& holder) {
      constexpr size_t i = decltype(index)::value;
      using P = Param<std::tuple_element_t<i, std::tuple<A...>>>;
      if (FAILED(hr) || (Dual && i == N - 1)) return;
      hr = P::From(p.args[i], &holder);
      if (FAILED(hr)) bad = static_cast<int>(i);
    };
    (convert(std::integral_constant<size_t, I>{}, std::get<I>(held)), ...);
    if (FAILED(hr)) {
      if (ex) ex->argError = bad;
      return hr;
    }
    HRESULT answer = S_OK;
    if constexpr (std::is_void_v<R>) {
      (obj->*Fn)(Param<A>::Pass(std::get<I>(held))...);
      if (result) *result = Variant();
    } else if constexpr (Dual) {
      answer = (obj->*Fn)(Param<A>::Pass(std::get<I>(held))...);
      if (FAILED(answer)) return answer;
      if (result) *result = ToVariant(std::move(std::get<N - 1>(held)));
    } else {
      R r = (obj->*Fn)(Param<A>::Pass(std::get<I>(held))...);
      if (result) *result = ToVariant(std::move(r));
    }
    [[maybe_unused]] auto write_back = [&](auto index, auto& holder) {
      constexpr size_t i = decltype(index)::value;
      using P = Param<std::tuple_element_t<i, std::tuple<A...>>>;
      if constexpr (P::out) {
        if (!(Dual && i == N - 1) && p.args[i].IsByRef() && p.args[i].byref())
          *p.args[i].byref() = ToVariant(holder);
      }
    };
    (write_back(std::integral_constant<size_t, I>{}, std::get<I>(held)), ...);
    return answer;
  }
};

template <class C, class R, class... A>
Signature<C, R, A...> Sig(R (C::*)(A...));
template <class C, class R, class... A>
Signature<C, R, A...> Sig(R (C::*)(A...) const);
template <class C, class R, class... A>
Signature<C, R, A...> Sig(R (C::*)(A...) noexcept);

consteval size_t CountNames(const char* names) {
  if (!names || !*names) return 0;
  size_t n = 1;
  for (const char* p = names; *p; ++p)
    if (*p == ',') ++n;
  return n;
}

}  // namespace detail

template <auto Fn>
consteval DispRow Method(DISPID id, const char* name, const char* params, const char* help) {
  using S = decltype(detail::Sig(Fn));
  if (detail::CountNames(params) != S::N) throw "parameter names do not match the signature";
  return {id, name, MemberKind::Method, params, help, &S::template Thunk<Fn, false>, S::kTypes.data(), S::N,
          detail::ResultType<typename S::Result>()};
}

template <auto Fn>
consteval DispRow DualMethod(DISPID id, const char* name, const char* params, const char* help) {
  using S = decltype(detail::Sig(Fn));
  static_assert(std::is_same_v<typename S::Result, HRESULT>, "a dual method answers HRESULT");
  static_assert(S::N >= 1 && std::is_pointer_v<typename S::Last>, "a dual method ends with [out,retval]");
  if (detail::CountNames(params) != S::N - 1) throw "parameter names do not match the signature";
  return {id,       name, MemberKind::Method, params, help, &S::template Thunk<Fn, true>, S::kTypes.data(),
          S::N - 1, detail::ResultType<std::remove_pointer_t<typename S::Last>>()};
}

template <auto Fn>
consteval DispRow PropGet(DISPID id, const char* name, const char* help) {
  using S = decltype(detail::Sig(Fn));
  static_assert(S::N == 0 && !std::is_void_v<typename S::Result>, "a property getter takes nothing");
  return {id,      name, MemberKind::PropertyGet, "", help, &S::template Thunk<Fn, false>, S::kTypes.data(), 0,
          detail::ResultType<typename S::Result>()};
}

template <auto Fn>
consteval DispRow PropPut(DISPID id, const char* name, const char* help) {
  using S = decltype(detail::Sig(Fn));
  static_assert(S::N == 1, "a property setter takes the value");
  return {id, name, MemberKind::PropertyPut, "value", help, &S::template Thunk<Fn, false>, S::kTypes.data(), 1,
          VT_VOID};
}

// An event (a method of the sink's dispatch interface): types from a function type.
template <class F>
struct EventSig;
template <class... A>
struct EventSig<void(A...)> {
  static constexpr std::array<VARTYPE, sizeof...(A)> kTypes{detail::Param<A>::vt...};
};
template <class F>
consteval DispRow Event(DISPID id, const char* name, const char* params, const char* help) {
  if (detail::CountNames(params) != EventSig<F>::kTypes.size()) throw "parameter names do not match";
  return {id, name, MemberKind::Method, params, help, nullptr, EventSig<F>::kTypes.data(),
          EventSig<F>::kTypes.size(), VT_VOID};
}

// The rows of one interface with their lookup and type information.
class DispatchTable {
 public:
  // Refuses (throws std::logic_error) rows that share a DISPID unless they are one property's
  // getter and setter, and names that clash without case.
  DispatchTable(const IID& iid, const char* name, std::span<const DispRow> rows);
  const IID& Iid() const { return info_.iid; }
  const TypeInfo& Info() const { return info_; }
  std::span<const DispRow> Rows() const { return rows_; }
  const DispRow* Find(DISPID id, uint16_t flags) const;
  HRESULT IdOfName(std::u16string_view name, DISPID* id) const;
  HRESULT Invoke(void* self, DISPID id, uint16_t flags, DispParams& params, Variant* result,
                 ExcepInfo* excep) const;

 private:
  std::span<const DispRow> rows_;
  TypeInfo info_;
};

// IDispatch over Derived::DispTable() (a static function returning the table). It also answers
// the table's own IID (a dispinterface's id) in QueryInterface.
template <class Derived>
class DispatchImpl : public IDispatch {
 public:
  HRESULT GetIDsOfNames(std::u16string_view name, DISPID* id) override {
    return Derived::DispTable().IdOfName(name, id);
  }
  HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo* excep) override {
    if (std::this_thread::get_id() != owner_) return RPC_E_WRONG_THREAD;
    return Derived::DispTable().Invoke(static_cast<Derived*>(this), id, flags, params, result, excep);
  }
  const TypeInfo* GetTypeInfo() override { return &Derived::DispTable().Info(); }
  bool AnswersIid(const IID& iid) const { return iid == Derived::DispTable().Iid(); }
  std::thread::id OwnerThread() const { return owner_; }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace vcom
