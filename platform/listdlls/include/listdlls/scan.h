// Which processes have a file mapped whose base name holds a text (ASCII letters compared
// without case), read from /proc/<pid>/maps. Processes whose maps cannot be read (other users',
// or gone meanwhile) are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace listdlls {

struct ProcessHit {
  int pid = 0;
  std::string program;  // base name of the executable (the command name when that is hidden)
};

// In ascending pid order.
std::vector<ProcessHit> ProcessesMapping(std::string_view name);

// The tool's output line for a hit: "<program> pid: <pid>".
std::string HitLine(const ProcessHit& hit);

}  // namespace listdlls
