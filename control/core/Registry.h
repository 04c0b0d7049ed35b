// Access to the maker's per-user key of the user at the console, which may be another
// account than the one running the control (a host started by a service).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A security identifier: revision, 6-byte identifier authority, sub-authorities.
struct Sid {
  std::uint8_t revision = 1;
  std::uint8_t authority[6] = {};
  std::vector<std::uint32_t> subAuthorities;
};

// Unix accounts as security identifiers: S-1-22-1-<uid>.
Sid SidFromUid(uid_t uid);
// "S-1-<authority>-<sub>-<sub>..." into buffer (at least 272 bytes in the callers); the
// authority is its last byte, which covers every authority an account that logs on has.
// False when the text does not fit.
bool GetSidString(const Sid& sid, char* buffer, std::size_t size);

// The uid of the active session of a seat, from the seat's state file as logind writes it
// (/run/systemd/seats/seat0, "ACTIVE_UID=<uid>"); nothing when no session is active.
std::optional<uid_t> ActiveUidFromSeatState(std::string_view state);
// One "NAME=value" line of such a state file.
std::optional<std::string_view> SeatStateValue(std::string_view state, std::string_view name);

class CRegistry {
 public:
  CRegistry() = default;
  virtual ~CRegistry();
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;

  // Opens "software\Vemo\" in the hive of the console user (the active seat0 user, else the
  // account running the control), for reading only. 1 when open, 0 when not.
  int OpenConsoleUserKey();
  // A 4-byte value of the open key; nothing when the key is closed, the value is missing or
  // its data does not fit 4 bytes.
  std::optional<std::uint32_t> QueryDword(const char* name) const;
  void Close();

 private:
  bool m_open = false;
  std::string m_store;  // the registry store file of the console user's hive
};
