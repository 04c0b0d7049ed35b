/*
 * Walks the numeric entries of /proc, looks through each process's maps for a file whose base name
 * contains the wanted text, and names the processes that match. ProcessesMapping lowers the text
 * once and drives the scan, resolving a program name only after a mapping has matched. Nothing is
 * kept between calls, so each call reads /proc afresh.
 */
#include "listdlls/scan.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cctype>
#include <fstream>
#include <limits.h>

namespace listdlls {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The path column of a maps line (after five fields), without a " (deleted)" mark.
std::string_view MappedPath(std::string_view line) {
  size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return {};
    at = line.find(' ', at);
    if (at == std::string_view::npos) return {};
  }
  at = line.find_first_not_of(' ', at);
  // Anonymous mappings have no sixth column, and entries such as [heap] do not start with a slash;
  // both give an empty path.
  if (at == std::string_view::npos || line[at] != '/') return {};
  std::string_view path = line.substr(at);
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
    path.remove_suffix(kDeleted.size());
  return path;
}

bool MapsName(int pid, const std::string& lowerName) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::string_view path = MappedPath(line);
    if (path.empty()) continue;
    std::string_view base = path.substr(path.rfind('/') + 1);
    if (Lower(base).find(lowerName) != std::string::npos) return true;
  }
  return false;
}

std::string ProgramName(int pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  char target[PATH_MAX];
  // readlink writes no terminator, so the returned length alone marks the end of the path.
  ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
      path.resize(path.size() - kDeleted.size());
    return path.substr(path.rfind('/') + 1);
  }
  std::ifstream comm(proc + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::vector<ProcessHit> ProcessesMapping(std::string_view name) {
  std::vector<ProcessHit> hits;
  if (name.empty()) return hits;
  std::string lowerName = Lower(name);
  DIR* proc = opendir("/proc");
  if (!proc) return hits;
  while (dirent* e = readdir(proc)) {
    // Only all-digit names are processes; entries such as "self" or "meminfo" are skipped.
    if (!std::all_of(e->d_name, e->d_name + std::char_traits<char>::length(e->d_name),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    int pid = std::atoi(e->d_name);
    if (pid <= 0 || !MapsName(pid, lowerName)) continue;
    std::string program = ProgramName(pid);
    // The name is empty when neither the exe link nor comm gave one, for instance because the
    // process ended after its maps matched.
    if (!program.empty()) hits.push_back({pid, program});
  }
  closedir(proc);
  std::sort(hits.begin(), hits.end(), [](const ProcessHit& a, const ProcessHit& b) { return a.pid < b.pid; });
  return hits;
}

std::string HitLine(const ProcessHit& hit) { return hit.program + " pid: " + std::to_string(hit.pid); }

}  // namespace listdlls
