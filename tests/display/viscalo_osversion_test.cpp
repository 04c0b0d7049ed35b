// The OS-version text: both revisions of the tables, and the record of this Linux machine.
#include "osversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace vemo::osversion;

namespace {

// Builds one OsVersionInfo for a table cell. Each setter changes one field and returns the same
// object, so calls chain inside the initializer and the trailing .v copies the finished record out
// before the temporary dies. A field no setter touches keeps the default OsVersionInfo gives it,
// and the rows lean on that: no Server() means a workstation, no Platform() means NT, and no
// Product() means a text without an edition.
struct Rec {
  OsVersionInfo v;
  Rec(uint32_t major, uint32_t minor, uint32_t build) {
    v.major = major;
    v.minor = minor;
    v.build = build;
  }
  Rec& Server() {
    v.productType = VER_NT_SERVER;
    return *this;
  }
  Rec& DomainController() {
    v.productType = VER_NT_DOMAIN_CONTROLLER;
    return *this;
  }
  // The bitness in the text and, in the current tables, the code of several workstation versions
  // depend on this: 10.0 gives 17 with X64 but 16 with X86 or ARM64.
  Rec& Arch(uint16_t a) {
    v.processorArchitecture = a;
    return *this;
  }
  Rec& Product(uint32_t p) {
    v.productInfo = p;
    return *this;
  }
  Rec& Sp(const char* s) {
    v.servicePack = s;
    return *this;
  }
  // Assigns the whole mask instead of adding to it, so flags that belong together must be joined
  // with | in one call; a second Suite() would drop the first one's flags.
  Rec& Suite(uint16_t s) {
    v.suiteMask = s;
    return *this;
  }
  // Needed for Server 2003 R2 only, which shares version 5.2 with Server 2003. The rows for Server
  // 2008 R2 and 2012R2 leave it unset, because 6.1 and 6.3 already tell them apart.
  Rec& R2() {
    v.serverR2 = true;
    return *this;
  }
  // A platform other than NT outranks the version numbers: 6.1 with VER_PLATFORM_WIN32_WINDOWS
  // must come out as unknown, not as Windows 7.
  Rec& Platform(uint32_t p) {
    v.platformId = p;
    return *this;
  }
  // Stands for a failed version query. The other fields stay filled in, which proves that the
  // formatter looks at this flag first and ignores them.
  Rec& Unreadable() {
    v.readable = false;
    return *this;
  }
};

constexpr uint16_t X86 = PROCESSOR_ARCHITECTURE_INTEL, X64 = PROCESSOR_ARCHITECTURE_AMD64,
                   IA64 = PROCESSOR_ARCHITECTURE_IA64, ARM64 = PROCESSOR_ARCHITECTURE_ARM64;
// Negative, so it cannot be mistaken for a code from either revision; those expected here run from
// 0 to 19.
constexpr int kUntouched = -7;  // start value that shows the code was not written

struct Row {
  const char* what;
  OsVersionInfo info;
  // Compared whole, spacing included. Parts that are absent leave their gaps: without an edition
  // the result is "Windows 7 , 32-bit", and without edition and bitness two spaces stand before
  // "(build".
  const char* text;
  int code;  // kUntouched: left as it was
};

// Runs one table against one revision. The checks are EXPECT, not ASSERT, so a failing row is
// reported by its name and the rows after it still run.
void CheckRows(const std::vector<Row>& rows, Revision revision) {
  for (const Row& r : rows) {
    // Set anew for each row. If it were shared, the 10.1 row would see the 18 left by Server 2016
    // before it, and an untouched code could not be recognised.
    int code = kUntouched;
    // This call also writes the code through its reference argument, so it has to come before the
    // check of the code.
    EXPECT_EQ(FormatOSVersionText(r.info, code, revision), r.text) << r.what;
    EXPECT_EQ(code, r.code) << r.what;
  }
}

// The rows pin three outcomes. A known version gives a name and a code, with 18 shared by the
// named servers from 2003 on, while 2000 gives 0 for workstation and server alike. A version such
// as 10.1, 5.3 or 11.0 gives "Microsoft " without a name and leaves the code alone. 6.4, NT 4,
// non-NT platforms and unreadable records give a fixed text and 19, dropping build and service
// pack.
TEST(OsVersionText, CurrentRevision) {
  CheckRows(
      {
          {"Windows 10 x64", Rec(10, 0, 19045).Arch(X64).v, "Microsoft Windows 10 , 64-bit (build 19045)", 17},
          {"Windows 10 x86", Rec(10, 0, 19045).Arch(X86).v, "Microsoft Windows 10 , 32-bit (build 19045)", 16},
          {"Windows 10 ARM64: no bitness", Rec(10, 0, 22000).Arch(ARM64).v, "Microsoft Windows 10  (build 22000)",
           16},
          {"Windows 10 has no edition", Rec(10, 0, 19045).Arch(X64).Product(4).v,
           "Microsoft Windows 10 , 64-bit (build 19045)", 17},
          {"Server 2016", Rec(10, 0, 14393).Server().Arch(X64).v,
           "Microsoft Windows Server 2016 , 64-bit (build 14393)", 18},
          {"10.1: no name, code untouched", Rec(10, 1, 5).Arch(X64).v, "Microsoft , 64-bit (build 5)", kUntouched},
          {"8.1 Enterprise x64", Rec(6, 3, 9600).Arch(X64).Product(4).v,
           "Microsoft Windows 8.1 Enterprise Edition, 64-bit (build 9600)", 15},
          {"8.1 x86", Rec(6, 3, 9600).Arch(X86).Product(3).v,
           "Microsoft Windows 8.1 Home Premium Edition, 32-bit (build 9600)", 14},
          {"Server 2012R2 Datacenter", Rec(6, 3, 9600).Server().Arch(X64).Product(8).v,
           "Microsoft Windows Server 2012R2 Datacenter Edition, 64-bit (build 9600)", 18},
          {"8 x64", Rec(6, 2, 9200).Arch(X64).Product(3).v,
           "Microsoft Windows 8 Home Premium Edition, 64-bit (build 9200)", 13},
          {"8 x86", Rec(6, 2, 9200).Arch(X86).v, "Microsoft Windows 8 , 32-bit (build 9200)", 12},
          {"Server 2012 domain controller", Rec(6, 2, 9200).DomainController().Arch(X64).Product(7).v,
           "Microsoft Windows Server 2012 Standard Edition, 64-bit (build 9200)", 18},
          {"7 Ultimate x64 SP1", Rec(6, 1, 7601).Arch(X64).Product(1).Sp("Service Pack 1").v,
           "Microsoft Windows 7 Ultimate Edition, 64-bit Service Pack 1 (build 7601)", 10},
          {"7 x86 SP1", Rec(6, 1, 7601).Arch(X86).Product(1).Sp("Service Pack 1").v,
           "Microsoft Windows 7 Ultimate Edition, 32-bit Service Pack 1 (build 7601)", 9},
          {"7 without edition lookup", Rec(6, 1, 7600).Arch(X86).v, "Microsoft Windows 7 , 32-bit (build 7600)", 9},
          {"7 unlisted product", Rec(6, 1, 7600).Arch(X86).Product(16).v,
           "Microsoft Windows 7 , 32-bit (build 7600)", 9},
          {"Server 2008 R2 Enterprise", Rec(6, 1, 7601).Server().Arch(X64).Product(10).Sp("Service Pack 1").v,
           "Microsoft Windows Server 2008 R2 Enterprise Edition, 64-bit Service Pack 1 (build 7601)", 18},
          {"Vista x64 keeps 6", Rec(6, 0, 6002).Arch(X64).Product(6).Sp("Service Pack 2").v,
           "Microsoft Windows Vista Business Edition, 64-bit Service Pack 2 (build 6002)", 6},
          {"Server 2008 IA64", Rec(6, 0, 6001).Server().Arch(IA64).Product(15).v,
           "Microsoft Windows Server 2008 Enterprise Edition for Itanium-based Systems (build 6001)", 18},
          {"6.4", Rec(6, 4, 9841).Arch(X64).Product(4).Sp("x").v, "unknown windows version", 19},
          {"XP x64", Rec(5, 2, 3790).Arch(X64).Sp("Service Pack 2").v,
           "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)", 1},
          {"Server 2003 x86 Enterprise", Rec(5, 2, 3790).Server().Arch(X86).Suite(VER_SUITE_ENTERPRISE).v,
           "Microsoft Windows Server 2003, Enterprise Edition (build 3790)", 18},
          {"Server 2003 R2 x64 Datacenter", Rec(5, 2, 3790).Server().Arch(X64).R2().Suite(VER_SUITE_DATACENTER).v,
           "Microsoft Windows Server 2003 R2, Datacenter x64 Edition (build 3790)", 18},
          {"Server 2003 x64 Standard", Rec(5, 2, 3790).Server().Arch(X64).v,
           "Microsoft Windows Server 2003, Standard x64 Edition (build 3790)", 18},
          {"Server 2003 IA64 Datacenter", Rec(5, 2, 3790).Server().Arch(IA64).Suite(VER_SUITE_DATACENTER).v,
           "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790)", 18},
          {"Server 2003 IA64 plain", Rec(5, 2, 3790).Server().Arch(IA64).v,
           "Microsoft Windows Server 2003,  (build 3790)", 18},
          {"Compute Cluster before Datacenter",
           Rec(5, 2, 3790).Server().Arch(X86).Suite(VER_SUITE_COMPUTE_SERVER | VER_SUITE_DATACENTER).v,
           "Microsoft Windows Server 2003, Compute Cluster Edition (build 3790)", 18},
          {"Web Edition", Rec(5, 2, 3790).Server().Arch(X86).Suite(VER_SUITE_BLADE).v,
           "Microsoft Windows Server 2003, Web Edition (build 3790)", 18},
          {"Storage Server: code untouched",
           Rec(5, 2, 3790).Server().Arch(X86).Suite(VER_SUITE_STORAGE_SERVER).v,
           "Microsoft Windows Storage Server 2003Standard Edition (build 3790)", kUntouched},
          {"workstation 5.2 on x86", Rec(5, 2, 3790).Arch(X86).v, "Microsoft Windows Server 2003,  (build 3790)",
           18},
          {"XP Home", Rec(5, 1, 2600).Arch(X86).Suite(VER_SUITE_PERSONAL).Sp("Service Pack 3").v,
           "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)", 1},
          {"XP Professional on x64 hardware: no bitness", Rec(5, 1, 2600).Arch(X64).v,
           "Microsoft Windows XP Professional (build 2600)", 1},
          {"2000 Professional", Rec(5, 0, 2195).Arch(X86).Sp("Service Pack 4").v,
           "Microsoft Windows 2000 Professional Service Pack 4 (build 2195)", 0},
          {"2000 Datacenter", Rec(5, 0, 2195).Server().Suite(VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE).v,
           "Microsoft Windows 2000 Datacenter Server (build 2195)", 0},
          {"2000 Advanced", Rec(5, 0, 2195).Server().Suite(VER_SUITE_ENTERPRISE).v,
           "Microsoft Windows 2000 Advanced Server (build 2195)", 0},
          {"2000 Server", Rec(5, 0, 2195).Server().v, "Microsoft Windows 2000 Server (build 2195)", 0},
          {"5.3: no name", Rec(5, 3, 1).v, "Microsoft  (build 1)", kUntouched},
          {"major 7", Rec(7, 0, 1).Arch(X64).v, "Microsoft  (build 1)", kUntouched},
          {"major 11", Rec(11, 0, 30000).Arch(X64).Sp("SP").v, "Microsoft  SP (build 30000)", kUntouched},
          {"NT 4", Rec(4, 0, 1381).v, "unknown windows version", 19},
          {"Windows 98", Rec(4, 10, 2222).Platform(VER_PLATFORM_WIN32_WINDOWS).v, "unknown windows version", 19},
          {"not NT even with a high version", Rec(6, 1, 7601).Platform(VER_PLATFORM_WIN32_WINDOWS).v,
           "unknown windows version", 19},
          {"unreadable", Rec(6, 1, 7601).Unreadable().v, "GetVersionEx failed", 19},
      },
      Revision::Current);
}

TEST(OsVersionText, ViewerRevision) {
  CheckRows(
      {
          {"Windows 10 x64: unknown, nothing but the build", Rec(10, 0, 19045).Arch(X64).Product(4).v,
           "Microsoft  (build 19045)", kUntouched},
          {"Server 2016", Rec(10, 0, 14393).Server().Arch(X64).v, "Microsoft  (build 14393)", kUntouched},
          {"8.1 Enterprise x64", Rec(6, 3, 9600).Arch(X64).Product(4).v, "unknown windows version", 11},
          {"Server 2012R2", Rec(6, 3, 9600).Server().Arch(X64).v, "unknown windows version", 11},
          {"8 x64: no change by bitness", Rec(6, 2, 9200).Arch(X64).Product(3).v,
           "Microsoft Windows 8 Home Premium Edition, 64-bit (build 9200)", 10},
          {"Server 2012", Rec(6, 2, 9200).Server().Arch(X64).Product(8).v,
           "Microsoft Windows Server 2012 Datacenter Edition, 64-bit (build 9200)", 9},
          {"7 Ultimate x64 SP1", Rec(6, 1, 7601).Arch(X64).Product(1).Sp("Service Pack 1").v,
           "Microsoft Windows 7 Ultimate Edition, 64-bit Service Pack 1 (build 7601)", 8},
          {"7 x86", Rec(6, 1, 7600).Arch(X86).v, "Microsoft Windows 7 , 32-bit (build 7600)", 8},
          {"Server 2008 R2", Rec(6, 1, 7601).Server().Arch(X64).Product(7).v,
           "Microsoft Windows Server 2008 R2 Standard Edition, 64-bit (build 7601)", 7},
          {"Server 2008", Rec(6, 0, 6001).Server().Arch(X86).v, "Microsoft Windows Server 2008 , 32-bit (build 6001)",
           6},
          {"Vista", Rec(6, 0, 6000).Arch(X86).Product(2).v,
           "Microsoft Windows Vista Home Basic Edition, 32-bit (build 6000)", 5},
          {"XP x64 workstation", Rec(5, 2, 3790).Arch(X64).v, "Microsoft Windows XP Professional x64 Edition (build 3790)",
           2},
          {"Server 2003 x64", Rec(5, 2, 3790).Server().Arch(X64).Suite(VER_SUITE_ENTERPRISE).v,
           "Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)", 3},
          {"5.2 workstation on x86", Rec(5, 2, 3790).Arch(X86).v, "Microsoft Windows Server 2003,  (build 3790)", 3},
          {"Server 2003 R2", Rec(5, 2, 3790).Server().Arch(X86).R2().v,
           "Microsoft Windows Server 2003 R2, Standard Edition (build 3790)", 4},
          {"Storage Server", Rec(5, 2, 3790).Server().Arch(X86).Suite(VER_SUITE_STORAGE_SERVER).v,
           "Microsoft Windows Storage Server 2003Standard Edition (build 3790)", kUntouched},
          {"XP Professional", Rec(5, 1, 2600).Arch(X86).Sp("Service Pack 3").v,
           "Microsoft Windows XP Professional Service Pack 3 (build 2600)", 1},
          {"2000 Server", Rec(5, 0, 2195).Server().v, "Microsoft Windows 2000 Server (build 2195)", 0},
          {"NT 4", Rec(4, 0, 1381).v, "unknown windows version", 11},
          {"unreadable", Rec(6, 1, 7601).Unreadable().v, "GetVersionEx failed", 11},
      },
      Revision::Viewer);
}

// PRETTY_NAME differs on purpose from NAME and VERSION_ID joined, which would read "Debian
// GNU/Linux 12". The "(bookworm)" in the expected text therefore shows that PRETTY_NAME was
// preferred.
const char* kDebian =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
    "VERSION=\"12 (bookworm)\"\nID=debian\n";

// Feeds made-up facts through MapLinux and then through both revisions, so the result does not
// depend on the machine running the test. Linux is presented as version 10.0, with the
// distribution's name in the place of the service pack and the kernel release packed into the
// build number.
TEST(OsVersionLinux, MappingOntoTheRecord) {
  struct Case {
    const char* what;
    // In order: whether uname succeeded, the kernel release, the machine name and the text of
    // os-release. Without PRETTY_NAME the name comes from NAME plus VERSION_ID if there is one
    // ("Raspbian 12", "Fedora"), and VARIANT_ID=server turns the record into a server.
    LinuxFacts facts;
    const char* current;
    int currentCode;
    // No viewer code stands beside it, because 11 is expected in every case.
    const char* viewer;
  } cases[] = {
      {"Debian on x86_64", {true, "6.1.0-28-amd64", "x86_64", kDebian},
       "Microsoft Windows 10 , 64-bit Debian GNU/Linux 12 (bookworm) (build 6001000)", 17,
       "Microsoft  Debian GNU/Linux 12 (bookworm) (build 6001000)"},
      {"32-bit without os-release", {true, "5.10.209", "i686", ""},
       "Microsoft Windows 10 , 32-bit (build 5010209)", 16, "Microsoft  (build 5010209)"},
      {"ARM board", {true, "6.6.31+rpt-rpi-v8", "aarch64", "NAME='Raspbian'\nVERSION_ID=\"12\"\n"},
       "Microsoft Windows 10  Raspbian 12 (build 6006031)", 16, "Microsoft  Raspbian 12 (build 6006031)"},
      {"server variant", {true, "6.8.5-301.fc40.x86_64", "x86_64", "NAME=Fedora\nVARIANT_ID=server\n"},
       "Microsoft Windows Server 2016 , 64-bit Fedora (build 6008005)", 18, "Microsoft  Fedora (build 6008005)"},
      {"parts capped", {true, "4.19.1234-x", "x86_64", ""}, "Microsoft Windows 10 , 64-bit (build 4019999)", 17,
       "Microsoft  (build 4019999)"},
      {"release without numbers", {true, "custom", "riscv64", ""}, "Microsoft Windows 10  (build 0)", 16,
       "Microsoft  (build 0)"},
      {"uname failed", {false, "", "", kDebian}, "GetVersionEx failed", 19, "GetVersionEx failed"},
  };
  for (const Case& c : cases) {
    // The build is major * 1000000 + minor * 1000 + patch, and text after the numbers is ignored.
    // A patch above 999 is capped so that it cannot spill into the minor part: 4.19.1234 gives
    // 4000000 + 19000 + 999 = 4019999. A release without numbers gives 0.
    OsVersionInfo info = MapLinux(c.facts);
    int code = kUntouched;
    // The revision is left out here, which also checks that the default is the current one.
    EXPECT_EQ(FormatOSVersionText(info, code), c.current) << c.what;
    EXPECT_EQ(code, c.currentCode) << c.what;
    // The viewer starts from its "unknown" code; on Linux it stays there, which lets the
    // viewer use the display mode library (8 and above).
    int viewerCode = 11;
    EXPECT_EQ(FormatOSVersionText(info, viewerCode, Revision::Viewer), c.viewer) << c.what;
    // Two ways lead to 11: a readable record is 10.0, which the viewer tables leave untouched,
    // while the failed uname gets the viewer's unknown code, also 11.
    EXPECT_EQ(viewerCode, 11) << c.what;
  }
}

TEST(OsVersionLinux, OsReleaseValues) {
  // One text holds all the syntax cases: a comment, escapes in double quotes, single quotes, an
  // indented line, an empty value, a key that begins with another key, trailing blanks with a
  // carriage return, and a repeated key.
  std::string text =
      "# comment\nNAME=\"A \\\"quoted\\\" \\\\ name\"\nID=plain\n  SPACED=\"x\"\nSINGLE='it $x'\n"
      "EMPTY=\nNAME_SUFFIX=no\nTRAIL=\"v\"  \r\nID=second\n";
  EXPECT_EQ(OsReleaseValue(text, "NAME"), "A \"quoted\" \\ name");
  // ID is set twice and the later line wins, as it would if a shell sourced the file.
  EXPECT_EQ(OsReleaseValue(text, "ID"), "second");
  EXPECT_EQ(OsReleaseValue(text, "SPACED"), "x");
  // Single quotes keep their content literally, so $x is not expanded.
  EXPECT_EQ(OsReleaseValue(text, "SINGLE"), "it $x");
  // An empty value and a missing key both give "", so a caller cannot tell them apart.
  EXPECT_EQ(OsReleaseValue(text, "EMPTY"), "");
  // The blanks and the carriage return after the closing quote are not part of the value.
  EXPECT_EQ(OsReleaseValue(text, "TRAIL"), "v");
  EXPECT_EQ(OsReleaseValue(text, "MISSING"), "");
  // A key must match right up to the '='. "NAME_" is merely the start of NAME_SUFFIX and must not
  // find it.
  EXPECT_EQ(OsReleaseValue(text, "NAME_"), "");
}

TEST(OsVersionLinux, ServicePackTextIsBoundedAndPrintable) {
  // "xy" and 70 two-byte letters, with a tab between: the tab goes, and the cut at 127 bytes
  // would split the 63rd letter, which is dropped whole.
  std::string name;
  for (int i = 0; i < 70; ++i) name += "\xC3\xA9";  // é
  std::string text = "PRETTY_NAME=\"x\ty" + name + "\"\n";
  OsVersionInfo info = MapLinux({true, "6.1.0", "x86_64", text});
  // "xy" and 62 letters take 2 + 62 * 2 = 126 bytes. The 63rd letter would need bytes 127 and 128,
  // so the result stops one byte short of the limit to stay valid UTF-8.
  EXPECT_EQ(info.servicePack, "xy" + name.substr(0, 124));
}

// Returns what the command prints on stdout, without the line ends at its end. A command that
// cannot be started gives "", and the exit status is not looked at, so callers judge by the text
// alone.
std::string RunCommand(const char* command) {
  std::string out;
  FILE* p = popen(command, "r");
  if (!p) return out;
  // Not a limit on the output: a longer line arrives in several pieces, which are appended in
  // turn.
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Checks the real query against the system's own tools, so the expected values do not come from
// the code under test.
TEST(OsVersionLinux, ThisMachineAgreesWithUnameAndOsRelease) {
  OsVersionInfo info = QueryThisMachine();
  // ASSERT, because without a readable record the comparisons below would say nothing.
  ASSERT_TRUE(info.readable);
  unsigned a = 0, b = 0, c = 0;
  std::string release = RunCommand("uname -r");
  // Two numbers are enough. If the release has no third one, c keeps its 0, which matches a patch
  // level of 0 in the build.
  ASSERT_GE(std::sscanf(release.c_str(), "%u.%u.%u", &a, &b, &c), 2) << release;
  // This sum has no cap, so it equals the build only while the minor and patch numbers stay below
  // 1000.
  EXPECT_EQ(info.build, a * 1000000 + b * 1000 + c) << release;
  std::string machine = RunCommand("uname -m");
  // Starts at the current tables' unknown code, so the 17 expected below must have been written by
  // the call.
  int code = 19;
  std::string text = GetOSVersionText(code);
  if (machine == "x86_64") {
    EXPECT_EQ(code, 17);
    EXPECT_NE(text.find("Windows 10 , 64-bit"), std::string::npos) << text;
  }
  // The shell sources the file itself, so quotes and escapes are resolved independently of
  // OsReleaseValue. The second path is used when the first cannot be read, and printf %s adds no
  // line end.
  std::string pretty = RunCommand("sh -c '. /etc/os-release 2>/dev/null || . /usr/lib/os-release; printf %s \"$PRETTY_NAME\"'");
  // PRETTY_NAME may be absent, and then the service pack text comes from other keys or is empty,
  // so there is nothing to compare with.
  if (!pretty.empty()) {
    EXPECT_EQ(info.servicePack, pretty);
    EXPECT_NE(text.find(" " + pretty + " (build "), std::string::npos) << text;
  }
  // Same start value as in the mapping test: on a real Linux machine, too, the viewer's code must
  // stay at 11.
  int viewerCode = 11;
  viewer::GetOSVersionText(viewerCode);
  EXPECT_EQ(viewerCode, 11);
}

}  // namespace
