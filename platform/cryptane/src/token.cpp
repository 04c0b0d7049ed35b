// A certificate device on the tokens of a PKCS#11 module. p11-kit (p11kit.h, loaded on the first
// open) loads and initialises the module; keys never leave their token: signatures are made by
// the token (CKM_SHA256_RSA_PKCS, or CKM_RSA_PKCS over the DigestInfo when the token offers only
// that).
//
// Every present, initialised token of the module (or the one of SlotId/TokenLabel) is opened
// and its certificates read before any login, so a certificate is found on whichever token
// holds it, and a login goes to that token alone: no PIN try is spent on another card.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "device.h"
#include "p11kit.h"

namespace vemo::cryptane {

namespace {

// DER prefix of a SHA-256 DigestInfo (RFC 8017, 9.2 note 1).
const unsigned char kSha256DigestInfo[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Answers of a module that mean the token is gone (pulled out, or its session with it).
bool token_gone(CK_RV rv) {
  switch (rv) {
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SESSION_CLOSED:
    case CKR_SLOT_ID_INVALID:
    // failed() treats a device error as a removal too, so after one the token refuses work until
    // the next open().
    case CKR_DEVICE_ERROR:
      return true;
    default:
      return false;
  }
}

// PKCS#11 text fields have a fixed width, are filled up with blanks and carry no terminating zero,
// so the length must come from the caller. A 32-byte field with "Card A" and 26 blanks gives six
// characters; a field of blanks alone gives an empty string.
std::string padded_text(const CK_UTF8CHAR* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const std::size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

// Two digits a byte, high half first, so 0x0a 0xff becomes "0aff". read_objects() uses it to name
// a certificate that has no label.
std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::string rv_text(CK_RV rv) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(rv));
  return buf;
}

// X509_up_ref adds the reference that o.cert then takes over, so a token's list and the merged
// list each release their own. Without it the same X509 would be freed twice.
sd::Certificate shared_copy(const sd::Certificate& c) {
  sd::Certificate o;
  o.id = c.id;
  X509_up_ref(c.cert.get());
  o.cert.reset(c.cert.get());
  o.der = c.der;
  o.type = c.type;
  return o;
}

}  // namespace

// One token of the module, with its own session and login.
struct Token {
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  std::string label;
  bool loginRequired = true;
  bool loggedIn = false;
  // Set by failed() and never cleared: a token put back in is used again only after a new open().
  bool removed = false;
  bool sha256Rsa = false, rsaPkcs = false;
  std::vector<sd::Certificate> certs;
  std::map<std::string, CK_OBJECT_HANDLE> keys;  // by certificate id, after login
};

struct TokenDevice::Impl {
  const P11Kit* kit = nullptr;
  CK_FUNCTION_LIST* f = nullptr;
  bool initialized = false;
  std::string module;
  std::vector<std::unique_ptr<Token>> tokens;  // in the module's slot order
  std::vector<sd::Certificate> certs;          // every token's, the first of a label kept
  std::map<std::string, Token*> owner;         // certificate id -> its token

  // The order matters: sessions are closed while the module still runs, then it is finalized, then
  // released. A token gets into the list only after f was loaded, so the loop needs no check of f.
  ~Impl() {
    for (auto& t : tokens)
      if (t->session != CK_INVALID_HANDLE) f->C_CloseSession(t->session);
    if (initialized) kit->module_finalize(f);
    if (f) kit->module_release(f);
  }

  std::string name(const Token& t) const { return "the token \"" + t.label + "\" (PKCS#11 module " + module + ")"; }

  // The answer for a module call that failed: the token's absence is remembered.
  int failed(Token& t, CK_RV rv, int otherwise) {
    // A removal is reported here, once; later calls return kNoDevice without another message.
    // Other codes come back as the caller's own value, unreported, so a caller compares the result
    // with the value it passed to know whether it still has to report.
    if (token_gone(rv)) {
      if (!t.removed) device_error(sd::kNoDevice, name(t) + ": the token was removed (" + rv_text(rv) + ")");
      t.removed = true;
      t.loggedIn = false;
      t.keys.clear();
      return sd::kNoDevice;
    }
    return otherwise;
  }

  // Handles arrive in blocks of up to 64 until a call returns none: 150 objects come as 64, 64, 22
  // and then 0. The search is ended even after an error, because a session has one active search
  // and the next C_FindObjectsInit would be refused. The search's own error wins over that of
  // ending it.
  CK_RV find(Token& t, CK_OBJECT_CLASS cls, std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    CK_ATTRIBUTE a[] = {{CKA_CLASS, &cls, sizeof cls}};
    CK_RV rv = f->C_FindObjectsInit(t.session, a, 1);
    if (rv != CKR_OK) return rv;
    CK_OBJECT_HANDLE h[64];
    CK_ULONG n = 0;
    while ((rv = f->C_FindObjects(t.session, h, 64, &n)) == CKR_OK && n > 0) out.insert(out.end(), h, h + n);
    const CK_RV end = f->C_FindObjectsFinal(t.session);
    return rv != CKR_OK ? rv : end;
  }

  // Asks for the length first and then for the value. An attribute that is absent, sensitive or
  // empty gives CKR_OK with out empty, so callers must test for emptiness; other errors are
  // returned.
  CK_RV attribute(Token& t, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type, Bytes& out) {
    out.clear();
    CK_ATTRIBUTE a = {type, nullptr, 0};
    CK_RV rv = f->C_GetAttributeValue(t.session, o, &a, 1);
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) return CKR_OK;  // none to read
    if (rv != CKR_OK) return rv;
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen == 0) return CKR_OK;
    out.resize(a.ulValueLen);
    a.pValue = out.data();
    rv = f->C_GetAttributeValue(t.session, o, &a, 1);
    if (rv == CKR_OK) out.resize(a.ulValueLen);
    return rv;
  }

  // The token's certificates that have a key of the same CKA_ID, in the order of their ids.
  // Before login a token may hide its private keys: a public key of the certificate's id
  // counts then, and a token that hides every key offers each certificate that has an id;
  // after login only a private key counts.
  CK_RV read_objects(Token& t) {
    std::vector<CK_OBJECT_HANDLE> handles;
    std::map<Bytes, CK_OBJECT_HANDLE> privateIds;
    std::set<Bytes> publicIds;
    CK_RV rv = find(t, CKO_PRIVATE_KEY, handles);
    if (rv != CKR_OK) return rv;
    for (auto h : handles) {
      Bytes id;
      if ((rv = attribute(t, h, CKA_ID, id)) != CKR_OK) return rv;
      // A key without an id cannot be paired with a certificate. Of two private keys with the same
      // id, emplace keeps the first.
      if (!id.empty()) privateIds.emplace(id, h);
    }
    if (!t.loggedIn) {
      if ((rv = find(t, CKO_PUBLIC_KEY, handles)) != CKR_OK) return rv;
      for (auto h : handles) {
        Bytes id;
        if ((rv = attribute(t, h, CKA_ID, id)) != CKR_OK) return rv;
        if (!id.empty()) publicIds.insert(id);
      }
    }
    if ((rv = find(t, CKO_CERTIFICATE, handles)) != CKR_OK) return rv;
    struct Found {
      Bytes id;
      Bytes value;
      std::string label;
    };
    std::vector<Found> all;
    for (auto h : handles) {
      Found c;
      Bytes name;
      if ((rv = attribute(t, h, CKA_ID, c.id)) != CKR_OK || (rv = attribute(t, h, CKA_VALUE, c.value)) != CKR_OK ||
          (rv = attribute(t, h, CKA_LABEL, name)) != CKR_OK)
        return rv;
      // Without an id no key can be matched, and without a value there is nothing to parse, so
      // neither kind is offered.
      if (c.id.empty() || c.value.empty()) continue;
      c.label = name.empty() ? hex(c.id) : std::string(name.begin(), name.end());
      all.push_back(std::move(c));
    }
    auto keyed = [&](const Found& c) { return privateIds.count(c.id) || publicIds.count(c.id); };
    // True only before login, on a token that requires one, when not a single certificate matches
    // a visible key. With three certificates and no matching key all three are offered; if one
    // public key matches, only its certificate is.
    const bool keysHidden = !t.loggedIn && t.loginRequired && std::none_of(all.begin(), all.end(), keyed);
    std::vector<sd::Certificate> kept;
    std::map<std::string, CK_OBJECT_HANDLE> keptKeys;
    for (auto& found : all) {
      if (!keysHidden && !keyed(found)) continue;
      // Labels serve as certificate ids, so they must be unique within a token. Only certificates
      // already kept claim a label: one dropped for want of a key or because it did not parse
      // leaves its label free for a later one.
      if (std::any_of(kept.begin(), kept.end(), [&](const sd::Certificate& o) { return o.id == found.label; })) {
        log_line(name(t) + " holds two certificates labelled \"" + found.label + "\"; the first is used");
        continue;
      }
      sd::Certificate c;
      c.cert = sd::parse_cert(found.value.data(), found.value.size());
      if (!c.cert) continue;
      c.id = found.label;
      c.der = found.value;
      c.type = sd::cert_type(c.cert.get());
      // Before login the private key may still be hidden, and the certificate is then kept without
      // a handle. After login each kept certificate has one, since only privateIds can match by
      // then.
      auto key = privateIds.find(found.id);
      if (key != privateIds.end()) keptKeys[c.id] = key->second;
      kept.push_back(std::move(c));
    }
    std::sort(kept.begin(), kept.end(), [](const sd::Certificate& a, const sd::Certificate& b) { return a.id < b.id; });
    // Both lists are replaced only here, so an early return leaves the token's earlier lists as
    // they were.
    t.certs = std::move(kept);
    t.keys = std::move(keptKeys);
    return CKR_OK;
  }

  // The certificates of every token, token by token; a label met on an earlier token wins.
  void merge() {
    // Must run again after a token's certificates were read anew, because both results are built
    // from the tokens' lists. If the first and second token both hold "sign", owner points to the
    // first and the second's certificate is logged and left out. The Token pointers stay valid as
    // tokens grows, since each Token is allocated on its own.
    certs.clear();
    owner.clear();
    for (auto& t : tokens) {
      for (auto& c : t->certs) {
        if (owner.count(c.id)) {
          log_line("the certificate \"" + c.id + "\" of " + name(*t) + " has the label of one on the token \"" +
                   owner[c.id]->label + "\"; that one is used");
          continue;
        }
        owner[c.id] = t.get();
        certs.push_back(shared_copy(c));
      }
    }
  }

  // A failed query gives 0, which looks the same as a token with no flags set. Callers therefore
  // check t.removed afterwards to tell a token that has gone from one that is merely not locked.
  CK_FLAGS token_flags(Token& t) {
    CK_TOKEN_INFO info{};
    const CK_RV rv = f->C_GetTokenInfo(t.slot, &info);
    if (rv != CKR_OK) {
      failed(t, rv, 0);
      return 0;
    }
    return info.flags;
  }

  Token* token_of(const std::string& certId) {
    auto it = owner.find(certId);
    return it == owner.end() ? nullptr : it->second;
  }

  // Opens a session on the token of slot s and reads its certificates; false when it cannot.
  bool open_token(CK_SLOT_ID s, const CK_TOKEN_INFO& info, const std::string& label) {
    auto t = std::make_unique<Token>();
    t->slot = s;
    t->label = label;
    t->loginRequired = (info.flags & CKF_LOGIN_REQUIRED) != 0;
    // If the mechanism list cannot be had, both flags stay false: the token still opens and shows
    // its certificates, but can_sign() answers kNotSupported for them.
    CK_ULONG mechCount = 0;
    if (f->C_GetMechanismList(s, nullptr, &mechCount) == CKR_OK) {
      std::vector<CK_MECHANISM_TYPE> mechs(mechCount);
      if (f->C_GetMechanismList(s, mechs.data(), &mechCount) == CKR_OK) {
        mechs.resize(mechCount);
        t->sha256Rsa = std::find(mechs.begin(), mechs.end(), CKM_SHA256_RSA_PKCS) != mechs.end();
        t->rsaPkcs = std::find(mechs.begin(), mechs.end(), CKM_RSA_PKCS) != mechs.end();
      }
    }
    // PKCS#11 demands the serial flag. Without CKF_RW_SESSION the session is read-only, which is
    // enough for finding objects, logging in as the user and signing.
    CK_RV rv = f->C_OpenSession(s, CKF_SERIAL_SESSION, nullptr, nullptr, &t->session);
    if (rv != CKR_OK) {
      t->session = CK_INVALID_HANDLE;
      log_line(name(*t) + " opens no session (" + rv_text(rv) + ")");
      return false;
    }
    // A session of this process may be logged in already (the module keeps login per token).
    CK_SESSION_INFO si{};
    if (f->C_GetSessionInfo(t->session, &si) == CKR_OK)
      t->loggedIn = si.state == CKS_RO_USER_FUNCTIONS || si.state == CKS_RW_USER_FUNCTIONS;
    if ((rv = read_objects(*t)) != CKR_OK) {
      log_line(name(*t) + " cannot be read (" + rv_text(rv) + ")");
      // The token is not in tokens yet, so ~Impl would not close this session.
      f->C_CloseSession(t->session);
      return false;
    }
    if (t->certs.empty()) {
      log_line(name(*t) + " holds no certificate with a key");
      f->C_CloseSession(t->session);
      return false;
    }
    tokens.push_back(std::move(t));
    return true;
  }
};

TokenDevice::TokenDevice() : impl_(std::make_unique<Impl>()) {}
// Defined here and not in the class, because unique_ptr needs the complete Impl to destroy it.
TokenDevice::~TokenDevice() = default;

int TokenDevice::open(const TokenPlace& place) {
  // Each open starts from a new Impl; the old one closes its sessions and lets go of its module
  // before the next is loaded.
  impl_ = std::make_unique<Impl>();
  Impl& d = *impl_;
  d.module = place.module;
  if (place.module.empty() || place.module[0] != '/') {
    device_error(sd::kNoDevice, "the PKCS#11 module must be named by an absolute path: \"" + place.module + "\"");
    return sd::kNoDevice;
  }
  std::string why;
  d.kit = p11kit(why);
  if (!d.kit) {
    device_error(sd::kNoDevice, "the PKCS#11 module " + place.module + " does not load: " + why);
    return sd::kNoDevice;
  }
  d.f = d.kit->module_load(place.module.c_str(), 0);
  if (!d.f) {
    device_error(sd::kNoDevice, "the PKCS#11 module " + place.module + " does not load");
    return sd::kNoDevice;
  }
  CK_RV rv = d.kit->module_initialize(d.f);
  if (rv != CKR_OK) {
    device_error(sd::kNoDevice, "the PKCS#11 module " + place.module + " does not start (" + rv_text(rv) + ")");
    return sd::kNoDevice;
  }
  // Together with d.f this tells ~Impl how far the start got, so the returns below need no cleanup
  // of their own.
  d.initialized = true;

  CK_ULONG count = 0;
  std::vector<CK_SLOT_ID> slots;
  // CK_TRUE limits the list to slots that hold a token. The first call gives the number, the
  // second fills the list and may return fewer, hence the second resize. If more tokens appeared
  // in between, the module reports a buffer that is too small and open() fails.
  if ((rv = d.f->C_GetSlotList(CK_TRUE, nullptr, &count)) == CKR_OK) {
    slots.resize(count);
    rv = d.f->C_GetSlotList(CK_TRUE, slots.data(), &count);
    slots.resize(count);
  }
  if (rv != CKR_OK) {
    device_error(sd::kNoDevice, "the PKCS#11 module " + place.module + " lists no slots (" + rv_text(rv) + ")");
    return sd::kNoDevice;
  }
  bool matched = false;
  for (CK_SLOT_ID s : slots) {
    if (place.slot != -1 && static_cast<long long>(s) != place.slot) continue;
    CK_TOKEN_INFO info{};
    // A token that gives no information or is not initialised is passed over, so it does not keep
    // the others from opening.
    if (d.f->C_GetTokenInfo(s, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) continue;
    const std::string label = padded_text(info.label, sizeof info.label);
    if (!place.label.empty() && label != place.label) continue;
    // Set before the token is opened, so the errors below can tell "no such token" from "tokens
    // found, but none with a usable certificate". The result of open_token() is not needed: it
    // logs its own failures, and one good token is enough.
    matched = true;
    d.open_token(s, info, label);
  }
  const std::string which = (place.label.empty() ? std::string() : " labelled \"" + place.label + "\"") +
                            (place.slot == -1 ? std::string() : " in slot " + std::to_string(place.slot));
  if (!matched) {
    device_error(sd::kNoDevice, "no token" + which + " is present in the PKCS#11 module " + place.module);
    return sd::kNoDevice;
  }
  if (d.tokens.empty()) {
    device_error(sd::kNoDevice, "no token" + which + " of the PKCS#11 module " + place.module +
                                    " holds a certificate with a key");
    return sd::kNoDevice;
  }
  d.merge();
  if (!place.sealFolder.empty()) {
    seals_ = sd::read_seals(place.sealFolder);
    settings_ = sd::read_settings(place.sealFolder);
    roots_ = sd::read_roots(place.sealFolder);
  }
  return sd::kOk;
}

std::string TokenDevice::describe() const {
  const Impl& d = *impl_;
  std::string labels;
  for (auto& t : d.tokens) labels += (labels.empty() ? "\"" : ", \"") + t->label + "\"";
  return (d.tokens.size() == 1 ? "the token " : "the tokens ") + labels + " (PKCS#11 module " + d.module + ")";
}

std::string TokenDevice::describe(const std::string& certId) const {
  Token* t = impl_->token_of(certId);
  return t ? impl_->name(*t) : describe();
}

// False as soon as one opened token is gone, even if others remain. The loop still asks the rest,
// so each removal is noted and reported. An error that does not mean removal leaves the token
// counted as present.
bool TokenDevice::present() const {
  Impl& d = *impl_;
  if (!d.f || d.tokens.empty()) return false;
  bool all = true;
  for (auto& t : d.tokens) {
    if (!t->removed) {
      CK_SESSION_INFO si{};
      const CK_RV rv = d.f->C_GetSessionInfo(t->session, &si);
      if (rv != CKR_OK) d.failed(*t, rv, 0);
    }
    all = all && !t->removed;
  }
  return all;
}

// login() and open() rebuild this list, so references to its elements must not be kept across
// them.
const std::vector<sd::Certificate>& TokenDevice::certificates() const { return impl_->certs; }

std::string TokenDevice::setting(const std::string& key, const std::string& fallback) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? fallback : it->second;
}

int TokenDevice::login(const std::string& pin, const std::string& certId) {
  Impl& d = *impl_;
  // The token to log into: the chosen certificate's; without a choice the one of the seal
  // folder's selected certificate, else the first token.
  Token* t = nullptr;
  if (!certId.empty()) {
    t = d.token_of(certId);
    if (!t) {
      device_error(sd::kNotFound, "no certificate \"" + certId + "\" on " + describe());
      return sd::kNotFound;
    }
  } else {
    // A selected certificate that is on no token falls back to the first token, whereas an unknown
    // certId above is an error.
    t = d.token_of(setting("selected", ""));
    if (!t) t = d.tokens.front().get();
  }
  if (t->removed) return sd::kNoDevice;
  const CK_FLAGS flags = d.token_flags(*t);
  // Checked again because token_flags() may just have found the token gone.
  if (t->removed) return sd::kNoDevice;
  if (flags & CKF_USER_PIN_LOCKED) {
    device_error(sd::kPinLocked, d.name(*t) + ": the PIN is locked (no try was spent)");
    return sd::kPinLocked;
  }
  if (pin.empty()) {
    device_error(sd::kWrongPin, d.name(*t) + ": wrong PIN (empty; no try was spent)");
    return sd::kWrongPin;
  }
  // A login is a proof of the PIN: a token already logged in (by us or by another session of
  // this process) answers CKR_USER_ALREADY_LOGGED_IN without looking at the PIN, so it is
  // logged out first and the PIN checked again.
  CK_RV rv = CKR_OK;
  std::string copy = pin;
  // The first round logs out only when loggedIn is set. If the module still reports a login, made
  // through another session, the second round logs out first and tries once more; the same answer
  // again ends in the default case as kGeneral. Private key handles do not outlive a logout, so
  // keys is cleared with it. A wrong PIN thus leaves a token logged out even if it was logged in
  // before.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 || t->loggedIn) {
      d.f->C_Logout(t->session);
      t->loggedIn = false;
      t->keys.clear();
    }
    rv = d.f->C_Login(t->session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size());
    if (rv != CKR_USER_ALREADY_LOGGED_IN) break;
  }
  // Wipes only the local copy, made because C_Login takes a non-const pointer; the caller's pin is
  // left as it is.
  OPENSSL_cleanse(copy.data(), copy.size());
  switch (rv) {
    case CKR_OK:
      break;
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE: {
      // The flags are read anew, since this try may have locked the PIN or left just one more.
      const CK_FLAGS after = d.token_flags(*t);
      if (t->removed) return sd::kNoDevice;
      if (after & CKF_USER_PIN_LOCKED) {
        device_error(sd::kPinLocked, d.name(*t) + ": wrong PIN; the PIN is now locked");
        return sd::kPinLocked;
      }
      device_error(sd::kWrongPin, d.name(*t) + ": wrong PIN" +
                                      (after & CKF_USER_PIN_FINAL_TRY ? "; one try left before it locks" : ""));
      return sd::kWrongPin;
    }
    case CKR_PIN_LOCKED:
      device_error(sd::kPinLocked, d.name(*t) + ": the PIN is locked");
      return sd::kPinLocked;
    default:
      if (token_gone(rv)) return d.failed(*t, rv, sd::kNoDevice);
      device_error(sd::kGeneral, d.name(*t) + " refused the login (" + rv_text(rv) + ")");
      return sd::kGeneral;
  }
  // Must be set before read_objects(), which then counts private keys alone: certificates offered
  // earlier on a public key or on hidden keys drop out if no private key turns up.
  t->loggedIn = true;
  if ((rv = d.read_objects(*t)) != CKR_OK) {
    const int rc = d.failed(*t, rv, sd::kGeneral);
    if (rc == sd::kGeneral) device_error(rc, d.name(*t) + " cannot be read after login (" + rv_text(rv) + ")");
    return rc;
  }
  d.merge();
  return sd::kOk;
}

void TokenDevice::logout() {
  Impl& d = *impl_;
  for (auto& t : d.tokens) {
    if (t->loggedIn && !t->removed) d.f->C_Logout(t->session);
    t->loggedIn = false;
    t->keys.clear();
  }
}

// PKCS#11 gives flags, not a count: 0 means locked, 1 the final try, and -1 that the number is
// unknown. An unknown certId is answered for the first token.
int TokenDevice::retries_left(const std::string& certId) const {
  Impl& d = *impl_;
  Token* t = d.token_of(certId);
  if (!t && !d.tokens.empty()) t = d.tokens.front().get();
  if (!t || t->removed || !d.f) return -1;
  const CK_FLAGS flags = d.token_flags(*t);
  if (flags & CKF_USER_PIN_LOCKED) return 0;
  if (flags & CKF_USER_PIN_FINAL_TRY) return 1;
  return -1;
}

// What cannot change by logging in is checked before the login, so an unsupported certificate is
// reported as such without a PIN.
int TokenDevice::can_sign(const std::string& certId) const {
  Impl& d = *impl_;
  Token* t = d.token_of(certId);
  const sd::Certificate* c = find_cert(certId);
  if (!t || !c) {
    device_error(sd::kNotFound, "no certificate \"" + certId + "\" on " + describe());
    return sd::kNotFound;
  }
  // No message here, because failed() gave it when the removal was noticed.
  if (t->removed) return sd::kNoDevice;
  if (c->type == sd::KeyType::Sm2) {
    device_error(kNotSupported, "SM2 signatures on a token are not supported: the certificate \"" + certId + "\" of " +
                                    d.name(*t) + " cannot sign");
    return kNotSupported;
  }
  if (c->type != sd::KeyType::Rsa || (!t->sha256Rsa && !t->rsaPkcs)) {
    device_error(kNotSupported, d.name(*t) + " offers no RSA signature for the certificate \"" + certId + "\"");
    return kNotSupported;
  }
  if (!t->loggedIn) {
    device_error(sd::kNotLoggedIn, d.name(*t) + ": not logged in (no PIN given for the certificate \"" + certId + "\")");
    return sd::kNotLoggedIn;
  }
  // login() refills keys only when its read succeeds, so a login whose read failed is stopped here
  // and not at signing without a handle.
  if (!t->keys.count(certId)) {
    device_error(sd::kNotFound, d.name(*t) + " holds no private key for the certificate \"" + certId + "\"");
    return sd::kNotFound;
  }
  return sd::kOk;
}

int TokenDevice::sign(const std::string& certId, const Bytes& tbs, Bytes& sig) {
  Impl& d = *impl_;
  // Once this passes, the token, the certificate and the key handle used below all exist.
  int rc = can_sign(certId);
  if (rc != sd::kOk) return rc;
  Token& t = *d.token_of(certId);
  const sd::Certificate* c = find_cert(certId);
  Bytes input;
  CK_MECHANISM mech = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  if (t.sha256Rsa) {
    input = tbs;
  } else {
    // CKM_RSA_PKCS pads but does not hash, so the input is built here: 19 prefix bytes and the
    // 32-byte digest, 51 in all. The result is the same signature that CKM_SHA256_RSA_PKCS makes
    // from tbs.
    mech.mechanism = CKM_RSA_PKCS;
    Bytes digest;
    if (!sd::digest_data(EVP_sha256(), tbs.data(), tbs.size(), digest)) return sd::kSignFailed;
    input.assign(kSha256DigestInfo, kSha256DigestInfo + sizeof kSha256DigestInfo);
    input.insert(input.end(), digest.begin(), digest.end());
  }
  CK_RV rv = d.f->C_SignInit(t.session, &mech, t.keys[certId]);
  CK_ULONG len = 0;
  // With a null buffer C_Sign only gives the length and keeps the operation active for the second
  // call. A 2048-bit key gives 256 bytes.
  if (rv == CKR_OK) rv = d.f->C_Sign(t.session, input.data(), input.size(), nullptr, &len);
  if (rv == CKR_OK) {
    sig.resize(len);
    rv = d.f->C_Sign(t.session, input.data(), input.size(), sig.data(), &len);
    sig.resize(len);
  }
  // Forgetting the login and the handles makes can_sign() answer kNotLoggedIn until the next
  // login().
  if (rv == CKR_USER_NOT_LOGGED_IN) {
    t.loggedIn = false;
    t.keys.clear();
    device_error(sd::kNotLoggedIn, d.name(t) + ": the login was lost before signing");
    return sd::kNotLoggedIn;
  }
  if (rv != CKR_OK) {
    rc = d.failed(t, rv, sd::kSignFailed);
    if (rc == sd::kSignFailed) device_error(rc, d.name(t) + " did not sign (" + rv_text(rv) + ")");
    return rc;
  }
  // The signature must belong to the certificate: a key paired by a wrong CKA_ID is caught
  // here, before anything is written.
  if (sd::verify_raw(X509_get0_pubkey(c->cert.get()), tbs.data(), tbs.size(), sig.data(), sig.size()) != sd::kOk) {
    // The bytes stay in sig, so callers must go by the return code.
    device_error(sd::kSignFailed, "the key of \"" + certId + "\" on " + d.name(t) + " does not match its certificate");
    return sd::kSignFailed;
  }
  return sd::kOk;
}

}  // namespace vemo::cryptane
