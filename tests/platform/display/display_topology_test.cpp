// Display topology over the state file, and the process DPI awareness.
#include "vemo_display/display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vdisp;

namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look
// alike to the callers.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One snapshot of the topology. rv holds the result of the last call made, and the arrays stay
// empty if the sizing call fails.
struct Query {
  long rv = -1;
  uint32_t topology = 0;
  std::vector<PathInfo> paths;
  std::vector<ModeInfo> modes;
};

// Follows the two-step protocol: ask for the counts, allocate, then query. Callers must check rv
// before they index into the arrays.
Query QueryCurrent() {
  Query q;
  uint32_t np = 0, nm = 0;
  q.rv = GetDisplayConfigBufferSizes(QDC_DATABASE_CURRENT, &np, &nm);
  if (q.rv != ERROR_SUCCESS) return q;
  q.paths.resize(np);
  q.modes.resize(nm);
  q.rv = QueryDisplayConfig(QDC_DATABASE_CURRENT, &np, q.paths.data(), &nm, q.modes.data(), &q.topology);
  // The counts go in as capacities and come back as the numbers filled in, so the arrays are cut
  // to what was really returned.
  q.paths.resize(np);
  q.modes.resize(nm);
  return q;
}

// Gives each test its own temporary root and points the environment at it, so the user's real
// display state is neither read nor changed. The state file and its directory do not exist until a
// test or a switch creates them.
class DisplayStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/display-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    state_ = root_ + "/state/display";
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("VEMO_DISPLAY_STATE", state_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is on disk before the next call reads it.
  void WriteState(const std::string& text) {
    fs::create_directories(fs::path(state_).parent_path());
    std::ofstream(state_) << text;
  }
  std::string root_, state_;
};

TEST_F(DisplayStateTest, NoStateFileIsOneBuiltInScreen) {
  Query q = QueryCurrent();
  ASSERT_EQ(q.rv, ERROR_SUCCESS);
  EXPECT_EQ(q.topology, DISPLAYCONFIG_TOPOLOGY_INTERNAL);
  ASSERT_EQ(q.paths.size(), 1u);
  EXPECT_EQ(q.paths[0].targetId, 0u);
  // One path needs two modes, one for its source and one for its target; the path refers to them
  // by index.
  ASSERT_EQ(q.modes.size(), 2u);
  EXPECT_EQ(q.modes[q.paths[0].targetModeIndex].width, 1920u);
  EXPECT_FALSE(fs::exists(state_));  // a query writes nothing
}

TEST_F(DisplayStateTest, SwitchesAreKeptAndSeenByOtherProcesses) {
  WriteState("# pad attached\ndisplays=2\ntopology=extend\n");
  Query q = QueryCurrent();
  ASSERT_EQ(q.rv, ERROR_SUCCESS);
  EXPECT_EQ(q.topology, DISPLAYCONFIG_TOPOLOGY_EXTEND);
  ASSERT_EQ(q.paths.size(), 2u);
  // Extended, each of the two paths has a source and a target mode of its own: 2 + 2 = 4.
  ASSERT_EQ(q.modes.size(), 4u);
  // Two desktop parts side by side: the pad's starts where the built-in screen ends.
  EXPECT_EQ(q.modes[q.paths[0].sourceModeIndex].x, 0);
  EXPECT_EQ(q.modes[q.paths[1].sourceModeIndex].x, 1920);
  EXPECT_EQ(q.modes[q.paths[1].targetModeIndex].width, 1280u);

  // No paths or modes are passed: the topology flag alone selects the layout, and SDC_APPLY makes
  // it take effect.
  ASSERT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_APPLY), ERROR_SUCCESS);
  std::string text = ReadFile(state_);
  EXPECT_NE(text.find("topology=clone\n"), std::string::npos) << text;
  // The switch rewrites the topology but must carry over the display count, or the second screen
  // would be lost to later queries.
  EXPECT_NE(text.find("displays=2\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(stat(state_.c_str(), &st), 0);
  // The mask leaves only the permission bits: the file must be readable and writable by its owner
  // and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No leftovers of the write beside the state file.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(state_).parent_path()), fs::directory_iterator()), 1);

  // Another process sees the clone: both screens show one source.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child starts with a copy of this process's memory, but the clone it must report was
    // written by SetDisplayConfig. Cloned screens share one source, so the modes are 1 source + 2
    // targets = 3, against 4 when extended.
    Query c = QueryCurrent();
    bool ok = c.rv == ERROR_SUCCESS && c.topology == DISPLAYCONFIG_TOPOLOGY_CLONE && c.paths.size() == 2 &&
              c.modes.size() == 3 && c.paths[0].sourceId == c.paths[1].sourceId;
    // _exit ends the child at once. Returning from here would run TearDown in the child and delete
    // the directory the parent still uses.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally, so a crash must be ruled out
  // first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTERNAL | SDC_APPLY), ERROR_SUCCESS);
  q = QueryCurrent();
  EXPECT_EQ(q.topology, DISPLAYCONFIG_TOPOLOGY_EXTERNAL);
  // With the external topology the built-in screen, target 0, drops out of the paths although the
  // file still counts two displays.
  ASSERT_EQ(q.paths.size(), 1u);
  EXPECT_EQ(q.paths[0].targetId, 1u);  // only the other screen
}

TEST_F(DisplayStateTest, SwitchKeepsTheLinesOfOtherReaders) {
  // The signature pad reads its screen's rectangle from this file; a switch must not lose it.
  WriteState("displays=2\ntopology=extend\npadrect=1920,0,3200,800\n");
  ASSERT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_APPLY), ERROR_SUCCESS);
  const std::string text = ReadFile(state_);
  EXPECT_NE(text.find("topology=clone\n"), std::string::npos) << text;
  // The newline at the front of the search text makes sure the entry still starts a line of its
  // own.
  EXPECT_NE(text.find("\npadrect=1920,0,3200,800\n"), std::string::npos) << text;
  // The old topology line must be replaced; a second line beside it would leave two conflicting
  // values.
  EXPECT_EQ(text.find("topology=extend"), std::string::npos) << text;
}

TEST_F(DisplayStateTest, FirstSwitchCreatesTheDefaultStateFile) {
  // With the override gone, the path comes from XDG_CONFIG_HOME, and without that from .config
  // under HOME. The test removes the variables one by one to walk down this order.
  unsetenv("VEMO_DISPLAY_STATE");
  std::string file = root_ + "/config/Vemo/display";
  EXPECT_EQ(StateFilePath(), file);
  // The config directory does not exist yet, so the switch has to create the directories as well
  // as the file.
  ASSERT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_INTERNAL | SDC_APPLY), ERROR_SUCCESS);
  EXPECT_NE(ReadFile(file).find("topology=internal\n"), std::string::npos);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(StateFilePath(), root_ + "/home/.config/Vemo/display");
}

// SDC_VALIDATE gives the answer an apply would give, for a possible switch and for an impossible
// one, and leaves the file as it was.
TEST_F(DisplayStateTest, ValidateChecksWithoutSwitching) {
  WriteState("displays=2\ntopology=extend\n");
  std::string before = ReadFile(state_);
  EXPECT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_VALIDATE), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(state_), before);
  // With one display there is nothing to clone onto, so validation must report the failure.
  WriteState("displays=1\n");
  EXPECT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_VALIDATE), ERROR_GEN_FAILURE);
}

// Flags must hold exactly one topology and exactly one of apply and validate, with no unknown
// bits. Malformed requests give ERROR_INVALID_PARAMETER, while well-formed ones this single-screen
// setup cannot satisfy give ERROR_GEN_FAILURE.
TEST_F(DisplayStateTest, RefusedSwitchesChangeNothing) {
  WriteState("displays=1\ntopology=internal\n");
  const std::string before = ReadFile(state_);
  PathInfo path;
  ModeInfo mode;
  struct Case {
    const char* what;
    uint32_t numPaths;
    const PathInfo* paths;
    uint32_t flags;
    long expected;
  } cases[] = {
      {"clone needs a second screen", 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_APPLY, ERROR_GEN_FAILURE},
      {"extend needs a second screen", 0, nullptr, SDC_TOPOLOGY_EXTEND | SDC_APPLY, ERROR_GEN_FAILURE},
      {"external needs another screen", 0, nullptr, SDC_TOPOLOGY_EXTERNAL | SDC_APPLY, ERROR_GEN_FAILURE},
      {"topology without apply", 0, nullptr, SDC_TOPOLOGY_INTERNAL, ERROR_INVALID_PARAMETER},
      {"apply without topology", 0, nullptr, SDC_APPLY, ERROR_INVALID_PARAMETER},
      {"two topologies", 0, nullptr, SDC_TOPOLOGY_INTERNAL | SDC_TOPOLOGY_CLONE | SDC_APPLY,
       ERROR_INVALID_PARAMETER},
      {"apply and validate", 0, nullptr, SDC_TOPOLOGY_INTERNAL | SDC_APPLY | SDC_VALIDATE, ERROR_INVALID_PARAMETER},
      {"every bit set", 0, nullptr, 0xFFFFFFFFu, ERROR_INVALID_PARAMETER},
      {"unknown flag", 0, nullptr, SDC_TOPOLOGY_INTERNAL | SDC_APPLY | 0x100, ERROR_INVALID_PARAMETER},
      {"supplied paths", 1, &path, SDC_TOPOLOGY_INTERNAL | SDC_APPLY, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDisplayConfig(c.numPaths, c.paths, 0, nullptr, c.flags), c.expected) << c.what;
    // Checked after every case, so that a refused call which still wrote something is reported
    // under its own name.
    EXPECT_EQ(ReadFile(state_), before) << c.what;
  }
  // Supplied modes are refused like supplied paths. The table has no column for modes, so this
  // case stands alone.
  EXPECT_EQ(SetDisplayConfig(0, nullptr, 1, &mode, SDC_TOPOLOGY_INTERNAL | SDC_APPLY), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(QueryCurrent().topology, DISPLAYCONFIG_TOPOLOGY_INTERNAL);
}

TEST_F(DisplayStateTest, BrokenStateFailsEveryCall) {
  // Covers unknown values, counts out of range or not numeric, a line without a key, and
  // topologies that need more screens than the file declares.
  const char* broken[] = {
      "topology=sideways\n", "displays=0\n",  "displays=17\n",         "displays=two\n",
      "just words\n",        "displays=-1\n", "displays=1\ntopology=extend\n", "displays=1\ntopology=clone\n",
  };
  for (const char* text : broken) {
    WriteState(text);
    // Seven is a marker that none of the calls would produce here, so any write to the counts
    // shows up.
    uint32_t np = 7, nm = 7;
    EXPECT_EQ(GetDisplayConfigBufferSizes(QDC_DATABASE_CURRENT, &np, &nm), ERROR_GEN_FAILURE) << text;
    EXPECT_EQ(np, 7u);  // counts are left alone on failure
    EXPECT_EQ(nm, 7u);
    PathInfo p[4];
    ModeInfo m[8];
    uint32_t topo = 99;
    // The arrays are ample, so the failure below can come only from the state and not from a short
    // buffer.
    np = 4;
    nm = 8;
    EXPECT_EQ(QueryDisplayConfig(QDC_DATABASE_CURRENT, &np, p, &nm, m, &topo), ERROR_GEN_FAILURE) << text;
    EXPECT_EQ(topo, 99u);
    // Switching to the built-in screen would suit any valid state, yet it fails too: a file that
    // cannot be understood is left byte for byte as it was, not overwritten.
    EXPECT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_INTERNAL | SDC_APPLY), ERROR_GEN_FAILURE)
        << text;
    EXPECT_EQ(ReadFile(state_), text);
  }
  // Comments, blanks, spaces and keys of later versions are fine.
  WriteState("\n  # note\n displays = 3 \nfuture=yes\ntopology = clone # pad\n");
  Query q = QueryCurrent();
  ASSERT_EQ(q.rv, ERROR_SUCCESS);
  EXPECT_EQ(q.topology, DISPLAYCONFIG_TOPOLOGY_CLONE);
  // Cloning is not limited to two screens: three displays give three paths.
  EXPECT_EQ(q.paths.size(), 3u);
}

TEST_F(DisplayStateTest, QueryArgumentsAreChecked) {
  WriteState("displays=2\ntopology=extend\n");
  PathInfo p[4];
  ModeInfo m[8];
  uint32_t topo = 0;
  // The state needs two paths and four modes. First the path array is one short, then, with room
  // for four paths, the mode array is one short at three.
  uint32_t np = 1, nm = 8;
  EXPECT_EQ(QueryDisplayConfig(QDC_DATABASE_CURRENT, &np, p, &nm, m, &topo), ERROR_INSUFFICIENT_BUFFER);
  np = 4;
  nm = 3;
  EXPECT_EQ(QueryDisplayConfig(QDC_DATABASE_CURRENT, &np, p, &nm, m, &topo), ERROR_INSUFFICIENT_BUFFER);
  nm = 8;
  // The topology pointer goes with the query kind: QDC_DATABASE_CURRENT requires it, and
  // QDC_ONLY_ACTIVE_PATHS requires it to be null.
  EXPECT_EQ(QueryDisplayConfig(QDC_DATABASE_CURRENT, &np, p, &nm, m, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &np, p, &nm, m, &topo), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(QueryDisplayConfig(0x10, &np, p, &nm, m, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(QueryDisplayConfig(QDC_DATABASE_CURRENT, &np, nullptr, &nm, m, &topo), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &np, p, &nm, m, nullptr), ERROR_SUCCESS);
  // The capacities of 4 and 8 have been replaced by the counts in use.
  EXPECT_EQ(np, 2u);
  EXPECT_EQ(nm, 4u);
  EXPECT_EQ(GetDisplayConfigBufferSizes(QDC_DATABASE_CURRENT, nullptr, &nm), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetDisplayConfigBufferSizes(0, &np, &nm), ERROR_INVALID_PARAMETER);
}

// The awareness is process-wide and can be set once, so each case runs in a fresh child
// process; the child's exit code names the first check that failed.
int RunInChild(const std::vector<std::function<bool()>>& checks) {
  // The checks run in order in one child, so a later one sees the awareness an earlier one set.
  // The parent's own awareness stays untouched, which lets the next test start afresh.
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Check i fails with exit code i + 1, because 0 means that all passed: a failure of the third
    // check is reported as 3.
    for (size_t i = 0; i < checks.size(); ++i)
      if (!checks[i]()) _exit(static_cast<int>(i) + 1);
    _exit(0);
  }
  int status = 0;
  // -1 marks a fork or wait that failed or a child that did not exit normally, and no check number
  // can equal it.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DpiAwarenessTest, PerScreenAwarenessIsSetOnce) {
  // The lambdas capture these by reference, but they run in the child, so they change the child's
  // copies and the parent's values stay as they are.
  int value = -1, other = 0;
  EXPECT_EQ(RunInChild({
                [&] { return GetProcessDpiAwareness(nullptr, &value) == S_OK && value == PROCESS_DPI_UNAWARE; },
                [&] { return GetProcessDpiAwareness(&other, &value) == E_INVALIDARG; },
                [&] { return GetProcessDpiAwareness(nullptr, nullptr) == E_INVALIDARG; },
                [&] { return SetProcessDpiAwareness(3) == E_INVALIDARG; },
                [&] { return SetProcessDpiAwareness(-1) == E_INVALIDARG; },
                [&] { return SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE) == S_OK; },
                [&] {
                  // The two invalid values tried before must not have used up the single chance to
                  // set the awareness.
                  return GetProcessDpiAwareness(nullptr, &value) == S_OK && value == PROCESS_PER_MONITOR_DPI_AWARE;
                },
                [&] { return SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE) == E_ACCESSDENIED; },
                [&] { return !SetProcessDPIAware(); },
                [&] {
                  // Both refused changes must leave the first setting in force.
                  return GetProcessDpiAwareness(nullptr, &value) == S_OK && value == PROCESS_PER_MONITOR_DPI_AWARE;
                },
            }),
            0);
}

// The older call shares the same one-time setting: it succeeds once, and then blocks both itself
// and the newer call.
TEST(DpiAwarenessTest, OlderCallMakesSystemAware) {
  int value = -1;
  EXPECT_EQ(RunInChild({
                [&] { return SetProcessDPIAware(); },
                [&] { return GetProcessDpiAwareness(nullptr, &value) == S_OK && value == PROCESS_SYSTEM_DPI_AWARE; },
                [&] { return !SetProcessDPIAware(); },
                [&] { return SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE) == E_ACCESSDENIED; },
            }),
            0);
}

}  // namespace
