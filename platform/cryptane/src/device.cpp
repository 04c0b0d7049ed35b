/*
 * Chooses a certificate device, opens it and records why an operation on it failed. chosen_device
 * turns the environment and registry into a DeviceChoice, and open_device makes the folder or
 * token device from it, handing it over only once it is open. The CertDevice lookups work on the
 * lists of whichever device that is. Failures reach device_error, which keeps the latest words and
 * either logs them or collects them for the current thread.
 */
#include "device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/win32.h"

namespace vemo::cryptane {

namespace {

const char kRegistryKey[] = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";

std::string registry_text(const char* name) {
  auto v = vw::reg::GetString(kRegistryKey, name);
  return v ? *v : std::string();
}

}  // namespace

// The result points into the device's own list, so it must not be used after the device is closed
// or replaced.
const sd::Certificate* CertDevice::find_cert(const std::string& id) const {
  for (auto& c : certificates())
    if (c.id == id) return &c;
  return nullptr;
}

const sd::Certificate* CertDevice::find_cert_der(const std::uint8_t* der, std::size_t n) const {
  for (auto& c : certificates())
    if (c.der.size() == n && std::memcmp(c.der.data(), der, n) == 0) return &c;
  return nullptr;
}

const sd::Seal* CertDevice::find_seal(const std::string& id) const {
  for (auto& s : seals())
    if (s.id == id) return &s;
  return nullptr;
}

std::vector<const sd::Seal*> CertDevice::seals_of(const std::string& certId) const {
  std::vector<const sd::Seal*> out;
  // An empty certId asks for all seals, and a seal without a certId goes with every certificate.
  for (auto& s : seals())
    if (certId.empty() || s.certId.empty() || s.certId == certId) out.push_back(&s);
  return out;
}

int CertDevice::seal_mode() const {
  const std::string v = setting("seal-mode", "");
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  // The whole text must be a number: "2" gives 2, while "2x" and an empty setting give 0.
  return v.empty() || !end || *end ? 0 : static_cast<int>(n);
}

// The first source with a nonempty value wins, and a variable set to empty text counts as unset.
// The token's label, slot and seal folder come from the registry even when the environment names
// the module.
DeviceChoice chosen_device() {
  DeviceChoice c;
  const char* module = std::getenv("VEMO_PKCS11_MODULE");
  const char* folder = std::getenv("VEMO_DEVICE");
  if (module && *module) {
    c.token = true;
    c.place.module = module;
  } else if (folder && *folder) {
    c.folder = folder;
  } else if (std::string m = registry_text("Pkcs11Module"); !m.empty()) {
    c.token = true;
    c.place.module = m;
  } else {
    c.folder = sd::default_folder();
  }
  if (c.token) {
    c.place.label = registry_text("TokenLabel");
    if (auto slot = vw::reg::GetDword(kRegistryKey, "SlotId")) {
      c.place.slot = *slot;
    } else if (std::string s = registry_text("SlotId"); !s.empty()) {
      char* end = nullptr;
      const long long n = std::strtoll(s.c_str(), &end, 10);
      // Text that is not a whole non-negative number must not fall back to -1, the value for no
      // slot given: "3" gives 3, "3x" and "-1" give -2.
      c.place.slot = end && !*end && n >= 0 ? n : -2;  // -2: a slot no token has
    }
    c.place.sealFolder = registry_text("SealFolder");
    // Every part that decides which token is opened goes into the key, so a change in one of them
    // changes the key. The line breaks keep neighbouring parts from running together.
    c.key = "pkcs11\n" + c.place.module + "\n" + c.place.label + "\n" + std::to_string(c.place.slot) + "\n" +
            c.place.sealFolder;
  } else if (!c.folder.empty()) {
    c.key = "folder\n" + c.folder;
  }
  return c;
}

int FolderDevice::open(const std::string& folder) {
  const int rc = dev_.open(folder);
  if (rc != sd::kOk) device_error(rc, "the folder device " + folder + " does not exist or holds no certificate");
  return rc;
}

// Returns the device's code unchanged and adds words for a failure. Success does not clear the
// words of an earlier error.
int FolderDevice::login(const std::string& pin, const std::string& certId) {
  const int rc = dev_.login(pin, certId);
  switch (rc) {
    case sd::kOk:
      break;
    case sd::kWrongPin: {
      const int left = dev_.retries_left();
      device_error(rc, describe() + ": wrong PIN (" + std::to_string(left) + (left == 1 ? " try" : " tries") +
                           " left before it locks)");
      break;
    }
    case sd::kPinLocked:
      device_error(rc, describe() + ": the PIN is locked (the device must be made again)");
      break;
    case sd::kNotFound:
      device_error(rc, "no certificate \"" + certId + "\" on " + describe());
      break;
    default:
      device_error(rc, describe() + ": the login failed");
  }
  return rc;
}

// The order of the checks picks the answer: an unknown certificate also has no key, and would
// otherwise be reported as a missing login.
int FolderDevice::can_sign(const std::string& certId) const {
  const sd::Certificate* c = dev_.find_cert(certId);
  if (!c) {
    device_error(sd::kNotFound, "no certificate \"" + certId + "\" on " + describe());
    return sd::kNotFound;
  }
  EVP_PKEY* key = dev_.key(certId);
  if (!key) {
    device_error(sd::kNotLoggedIn,
                 describe() + ": not logged in (no PIN given for the certificate \"" + certId + "\")");
    return sd::kNotLoggedIn;
  }
  if (sd::key_type(key) != c->type) {
    device_error(sd::kSignFailed, describe() + ": the key of \"" + certId + "\" does not match its certificate");
    return sd::kSignFailed;
  }
  return sd::kOk;
}

int open_device(const DeviceChoice& choice, std::unique_ptr<CertDevice>& out) {
  // Resetting first destroys a device the caller still held before the new one opens, and leaves
  // out null on every failure.
  out.reset();
  if (choice.token) {
    auto t = std::make_unique<TokenDevice>();
    const int rc = t->open(choice.place);
    if (rc != sd::kOk) return rc;
    out = std::move(t);
    return sd::kOk;
  }
  if (choice.folder.empty()) return sd::kNoDevice;
  auto f = std::make_unique<FolderDevice>();
  const int rc = f->open(choice.folder);
  if (rc != sd::kOk) return rc;
  out = std::move(f);
  return sd::kOk;
}

void log_line(const std::string& text) {
  // A program calls the library many times in a row, and a device that is missing or locked
  // answers every call the same: the user reads the line once, not once a call.
  static std::mutex mutex;
  static std::string last;
  {
    // The lock covers comparing and storing, so two threads with the same line print it once. Only
    // direct repeats are dropped: A, A, B, A prints A, B, A.
    std::lock_guard<std::mutex> lock(mutex);
    if (text == last) return;
    last = text;
  }
  std::fprintf(stderr, "cryptane: %s\n", text.c_str());
}

namespace {
// One string for all threads. last_device_error returns a reference to it, so a caller that needs
// the words past the next failure must copy them.
std::string& last_error_words() {
  static std::string words;
  return words;
}
}  // namespace

namespace {
// Null means failures are logged; otherwise it points to the kept list of the innermost
// UnloggedDeviceErrors on this thread.
thread_local std::vector<std::string>* g_unlogged = nullptr;
}  // namespace

// Saving the outer list lets these objects nest. They must end in reverse order and on the thread
// that made them, or the pointer would be left on the wrong list.
UnloggedDeviceErrors::UnloggedDeviceErrors() : outer_(g_unlogged) { g_unlogged = &kept; }
UnloggedDeviceErrors::~UnloggedDeviceErrors() { g_unlogged = outer_; }

void device_error(int code, const std::string& words) {
  last_error_words() = words + " (code " + std::to_string(code) + ")";
  if (g_unlogged) g_unlogged->push_back(last_error_words());
  else log_line(last_error_words());
}

void clear_device_error() { last_error_words().clear(); }

const std::string& last_device_error() { return last_error_words(); }

}  // namespace vemo::cryptane
