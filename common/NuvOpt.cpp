/*
 * Finds the Nuv library through the registry, loads it and fills the function pointers of CNuvOpt
 * from one table. Each row of kNames ties an exported name to the offset of its pointer and to the
 * name sets that use it. Load and Unload both end in the virtual BindFunctions, which walks the
 * whole table and sets or clears the pointers.
 */
#include "NuvOpt.h"

#include <cstddef>

#include "win32/win32.h"

const char* const kNuvClassId = "{3F367B74-92D9-4C5E-AB93-234F8A91D5E6}";
const char* const kNuvLibraryFile = "libNuvAppCOM.so";

std::string NuvClassKey() { return std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kNuvClassId + "\\InprocServer32"; }
std::string NuvInstallKey() { return "HKEY_CURRENT_USER\\Software\\Vemo\\InstallPath"; }

namespace {
// A NUL kept at the end would land in the middle of the path once a folder and file name are
// appended.
std::string StripNuls(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}
}  // namespace

std::string FindNuvLibraryPath() {
  if (auto v = vw::reg::GetString(NuvClassKey(), "")) return StripNuls(*v);
  if (auto v = vw::reg::GetString(NuvInstallKey(), "InstallPath"))
    return StripNuls(*v) + "/Program/" + kNuvLibraryFile;
  // No bare-name or current-folder fall-back: an unregistered library counts as missing.
  return {};
}

// A library already held is left alone, so changing to another path needs Unload first.
int DynamicDLL::Load(const std::string& path) {
  if (m_module) return 0;
  m_module = vw::LoadLibraryAbsolute(path);
  if (!m_module) {
    // There is nothing to free here; the call only clears the pointers through
    // BindFunctions(false).
    Unload();
    return 0;
  }
  return BindFunctions(true);
}

// Clears the pointers along with the handle, so none is left pointing into the freed library. A
// second call frees nothing.
void DynamicDLL::Unload() {
  if (m_module) vw::FreeLibrary(m_module);
  m_module = nullptr;
  BindFunctions(false);
}

namespace {
// One bit per name set, so a row can belong to several: L | A is 6 and matches either mask.
enum : unsigned { Z = 1, L = 2, A = 4 };
struct NameEntry {
  const char* name;
  size_t offset;
  unsigned sets;
};
// The same token gives both the export name and the member, so a member must be spelled exactly
// like its export.
#define NUV_ENTRY(n, s) {#n, offsetof(CNuvOpt, n), s}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A pointer member without a row here stays null. The warning is switched off because CNuvOpt has
// virtual functions and offsetof is only conditionally supported for such classes.
const NameEntry kNames[] = {
    NUV_ENTRY(SOF_Initialize, Z | L | A),
    NUV_ENTRY(SOF_InitializeEx, Z | L | A),
    NUV_ENTRY(SOF_Finalize, Z | L | A),
    NUV_ENTRY(SOF_Login, Z | L | A),
    NUV_ENTRY(SOF_Logout, Z | L | A),
    NUV_ENTRY(SOF_GetUserList, Z | L | A),
    NUV_ENTRY(SOF_SignMessage, Z | L | A),
    NUV_ENTRY(SOF_SignMessageEx, L),
    NUV_ENTRY(SOF_Base64Encode, Z | L | A),
    NUV_ENTRY(SOF_Base64Decode, Z | L | A),
    NUV_ENTRY(SOF_VerifySignedMessage, Z | L | A),
    NUV_ENTRY(SOF_ExportUserCert, Z | L | A),
    NUV_ENTRY(SOF_GetCertInfo, Z | L | A),
    NUV_ENTRY(SOF_SignHashData, Z | L | A),
    NUV_ENTRY(SOF_EncryptData, Z | L | A),
    NUV_ENTRY(SOF_GetInfoFromSignedMessage, Z | L | A),
    NUV_ENTRY(SOF_DecryptData, Z | L | A),
    NUV_ENTRY(SOF_EncryptDataEx, Z | L | A),
    NUV_ENTRY(SOF_ValidateCert, Z | L | A),
    NUV_ENTRY(GetDeviceCountEx, Z | L | A),
    NUV_ENTRY(GetDeviceInfo, Z | L | A),
    NUV_ENTRY(SOF_ReadFile, Z | L | A),
    NUV_ENTRY(SOF_HashFile, Z | L | A),
    NUV_ENTRY(SOF_HashData, Z | L | A),
    NUV_ENTRY(SOF_SignHashMessage, Z | L | A),
    NUV_ENTRY(SOF_VerifySignedHashMessage, Z | L | A),
    NUV_ENTRY(SOF_VerifySignedHashData, Z),
    NUV_ENTRY(SOF_SetSignMethod, Z | L | A),
    NUV_ENTRY(SOF_GetSignMethod, L | A),
    NUV_ENTRY(SOF_SignData, Z | L | A),
    NUV_ENTRY(SOF_WriteFile, Z),
    NUV_ENTRY(SOF_VerifySignedData, Z | L),
    NUV_ENTRY(SOF_TSVerifyPDFSignature, L | A),
    NUV_ENTRY(SOF_TSGetPDFSignatureInfo, L | A),
    NUV_ENTRY(Pervo_VerifyTimeStamp, L | A),
    NUV_ENTRY(Pervo_GetTimeStampInfo, L | A),
    NUV_ENTRY(SOF_GetCertInfoByOid, L),
    NUV_ENTRY(SOF_PubKeyEncrypt, L),
    NUV_ENTRY(SOF_PriKeyDecrypt, L),
    NUV_ENTRY(SOF_TSGenPDFSignature, L),
    NUV_ENTRY(SOF_GetLastError, L),
    NUV_ENTRY(EnumFilesInDevice, Z | L),
    NUV_ENTRY(SOF_GetLastLoginCertID, L),
    NUV_ENTRY(SetUserConfig, Z | L),
};
#pragma GCC diagnostic pop

unsigned Mask(NuvNameSet s) {
  switch (s) {
    case NuvNameSet::Zephron: return Z;
    case NuvNameSet::Lumaro: return L;
    case NuvNameSet::Ambrel: return A;
  }
  return 0;
}
}  // namespace

// Members are initialised before the body runs, so Load finds m_names set and the null
// initialisers cannot wipe bound pointers.
CNuvOpt::CNuvOpt(const std::string& path, NuvNameSet names) : m_names(names) { Load(path); }

// Must happen here: in the base destructor the virtual call would reach DynamicDLL's own
// BindFunctions, which clears nothing.
CNuvOpt::~CNuvOpt() { Unload(); }

// Counts table rows, not the names a loaded library actually resolved.
int CNuvOpt::NameCount(NuvNameSet names) {
  int n = 0;
  for (const auto& e : kNames) n += (e.sets & Mask(names)) ? 1 : 0;
  return n;
}

// Writes every slot, so names outside the set become null too. The result 1 means the walk was
// done, not that each name was found.
int CNuvOpt::BindFunctions(bool bind) {
  unsigned mask = Mask(m_names);
  for (const auto& e : kNames) {
    void* fn = nullptr;
    if (bind && m_module && (e.sets & mask)) fn = vw::GetProcAddress(m_module, e.name);
    *reinterpret_cast<void**>(reinterpret_cast<char*>(this) + e.offset) = fn;
  }
  return 1;
}
