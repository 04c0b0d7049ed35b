/*
 * Carries one SetupConfig into two places, the registry store and the duz.ini copies, and reads
 * both back for a report. CheckRegistryStore and DuzIniUpdate::Prepare find out whether the
 * targets can be written and belong before WriteRegistrySettings and Commit, which make the
 * lasting changes. The duz.ini text is rendered once and staged in temporary files that Commit
 * renames into place. The report treats its two sources separately, so a missing registry key does
 * not suppress the plug-in's part.
 */
#include "Setvola.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Registry.h"
#include "win32/win32.h"
#include "Util/output_mode.h"

const char* const kVemoKey = "Software\\Vemo";

namespace {

// stat follows links, so a link to a folder counts as one; a path that cannot be examined counts
// as no folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare name gives ".". Both "/" and "." are their own
// parents, so a loop that climbs with this must stop at them.
std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file can be made in folder: one is created and removed again.
bool FolderTakesFiles(const std::string& folder, std::string& reason) {
  std::string probe = folder + "/.setvola-probe-XXXXXX";
  // mkstemp replaces the X characters inside probe itself, so the unlink below removes the file
  // that was really created.
  int fd = mkstemp(probe.data());
  if (fd < 0) {
    reason = folder + " does not take new files (" + std::strerror(errno) + ")";
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace

std::string GetProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero; the string has to be built from the returned length.
  std::string p(path, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string GetProgramFilesX86Folder() {
  const char* dir = std::getenv("VEMO_PROGRAM_FILES");
  // A variable that is set but empty is treated like an unset one.
  return dir && *dir ? dir : "/opt";
}

// The trailing slash matters: callers append "duz.ini" directly.
std::string PluginFolder() { return GetProgramFilesX86Folder() + "/VemoClient/OFDPlugin/Vemo/"; }

int WriteRegistrySettings(const SetupConfig& config) {
  // Tested before the key is opened or created, because the seal type below is derived from a
  // plain choice between 0 and 1.
  if (config.bOnline != 0 && config.bOnline != 1) return -4;
  CRegistry reg;
  if (!reg.Open(kVemoKey) && !reg.Create(kVemoKey)) return -3;
  bool ok = reg.WriteDword("bSealPosition", static_cast<uint32_t>(config.bOnline));
  // The write stands before "&& ok", so the remaining values are still attempted after one has
  // failed. bOnline 0 is stored as type 1, and 1 as type 3; PrintConfiguration decodes the same
  // pairs.
  ok = reg.WriteDword("iSignSealType", config.bOnline == 0 ? 1 : 3) && ok;
  ok = reg.WriteString("sWSURL", config.onlineUrl) && ok;
  ok = reg.WriteDword("ReqEsealStatus", static_cast<uint32_t>(config.bQuery)) && ok;
  ok = reg.WriteString("sEsealStateUrl", config.statusUrl) && ok;
  ok = reg.WriteDword("bVerifyCRL", static_cast<uint32_t>(config.bVerify)) && ok;
  ok = reg.WriteString("appid", config.appid) && ok;
  reg.Close();
  return ok ? 0 : -3;
}

// The section and key names differ from those of setup.ini and must match the ones
// PrintConfiguration looks up. The CRLF endings suit the INI reader, which cuts a value at CR.
std::string DuzIniText(const SetupConfig& c) {
  auto section = [](const char* name) { return std::string("[") + name + "]\r\n"; };
  auto number = [](const char* key, int v) { return std::string(key) + "=" + std::to_string(v) + "\r\n"; };
  auto text = [](const char* key, const std::string& v) { return std::string(key) + "=" + v + "\r\n"; };
  return section("Online_Seal") + number("Enable", c.bOnline) + text("URL", c.onlineUrl) +
         section("Query_Status") + number("Enable", c.bQuery) + text("URL", c.statusUrl) + section("VerifyCRL") +
         number("Enable", c.bVerify) + section("ScanSign") + text("appid", c.appid);
}

bool CheckRegistryStore(std::string& reason) {
  std::string store = vw::reg::StorePath();
  if (store.empty()) {
    reason = "the store has no path (neither VEMO_REGISTRY nor a home folder is set)";
    return false;
  }
  // A link stays a link: the file it points to is the one replaced.
  char resolved[PATH_MAX];
  // realpath fails when the store does not exist yet; the path then stays as given and the folder
  // check below decides.
  if (realpath(store.c_str(), resolved)) store = resolved;
  struct stat st {};
  if (stat(store.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      reason = store + " is not a file";
      return false;
    }
    int fd = open(store.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reason = store + " cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    close(fd);
  }
  // The store's folder, or the nearest one above it that is there (the rest is made on writing).
  std::string folder = ParentFolder(store);
  // Climbs until something exists: for "/home/u/a/b/store" with only "/home/u" present, it tries
  // "/home/u/a/b", then "/home/u/a", and probes "/home/u".
  for (;;) {
    if (stat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        reason = folder + " is a file, not a folder";
        return false;
      }
      return FolderTakesFiles(folder, reason);
    }
    // ENOTDIR means that a part further up is not a folder; climbing on reaches that part, and the
    // branch above then names it. Other errors, and a failure at the topmost folder, end the
    // search.
    if ((errno != ENOENT && errno != ENOTDIR) || folder == "/" || folder == ".") {
      reason = folder + " cannot be reached (" + std::strerror(errno) + ")";
      return false;
    }
    folder = ParentFolder(folder);
  }
}

// Commit empties temp after a successful rename, so this removes only the files that never reached
// their target.
DuzIniUpdate::~DuzIniUpdate() {
  for (const Staged& s : staged_)
    if (!s.temp.empty()) unlink(s.temp.c_str());
}

bool DuzIniUpdate::Stage(const std::string& target, const std::string& bytes, const std::string& made_from) {
  struct stat st {};
  // rename cannot put a file over a folder, so this case is caught while nothing has been replaced
  // yet.
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    failures_.push_back({target, "a folder is in its place"});
    return false;
  }
  // The mode of every output: a replaced file keeps its own, a new one gets the mode of the
  // file it was made from (or 0666) less the umask.
  const mode_t mode = vemo_output_mode(target, made_from);
  // The temporary file sits in the target's own folder because rename works only within one file
  // system.
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    failures_.push_back({target, std::strerror(errno)});
    return false;
  }
  // mkstemp creates the file with owner-only access, so the mode has to be set explicitly before
  // the file takes the target's place.
  bool ok = fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    // write may accept only part of the data; done moves on by what was taken and the loop sends
    // the rest. An interrupted call is repeated.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // Saved at once, since close and unlink may overwrite errno.
  const int error = ok ? 0 : errno;
  if (close(fd) != 0 && ok) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    failures_.push_back({target, std::strerror(error ? error : errno)});
    return false;
  }
  // Only a completely written and closed file is listed; after a failure, staged_ stays as it was.
  staged_.push_back({target, temp});
  return true;
}

int DuzIniUpdate::Prepare(const SetupConfig& config, const std::string& out_folder) {
  std::string folder = out_folder.empty() ? GetProgramFolder() : out_folder;
  if (folder.empty()) {
    failures_.push_back({"duz.ini", "the program's folder is unknown"});
    return -1;
  }
  const std::string local = folder + "/duz.ini";
  const std::string text = DuzIniText(config);
  // The local copy is staged first because Commit takes entry 0 as the one beside the program.
  const bool localStaged = Stage(local, text, {});
  const std::string plugin = PluginFolder();
  // The plug-in's copy is made from the one beside the program: a new copy gets the mode that
  // one has (when it is new as well: 0666 less the umask, as it will have).
  const bool pluginStaged = !IsFolder(plugin) || Stage(plugin + "duz.ini", text, local);
  // Both stagings have run by now, so failures_ can name both targets, though the local failure
  // decides the code. A missing plug-in folder counts as success.
  return !localStaged ? -5 : !pluginStaged ? -6 : 0;
}

// Call this only after Prepare has returned 0; otherwise entry 0 could be the plug-in's copy and
// the codes would name the wrong target. When the second rename fails, the first file stays
// replaced, and the leftover temporary file is removed by the destructor.
int DuzIniUpdate::Commit(FILE* errors) {
  for (size_t i = 0; i < staged_.size(); ++i) {
    if (rename(staged_[i].temp.c_str(), staged_[i].target.c_str()) == 0) {
      staged_[i].temp.clear();
      continue;
    }
    failures_.push_back({staged_[i].target, std::strerror(errno)});
    if (i == 0) return -5;
    std::fprintf(errors, "CopyFile src:%s, dst:%s\n", staged_[0].target.c_str(), staged_[i].target.c_str());
    return -6;
  }
  staged_.clear();
  return 0;
}

void PrintConfiguration(FILE* out) {
  CRegistry reg;
  if (!reg.Open(kVemoKey)) {
    std::fprintf(out, "【pdf/office/web配置获取失败】!\n");
  } else {
    std::fprintf(out, "------【pdf/office/web配置如下】-------\r\n\r\n");
    struct Dword {
      const char* name;
      const char* label;
      const char* (*shown)(uint32_t);
    };
    const Dword position{"bSealPosition", "【pdf印章位置】",
                         [](uint32_t v) { return v == 0 ? "ukey" : v == 1 ? "印章管理系统" : "其他"; }};
    const Dword type{"iSignSealType", "【office/web印章位置】",
                     [](uint32_t v) { return v == 1 ? "ukey" : v == 3 ? "印章管理系统" : "其他"; }};
    const Dword query{"ReqEsealStatus", "【印章状态】", [](uint32_t v) { return v ? "查询" : "不查询"; }};
    const Dword crl{"bVerifyCRL", "【验证吊销列表】", [](uint32_t v) { return v ? "验证" : "不验证"; }};
    auto dword = [&](const Dword& d) {
      uint32_t v = 0;
      if (reg.ReadDword(d.name, &v))
        std::fprintf(out, "%s：%s\r\n\r\n", d.label, d.shown(v));
      else
        std::fprintf(out, "%s：获取失败!\r\n\r\n", d.label);
    };
    auto text = [&](const char* name, const char* label) {
      // ReadValue takes no buffer size and may copy up to kMaxValueBytes bytes, so the array must
      // not be smaller.
      char buf[CRegistry::kMaxValueBytes] = {};
      unsigned length = 0;
      if (reg.ReadValue(buf, name, &length))
        std::fprintf(out, "%s：%s\r\n\r\n", label, buf);
      else
        std::fprintf(out, "%s：获取失败!\r\n\r\n", label);
    };
    dword(position);
    dword(type);
    text("sWSURL", "【在线印章地址】");
    dword(query);
    text("sEsealStateUrl", "【印章状态查询地址】");
    dword(crl);
    text("appid", "【扫码签章appid】");
    reg.Close();
  }

  std::string plugin = PluginFolder();
  // Without the plug-in's folder there is no copy to report; the duz.ini beside the program is not
  // consulted.
  if (!IsFolder(plugin)) {
    std::fprintf(out, "【ofd配置获取失败】!\n\r");
    return;
  }
  std::string path = plugin + "duz.ini";
  std::fprintf(out, "------【ofd配置如下】-------\r\n\r\n");
  int value = 0;
  auto integer = [&](const char* section, const char* label, const char* zero, const char* other) {
    // A missing file, section or key all lead to the same failure text, and the report goes on
    // with the next entry.
    if (IniReadInt(section, path, "Enable", value) == kIniFound)
      std::fprintf(out, "%s：%s\r\n\r\n", label, value == 0 ? zero : other);
    else
      std::fprintf(out, "%s：获取失败!\r\n\r\n", label);
  };
  auto text = [&](const char* section, const char* key, const char* label) {
    std::string v;
    if (IniReadString(v, path, section, key) == kIniFound)
      std::fprintf(out, "%s：%s\r\n\r\n", label, v.c_str());
    else
      std::fprintf(out, "%s：获取失败!\r\n\r\n", label);
  };
  integer("Online_Seal", "【印章位置】", "ukey", "印章管理系统");
  text("Online_Seal", "URL", "【在线印章地址】");
  integer("Query_Status", "【印章状态】", "不查询", "查询");
  text("Query_Status", "URL", "【印章状态查询地址】");
  integer("VerifyCRL", "【验证吊销列表】", "不验证", "验证");
  text("ScanSign", "appid", "【扫码签章appid】");
}
