// Identities of the handwriting replay control. Hosts create it by kClsidQuillet (or the
// ProgID); the values are fixed for the system and must never change.
#pragma once

#include "com/guid.h"

namespace quillet {

inline constexpr vcom::GUID kLibidQuilletLib = vcom::Guid("{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A01}");
inline constexpr vcom::IID kIidDQuillet = vcom::Guid("{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A02}");
inline constexpr vcom::IID kIidDQuilletEvents = vcom::Guid("{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A03}");
inline constexpr vcom::CLSID kClsidQuillet = vcom::Guid("{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A04}");
inline constexpr vcom::CLSID kClsidQuilletPropPage = vcom::Guid("{8C6A3F12-4E7B-4B9D-A2C1-5F3E8D9B7A05}");
inline constexpr const char* kProgIdQuillet = "QUILLET.QuilletCtrl.1";
inline constexpr const char* kProgIdQuilletPropPage = "QUILLET.QuilletPropPage.1";

// DISPIDs of _DQuillet.
enum : int32_t {
  DISPID_setScriptInfo = 1,
  DISPID_setPenWidth = 2,
  DISPID_setBKColor = 3,
  DISPID_setShowRate = 4,
  DISPID_showScript = 5,
  DISPID_uncompressData = 6,
  DISPID_get_points_content = 7,
  DISPID_get_script_parameter = 8,
  DISPID_get_format_points_content = 9,
  DISPID_setSampleRate = 10,
  DISPID_get_sign_pionts_size = 11,
  DISPID_setDeviceName = 12,
  DISPID_setPenColor = 13,
  DISPID_stopShowScript = 14,
  DISPID_showScriptImage = 15,
  DISPID_hideScriptImage = 16,
  DISPID_set_reference_size = 17,
  DISPID_setDeviceSize = 18,
  DISPID_setPressMax = 19,
};

}  // namespace quillet
