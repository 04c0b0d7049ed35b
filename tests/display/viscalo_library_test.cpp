// libViscalo.so as the viewer control uses it: loaded by path, functions looked up by name,
// run against the display state file, with its records read back from the written log.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osversion.h"
#include "vemo_display/display.h"
#include "viscalo/viscalo.h"

namespace fs = std::filesystem;

namespace {

// Used both for dlopen and inside single quotes in the shell commands of the export test.
const std::string kLibrary = std::string(VEMO_BINARY_DIR) + "/bin/libViscalo.so";

// A file that cannot be opened gives an empty string, so a missing file fails the text comparisons
// rather than stopping the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets its own directory tree and its own load of the library, so neither the display
// state nor the log passes from one test to the next.
class ViscaloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/viscalo-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    state_ = root_ + "/config/Vemo/display";
    log_ = root_ + "/data/Vemo/NuvLog/Viscalo.log";
    // The environment has to be in place before Load, because the library opens its log while it
    // is being loaded. VEMO_DISPLAY_STATE is cleared so that a value inherited from the caller
    // cannot take part.
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    unsetenv("VEMO_DISPLAY_STATE");
    Load();
  }
  void TearDown() override {
    // The library writes a last record as it unloads, so it goes before the directory does.
    Unload();
    fs::remove_all(root_);
  }
  void Load() {
    // RTLD_NOW makes an unresolved function fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from serving other lookups in the test program.
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    check_ = reinterpret_cast<viscalo_check_display_mode_fn>(dlsym(handle_, "check_display_mode"));
    set_ = reinterpret_cast<viscalo_set_display_mode_fn>(dlsym(handle_, "set_display_mode"));
    dpi_ = reinterpret_cast<viscalo_set_dpi_aware_fn>(dlsym(handle_, "set_dpi_aware"));
    ASSERT_TRUE(check_ && set_ && dpi_);
  }
  // Clearing the handle makes a second call harmless, for a test that unloads by itself before
  // TearDown. The three function pointers keep their old values and must not be called until Load
  // has run again.
  void Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }
  void WriteState(const std::string& text) {
    fs::create_directories(fs::path(state_).parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the library is next called.
    std::ofstream(state_) << text;
  }
  // Records written since the last call, as "L<level> <text>".
  std::vector<std::string> NewRecords() {
    std::ifstream in(log_);
    std::vector<std::string> out;
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
      if (n++ < seen_) continue;
      size_t lvl = line.find(" L");
      size_t text = line.find("): ");
      // Each load writes a start line, which is dropped by its text wherever it stands. That is
      // why seen_ can begin at 0 and a reload adds no record.
      if (lvl == std::string::npos || text == std::string::npos || line.find("log started") != std::string::npos)
        continue;
      out.push_back(line.substr(lvl + 1, line.find(' ', lvl + 1) - lvl - 1) + " " + line.substr(text + 3));
    }
    seen_ = n;
    return out;
  }
  std::string root_, state_, log_;
  void* handle_ = nullptr;
  viscalo_check_display_mode_fn check_ = nullptr;
  viscalo_set_display_mode_fn set_ = nullptr;
  viscalo_set_dpi_aware_fn dpi_ = nullptr;
  size_t seen_ = 0;
};

// The answers are 1 internal, 2 clone, 4 extend and 8 external, with 0 for a failed query.
TEST_F(ViscaloTest, QueryAnswersTheCurrentTopology) {
  struct Case {
    const char* state;  // null: no state file
    int expected;
    std::vector<std::string> records;
  } cases[] = {
      {nullptr, 1, {}},
      {"displays=2\ntopology=internal\n", 1, {}},
      {"displays=2\ntopology=clone\n", 2, {}},
      {"displays=2\ntopology=extend\n", 4, {}},
      {"displays=2\ntopology=external\n", 8, {}},
      // The query fails: neither clone nor extend, and the failure is in the log.
      {"displays=1\ntopology=extend\n", 0, {"L3 [check_dislay_mode failed, rv = 31]"}},
      {"topology=upside-down\n", 0, {"L3 [check_dislay_mode failed, rv = 31]"}},
  };
  // The library stays loaded through all cases, so each answer must come from the file as it is
  // now and not from an earlier reading.
  for (const Case& c : cases) {
    if (c.state)
      WriteState(c.state);
    else
      fs::remove(state_);
    EXPECT_EQ(check_(), c.expected) << (c.state ? c.state : "(no file)");
    EXPECT_EQ(NewRecords(), c.records) << (c.state ? c.state : "(no file)");
  }
}

TEST_F(ViscaloTest, SwitchChangesTheTopology) {
  WriteState("displays=2\ntopology=extend\n");
  EXPECT_EQ(set_(2), 1);
  // The line end is part of the search, so the value has to be exactly "clone" with nothing after
  // it.
  EXPECT_NE(ReadFile(state_).find("topology=clone\n"), std::string::npos);
  EXPECT_EQ(check_(), 2);
  EXPECT_EQ(set_(4), 1);
  EXPECT_NE(ReadFile(state_).find("topology=extend\n"), std::string::npos);
  EXPECT_EQ(check_(), 4);
  EXPECT_EQ(set_(8), 1);
  EXPECT_EQ(set_(1), 1);
  EXPECT_EQ(check_(), 1);
  // Successful switches and queries leave no record; a record here means that one of the calls
  // above failed.
  EXPECT_EQ(NewRecords(), std::vector<std::string>{});
}

TEST_F(ViscaloTest, NoSwitchWhenAlreadyInForce) {
  // Without a state file the built-in screen is in force: a switch call would write the file.
  EXPECT_EQ(set_(1), 1);
  EXPECT_FALSE(fs::exists(state_));

  // A switch puts a new file in place; the topology in force leaves the very same file.
  WriteState("displays=2\ntopology=clone # as the pad's installer left it\n");
  struct stat before;
  ASSERT_EQ(stat(state_.c_str(), &before), 0);
  EXPECT_EQ(set_(2), 1);
  struct stat after;
  ASSERT_EQ(stat(state_.c_str(), &after), 0);
  // Equal text could also come from a rewrite with the same content, so the inode is compared as
  // well.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(state_), "displays=2\ntopology=clone # as the pad's installer left it\n");
  EXPECT_EQ(NewRecords(), std::vector<std::string>{});
}

TEST_F(ViscaloTest, RefusedSwitchIsLoggedAndChangesNothing) {
  // One screen only: the display configuration refuses clone.
  WriteState("displays=1\ntopology=internal\n");
  // A refused switch returns 0, where a switch made or not needed returns 1.
  EXPECT_EQ(set_(2), 0);
  EXPECT_EQ(NewRecords(), std::vector<std::string>{"L3 [set_display_mode failed, rv = 31]"});
  EXPECT_EQ(ReadFile(state_), "displays=1\ntopology=internal\n");
  EXPECT_EQ(check_(), 1);

  // The current topology cannot be read.
  WriteState("displays=many\n");
  EXPECT_EQ(set_(4), 0);
  EXPECT_EQ(NewRecords(), std::vector<std::string>{"L3 [set_display_mode failed, rv = 31]"});
  EXPECT_EQ(ReadFile(state_), "displays=many\n");
}

TEST_F(ViscaloTest, OnlyTheFourTopologiesAreSwitchedTo) {
  WriteState("displays=2\ntopology=extend\n");
  // Modes are matched as whole values and not as bits: 3 would be internal plus clone, and 0x82
  // contains the clone bit, yet both are refused. The record shows the number in decimal, so 0x82
  // is logged as 130.
  for (int mode : {0, 3, 5, 16, -1, 0x82, 0x7FFFFFFF}) {
    EXPECT_EQ(set_(mode), 0) << mode;
    EXPECT_EQ(NewRecords(),
              std::vector<std::string>{"L3 [set_display_mode failed, invalid mode = " + std::to_string(mode) + "]"})
        << mode;
    EXPECT_EQ(ReadFile(state_), "displays=2\ntopology=extend\n") << mode;
  }
  EXPECT_EQ(check_(), 4);
}

TEST_F(ViscaloTest, LogOpensWithTheLibraryAndClosesWithIt) {
  struct stat st;
  // No function has been called yet, so the log file must come from the loading alone.
  ASSERT_EQ(stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = ReadFile(log_);
  EXPECT_NE(text.find("==== Viscalo log started ===="), std::string::npos);
  Unload();
  // The start line is filtered out, which leaves the closing record as the sole one of a session
  // without calls.
  EXPECT_EQ(NewRecords(), std::vector<std::string>{"L1 [ExitInstance:Finish to logging......]"});
  // Loading again starts a new log session in the same file.
  Load();
  text = ReadFile(log_);
  size_t first = text.find("log started");
  // Searching from one past the first match finds the second session's start line, which also
  // shows that the reload did not empty the file.
  EXPECT_NE(text.find("log started", first + 1), std::string::npos);
}

TEST_F(ViscaloTest, DpiAwarenessOnThisMachine) {
  // The starting value lies outside 12 to 17, so if the call leaves it alone the test takes the
  // branch for unsupported systems.
  int code = 19;
  vemo::osversion::GetOSVersionText(code);
  // In a child, so that the process-wide awareness starts unset.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rv = dpi_();
    int value = -1;
    vdisp::GetProcessDpiAwareness(nullptr, &value);
    // The exit status carries the awareness value to the parent. 100 marks a non-zero result of
    // the call, and a value still at -1 would arrive as 255.
    _exit(rv == 0 ? value : 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string ok = "L1 call SetProcessDpiAwareness successed";
  if (code >= 12 && code <= 17) {  // a Linux desktop reads as a current Windows desktop
    EXPECT_EQ(WEXITSTATUS(status), vdisp::PROCESS_PER_MONITOR_DPI_AWARE);
    EXPECT_EQ(NewRecords(), (std::vector<std::string>{ok, ok, ok}));
  } else {  // a server variant
    EXPECT_EQ(WEXITSTATUS(status), vdisp::PROCESS_DPI_UNAWARE);
    EXPECT_EQ(NewRecords(), (std::vector<std::string>{"L3 os not support dpi aware, os = " + std::to_string(code)}));
  }
}

// Takes the last field of each output line as the symbol name, so a line ending in "T
// set_display_mode" gives "set_display_mode". If the command cannot be started the set is empty,
// which the callers' comparison then reports.
std::set<std::string> DefinedDynamicSymbols(const std::string& command) {
  std::set<std::string> names;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return names;
  char buf[1024];
  while (fgets(buf, sizeof buf, p)) {
    std::istringstream line(buf);
    std::vector<std::string> fields;
    std::string f;
    while (line >> f) fields.push_back(f);
    if (!fields.empty()) names.insert(fields.back());
  }
  // For a pipeline this is the status of its last command, awk. A failing readelf shows up as
  // missing names instead.
  EXPECT_EQ(pclose(p), 0) << command;
  return names;
}

TEST(ViscaloExports, ExactlyTheThreeFunctions) {
  const std::set<std::string> expected = {"check_display_mode", "set_display_mode", "set_dpi_aware"};
  // Whole sets are compared, so an extra export fails the test just as a missing one does.
  EXPECT_EQ(DefinedDynamicSymbols("nm -D --defined-only '" + kLibrary + "'"), expected);
  // readelf agrees, and they are functions.
  EXPECT_EQ(DefinedDynamicSymbols("readelf --wide --dyn-syms '" + kLibrary +
                                  "' | awk '$7 != \"UND\" && $5 == \"GLOBAL\" && $4 == \"FUNC\"'"),
            expected);
  // Drops the function and global conditions, so weak symbols and exported data would show up too.
  // "Ndx" excludes the heading row, and the field count excludes title lines and entries without a
  // name.
  EXPECT_EQ(DefinedDynamicSymbols("readelf --wide --dyn-syms '" + kLibrary +
                                  "' | awk '$7 != \"UND\" && $7 != \"Ndx\" && $5 != \"LOCAL\" && NF >= 8'"),
            expected);
}

}  // namespace
