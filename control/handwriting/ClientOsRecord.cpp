/*
 * Builds the name, edition and version strings of a ClientOSInfo from an OS-version record.
 * FillClientOS chooses a branch by NT version and product type, and leaves the edition to
 * Server2003Edition for a 5.2 server or to ProductEdition for 6.x. The results gather in local
 * strings and reach the output after the last refusal, so a call that returns false leaves the
 * caller's structure as it was.
 */
#include "handwriting/ClientOsRecord.h"

#include <cstdio>
#include <string>

using namespace vemo::osversion;

namespace {

// The order of the tests decides when several suite bits are set: a mask with both the datacenter
// and enterprise bits gives a Datacenter edition. On Itanium with neither bit, edition keeps the
// caller's value, which is empty here.
void Server2003Edition(const OsVersionInfo& v, std::string& edition) {
  const uint16_t s = v.suiteMask;
  if (v.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64) {
    if (s & VER_SUITE_DATACENTER) edition = "Datacenter Edition for Itanium-based Systems";
    else if (s & VER_SUITE_ENTERPRISE) edition = "Enterprise Edition for Itanium-based Systems";
  } else if (v.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
    if (s & VER_SUITE_DATACENTER) edition = "Datacenter x64 Edition";
    else if (s & VER_SUITE_ENTERPRISE) edition = "Enterprise x64 Edition";
    else edition = "Standard x64 Edition";
  } else {
    if (s & VER_SUITE_COMPUTE_SERVER) edition = "Compute Cluster Edition";
    else if (s & VER_SUITE_DATACENTER) edition = "Datacenter Edition";
    else if (s & VER_SUITE_ENTERPRISE) edition = "Enterprise Edition";
    else if (s & VER_SUITE_BLADE) edition = "Web Edition";
    else edition = "Standard Edition";
  }
}

}  // namespace

bool FillClientOS(const OsVersionInfo& v, ClientOSInfo* os) {
  if (!os || !v.readable) return false;
  // A version that matches no branch still succeeds with empty Name and Edition: 10.0.19045 yields
  // just the version text, service pack and architecture.
  const bool nt = v.platformId == VER_PLATFORM_WIN32_NT && v.major > 4;
  const bool workstation = v.productType == VER_NT_WORKSTATION;
  std::string name, edition;
  if (nt && v.major == 6) {
    // Keeps the index into the three rows of kNames within 0 to 2.
    if (v.minor > 2) return false;
    static const char* const kNames[3][2] = {{"Microsoft Windows Vista", "Microsoft Windows Server 2008"},
                                             {"Microsoft Windows 7", "Microsoft Windows Server 2008 R2"},
                                             {"Microsoft Windows 8", "Microsoft Windows Server 2012"}};
    name = kNames[v.minor][workstation ? 0 : 1];
    edition = ProductEdition(v.productInfo.value_or(0));
  } else if (nt && v.major == 5 && v.minor == 2) {
    const bool xp64 = workstation && v.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    if (v.serverR2) name = "Microsoft Windows Server 2003 R2";
    else if (v.suiteMask == VER_SUITE_STORAGE_SERVER) name = "Microsoft Windows Storage Server 2003";
    else if (xp64) name = "Microsoft Windows XP";
    else name = "Microsoft Windows Server 2003";
    if (xp64) edition = "Professional x64 Edition";
    else if (!workstation) Server2003Edition(v, edition);
  } else if (nt && v.major == 5 && v.minor == 1) {
    name = "Windows XP";
    edition = (v.suiteMask & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional";
  } else if (nt && v.major == 5 && v.minor == 0) {
    name = "Windows 2000";
    if (workstation) edition = "Professional";
    else if (v.suiteMask & VER_SUITE_DATACENTER) edition = "Datacenter Server";
    else if (v.suiteMask & VER_SUITE_ENTERPRISE) edition = "Advanced Server";
    else edition = "Server";
  }
  // Holds 15 characters and the terminator; snprintf cuts a longer text.
  char version[16];
  std::snprintf(version, sizeof version, "%u.%u.%u", v.major, v.minor, v.build);
  os->Name = name;
  os->Edition = edition;
  os->ServicePack = v.servicePack;
  os->Version = version;
  // Other architectures, Itanium among them, give an empty string.
  os->OSArch = v.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? "64"
               : v.processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? "32"
                                                                         : "";
  return true;
}
