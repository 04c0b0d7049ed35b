// The exports of a server library (a control or the scripting API): declared once, for the
// libraries' definitions (VCOM_SERVER_EXPORTS in com/server.h, or a library's own) and for
// callers. Callers that load a server at run time take the function types of com/classreg.h,
// which match these declarations.
#pragma once

#include <type_traits>

#include "com/classreg.h"

#define VCOM_SERVER_API extern "C" __attribute__((visibility("default")))

VCOM_SERVER_API vcom::HRESULT DllGetClassObject(const vcom::CLSID* clsid, const vcom::IID* iid, void** out);
VCOM_SERVER_API vcom::HRESULT DllCanUnloadNow();
VCOM_SERVER_API vcom::HRESULT DllRegisterServer();
VCOM_SERVER_API vcom::HRESULT DllUnregisterServer();
VCOM_SERVER_API vcom::HRESULT DllInstall(int install, const char16_t* cmdLine);

// The declarations and the function types agree.
static_assert(std::is_same_v<decltype(&DllGetClassObject), vcom::DllGetClassObjectFn>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), vcom::DllCanUnloadNowFn>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), vcom::DllRegisterServerFn>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), vcom::DllRegisterServerFn>);
static_assert(std::is_same_v<decltype(&DllInstall), vcom::DllInstallFn>);
