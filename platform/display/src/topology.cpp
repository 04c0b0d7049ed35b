// Display topology over a per-user state file.
#include "vemo_display/display.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vdisp {
namespace {

// Upper limit for the displays value; LoadState refuses a larger number.
constexpr uint32_t kMaxDisplays = 16;
// Tested after each chunk is appended, so ReadAll holds at most one 4096-byte chunk beyond this
// before it gives up.
constexpr size_t kMaxStateBytes = 64 * 1024;

// The defaults are also the answer when no state file exists: one display on the internal
// topology, a pair that Showable accepts.
struct State {
  uint32_t displays = 1;
  uint32_t topology = DISPLAYCONFIG_TOPOLOGY_INTERNAL;
  std::vector<std::string> otherLines;  // keys of other readers (the pad's padrect), kept by a switch
};

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME falls through to the user database, so the result is an
  // absolute path or empty.
  if (home && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Searches by way of TopologyName, so the names stand in one place and reading and writing cannot
// drift apart. An empty name matches none of the four.
std::optional<uint32_t> TopologyFromName(const std::string& name) {
  for (uint32_t t : {DISPLAYCONFIG_TOPOLOGY_INTERNAL, DISPLAYCONFIG_TOPOLOGY_CLONE, DISPLAYCONFIG_TOPOLOGY_EXTEND,
                     DISPLAYCONFIG_TOPOLOGY_EXTERNAL})
    if (TopologyName(t) == name) return t;
  return std::nullopt;
}

// Whether the attached screens can show the topology.
bool Showable(uint32_t topology, uint32_t displays) {
  // External counts as needing two displays too, because the built-in screen is one of them.
  if (topology == DISPLAYCONFIG_TOPOLOGY_INTERNAL) return displays >= 1;
  return displays >= 2;
}

bool ReadAll(const std::string& path, std::string& out, bool& missing) {
  missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist counts as missing; LoadState then uses the defaults. Other
    // failures, such as no read permission, are reported as errors instead of being hidden behind
    // defaults.
    missing = (errno == ENOENT);
    return false;
  }
  out.clear();
  char buf[4096];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxStateBytes) {
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

// Reads the current state; ERROR_SUCCESS or the failure code.
long LoadState(State& state) {
  // Clears what the caller had. After a failure the state may be partly filled, so callers must
  // check the result before using it.
  state = State{};
  std::string text;
  bool missing = false;
  if (!ReadAll(StateFilePath(), text, missing)) return missing ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
  size_t pos = 0;
  // The <= lets a last line without a newline and an empty text pass through the same steps. For
  // "a=1\n" the second pass starts at 4, finds an empty line and sets pos to 5, which ends the
  // loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // A comment is cut wherever it starts, also behind a key of another reader, so SaveState does
    // not write comments from the old file back.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    // One line without an equals sign fails the whole load, and SetDisplayConfig then leaves the
    // file as it is.
    if (eq == std::string::npos) return ERROR_GEN_FAILURE;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key == "displays") {
      // Digits only and at most two of them, so strtoul meets no sign or space and cannot
      // overflow. "07" passes and gives 7; "007" is refused.
      if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos)
        return ERROR_GEN_FAILURE;
      unsigned long n = std::strtoul(value.c_str(), nullptr, 10);
      if (n < 1 || n > kMaxDisplays) return ERROR_GEN_FAILURE;
      state.displays = static_cast<uint32_t>(n);
    } else if (key == "topology") {
      auto t = TopologyFromName(value);
      if (!t) return ERROR_GEN_FAILURE;
      state.topology = *t;
    }
    else
      state.otherLines.push_back(line);  // other readers' keys, written back unchanged
  }
  // Checked after the loop because the keys may come in either order: topology=clone may stand
  // above displays=2. A file with only topology=clone fails, as displays stays 1.
  if (!Showable(state.topology, state.displays)) return ERROR_GEN_FAILURE;
  return ERROR_SUCCESS;
}

// Creates each leading part in turn: for "/a/b" first "/a", then "/a/b". A part that already
// exists is accepted, and new folders are open to their owner only.
bool MakeFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  size_t pos = 1;
  while (true) {
    size_t next = path.find('/', pos);
    std::string part = path.substr(0, next);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return true;
}

// Writes the state to a new file beside the old one and puts it in place in one step, so a
// reader sees either the old or the new state.
long SaveState(const State& state) {
  std::string path = StateFilePath();
  if (path.empty()) return ERROR_ACCESS_DENIED;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  // A bare file name or a file directly under the root needs no folder. A relative path with a
  // folder in it is refused by MakeFolders.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder)) return ERROR_ACCESS_DENIED;
  // The new file must lie in the target's folder, as rename works in one step only within a file
  // system.
  std::string tmpl = path + ".XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, null-terminated buffer;
  // rename and unlink then use the name it filled in.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return ERROR_ACCESS_DENIED;
  std::string body = "# Display topology of this desktop: internal, clone, extend or external\n";
  body += "displays=" + std::to_string(state.displays) + "\n";
  body += "topology=" + TopologyName(state.topology) + "\n";
  for (const std::string& line : state.otherLines) body += line + "\n";
  bool ok = true;
  const char* p = body.data();
  size_t left = body.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop moves on by the count returned and
    // repeats after an interrupt.
    ssize_t w = write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // The bytes go to disk before the rename; otherwise a crash could leave the new name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  // Runs after an earlier failure too, so the descriptor is released on each path; an error from
  // close also stops the rename.
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(name.data());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// The paths and modes the state shows: target 0 is the built-in screen (1920x1080), the
// others 1280x800 (the size of common signature pads).
void Describe(const State& s, std::vector<PathInfo>& paths, std::vector<ModeInfo>& modes) {
  paths.clear();
  modes.clear();
  auto targetSize = [](uint32_t id, uint32_t& w, uint32_t& h) {
    w = id == 0 ? 1920 : 1280;
    h = id == 0 ? 1080 : 800;
  };
  auto addSource = [&](uint32_t id, int32_t x, uint32_t w, uint32_t h) {
    ModeInfo m;
    m.infoType = 1;
    m.id = id;
    m.x = x;
    m.width = w;
    m.height = h;
    modes.push_back(m);
    // Paths refer to modes by index, which stays valid while the vector grows; a pointer would
    // not.
    return static_cast<uint32_t>(modes.size() - 1);
  };
  auto addTarget = [&](uint32_t id) {
    ModeInfo m;
    m.infoType = 2;
    m.id = id;
    targetSize(id, m.width, m.height);
    modes.push_back(m);
    return static_cast<uint32_t>(modes.size() - 1);
  };
  auto addPath = [&](uint32_t source, uint32_t target, uint32_t sIdx, uint32_t tIdx) {
    PathInfo p;
    p.sourceId = source;
    p.targetId = target;
    p.sourceModeIndex = sIdx;
    p.targetModeIndex = tIdx;
    p.flags = 1;
    paths.push_back(p);
  };
  uint32_t w, h;
  switch (s.topology) {
    case DISPLAYCONFIG_TOPOLOGY_INTERNAL:
    case DISPLAYCONFIG_TOPOLOGY_EXTERNAL: {
      // One path in both cases. External shows target 1 alone, even with more than two displays.
      uint32_t target = s.topology == DISPLAYCONFIG_TOPOLOGY_INTERNAL ? 0 : 1;
      targetSize(target, w, h);
      uint32_t si = addSource(0, 0, w, h);
      addPath(0, target, si, addTarget(target));
      break;
    }
    case DISPLAYCONFIG_TOPOLOGY_CLONE: {
      targetSize(0, w, h);
      // All clone paths share this one source, in the built-in screen's size, while targets keep
      // their own sizes. Three displays give three paths and four modes.
      uint32_t si = addSource(0, 0, w, h);
      for (uint32_t t = 0; t < s.displays; ++t) addPath(0, t, si, addTarget(t));
      break;
    }
    default: {  // extend: one desktop part per screen, side by side
      int32_t x = 0;
      // Each screen gets its own source, placed where the one before it ends. Three displays give
      // x = 0, 1920 and 3200, with three paths and six modes.
      for (uint32_t t = 0; t < s.displays; ++t) {
        targetSize(t, w, h);
        uint32_t si = addSource(t, x, w, h);
        addPath(t, t, si, addTarget(t));
        x += static_cast<int32_t>(w);
      }
      break;
    }
  }
}

bool ValidQueryFlags(uint32_t flags) {
  // Compared as whole values, so a combination of two flags is refused.
  return flags == QDC_ALL_PATHS || flags == QDC_ONLY_ACTIVE_PATHS || flags == QDC_DATABASE_CURRENT;
}

}  // namespace

std::string StateFilePath() {
  const char* over = std::getenv("VEMO_DISPLAY_STATE");
  // The override is taken as it stands, relative or not; an empty one counts as unset.
  if (over && *over) return over;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    std::string home = HomeDir();
    // With an empty path LoadState finds no file and uses the defaults, while SaveState refuses to
    // write.
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/Vemo/display";
}

std::string TopologyName(uint32_t topology) {
  switch (topology) {
    case DISPLAYCONFIG_TOPOLOGY_INTERNAL: return "internal";
    case DISPLAYCONFIG_TOPOLOGY_CLONE: return "clone";
    case DISPLAYCONFIG_TOPOLOGY_EXTEND: return "extend";
    case DISPLAYCONFIG_TOPOLOGY_EXTERNAL: return "external";
    default: return {};
  }
}

long GetDisplayConfigBufferSizes(uint32_t flags, uint32_t* numPaths, uint32_t* numModes) {
  try {
    if (!numPaths || !numModes || !ValidQueryFlags(flags)) return ERROR_INVALID_PARAMETER;
    State s;
    long rv = LoadState(s);
    if (rv != ERROR_SUCCESS) return rv;
    std::vector<PathInfo> paths;
    std::vector<ModeInfo> modes;
    // Builds the same lists as QueryDisplayConfig to get the counts, so the two agree as long as
    // the state file does not change between the calls.
    Describe(s, paths, modes);
    *numPaths = static_cast<uint32_t>(paths.size());
    *numModes = static_cast<uint32_t>(modes.size());
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_GEN_FAILURE;
  }
}

long QueryDisplayConfig(uint32_t flags, uint32_t* numPaths, PathInfo* paths, uint32_t* numModes, ModeInfo* modes,
                        uint32_t* topologyId) {
  try {
    if (!numPaths || !numModes || !paths || !modes || !ValidQueryFlags(flags)) return ERROR_INVALID_PARAMETER;
    // topologyId must be given with QDC_DATABASE_CURRENT and must be null with the other flags.
    if ((flags == QDC_DATABASE_CURRENT) != (topologyId != nullptr)) return ERROR_INVALID_PARAMETER;
    State s;
    long rv = LoadState(s);
    if (rv != ERROR_SUCCESS) return rv;
    std::vector<PathInfo> p;
    std::vector<ModeInfo> m;
    Describe(s, p, m);
    // Nothing is copied and the caller's counts stay unchanged; the needed sizes come from
    // GetDisplayConfigBufferSizes.
    if (*numPaths < p.size() || *numModes < m.size()) return ERROR_INSUFFICIENT_BUFFER;
    std::copy(p.begin(), p.end(), paths);
    std::copy(m.begin(), m.end(), modes);
    *numPaths = static_cast<uint32_t>(p.size());
    *numModes = static_cast<uint32_t>(m.size());
    if (topologyId) *topologyId = s.topology;
    return ERROR_SUCCESS;
  } catch (...) {
    // Exceptions, such as a failed allocation, end here as an error code and do not reach the
    // caller.
    return ERROR_GEN_FAILURE;
  }
}

long SetDisplayConfig(uint32_t numPaths, const PathInfo* paths, uint32_t numModes, const ModeInfo* modes,
                      uint32_t flags) {
  try {
    constexpr uint32_t kTopologies = SDC_TOPOLOGY_INTERNAL | SDC_TOPOLOGY_CLONE | SDC_TOPOLOGY_EXTEND |
                                     SDC_TOPOLOGY_EXTERNAL;
    if (flags & ~(kTopologies | SDC_VALIDATE | SDC_APPLY)) return ERROR_INVALID_PARAMETER;
    uint32_t topology = flags & kTopologies;
    // Exactly one topology bit must be set. Subtracting 1 clears the lowest set bit and sets those
    // below it, so the AND is zero for a single bit: 4 & 3 is 0, but 6 & 5 is 4.
    if (topology == 0 || (topology & (topology - 1)) != 0) return ERROR_INVALID_PARAMETER;
    bool apply = (flags & SDC_APPLY) != 0;
    bool validate = (flags & SDC_VALIDATE) != 0;
    // Refuses both flags together as well as neither.
    if (apply == validate) return ERROR_INVALID_PARAMETER;
    if (numPaths || paths || numModes || modes) return ERROR_NOT_SUPPORTED;
    State s;
    long rv = LoadState(s);
    if (rv != ERROR_SUCCESS) return rv;
    // From here the SDC bit serves as a DISPLAYCONFIG_TOPOLOGY value, so both sets must use the
    // same numbers.
    if (!Showable(topology, s.displays)) return ERROR_GEN_FAILURE;
    if (validate) return ERROR_SUCCESS;
    // Only the topology changes; the display count and other readers' lines go back as loaded.
    s.topology = topology;
    return SaveState(s);
  } catch (...) {
    return ERROR_GEN_FAILURE;
  }
}

}  // namespace vdisp
