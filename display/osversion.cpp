// Version text tables (both revisions).
#include "osversion.h"

namespace vemo::osversion {

// Turns an OS-version record into a display text and a small integer code. The major version picks
// a branch that appends a product name, and often an edition, to "Microsoft " and may write the
// code; service pack and build number follow at the end. Both revisions share this path and differ
// in the name table, the unknown code and the handling of versions 5.2 and 10. The two
// GetOSVersionText functions feed it the running system's record. Callers set the code beforehand,
// because some branches leave it untouched.
const char* ProductEdition(uint32_t product) {
  switch (product) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 10: return "Enterprise Edition";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    default: return "";
  }
}

namespace {

// One row serves both product kinds: the product type picks the workstation pair or the server
// pair. The names end in a space so that an edition can follow directly.
struct NameRow {
  uint32_t minor;
  int workstationCode;
  const char* workstationName;
  int serverCode;
  const char* serverName;
};

// Version 6 by minor version.
constexpr NameRow kCurrent6[] = {
    {0, 6, "Windows Vista ", 18, "Windows Server 2008 "},
    {1, 9, "Windows 7 ", 18, "Windows Server 2008 R2 "},
    {2, 12, "Windows 8 ", 18, "Windows Server 2012 "},
    {3, 14, "Windows 8.1 ", 18, "Windows Server 2012R2 "},
};
// There is no row for minor version 3, so 6.3 ends as unknown with code 11 in this revision, while
// the current table names it.
constexpr NameRow kViewer6[] = {
    {0, 5, "Windows Vista ", 6, "Windows Server 2008 "},
    {1, 8, "Windows 7 ", 7, "Windows Server 2008 R2 "},
    {2, 10, "Windows 8 ", 9, "Windows Server 2012 "},
};

// Edition of a Windows Server 2003 family system that is not a workstation.
std::string Server2003Edition(const OsVersionInfo& v) {
  const uint16_t suite = v.suiteMask;
  if (v.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64) {
    // Datacenter is tested before Enterprise, so a mask with both bits, 0x0082, is named
    // Datacenter.
    if (suite & VER_SUITE_DATACENTER) return "Datacenter Edition for Itanium-based Systems";
    if (suite & VER_SUITE_ENTERPRISE) return "Enterprise Edition for Itanium-based Systems";
    return "";
  }
  if (v.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
    if (suite & VER_SUITE_DATACENTER) return "Datacenter x64 Edition";
    if (suite & VER_SUITE_ENTERPRISE) return "Enterprise x64 Edition";
    return "Standard x64 Edition";
  }
  // Every other architecture, unknown included, gets here. The first match wins: 0x4002 gives the
  // Compute Cluster Edition although the Enterprise bit is set too.
  if (suite & VER_SUITE_COMPUTE_SERVER) return "Compute Cluster Edition";
  if (suite & VER_SUITE_DATACENTER) return "Datacenter Edition";
  if (suite & VER_SUITE_ENTERPRISE) return "Enterprise Edition";
  if (suite & VER_SUITE_BLADE) return "Web Edition";
  return "Standard Edition";
}

}  // namespace

std::string FormatOSVersionText(const OsVersionInfo& v, int& code, Revision revision) {
  const bool current = revision == Revision::Current;
  const int unknown = current ? 19 : 11;
  if (!v.readable) {
    code = unknown;
    return "GetVersionEx failed";
  }
  // These records return the bare text, without the "Microsoft " prefix or a build number.
  if (v.platformId != VER_PLATFORM_WIN32_NT || v.major <= 4) {
    code = unknown;
    return "unknown windows version";
  }

  // Any product type but workstation counts as a server, domain controllers included.
  const bool workstation = v.productType == VER_NT_WORKSTATION;
  const bool amd64 = v.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  std::string text = "Microsoft ";

  // In the viewer revision major version 10 matches neither this branch nor the next, so it gets
  // no name and the code stays as it was.
  if (v.major == 6 || (v.major == 10 && current)) {
    // The code this call sets, if any; only such a code moves on with the bitness.
    std::optional<int> set;
    if (v.major == 10) {
      if (v.minor == 0) {
        set = workstation ? 16 : 18;
        text += workstation ? "Windows 10 " : "Windows Server 2016 ";
      }
    } else {
      const NameRow* row = nullptr;
      if (current) {
        for (const NameRow& r : kCurrent6)
          if (r.minor == v.minor) row = &r;
      } else {
        for (const NameRow& r : kViewer6)
          if (r.minor == v.minor) row = &r;
      }
      // A version 6 minor without a row drops the text begun above and returns the unknown result.
      if (!row) {
        code = unknown;
        return "unknown windows version";
      }
      set = workstation ? row->workstationCode : row->serverCode;
      text += workstation ? row->workstationName : row->serverName;
      if (v.productInfo) text += ProductEdition(*v.productInfo);
    }

    if (amd64) {
      text += ", 64-bit";
      // Workstation codes 9, 12, 14 and 16 have a 64-bit twin one higher: Windows 7 on AMD64 moves
      // from 9 to 10. Vista's 6 and the server code 18 have none. The revision test matters
      // because the viewer's 9 is Server 2012 and would become 10, its Windows 8.
      if (current && set && (*set == 9 || *set == 12 || *set == 14 || *set == 16)) *set += 1;
    } else if (v.processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) {
      text += ", 32-bit";
    }
    if (set) code = *set;
  } else if (v.major == 5) {
    if (v.minor == 2) {
      // The R2 flag is tested first and so outranks the suite mask and the product type.
      if (v.serverR2) {
        code = current ? 18 : 4;
        text += "Windows Server 2003 R2, ";
      } else if (v.suiteMask == VER_SUITE_STORAGE_SERVER) {
        // Reached only when the storage bit is the whole suite mask; with a further bit set the
        // record goes on to the branches below.
        text += "Windows Storage Server 2003";
      } else if (current) {
        if (workstation && amd64) {
          code = 1;
          text += "Windows XP Professional x64 Edition";
        } else {
          code = 18;
          text += "Windows Server 2003, ";
        }
      } else {
        if (workstation && amd64) {
          code = 2;
          text += "Windows XP Professional x64 Edition";
        } else {
          code = 3;
          text += "Windows Server 2003, ";
        }
      }
      if (!workstation) text += Server2003Edition(v);
    } else if (v.minor == 1) {
      code = 1;
      text += "Windows XP ";
      text += (v.suiteMask & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional";
    } else if (v.minor == 0) {
      code = 0;
      text += "Windows 2000 ";
      if (workstation)
        text += "Professional";
      else if (v.suiteMask & VER_SUITE_DATACENTER)
        text += "Datacenter Server";
      else if (v.suiteMask & VER_SUITE_ENTERPRISE)
        text += "Advanced Server";
      else
        text += "Server";
    }
  }
  // Other versions get no name and leave the code alone.

  if (!v.servicePack.empty()) text += " " + v.servicePack;
  text += " (build " + std::to_string(v.build) + ")";
  return text;
}

std::string GetOSVersionText(int& code) {
  return FormatOSVersionText(QueryThisMachine(), code, Revision::Current);
}

namespace viewer {
// Differs from the outer function of the same name only in the revision it passes. An unqualified
// call inside this namespace finds this one.
std::string GetOSVersionText(int& code) {
  return FormatOSVersionText(QueryThisMachine(), code, Revision::Viewer);
}
}  // namespace viewer

}  // namespace vemo::osversion
