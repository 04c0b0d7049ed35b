// The operating-system version text: "Microsoft Windows 7 Ultimate Edition, 64-bit Service
// Pack 1 (build 7601)" and a small version code, made from an OS-version record.
//
// Two revisions of the tables exist: the current one (display mode library) and the older
// one the viewer control compiles, which knows fewer versions and numbers its codes
// differently. Both are pure functions of the record; QueryThisMachine() fills the record for
// the running system.
//
// Codes, current revision: 0 Windows 2000; 1 Windows XP (also XP Professional x64);
// 6 Vista; 9 Windows 7 (10 on 64-bit); 12 Windows 8 (13); 14 Windows 8.1 (15);
// 16 Windows 10 (17); 18 every server edition; 19 unknown version or failure.
// Codes, viewer revision: 0 Windows 2000, 1 XP, 2 XP Professional x64, 3 Server 2003,
// 4 Server 2003 R2, 5 Vista, 6 Server 2008, 7 Server 2008 R2, 8 Windows 7, 9 Server 2012,
// 10 Windows 8, 11 unknown version or failure.
//
// For some versions (10.x with x other than 0, major versions 7 to 9 and 11 and above,
// Windows Storage Server 2003; in the viewer revision also version 10) the code is left as
// the caller set it: callers start with the revision's "unknown" code (19, or 11).
//
// On Linux the record describes the system as a current Windows desktop would be described:
// see QueryThisMachine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vemo::osversion {

// The edition text of a product type from the version record ("" for an unknown type).
const char* ProductEdition(uint32_t product);

// Values of the record's fields, as the Windows version calls give them.
enum : uint32_t { VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2 };
enum : uint8_t { VER_NT_WORKSTATION = 1, VER_NT_DOMAIN_CONTROLLER = 2, VER_NT_SERVER = 3 };
enum : uint16_t {
  VER_SUITE_ENTERPRISE = 0x0002,
  VER_SUITE_DATACENTER = 0x0080,
  VER_SUITE_PERSONAL = 0x0200,
  VER_SUITE_BLADE = 0x0400,
  VER_SUITE_STORAGE_SERVER = 0x2000,
  VER_SUITE_COMPUTE_SERVER = 0x4000,
};
enum : uint16_t {
  PROCESSOR_ARCHITECTURE_INTEL = 0,
  PROCESSOR_ARCHITECTURE_ARM = 5,
  PROCESSOR_ARCHITECTURE_IA64 = 6,
  PROCESSOR_ARCHITECTURE_AMD64 = 9,
  PROCESSOR_ARCHITECTURE_ARM64 = 12,
  PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF,
};

struct OsVersionInfo {
  bool readable = true;  // false: the version could not be read at all
  uint32_t platformId = VER_PLATFORM_WIN32_NT;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string servicePack;  // e.g. "Service Pack 1"; may be empty
  uint16_t suiteMask = 0;
  uint8_t productType = VER_NT_WORKSTATION;
  uint16_t processorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  // The product number that edition lookups give for this major/minor version; empty when
  // the system has no such lookup.
  std::optional<uint32_t> productInfo;
  bool serverR2 = false;  // the "Server 2003 R2" system metric
};

enum class Revision { Current, Viewer };

// The version text for the record; writes the code except where the tables leave it alone.
std::string FormatOSVersionText(const OsVersionInfo& info, int& code, Revision revision = Revision::Current);

// What the running Linux system reports about itself.
struct LinuxFacts {
  bool unameOk = false;
  std::string release;  // uname -r, e.g. "6.1.0-28-amd64"
  std::string machine;  // uname -m, e.g. "x86_64"
  std::string osRelease;  // the text of /etc/os-release (or /usr/lib/os-release); may be empty
};

// Maps Linux onto the record:
//  - readable unless uname failed; platform NT; version 10.0 (a current desktop, with
//    per-screen DPI awareness and display configuration);
//  - build: the kernel version a.b.c as a*1000000 + b*1000 + c (each part capped at 999),
//    so 6.1.0 gives 6001000;
//  - service-pack text: the distribution's PRETTY_NAME (else NAME and VERSION_ID), at most
//    127 bytes, control characters dropped;
//  - product type: server when VARIANT_ID names a server variant, else workstation;
//  - processor: x86_64 AMD64, i386..i686 x86, ia64 IA64, aarch64 ARM64, arm* ARM, else
//    unknown; no product number, no R2 metric, empty suite mask.
OsVersionInfo MapLinux(const LinuxFacts& facts);
LinuxFacts ReadLinuxFacts();
OsVersionInfo QueryThisMachine();

// The value of one key of an os-release text (quotes and escapes removed); empty when absent.
std::string OsReleaseValue(const std::string& osRelease, const std::string& key);

// The version text of the running system, current revision (display mode library).
std::string GetOSVersionText(int& code);

namespace viewer {
// The version text of the running system, the viewer control's revision.
std::string GetOSVersionText(int& code);
}  // namespace viewer

}  // namespace vemo::osversion
