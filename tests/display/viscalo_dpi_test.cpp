// How the display mode library makes a process DPI-aware for each OS version code, and what
// it logs, with the shell-core calls scripted.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display_mode.h"
#include "nuvlog/nuvlog.h"

namespace fs = std::filesystem;

namespace {

// What the scripted calls did and answer.
struct Script {
  // The defaults describe a system where every call works, so a case changes just the one answer
  // it is about.
  bool shcoreLoads = true;
  bool hasSet = true;
  bool hasGet = true;
  vdisp::HRESULT setResult = vdisp::S_OK;
  vdisp::HRESULT getResult = vdisp::S_OK;
  bool oldCallResult = true;
  std::vector<std::string> calls;
};
// FakeSet and FakeGet are handed out as plain function pointers, which can carry no object, so
// they share this global with ScriptedCalls. Whoever replaces it also clears the recorded calls.
Script g_script;

vdisp::HRESULT FakeSet(int value) {
  g_script.calls.push_back("set(" + std::to_string(value) + ")");
  return g_script.setResult;
}
// A null process stands for the calling process. The value is written even when the scripted
// result is a failure.
vdisp::HRESULT FakeGet(const void* process, int* value) {
  g_script.calls.push_back(process ? "get(other)" : "get(self)");
  if (value) *value = 0;
  return g_script.getResult;
}

class ScriptedCalls final : public viscalo::DpiCalls {
 public:
  bool LoadShcore() override {
    g_script.calls.push_back("load");
    return g_script.shcoreLoads;
  }
  // The lookups leave no entry in the call list. A missing function shows there by the absence of
  // "set" or "get".
  SetAwarenessFn FindSetProcessDpiAwareness() override { return g_script.hasSet ? &FakeSet : nullptr; }
  GetAwarenessFn FindGetProcessDpiAwareness() override { return g_script.hasGet ? &FakeGet : nullptr; }
  void FreeShcore() override { g_script.calls.push_back("free"); }
  bool SetProcessDPIAware() override {
    g_script.calls.push_back("SetProcessDPIAware");
    return g_script.oldCallResult;
  }
};

class DpiAwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array. The data
    // directory is set before the log opens, which keeps the records under this test's own root.
    char tmpl[] = "/tmp/viscalo-dpi-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    ASSERT_EQ(LogInitializeA(viscalo::kLogModule), 0);
    logFile_ = nuvlog::LogFilePath(viscalo::kLogModule);
  }
  void TearDown() override {
    LogTerminateA();
    fs::remove_all(root_);
  }
  // The records written since the last call, as "L<level> <text>".
  std::vector<std::string> NewRecords() {
    // The whole file is read again at each call. n counts skipped and unparsed lines too, so seen_
    // ends as the number of lines already consumed.
    std::ifstream in(logFile_);
    std::vector<std::string> out;
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
      if (n++ < seen_) continue;
      size_t lvl = line.find(" L");
      size_t text = line.find("): ");
      if (lvl == std::string::npos || text == std::string::npos) continue;
      // The level runs from the "L" to the next space and the text starts after "): ", so a line
      // holding " L2 " and "): load SHCore.dll failed" gives "L2 load SHCore.dll failed".
      out.push_back(line.substr(lvl + 1, line.find(' ', lvl + 1) - lvl - 1) + " " + line.substr(text + 3));
    }
    seen_ = n;
    return out;
  }
  std::string root_, logFile_;
  size_t seen_ = 1;  // the start line
};

struct Case {
  const char* what;
  int code;
  Script script;
  std::vector<std::string> calls;
  std::vector<std::string> records;
};

TEST_F(DpiAwareTest, StepsAndRecordsByVersionCode) {
  const std::string ok = "L1 call SetProcessDpiAwareness successed";
  const std::string oldOk = "L1 call SetProcessDPIAware successed";
  Script plain;
  Script noShcore = plain;
  noShcore.shcoreLoads = false;
  Script noSet = plain;
  noSet.hasSet = false;
  Script noGet = plain;
  noGet.hasGet = false;
  Script denied = plain;
  denied.setResult = vdisp::E_ACCESSDENIED;
  Script oldFails = plain;
  oldFails.oldCallResult = false;
  // The awareness is queried before and after it is set. All three steps log the same success
  // text, hence three ok records; with the set refused, just the middle one changes.
  const std::vector<std::string> perScreen = {"load", "get(self)", "set(2)", "get(self)", "free"};

  // Codes 12 to 17 take the per-screen call, falling back to the older one when the library or the
  // set function is missing. Codes 6, 9 and 10 go straight to the older call, and 5 or below, 18
  // and 19 make no call at all.
  const Case cases[] = {
      {"Windows 10 x64", 17, plain, perScreen, {ok, ok, ok}},
      {"Windows 8", 12, plain, perScreen, {ok, ok, ok}},
      {"Windows 8.1 x64, already set",
       15,
       denied,
       perScreen,
       {ok, "L2 SetProcessDpiAwareness return value = 0x80070005", ok}},
      {"no shell-core library", 13, noShcore, {"load", "SetProcessDPIAware"}, {"L2 load SHCore.dll failed", oldOk}},
      {"no per-screen call",
       16,
       noSet,
       {"load", "free", "SetProcessDPIAware"},
       {"L2 SetProcessDpiAwareness not find", oldOk}},
      {"no query call", 14, noGet, {"load", "set(2)", "free"}, {ok}},
      {"Windows 7 x64", 10, plain, {"SetProcessDPIAware"}, {oldOk}},
      {"Windows 7 x86", 9, plain, {"SetProcessDPIAware"}, {oldOk}},
      {"Vista", 6, plain, {"SetProcessDPIAware"}, {oldOk}},
      {"older call refused", 9, oldFails, {"SetProcessDPIAware"}, {"L3 call SetProcessDPIAware failed"}},
      {"server edition", 18, plain, {}, {"L3 os not support dpi aware, os = 18"}},
      {"unknown version", 19, plain, {}, {"L3 os not support dpi aware, os = 19"}},
      {"XP", 1, plain, {}, {"L3 os not support dpi aware, os = 1"}},
      {"Windows 2000", 0, plain, {}, {"L3 os not support dpi aware, os = 0"}},
      {"below Vista's code", 5, plain, {}, {"L3 os not support dpi aware, os = 5"}},
  };
  ScriptedCalls calls;
  for (const Case& c : cases) {
    // The copied script has an empty call list, so nothing recorded for the previous case carries
    // over.
    g_script = c.script;
    // The result is 0 even where the calls fail or the version is unsupported; the log is what
    // tells the outcomes apart.
    EXPECT_EQ(viscalo::SetDpiAware(c.code, calls), 0) << c.what;
    EXPECT_EQ(g_script.calls, c.calls) << c.what;
    EXPECT_EQ(NewRecords(), c.records) << c.what;
  }
}

TEST_F(DpiAwareTest, SystemCallsMakeTheProcessPerScreenAware) {
  // In a child, so that the process-wide awareness starts unset.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    viscalo::SetDpiAware(17, viscalo::SystemDpiCalls());
    int value = -1;
    bool aware = vdisp::GetProcessDpiAwareness(nullptr, &value) == vdisp::S_OK &&
                 value == vdisp::PROCESS_PER_MONITOR_DPI_AWARE;
    // A second time the awareness is already set: the setting call is refused.
    viscalo::SetDpiAware(17, viscalo::SystemDpiCalls());
    // _exit ends the child without returning into the test framework. A normal return would run
    // TearDown there and remove the directory the parent still has to read.
    _exit(aware ? 0 : 1);
  }
  int status = 0;
  // Waiting also orders the log: the child's records are complete before the parent reads them.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string ok = "L1 call SetProcessDpiAwareness successed";
  // Two runs of query, set, query give six records. The fifth is the second run's set, refused
  // with the access-denied code.
  EXPECT_EQ(NewRecords(), (std::vector<std::string>{ok, ok, ok, ok,
                                                    "L2 SetProcessDpiAwareness return value = 0x80070005", ok}));
}

}  // namespace
