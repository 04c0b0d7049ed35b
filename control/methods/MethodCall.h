// Calls into the control's scripting methods by DISPID: the frame around every method
// (module start-up, trace scope, nothing thrown out) and the arguments in the method's own
// types. The dispatch layer converts script values to these and back.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "com/hresult.h"

class CTessarinCtrl;

namespace tessarin {

// A method's argument: long, float or narrow text in the system code page.
using Arg = std::variant<std::int32_t, float, std::string>;
// A method's result: nothing, a long or narrow text.
using Value = std::variant<std::monostate, std::int32_t, std::string>;

// HRESULTs the frame answers, as the dispatch layer names them.
inline constexpr std::int32_t kS_OK = vcom::S_OK;
inline constexpr std::int32_t kE_OUTOFMEMORY = vcom::E_OUTOFMEMORY;
inline constexpr std::int32_t kE_UNEXPECTED = vcom::E_UNEXPECTED;
inline constexpr std::int32_t kDISP_E_MEMBERNOTFOUND = vcom::DISP_E_MEMBERNOTFOUND;
inline constexpr std::int32_t kDISP_E_TYPEMISMATCH = vcom::DISP_E_TYPEMISMATCH;
inline constexpr std::int32_t kDISP_E_BADPARAMCOUNT = vcom::DISP_E_BADPARAMCOUNT;

struct CallResult {
  std::int32_t hr = kS_OK;
  Value value;
};

// Runs method dispid on ctrl with args already in the row's types and count.
CallResult CallMethod(CTessarinCtrl& ctrl, int dispid, const std::vector<Arg>& args);

// Whether the method opens a trace scope (a few frequent queries do not).
bool MethodIsTraced(int dispid);

}  // namespace tessarin
