// The per-user registry: a text file of keys and values, keys and value names compared
// without case. Layout, one entry a line:
//   [HKEY_CURRENT_USER\Software\Vemo]
//   Name=sz:text
//   Count=dword:0000002a
// "%", "=", "[", "]", "#" and control characters in names and texts are written as %XX.
// Every change reads the file, edits it and replaces it atomically under a lock.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "fileio.h"
#include "win32/win32.h"

namespace vw::reg {
namespace {

// Name and data are held unescaped here; Escape and Unescape apply only where the file text is
// written or parsed.
struct Value {
  std::string name;
  std::string type;  // "sz" or "dword" (other types read from a file are kept as they are)
  std::string data;  // the text, or the hex digits of a dword
};

// The name is normalized but keeps the spelling it was first stored with; FindKey and IsAtOrBelow
// fold case when they compare.
struct Key {
  std::string name;
  std::vector<Value> values;
};

using Store = std::vector<Key>;

std::mutex g_mutex;  // the file lock does not exclude threads of one process

// Keeps the characters that structure a line out of names and texts: "a=b" becomes "a%3Db", and
// "%" itself becomes "%25" so that Unescape can reverse it. The loop uses unsigned char so that
// bytes from 0x80 up are not negative; they pass unchanged, as does the backslash between key
// parts.
std::string Escape(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == '#') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%3D" to "=", in either hex case. A percent sign without two hex digits after it is kept
// as it stands, so "50%" stays "50%".
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "A\\B\" -> "A\B": no empty parts, no leading or trailing separator.
std::string NormalizeKey(const std::string& key) {
  // A key that is empty or made only of separators gives an empty string, which callers treat as
  // no key.
  std::string out;
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t sep = key.find('\\', pos);
    if (sep == std::string::npos) sep = key.size();
    if (sep > pos) {
      if (!out.empty()) out += '\\';
      out.append(key, pos, sep - pos);
    }
    pos = sep + 1;
  }
  return out;
}

// Builds the store in file order, with each value going to the last header above it. Comments,
// blank lines and lines that do not parse are left out of the store, so the next Serialize does
// not write them back.
Store Parse(const std::string& text) {
  Store store;
  Key* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        // Values under a broken header belong to no key; without this reset they would join the
        // key before it.
        current = nullptr;
        continue;
      }
      store.push_back({NormalizeKey(Unescape(line.substr(1, line.size() - 2))), {}});
      // push_back may move the keys in memory, so the pointer is taken afresh after each one.
      current = &store.back();
      continue;
    }
    // The first "=" and the first ":" after it split the line: "Count=dword:0000002a" gives Count,
    // dword and 0000002a. Later colons stay in the data, and a colon in the name does no harm
    // because the search starts at the "=".
    size_t eq = line.find('=');
    size_t colon = eq == std::string::npos ? eq : line.find(':', eq);
    if (!current || colon == std::string::npos) continue;
    current->values.push_back(
        {Unescape(line.substr(0, eq)), line.substr(eq + 1, colon - eq - 1), Unescape(line.substr(colon + 1))});
  }
  return store;
}

std::string Serialize(const Store& store) {
  std::string out = "# Vemo per-user registry\n";
  for (const Key& k : store) {
    out += "[" + Escape(k.name) + "]\n";
    for (const Value& v : k.values) out += Escape(v.name) + "=" + v.type + ":" + Escape(v.data) + "\n";
  }
  return out;
}

// Reads the store; a missing file is an empty store, an unreadable one is a failure.
bool Load(const std::string& path, Store& store) {
  auto text = detail::ReadWholeFile(path);
  // ReadWholeFile keeps errno from the failed call, so nothing that could change it may come
  // between the two lines. On ENOENT the caller's store is left untouched, hence empty.
  if (!text) return errno == ENOENT;
  store = Parse(*text);
  return true;
}

// Returns the first match or nullptr. The pointer goes stale once keys are added to or removed
// from the store.
Key* FindKey(Store& store, const std::string& key) {
  std::string folded = detail::FoldCase(key);
  for (Key& k : store)
    if (detail::FoldCase(k.name) == folded) return &k;
  return nullptr;
}

Value* FindValue(Key& key, const std::string& name) {
  std::string folded = detail::FoldCase(name);
  for (Value& v : key.values)
    if (detail::FoldCase(v.name) == folded) return &v;
  return nullptr;
}

// Returns a copy, since the store lives only for this call. Readers take the mutex but no file
// lock: writers rename a complete file into place, so a read opens either the old text or the new
// one.
std::optional<Value> Read(const std::string& path, const std::string& key, const std::string& name) {
  std::string k = NormalizeKey(key);
  if (k.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(g_mutex);
  Store store;
  if (!Load(path, store)) return std::nullopt;
  Key* found = FindKey(store, k);
  if (!found) return std::nullopt;
  Value* v = FindValue(*found, name);
  if (!v) return std::nullopt;
  return *v;
}

// Runs one read-modify-write cycle; edit returns false to leave the file as it is.
template <typename Edit>
bool Modify(Edit edit) {
  std::string path = StorePath();
  if (path.empty()) return false;
  size_t slash = path.rfind('/');
  // A file directly under the root has its slash at 0 and needs no folder made; for others the
  // folder must exist before the lock file can be created in it.
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(path.substr(0, slash), 0700)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  detail::FileLock file_lock(path);
  if (!file_lock.held()) return false;
  // Loading comes after both locks are held, since a store read earlier could miss another
  // writer's change and the write below would then undo it.
  Store store;
  if (!Load(path, store)) return false;
  if (!edit(store)) return false;
  return detail::WriteFileAtomically(path, Serialize(store), 0600);
}

// Creates the key when it is missing. An existing value keeps its stored spelling and takes the
// new type and data, so a dword can replace a text.
bool Set(const std::string& key, const std::string& name, const std::string& type, const std::string& data) {
  std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  return Modify([&](Store& store) {
    Key* found = FindKey(store, k);
    if (!found) {
      store.push_back({k, {}});
      found = &store.back();
    }
    if (Value* v = FindValue(*found, name)) {
      v->type = type;
      v->data = data;
    } else {
      found->values.push_back({name, type, data});
    }
    return true;
  });
}

// The character after the shared prefix must be a backslash: for key "A\B", "a\b\C" is below it
// while "A\Bc" is not. Both arguments must already be normalized.
bool IsAtOrBelow(const std::string& candidate, const std::string& key) {
  std::string c = detail::FoldCase(candidate), k = detail::FoldCase(key);
  return c == k || (c.size() > k.size() && c.compare(0, k.size(), k) == 0 && c[k.size()] == '\\');
}

}  // namespace

// VEMO_REGISTRY, when not empty, replaces the default path and is used as given. An empty result
// means there is no place for the store, and Modify then fails.
std::string StorePath() {
  const char* v = std::getenv("VEMO_REGISTRY");
  if (v && *v) return v;
  std::string config = ConfigDir();
  if (config.empty()) return {};
  return config + "/Vemo/registry";
}

// A value of another type is reported like a missing one; nothing is converted.
std::optional<std::string> GetString(const std::string& key, const std::string& name) {
  auto v = Read(StorePath(), key, name);
  if (!v || v->type != "sz") return std::nullopt;
  return v->data;
}

std::optional<uint32_t> GetDword(const std::string& key, const std::string& name) {
  return GetDwordIn(StorePath(), key, name);
}

std::optional<uint32_t> GetDwordIn(const std::string& store, const std::string& key, const std::string& name) {
  auto v = Read(store, key, name);
  // At most eight hex digits fit 32 bits, so the loop below cannot overflow. It works from the
  // left: "2a" gives 2, then 2 * 16 + 10 = 42.
  if (!v || v->type != "dword" || v->data.empty() || v->data.size() > 8) return std::nullopt;
  uint32_t n = 0;
  for (char c : v->data) {
    int h = HexValue(c);
    if (h < 0) return std::nullopt;
    n = n * 16 + static_cast<uint32_t>(h);
  }
  return n;
}

bool SetString(const std::string& key, const std::string& name, const std::string& value) {
  return Set(key, name, "sz", value);
}

bool SetDword(const std::string& key, const std::string& name, uint32_t value) {
  char buf[16];
  // Eight digits is the longest form GetDwordIn accepts; 42 is stored as "0000002a".
  std::snprintf(buf, sizeof buf, "%08x", value);
  return Set(key, name, "dword", buf);
}

// Returns false, with the file left unwritten, when the key or the value is absent. The key itself
// stays even after its last value goes.
bool DeleteValue(const std::string& key, const std::string& name) {
  std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  return Modify([&](Store& store) {
    Key* found = FindKey(store, k);
    if (!found) return false;
    std::string folded = detail::FoldCase(name);
    for (auto it = found->values.begin(); it != found->values.end(); ++it) {
      if (detail::FoldCase(it->name) == folded) {
        found->values.erase(it);
        // erase invalidates the iterator, so the loop must end here.
        return true;
      }
    }
    return false;
  });
}

// Removes the key together with everything below it; false when nothing matched, and then the file
// is not written.
bool DeleteKey(const std::string& key) {
  std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  return Modify([&](Store& store) {
    size_t before = store.size();
    std::erase_if(store, [&](const Key& candidate) { return IsAtOrBelow(candidate.name, k); });
    return store.size() != before;
  });
}

// Succeeds for a key already stored. FindKey looks for an entry of its own, so a parent known only
// through its subkeys gets one here.
bool CreateKey(const std::string& key) {
  std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  return Modify([&](Store& store) {
    if (FindKey(store, k)) return true;
    store.push_back({k, {}});
    return true;
  });
}

bool KeyExists(const std::string& key) { return KeyExistsIn(StorePath(), key); }

// A store that cannot be read gives false, the same answer as an absent key.
bool KeyExistsIn(const std::string& store_path, const std::string& key) {
  std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  Store store;
  if (!Load(store_path, store)) return false;
  // A key exists when it or any key below it is stored (parents are implicit).
  for (const Key& candidate : store)
    if (IsAtOrBelow(candidate.name, k)) return true;
  return false;
}

std::vector<std::string> ValueNames(const std::string& key) {
  std::vector<std::string> names;
  std::string k = NormalizeKey(key);
  std::lock_guard<std::mutex> lock(g_mutex);
  Store store;
  if (k.empty() || !Load(StorePath(), store)) return names;
  if (Key* found = FindKey(store, k))
    for (const Value& v : found->values) names.push_back(v.name);
  return names;
}

// Lists direct children only, each once and in the spelling met first: for "Software", the keys
// "Software\Vemo\A" and "software\vemo\B" give the single name "Vemo".
std::vector<std::string> SubKeyNames(const std::string& key) {
  std::vector<std::string> names;
  std::string k = NormalizeKey(key);
  std::lock_guard<std::mutex> lock(g_mutex);
  Store store;
  if (k.empty() || !Load(StorePath(), store)) return names;
  std::vector<std::string> folded;
  for (const Key& candidate : store) {
    // At equal length the candidate is the key itself. Any other match is longer and has a
    // backslash at k.size(), so the substr below starts right after it.
    if (!IsAtOrBelow(candidate.name, k) || candidate.name.size() == k.size()) continue;
    std::string rest = candidate.name.substr(k.size() + 1);
    std::string child = rest.substr(0, rest.find('\\'));
    std::string f = detail::FoldCase(child);
    bool seen = false;
    for (const std::string& s : folded) seen = seen || s == f;
    if (!seen) {
      folded.push_back(f);
      names.push_back(child);
    }
  }
  return names;
}

}  // namespace vw::reg
