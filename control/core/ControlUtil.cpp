/*
 * Helpers for working files, script text and module versions, which keep no state between calls
 * apart from constant tables. The file functions build on one sorted listing that is read
 * completely before any entry is handled, so deleting cannot disturb it. The version lookup runs
 * in two steps: a block reader collects just enough of the module, then the entries are searched
 * by name. Failures come back as empty text, false or an unchanged list.
 */
#include "core/ControlUtil.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "core/VersionBlock.h"
#include "win32/win32.h"

namespace {

bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  // Comparing from the back lines up the two ends, and the size test above keeps the walk inside
  // name. The casts are needed because tolower is undefined for negative char values.
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Entry names of a folder, sorted so that listings do not depend on the file system.
std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened looks the same to callers as an empty one.
  if (!d) return names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string UserTempFolder() { return vw::PrivateTempDir("vmouserpath"); }

void GetUserTempFileName(const std::string& prefix, std::string& output) {
  output.clear();
  std::string folder = UserTempFolder();
  if (!folder.empty()) output = vw::CreateUniqueFile(folder, prefix, ".tmp");
}

bool DeleteFilesByPattern(const std::string& folder, const std::string& pattern) {
  const std::string dir = WithSlash(folder);
  bool matched = false;
  for (const std::string& name : EntryNames(dir)) {
    // Without FNM_PERIOD, "*" also matches "." and "..", so for that pattern the answer is true in
    // any readable folder, even an empty one.
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    matched = true;
    if (name[0] == '.') continue;
    struct stat st {};
    std::string path = dir + name;
    // lstat looks at the entry itself, so a link is removed and its target stays. A failed unlink
    // does not change the answer.
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
  }
  return matched;
}

void FindFilesRecursive(const std::string& folder, std::vector<std::string>& list, const std::string& suffix) {
  for (const std::string& name : EntryNames(folder)) {
    // An empty suffix matches every name, so "." and ".." are skipped explicitly; descending into
    // them would never end. Links are not followed either, because lstat reports them as links.
    if (name == "." || name == ".." || !EndsWithNoCase(name, suffix)) continue;
    std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      FindFilesRecursive(path, list, suffix);
    else if (S_ISREG(st.st_mode))
      list.push_back(path);
  }
}

int CheckUtf8(const unsigned char* bytes, std::size_t count) {
  if (!bytes || count == 0) return 1;
  // Counts the continuation bytes still owed to the last lead byte. E4 BD A0 sets it to 2, then 1,
  // then 0, and gives 5; C3 41 fails at 41.
  int pending = 0;
  bool ascii = true;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = bytes[i];
    if (c >= 0x80) ascii = false;
    if (pending > 0) {
      if (c < 0x80 || c > 0xBF) return 1;
      --pending;
      continue;
    }
    if (c < 0x80) continue;
    if (c <= 0xBF) return 1;
    if (c <= 0xDF)
      pending = 1;
    else if (c <= 0xEF)
      pending = 2;
    else if (c <= 0xF7)
      pending = 3;
    else if (c <= 0xFB || c >= 0xFE)
      pending = 4;
    else
      pending = 5;
  }
  // A sequence cut off by the end of the text, such as E4 BD, is malformed.
  if (pending > 0 || ascii) return 1;
  return 5;
}

std::string AnsiToUtf8(std::string_view text) { return vw::AnsiToUtf8(text); }

std::string BytesToHex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps both indexes within 0 to 15: E4 gives 'E' and '4', where a negative
  // char would index before the table.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool ReplaceChar(std::string& text, char find, char replacement) {
  if (text.empty()) return false;
  std::replace(text.begin(), text.end(), find, replacement);
  return true;
}

namespace {

// Reads the file block by block until `data` holds the first version magic and the entries after
// it up to the empty one that ends them (or the end of the file). A module's block lies ahead of
// its debugging sections, so a start reads a few hundred kilobytes of a file of tens of megabytes;
// what lies before the magic is dropped as it is searched. Returns the magic's offset in `data`.
size_t ReadVersionBlock(std::istream& in, const std::string& magic, std::string& data) {
  constexpr size_t kBlock = 1 << 16;
  size_t block = std::string::npos;
  std::string buffer(kBlock, '\0');
  for (;;) {
    if (block == std::string::npos) {
      block = data.find(magic);
      // The magic may straddle two reads, so its length less one byte is kept. Once it is found
      // nothing more is erased, which keeps the returned offset valid.
      if (block == std::string::npos && data.size() >= magic.size()) data.erase(0, data.size() - magic.size() + 1);
    }
    if (block != std::string::npos) {
      size_t pos = block + magic.size();
      while (pos < data.size() && data[pos] != '\0') {
        const size_t end = data.find('\0', pos);
        // The last entry is still incomplete: the outer loop reads another block and walks the
        // entries again from the first.
        if (end == std::string::npos) break;
        pos = end + 1;
      }
      if (pos < data.size() && data[pos] == '\0') return block;
    }
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    // At the end of the file this is npos, or the offset of a block without its closing empty
    // entry, which the caller's loop tolerates.
    if (got == 0) return block;
    data.append(buffer, 0, got);
  }
}

}  // namespace

std::string GetFileVersionText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The explicit length keeps the magic's terminating zero in the string, so the first entry
  // starts right after it.
  static const std::string magic(VEMO_VERSION_MAGIC "\0", sizeof VEMO_VERSION_MAGIC);
  static const char* const names[] = {"\\StringFileInfo\\080404b0\\FileVersion=",
                                      "\\StringFileInfo\\080403a8\\FileVersion="};
  std::string data;
  const size_t block = ReadVersionBlock(in, magic, data);
  if (block == std::string::npos) return {};
  // The order of the names decides, not the order in the file: an 080404b0 entry wins even if it
  // comes later.
  for (const char* wanted : names) {
    size_t pos = block + magic.size();
    while (pos < data.size() && data[pos] != '\0') {
      size_t end = data.find('\0', pos);
      if (end == std::string::npos) break;
      std::string_view entry(data.data() + pos, end - pos);
      if (entry.starts_with(wanted)) {
        std::string text(entry.substr(std::char_traits<char>::length(wanted)));
        ReplaceChar(text, ',', '.');
        ReplaceChar(text, ' ', '0');
        return text;
      }
      pos = end + 1;
    }
  }
  return {};
}
