/*
 * Builds the control's method and event tables from the static rows and routes each scripted call
 * to its method. ComRows instantiates one Thunk per row of kMethods, so the DISPID is fixed at
 * compile time in each function pointer. At call time the Thunk converts the arguments by the
 * row's types, hands them to CallMethod and converts the result back. The position of a row in
 * kMethods therefore has to be its DISPID less one.
 */
#include "methods/DispatchTable.h"

#include <strings.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/TessarinCtrl.h"
#include "methods/MethodCall.h"
#include "methods/MethodFrame.h"

namespace tessarin {

const MethodDesc* FindMethod(const char* name) {
  if (!name) return nullptr;
  // The first match wins, so "pdf_open" finds Pdf_Open, and a later row whose name differed only
  // in case could not be reached.
  for (const MethodDesc& m : kMethods)
    if (strcasecmp(m.name, name) == 0) return &m;
  return nullptr;
}

namespace {

constexpr vcom::VARTYPE VarType(ArgType t) {
  switch (t) {
    case ArgType::Long: return vcom::VT_I4;
    case ArgType::Float: return vcom::VT_R4;
    case ArgType::String: return vcom::VT_BSTR;
    case ArgType::None: break;
  }
  return vcom::VT_VOID;
}

template <int Dispid>
struct RowTypes {
  // DISPIDs start at 1 and the array at 0, so DISPID 26 reads kMethods[25], whose types become
  // VT_BSTR, VT_I4.
  static constexpr const MethodDesc& row = kMethods[Dispid - 1];
  static constexpr std::array<vcom::VARTYPE, 8> types = [] {
    std::array<vcom::VARTYPE, 8> t{};
    for (std::size_t k = 0; k < row.paramCount; ++k) t[k] = VarType(row.params[k].type);
    return t;
  }();
};

// Script values to the row's types (without loss, as the dispatch layer converts), BSTRs to
// the system code page; then the method through its frame; the result back to a script value.
template <int Dispid>
vcom::HRESULT Thunk(void* self, vcom::DispParams& params, vcom::Variant* result, vcom::ExcepInfo* excep) {
  const MethodDesc& row = kMethods[Dispid - 1];
  // The count must match exactly; there are no optional arguments, and nothing is converted or
  // called before this test.
  if (params.args.size() != row.paramCount) return vcom::DISP_E_BADPARAMCOUNT;
  std::vector<Arg> args;
  args.reserve(row.paramCount);
  for (std::size_t k = 0; k < row.paramCount; ++k) {
    // Scripts may pass a variable by reference, so the value behind the reference is what gets
    // converted.
    const vcom::Variant& v = params.args[k].Deref();
    vcom::HRESULT hr = vcom::S_OK;
    switch (row.params[k].type) {
      case ArgType::Long: {
        std::int32_t n = 0;
        hr = vcom::ToI4(v, &n);
        args.emplace_back(n);
        break;
      }
      case ArgType::Float: {
        float f = 0;
        hr = vcom::ToR4(v, &f);
        args.emplace_back(f);
        break;
      }
      default: {
        vcom::BSTR text;
        hr = vcom::ToBstr(v, &text);
        args.emplace_back(BstrToAnsi(text));
        break;
      }
    }
    if (vcom::FAILED(hr)) {
      // The index counts from the row's first parameter, starting at 0, and tells the caller which
      // argument did not convert.
      if (excep) excep->argError = static_cast<int>(k);
      return hr;
    }
  }
  // The cast from void* is unchecked: self must have been a CTessarinCtrl pointer when it was
  // turned into void*, not a pointer to one of its bases.
  CallResult r = CallMethod(*static_cast<CTessarinCtrl*>(self), Dispid, args);
  if (vcom::FAILED(r.hr)) return r.hr;
  // A caller that discards the value may pass no result; the method has already run by then.
  if (result) {
    if (auto* n = std::get_if<std::int32_t>(&r.value))
      *result = vcom::Variant(*n);
    else if (auto* s = std::get_if<std::string>(&r.value))
      *result = vcom::Variant(AnsiToBstr(*s));
    else
      *result = vcom::Variant();
  }
  return vcom::S_OK;
}

// The parameter names of each row as one comma-separated text, as type information lists them.
const std::array<std::string, kMethodCount>& ParamNames() {
  // The strings are static because ComRows stores their c_str() pointers in the rows.
  // Pdf_EnableToolBtn, for example, gives "toolBtnNames,state", and a method without parameters
  // gives an empty text.
  static const std::array<std::string, kMethodCount> names = [] {
    std::array<std::string, kMethodCount> out;
    for (std::size_t i = 0; i < kMethodCount; ++i)
      for (std::size_t k = 0; k < kMethods[i].paramCount; ++k)
        out[i] += (k ? "," : "") + std::string(kMethods[i].params[k].name);
    return out;
  }();
  return names;
}

template <std::size_t... I>
std::vector<vcom::DispRow> ComRows(std::index_sequence<I...>) {
  const auto& names = ParamNames();
  return {vcom::DispRow{kMethods[I].dispid, kMethods[I].name, vcom::MemberKind::Method, names[I].c_str(),
                        kMethods[I].help, &Thunk<static_cast<int>(I) + 1>,
                        RowTypes<static_cast<int>(I) + 1>::types.data(), kMethods[I].paramCount,
                        VarType(kMethods[I].result)}...};
}

}  // namespace
}  // namespace tessarin

const vcom::DispatchTable& CTessarinCtrl::DispTable() {
  // Both statics are built once, on the first call, and rows has to come first because the table
  // is constructed from it.
  static const std::vector<vcom::DispRow> rows = tessarin::ComRows(std::make_index_sequence<tessarin::kMethodCount>{});
  static const vcom::DispatchTable table(tessarin::kDispatchIid, "_DTessarin", rows);
  return table;
}

const vcom::DispatchTable& CTessarinCtrl::EventTable() {
  // The same five events stand in kEvents in the header, so a change to a number, name or
  // parameter has to be made in both places.
  static constexpr vcom::DispRow rows[] = {
      vcom::Event<void()>(1, "PdfPosSignedEvent", "", nullptr),
      vcom::Event<void(std::int32_t)>(2, "PdfSignedEvent", "signResult", "签名结束事件"),
      vcom::Event<void(std::int32_t)>(3, "PdfRemovedEvent", "removeResult", "删除签名事件"),
      vcom::Event<void(std::int32_t)>(4, "PdfVerifyEvent", "verifyResult", "验证签名事件"),
      vcom::Event<void()>(5, "PdfGetOrgSignPdfHashEvent", "", "获取待签名原文的哈希事件"),
  };
  static const vcom::DispatchTable table(tessarin::kEventIid, "_DTessarinEvents", rows);
  return table;
}
