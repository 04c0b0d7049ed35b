// Identities of the preservation verification control. Hosts (the viewer control's
// preservation dialog, a page's script) create it by kClsidAmbrel or the ProgID; the values
// are fixed for the system and must never change.
#pragma once

#include "com/guid.h"

namespace ambrel {

inline constexpr vcom::GUID kLibidAmbrelLib = vcom::Guid("{B63528DA-D3DE-4B92-92E8-A22FB8E3277D}");
inline constexpr vcom::IID kIidDAmbrel = vcom::Guid("{5BE39F8D-1560-4648-828D-1AD5BE6666FA}");
inline constexpr vcom::IID kIidDAmbrelEvents = vcom::Guid("{BF3B8DCA-7779-4EB8-9B9C-0116ECD2418A}");
inline constexpr vcom::CLSID kClsidAmbrel = vcom::Guid("{FBB476B0-610A-4F14-96CE-8DB69B094641}");
inline constexpr vcom::CLSID kClsidAmbrelPropPage = vcom::Guid("{602F0D19-A31E-4B26-8DFA-2E0F131FC6CA}");
inline constexpr const char* kProgIdAmbrel = "AMBREL.AmbrelCtrl.1";
inline constexpr const char* kProgIdAmbrelPropPage = "AMBREL.AmbrelPropPage.1";

}  // namespace ambrel
