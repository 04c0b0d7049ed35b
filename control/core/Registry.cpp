/*
 * Finds which account sits at seat0 and reads numeric settings from that account's registry store
 * file. OpenConsoleUserKey parses logind's seat state, falls back to the effective uid when it
 * names no active user, and remembers the chosen store only if the key exists in it. QueryDword
 * then looks the value up in that store, so it answers nothing until an open has succeeded.
 */
#include "core/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Util/vemo_log.h"
#include "win32/win32.h"

namespace {

constexpr const char* kKeyPath = "software\\Vemo\\";
constexpr const char* kSeatState = "/run/systemd/seats/seat0";
// The store keeps each user's own hive under this root.
constexpr const char* kUserRoot = "HKEY_CURRENT_USER\\";

#define REG_LOG(...) vemo_log_write("include\\Util\\Registry", __LINE__, VEMO_LOG_INFO, 0, __VA_ARGS__)

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  // An unreadable file gives empty text, which the parsers below treat as a seat without an active
  // session.
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string UserName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  // The name points into buf, so it is copied out before returning; a uid without an account entry
  // is shown as its number.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

// The registry store of another account's hive, as that account's own processes find it
// when no override is set.
std::string StoreOfUser(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  // An empty result means no home directory is known, and OpenConsoleUserKey then answers 0.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return std::string(found->pw_dir) + "/.config/Vemo/registry";
}

}  // namespace

Sid SidFromUid(uid_t uid) {
  Sid sid;
  sid.authority[5] = 22;
  sid.subAuthorities = {1, static_cast<std::uint32_t>(uid)};
  return sid;
}

bool GetSidString(const Sid& sid, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  std::string text = "S-1-" + std::to_string(sid.authority[5]);
  for (std::uint32_t sub : sid.subAuthorities) text += "-" + std::to_string(sub);
  // The terminator counts too: "S-1-22-1-1000" has 13 characters and needs a size of 14.
  if (text.size() + 1 > size) {
    buffer[0] = '\0';
    return false;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return true;
}

// The result is a view into state, so the caller's text must outlive it.
std::optional<std::string_view> SeatStateValue(std::string_view state, std::string_view name) {
  size_t pos = 0;
  while (pos < state.size()) {
    size_t end = state.find('\n', pos);
    if (end == std::string_view::npos) end = state.size();
    std::string_view line = state.substr(pos, end - pos);
    pos = end + 1;
    // Requiring '=' right after the name keeps "ACTIVE" from matching the line "ACTIVE_UID=1000";
    // the size test makes that index valid.
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=')
      return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<uid_t> ActiveUidFromSeatState(std::string_view state) {
  auto text = SeatStateValue(state, "ACTIVE_UID");
  if (!text || text->empty()) return std::nullopt;
  unsigned long uid = 0;
  auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), uid);
  // The whole value must be digits: "1000" is taken, "1000x" is refused.
  if (ec != std::errc() || p != text->data() + text->size()) return std::nullopt;
  return static_cast<uid_t>(uid);
}

CRegistry::~CRegistry() { Close(); }

void CRegistry::Close() {
  m_open = false;
  m_store.clear();
}

int CRegistry::OpenConsoleUserKey() {
  // There are no session ids apart from logind's names; the console is seat0.
  std::string state = ReadSmallFile(kSeatState);
  std::optional<uid_t> console = ActiveUidFromSeatState(state);
  // logind names sessions "c1", "3", ...: the number is what a session id was.
  int session = -1;
  if (auto active = SeatStateValue(state, "ACTIVE")) {
    // Skips to the first digit, so "c1" gives 1; without digits session stays -1. The number is
    // only logged.
    std::string_view digits = *active;
    while (!digits.empty() && (digits.front() < '0' || digits.front() > '9')) digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), session);
  }
  REG_LOG("cursessionid:%d", session);
  const uid_t self = geteuid();
  uid_t uid = console.value_or(self);
  std::string name = UserName(uid);
  REG_LOG("szUsername:%s", name.c_str());

  char sidText[272];
  std::string path = kKeyPath;
  // This SID form of the path goes to the log only; the lookup below uses HKEY_CURRENT_USER inside
  // the chosen store.
  if (GetSidString(SidFromUid(uid), sidText, sizeof sidText)) path = std::string(sidText) + "\\" + kKeyPath;
  REG_LOG("regedit url : %s", path.c_str());

  // A user's own processes may have moved the store (VEMO_REGISTRY); another user's hive is
  // where that user's processes find it by default.
  std::string store = uid == self ? vw::reg::StorePath() : StoreOfUser(uid);
  if (store.empty() || !vw::reg::KeyExistsIn(store, std::string(kUserRoot) + kKeyPath)) return 0;
  m_store = store;
  m_open = true;
  return 1;
}

std::optional<std::uint32_t> CRegistry::QueryDword(const char* name) const {
  if (!m_open) return std::nullopt;
  return vw::reg::GetDwordIn(m_store, std::string(kUserRoot) + kKeyPath, name);
}
