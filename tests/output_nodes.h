// Things that stand at an output path and must never be replaced by a written file: a private
// character device node (made with mknod in the test's own folder, never a system one), a FIFO,
// a socket, a folder, links to them, a loop of links and a chain of links to nothing longer
// than the system's bound. Each is made under a folder of the test's, and what it was is noted
// so that a test can show it is still that after a refused write.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vtest {

struct OutputNode {
  const char* name;   // the file name of the output path in the folder
  int error;          // the cause the file road answers (errno)
  bool needs_root;    // a device node can only be made by root
};

// The cases, by output name. "dev" is a private node of the null device's numbers.
inline const std::vector<OutputNode>& output_nodes() {
  static const std::vector<OutputNode> nodes = {
      {"dev", EINVAL, true},           {"fifo", EINVAL, false},      {"sock", EINVAL, false},
      {"folder", EISDIR, false},       {"link-to-dev", EINVAL, true}, {"link-to-fifo", EINVAL, false},
      {"link-to-folder", EISDIR, false}, {"loop-a", ELOOP, false},     {"self-loop", ELOOP, false},
      {"chain-41", ELOOP, false},
  };
  return nodes;
}

// What a path is, without following it: its kind, a device's numbers, a link's target.
inline std::string node_state(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "absent";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISCHR(st.st_mode))
    return "char device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISREG(st.st_mode)) return "regular file of " + std::to_string(st.st_size) + " bytes";
  return "other";
}

// Every entry of `folder` with what it is, one "name: state" line each in name order, then the
// entries of its "folder" node as "folder/name": a refused write that replaced a node, left a
// part file beside it or wrote into the folder node shows as a difference.
inline std::string folder_states(const std::string& folder) {
  std::string all;
  for (const std::string& dir : {folder, folder + "/folder"}) {
    if (dir != folder && node_state(dir) != "folder") continue;
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    const std::string prefix = dir == folder ? "" : "folder/";
    for (const std::string& n : names) all += prefix + n + ": " + node_state(dir + "/" + n) + "\n";
  }
  return all;
}

// Makes every node of output_nodes() in folder (the device and links to it only as root);
// false with why when one cannot be made.
inline bool make_output_nodes(const std::string& folder, std::string* why) {
  auto at = [&](const char* name) { return folder + "/" + name; };
  auto fail = [&](const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  };
  if (::geteuid() == 0 && ::mknod(at("dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) return fail("mknod");
  if (::mkfifo(at("fifo").c_str(), 0600) != 0) return fail("mkfifo");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::string sock = at("sock");
  if (s < 0 || sock.size() >= sizeof addr.sun_path) return fail("socket");
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);  // the socket file stays
  if (!bound) return fail("bind");
  if (::mkdir(at("folder").c_str(), 0700) != 0) return fail("mkdir");
  std::vector<std::pair<std::string, std::string>> links = {
      {"link-to-fifo", "fifo"}, {"link-to-folder", "folder"}, {"loop-a", "loop-b"},
      {"loop-b", "loop-a"},     {"self-loop", "self-loop"},
  };
  if (::geteuid() == 0) links.push_back({"link-to-dev", "dev"});
  // 41 links in a row ending in nothing: one more than the system follows.
  for (int i = 0; i < 41; ++i) links.push_back({i == 0 ? "chain-41" : "chain-" + std::to_string(41 - i),
                                                i == 40 ? "nothing.pdf" : "chain-" + std::to_string(40 - i)});
  for (const auto& [link, target] : links)
    if (::symlink(target.c_str(), at(link.c_str()).c_str()) != 0) return fail("symlink " + link);
  return true;
}

}  // namespace vtest
