// VARIANT, BSTR, SAFEARRAY and IDispatch.
//
// - BSTR is std::u16string.
// - A byte SAFEARRAY (VT_ARRAY|VT_UI1) is a std::vector<uint8_t>; a VARIANT SAFEARRAY
//   (VT_ARRAY|VT_VARIANT) a std::vector<Variant>; both one-dimensional, lower bound 0.
// - VT_BYREF always refers to a caller-owned Variant (VT_BYREF|VT_VARIANT): the type of the
//   referenced Variant tells what it holds. Out and in/out parameters are passed so.
// - A missing optional argument is VT_ERROR holding DISP_E_PARAMNOTFOUND (Variant::Missing()).
// - Invoke takes its arguments in call order (first argument first), unlike Windows' reversed
//   rgvarg; named arguments are not used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <variant>
#include <vector>

#include "com/unknown.h"

namespace vcom {

using BSTR = std::u16string;
using DISPID = int32_t;

enum VARTYPE : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI4 = 19,
  VT_VOID = 24,  // "no result" in type information
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};
constexpr VARTYPE operator|(VARTYPE a, VARTYPE b) { return static_cast<VARTYPE>(uint16_t(a) | uint16_t(b)); }

class IDispatch;
class Variant;

class Variant {
 public:
  Variant() = default;  // VT_EMPTY
  Variant(int32_t v) : vt_(VT_I4) { n_.i4 = v; }
  Variant(uint32_t v) : vt_(VT_UI4) { n_.ui4 = v; }
  Variant(float v) : vt_(VT_R4) { n_.r4 = v; }
  Variant(double v) : vt_(VT_R8) { n_.r8 = v; }
  Variant(bool v) : vt_(VT_BOOL) { n_.b = v; }
  Variant(BSTR v) : vt_(VT_BSTR), s_(std::move(v)) {}
  Variant(const char16_t* v) : Variant(BSTR(v)) {}
  Variant(const char*) = delete;  // would silently become a bool; use FromUtf8
  Variant(long) = delete;         // 64-bit here: say which 32-bit type is meant
  Variant(ComPtr<IDispatch> v);
  Variant(std::vector<uint8_t> bytes) : vt_(VT_ARRAY | VT_UI1), bytes_(std::move(bytes)) {}
  Variant(std::vector<Variant> items);

  static Variant Null() { return Variant(VT_NULL); }
  static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
  static Variant Error(HRESULT code) {
    Variant v(VT_ERROR);
    v.n_.i4 = code;
    return v;
  }
  // Refers to target, which must outlive the call that receives this Variant.
  static Variant ByRef(Variant* target) {
    Variant v(VT_BYREF | VT_VARIANT);
    v.n_.ref = target;
    return v;
  }
  // A UTF-8 text as BSTR.
  static Variant FromUtf8(std::string_view text);

  VARTYPE vt() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsMissing() const { return vt_ == VT_ERROR && n_.i4 == DISP_E_PARAMNOTFOUND; }
  bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }

  // Typed access; a wrong type throws std::bad_variant_access.
  int32_t i4() const { return Check(VT_I4), n_.i4; }
  uint32_t ui4() const { return Check(VT_UI4), n_.ui4; }
  float r4() const { return Check(VT_R4), n_.r4; }
  double r8() const { return Check(VT_R8), n_.r8; }
  bool boolVal() const { return Check(VT_BOOL), n_.b; }
  HRESULT scode() const { return Check(VT_ERROR), n_.i4; }
  const BSTR& bstr() const { return Check(VT_BSTR), s_; }
  const ComPtr<IDispatch>& dispatch() const;
  const std::vector<uint8_t>& bytes() const { return Check(VT_ARRAY | VT_UI1), bytes_; }
  const std::vector<Variant>& items() const;
  Variant* byref() const { return Check(VT_BYREF | VT_VARIANT), n_.ref; }
  // Follows VT_BYREF to the referenced Variant (itself otherwise).
  const Variant& Deref() const { return IsByRef() && n_.ref ? *n_.ref : *this; }
  Variant& Deref() { return IsByRef() && n_.ref ? *n_.ref : *this; }

  // A short text for logs and messages ("I4 42", "BSTR \"x\"").
  std::string Describe() const;

 private:
  explicit Variant(VARTYPE vt) : vt_(vt) {}
  void Check(VARTYPE vt) const {
    if (vt_ != vt) throw std::bad_variant_access();
  }
  VARTYPE vt_ = VT_EMPTY;
  union {
    int32_t i4;
    uint32_t ui4;
    float r4;
    double r8;
    bool b;
    Variant* ref;
  } n_{};
  BSTR s_;
  std::shared_ptr<ComPtr<IDispatch>> d_;          // shared_ptr: IDispatch is incomplete here
  std::shared_ptr<const std::vector<Variant>> items_;  // immutable, so sharing is a copy
  std::vector<uint8_t> bytes_;
};

// The arguments of one call, in call order. For DISPATCH_PROPERTYPUT the value is the last.
// Beware: DispParams{vec} with a std::vector<Variant> makes ONE argument (a VARIANT array);
// pass a vector of arguments as DispParams(std::move(vec)).
struct DispParams {
  std::vector<Variant> args;
  DispParams() = default;
  DispParams(std::initializer_list<Variant> a) : args(a) {}
  explicit DispParams(std::vector<Variant> a) : args(std::move(a)) {}
};

// Filled when Invoke answers DISP_E_EXCEPTION, and for conversion failures (argError).
struct ExcepInfo {
  HRESULT scode = S_OK;
  std::u16string source;
  std::u16string description;
  int argError = -1;  // index (call order) of the argument that did not convert
};

enum : uint16_t {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
};

// Well-known DISPIDs.
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

enum class MemberKind : uint8_t { Method, PropertyGet, PropertyPut };

struct ParamDesc {
  std::string name;
  VARTYPE type;  // VT_BYREF|... for out and in/out parameters
};
struct MemberDesc {
  DISPID id;
  std::string name;
  MemberKind kind;
  VARTYPE result;  // VT_VOID for none
  std::vector<ParamDesc> params;
  std::string help;
};
// Type information of one dispatch interface, as a type library would describe it.
struct TypeInfo {
  IID iid;
  std::string name;
  std::vector<MemberDesc> members;  // in table order
  const MemberDesc* Find(DISPID id, MemberKind kind) const;
  const MemberDesc* FindByName(std::string_view name) const;  // without case
};

class IDispatch : public IUnknown {
 public:
  static constexpr IID kIID = Guid("{00020400-0000-0000-C000-000000000046}");
  // One name (looked up without case) to its DISPID; DISP_E_UNKNOWNNAME when absent.
  virtual HRESULT GetIDsOfNames(std::u16string_view name, DISPID* id) = 0;
  // flags: DISPATCH_METHOD, DISPATCH_PROPERTYGET (both may be set, as scripts do) or
  // DISPATCH_PROPERTYPUT. result and excep may be null.
  virtual HRESULT Invoke(DISPID id, uint16_t flags, DispParams& params, Variant* result, ExcepInfo* excep) = 0;
  // Null when the object has none (a script's own objects).
  virtual const TypeInfo* GetTypeInfo() = 0;
};

// Name comparison as GetIDsOfNames does it (ASCII letters without case).
bool NameEquals(std::string_view a, std::string_view b);
bool NameEquals(std::u16string_view a, std::string_view b);

// Calls a member by name with DISPATCH_METHOD|DISPATCH_PROPERTYGET (what a script's call does).
HRESULT InvokeByName(IDispatch* object, std::u16string_view name, DispParams& params, Variant* result,
                     ExcepInfo* excep = nullptr);
HRESULT PutByName(IDispatch* object, std::u16string_view name, Variant value, ExcepInfo* excep = nullptr);

// ---------------------------------------------------------------- argument conversion
// The conversions Invoke applies to each argument (after following VT_BYREF). Each answers
// S_OK, DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or DISP_E_PARAMNOTOPTIONAL (a missing argument).
// Numbers are never truncated: a non-integral or out-of-range number for an integer is a
// mismatch or an overflow. Texts convert to numbers only when the whole text is a decimal
// number; numbers convert to texts in their shortest decimal form; EMPTY converts to 0, false or
// an empty text; NULL converts to nothing but a Variant or a null IDispatch.
HRESULT ToI4(const Variant& v, int32_t* out);
HRESULT ToUI4(const Variant& v, uint32_t* out);
HRESULT ToR4(const Variant& v, float* out);
HRESULT ToR8(const Variant& v, double* out);
HRESULT ToBool(const Variant& v, bool* out);
HRESULT ToBstr(const Variant& v, BSTR* out);
HRESULT ToDispatch(const Variant& v, ComPtr<IDispatch>* out);
HRESULT ToBytes(const Variant& v, std::vector<uint8_t>* out);  // byte arrays; VARIANT arrays of 0..255
HRESULT ToItems(const Variant& v, std::vector<Variant>* out);  // VARIANT arrays; byte arrays widen

}  // namespace vcom
