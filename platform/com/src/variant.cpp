// Variants and the argument conversions of Invoke.
#include <charconv>
#include <cmath>
#include <limits>

#include "com/dispatch.h"
#include "win32/win32.h"

namespace vcom {
namespace {

// Folds ASCII letters alone, independent of the locale.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A whole text as a decimal number (leading and trailing blanks allowed, as VariantChangeType).
bool ParseNumber(const BSTR& text, double* out) {
  std::string s;
  for (char16_t c : text) {
    // Narrowing must not invent digits: U+0131 would be cut to '1'.
    if (c > 0x7F) return false;
    s += static_cast<char>(c);
  }
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  // Blank text is not a number, unlike VT_EMPTY, which AsNumber reads as 0.
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  // std::from_chars does not accept a leading plus: " +12 " is trimmed to "+12" and parsed as
  // "12".
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // The whole text must be used up, so "12x" fails. std::from_chars also reads "inf" and "nan",
  // which the finite test turns away.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(*out);
}

// Any numeric form as a double, the way the integer and float conversions read it.
HRESULT AsNumber(const Variant& v, double* out) {
  // Expects a value that is already dereferenced; the callers do that. VT_NULL falls to the
  // default and is a mismatch, not 0.
  switch (v.vt()) {
    case VT_EMPTY: *out = 0; return S_OK;
    case VT_I4: *out = v.i4(); return S_OK;
    case VT_UI4: *out = v.ui4(); return S_OK;
    case VT_R4: *out = v.r4(); return S_OK;
    case VT_R8: *out = v.r8(); return S_OK;
    case VT_BOOL: *out = v.boolVal() ? -1 : 0; return S_OK;  // VARIANT_TRUE is -1
    case VT_BSTR: return ParseNumber(v.bstr(), out) ? S_OK : DISP_E_TYPEMISMATCH;
    // An omitted argument has its own code, so a caller can tell it from one of the wrong type.
    case VT_ERROR: return v.IsMissing() ? DISP_E_PARAMNOTOPTIONAL : DISP_E_TYPEMISMATCH;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Converts without rounding: "7" gives 7, while 2.5 is a type mismatch. The range follows from I:
// 3000000000 fits uint32_t but overflows int32_t, and a true VT_BOOL, being -1, overflows
// uint32_t.
template <class I>
HRESULT ToInteger(const Variant& in, I* out) {
  const Variant& v = in.Deref();
  if (v.vt() == VT_I4 && std::is_same_v<I, int32_t>) {
    *out = static_cast<I>(v.i4());
    return S_OK;
  }
  if (v.vt() == VT_UI4 && std::is_same_v<I, uint32_t>) {
    *out = static_cast<I>(v.ui4());
    return S_OK;
  }
  // Going through double loses nothing for 32-bit integers, as a double holds each of them
  // exactly.
  double d;
  if (HRESULT hr = AsNumber(v, &d); FAILED(hr)) return hr;
  // Infinity equals its own truncation, so it passes here and is reported as an overflow below.
  if (std::isnan(d) || d != std::trunc(d)) return DISP_E_TYPEMISMATCH;
  // The range test must come before the cast, because converting an out-of-range double to an
  // integer is undefined.
  if (d < static_cast<double>(std::numeric_limits<I>::min()) || d > static_cast<double>(std::numeric_limits<I>::max()))
    return DISP_E_OVERFLOW;
  *out = static_cast<I>(d);
  return S_OK;
}

// std::to_chars gives the shortest text that reads back as the same double, with a point whatever
// the locale: 0.5 gives "0.5".
std::string NumberText(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

Variant Variant::FromUtf8(std::string_view text) { return Variant(vw::Utf8ToUtf16(text)); }

// The prefix comes from this variant, the type and value from what it refers to: a reference to
// the integer 5 gives "BYREF I4 5".
std::string Variant::Describe() const {
  const Variant& v = Deref();
  std::string prefix = IsByRef() ? "BYREF " : "";
  switch (v.vt()) {
    case VT_EMPTY: return prefix + "EMPTY";
    case VT_NULL: return prefix + "NULL";
    case VT_I4: return prefix + "I4 " + std::to_string(v.i4());
    case VT_UI4: return prefix + "UI4 " + std::to_string(v.ui4());
    case VT_R4: return prefix + "R4 " + NumberText(v.r4());
    case VT_R8: return prefix + "R8 " + NumberText(v.r8());
    case VT_BOOL: return prefix + (v.boolVal() ? "BOOL true" : "BOOL false");
    case VT_BSTR: return prefix + "BSTR \"" + vw::Utf16ToUtf8(v.bstr()) + "\"";
    case VT_DISPATCH: return prefix + (v.dispatch() ? "DISPATCH" : "DISPATCH null");
    case VT_ERROR: return prefix + "ERROR " + std::to_string(v.scode());
    default:
      if (v.vt() == (VT_ARRAY | VT_UI1)) return prefix + "ARRAY UI1[" + std::to_string(v.bytes().size()) + "]";
      if (v.vt() == (VT_ARRAY | VT_VARIANT)) return prefix + "ARRAY VARIANT[" + std::to_string(v.items().size()) + "]";
      return prefix + "VT " + std::to_string(v.vt());
  }
}

// Compares without regard to ASCII letter case; other bytes must match exactly.
bool NameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool NameEquals(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Tested before the cast, which would otherwise make U+0141 equal to 'A'.
    if (a[i] > 0x7F) return false;
    if (Fold(static_cast<char>(a[i])) != Fold(b[i])) return false;
  }
  return true;
}

// The kind is needed because a property's getter and putter are two members with one id.
const MemberDesc* TypeInfo::Find(DISPID id, MemberKind kind) const {
  for (const MemberDesc& m : members)
    if (m.id == id && m.kind == kind) return &m;
  return nullptr;
}

// For a property with both accessors this gives whichever is listed first; null when no name fits.
const MemberDesc* TypeInfo::FindByName(std::string_view name) const {
  for (const MemberDesc& m : members)
    if (NameEquals(m.name, name)) return &m;
  return nullptr;
}

HRESULT InvokeByName(IDispatch* object, std::u16string_view name, DispParams& params, Variant* result,
                     ExcepInfo* excep) {
  if (!object) return E_POINTER;
  DISPID id;
  if (HRESULT hr = object->GetIDsOfNames(name, &id); FAILED(hr)) return hr;
  // Both flags are passed, so one call serves a method or a property read and the caller need not
  // know which the name is.
  return object->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params, result, excep);
}

// Asks for a property write alone, so a name that is just a method or a read-only property is not
// found by a DispatchTable. The value travels as the single argument.
HRESULT PutByName(IDispatch* object, std::u16string_view name, Variant value, ExcepInfo* excep) {
  if (!object) return E_POINTER;
  DISPID id;
  if (HRESULT hr = object->GetIDsOfNames(name, &id); FAILED(hr)) return hr;
  DispParams params{std::move(value)};
  return object->Invoke(id, DISPATCH_PROPERTYPUT, params, nullptr, excep);
}

HRESULT ToI4(const Variant& v, int32_t* out) { return ToInteger(v, out); }
HRESULT ToUI4(const Variant& v, uint32_t* out) { return ToInteger(v, out); }

HRESULT ToR8(const Variant& in, double* out) { return AsNumber(in.Deref(), out); }

HRESULT ToR4(const Variant& in, float* out) {
  double d;
  if (HRESULT hr = AsNumber(in.Deref(), &d); FAILED(hr)) return hr;
  // Only finite values are range-checked: 1e39 overflows, while an infinity stays an infinity.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
  *out = static_cast<float>(d);
  return S_OK;
}

// Takes a boolean as it is, then the words, then any number, where nonzero is true: "0" and
// VT_EMPTY give false, "2" gives true.
HRESULT ToBool(const Variant& in, bool* out) {
  const Variant& v = in.Deref();
  if (v.vt() == VT_BOOL) {
    *out = v.boolVal();
    return S_OK;
  }
  if (v.vt() == VT_BSTR) {  // "true"/"false" as well as numbers
    // The words must be tried before AsNumber, which would refuse them as a type mismatch.
    if (NameEquals(std::u16string_view(v.bstr()), "true")) return *out = true, S_OK;
    if (NameEquals(std::u16string_view(v.bstr()), "false")) return *out = false, S_OK;
  }
  double d;
  if (HRESULT hr = AsNumber(v, &d); FAILED(hr)) return hr;
  *out = d != 0;
  return S_OK;
}

// Numbers become plain text and VT_EMPTY becomes empty text; VT_NULL, objects and arrays are
// mismatches.
HRESULT ToBstr(const Variant& in, BSTR* out) {
  const Variant& v = in.Deref();
  switch (v.vt()) {
    case VT_BSTR: *out = v.bstr(); return S_OK;
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_I4: *out = vw::Utf8ToUtf16(std::to_string(v.i4())); return S_OK;
    case VT_UI4: *out = vw::Utf8ToUtf16(std::to_string(v.ui4())); return S_OK;
    case VT_R4: *out = vw::Utf8ToUtf16(NumberText(v.r4())); return S_OK;
    case VT_R8: *out = vw::Utf8ToUtf16(NumberText(v.r8())); return S_OK;
    case VT_BOOL: *out = v.boolVal() ? u"True" : u"False"; return S_OK;
    case VT_ERROR: return v.IsMissing() ? DISP_E_PARAMNOTOPTIONAL : DISP_E_TYPEMISMATCH;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToDispatch(const Variant& in, ComPtr<IDispatch>* out) {
  const Variant& v = in.Deref();
  switch (v.vt()) {
    case VT_DISPATCH: *out = v.dispatch(); return S_OK;
    case VT_EMPTY:
    // VT_EMPTY and VT_NULL succeed with a null pointer, so S_OK does not promise an object;
    // callers must test *out.
    case VT_NULL: out->reset(); return S_OK;
    case VT_ERROR: return v.IsMissing() ? DISP_E_PARAMNOTOPTIONAL : DISP_E_TYPEMISMATCH;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Takes a byte array as it is, or an array of variants whose items each convert to 0..255: the
// text "12" gives 12, and 256 overflows.
HRESULT ToBytes(const Variant& in, std::vector<uint8_t>* out) {
  const Variant& v = in.Deref();
  if (v.vt() == (VT_ARRAY | VT_UI1)) {
    *out = v.bytes();
    return S_OK;
  }
  if (v.vt() == (VT_ARRAY | VT_VARIANT)) {
    // Collected apart, so that *out keeps its old content when an item fails.
    std::vector<uint8_t> bytes;
    bytes.reserve(v.items().size());
    for (const Variant& item : v.items()) {
      int32_t n;
      if (HRESULT hr = ToI4(item, &n); FAILED(hr)) return hr;
      if (n < 0 || n > 255) return DISP_E_OVERFLOW;
      bytes.push_back(static_cast<uint8_t>(n));
    }
    *out = std::move(bytes);
    return S_OK;
  }
  if (v.IsMissing()) return DISP_E_PARAMNOTOPTIONAL;
  return DISP_E_TYPEMISMATCH;
}

// The counterpart of ToBytes: each byte becomes a VT_I4 item, so bytes 1 and 255 give the integers
// 1 and 255.
HRESULT ToItems(const Variant& in, std::vector<Variant>* out) {
  const Variant& v = in.Deref();
  if (v.vt() == (VT_ARRAY | VT_VARIANT)) {
    *out = v.items();
    return S_OK;
  }
  if (v.vt() == (VT_ARRAY | VT_UI1)) {
    out->clear();
    for (uint8_t b : v.bytes()) out->push_back(Variant(static_cast<int32_t>(b)));
    return S_OK;
  }
  if (v.IsMissing()) return DISP_E_PARAMNOTOPTIONAL;
  return DISP_E_TYPEMISMATCH;
}

}  // namespace vcom

namespace vcom {

// A null pointer is wrapped in a holder as well, so dispatch() can dereference d_ and return the
// null inside.
Variant::Variant(ComPtr<IDispatch> v) : vt_(VT_DISPATCH), d_(std::make_shared<ComPtr<IDispatch>>(std::move(v))) {}
Variant::Variant(std::vector<Variant> items)
    : vt_(VT_ARRAY | VT_VARIANT), items_(std::make_shared<const std::vector<Variant>>(std::move(items))) {}

const ComPtr<IDispatch>& Variant::dispatch() const {
  Check(VT_DISPATCH);
  return *d_;
}

const std::vector<Variant>& Variant::items() const {
  // Comes before the dereference, because items_ is filled for an array of variants and not for a
  // VT_DISPATCH value.
  Check(VT_ARRAY | VT_VARIANT);
  return *items_;
}

}  // namespace vcom
