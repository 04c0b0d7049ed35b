// A certificate device on a PKCS#11 token. p11-kit loads and initialises the module; keys
// never leave the token: signatures are made by the token (CKM_SHA256_RSA_PKCS, or
// CKM_RSA_PKCS over the DigestInfo when the module offers only that).
#include <p11-kit/p11-kit.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "device.h"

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
    case CKR_DEVICE_ERROR:
      return true;
    default:
      return false;
  }
}

std::string padded_text(const CK_UTF8CHAR* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  const std::size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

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

}  // namespace

struct TokenDevice::Impl {
  CK_FUNCTION_LIST* f = nullptr;
  bool initialized = false;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  std::string label;
  bool loginRequired = true;
  bool loggedIn = false;
  bool removed = false;
  bool sha256Rsa = false, rsaPkcs = false;
  std::vector<sd::Certificate> certs;
  std::map<std::string, CK_OBJECT_HANDLE> keys;  // by certificate id, after login

  ~Impl() {
    if (session != CK_INVALID_HANDLE) f->C_CloseSession(session);
    if (initialized) p11_kit_module_finalize(f);
    if (f) p11_kit_module_release(f);
  }

  // The answer for a module call that failed: the token's absence is remembered.
  int failed(CK_RV rv, int otherwise) {
    if (token_gone(rv)) {
      if (!removed) log_line("the token \"" + label + "\" was removed (" + rv_text(rv) + ")");
      removed = true;
      loggedIn = false;
      keys.clear();
      return sd::kNoDevice;
    }
    return otherwise;
  }

  CK_RV find(CK_OBJECT_CLASS cls, std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls}};
    CK_RV rv = f->C_FindObjectsInit(session, t, 1);
    if (rv != CKR_OK) return rv;
    CK_OBJECT_HANDLE h[64];
    CK_ULONG n = 0;
    while ((rv = f->C_FindObjects(session, h, 64, &n)) == CKR_OK && n > 0) out.insert(out.end(), h, h + n);
    const CK_RV end = f->C_FindObjectsFinal(session);
    return rv != CKR_OK ? rv : end;
  }

  CK_RV attribute(CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type, Bytes& out) {
    out.clear();
    CK_ATTRIBUTE a = {type, nullptr, 0};
    CK_RV rv = f->C_GetAttributeValue(session, o, &a, 1);
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) return CKR_OK;  // none to read
    if (rv != CKR_OK) return rv;
    if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION || a.ulValueLen == 0) return CKR_OK;
    out.resize(a.ulValueLen);
    a.pValue = out.data();
    rv = f->C_GetAttributeValue(session, o, &a, 1);
    if (rv == CKR_OK) out.resize(a.ulValueLen);
    return rv;
  }

  // The certificates that have a key of the same CKA_ID, in the order of their ids. Before
  // login a token may hide its private keys: a public key of the certificate's id counts then,
  // and a token that hides every key offers each certificate that has an id; after login only
  // a private key counts.
  CK_RV read_objects() {
    std::vector<CK_OBJECT_HANDLE> handles;
    std::map<Bytes, CK_OBJECT_HANDLE> privateIds;
    std::set<Bytes> publicIds;
    CK_RV rv = find(CKO_PRIVATE_KEY, handles);
    if (rv != CKR_OK) return rv;
    for (auto h : handles) {
      Bytes id;
      if ((rv = attribute(h, CKA_ID, id)) != CKR_OK) return rv;
      if (!id.empty()) privateIds.emplace(id, h);
    }
    if (!loggedIn) {
      if ((rv = find(CKO_PUBLIC_KEY, handles)) != CKR_OK) return rv;
      for (auto h : handles) {
        Bytes id;
        if ((rv = attribute(h, CKA_ID, id)) != CKR_OK) return rv;
        if (!id.empty()) publicIds.insert(id);
      }
    }
    if ((rv = find(CKO_CERTIFICATE, handles)) != CKR_OK) return rv;
    struct Found {
      Bytes id;
      Bytes value;
      std::string label;
    };
    std::vector<Found> all;
    for (auto h : handles) {
      Found c;
      Bytes name;
      if ((rv = attribute(h, CKA_ID, c.id)) != CKR_OK || (rv = attribute(h, CKA_VALUE, c.value)) != CKR_OK ||
          (rv = attribute(h, CKA_LABEL, name)) != CKR_OK)
        return rv;
      if (c.id.empty() || c.value.empty()) continue;
      c.label = name.empty() ? hex(c.id) : std::string(name.begin(), name.end());
      all.push_back(std::move(c));
    }
    auto keyed = [&](const Found& c) { return privateIds.count(c.id) || publicIds.count(c.id); };
    const bool keysHidden = !loggedIn && loginRequired && std::none_of(all.begin(), all.end(), keyed);
    std::vector<sd::Certificate> kept;
    std::map<std::string, CK_OBJECT_HANDLE> keptKeys;
    for (auto& f : all) {
      if (!keysHidden && !keyed(f)) continue;
      if (std::any_of(kept.begin(), kept.end(), [&](const sd::Certificate& o) { return o.id == f.label; })) {
        log_line("the token \"" + label + "\" holds two certificates labelled \"" + f.label + "\"; the first is used");
        continue;
      }
      sd::Certificate c;
      c.cert = sd::parse_cert(f.value.data(), f.value.size());
      if (!c.cert) continue;
      c.id = f.label;
      c.der = f.value;
      c.type = sd::cert_type(c.cert.get());
      auto key = privateIds.find(f.id);
      if (key != privateIds.end()) keptKeys[c.id] = key->second;
      kept.push_back(std::move(c));
    }
    std::sort(kept.begin(), kept.end(), [](const sd::Certificate& a, const sd::Certificate& b) { return a.id < b.id; });
    certs = std::move(kept);
    keys = std::move(keptKeys);
    return CKR_OK;
  }

  CK_FLAGS token_flags() {
    CK_TOKEN_INFO info{};
    const CK_RV rv = f->C_GetTokenInfo(slot, &info);
    if (rv != CKR_OK) {
      failed(rv, 0);
      return 0;
    }
    return info.flags;
  }
};

TokenDevice::TokenDevice() : impl_(std::make_unique<Impl>()) {}
TokenDevice::~TokenDevice() = default;

int TokenDevice::open(const TokenPlace& place) {
  impl_ = std::make_unique<Impl>();
  Impl& t = *impl_;
  if (place.module.empty() || place.module[0] != '/') {
    log_line("the PKCS#11 module must be named by an absolute path: \"" + place.module + "\"");
    return sd::kNoDevice;
  }
  t.f = p11_kit_module_load(place.module.c_str(), 0);
  if (!t.f) {
    log_line("the PKCS#11 module " + place.module + " does not load");
    return sd::kNoDevice;
  }
  CK_RV rv = p11_kit_module_initialize(t.f);
  if (rv != CKR_OK) {
    log_line("the PKCS#11 module " + place.module + " does not start (" + rv_text(rv) + ")");
    return sd::kNoDevice;
  }
  t.initialized = true;

  CK_ULONG count = 0;
  std::vector<CK_SLOT_ID> slots;
  if ((rv = t.f->C_GetSlotList(CK_TRUE, nullptr, &count)) == CKR_OK) {
    slots.resize(count);
    rv = t.f->C_GetSlotList(CK_TRUE, slots.data(), &count);
    slots.resize(count);
  }
  if (rv != CKR_OK) {
    log_line("the PKCS#11 module " + place.module + " lists no slots (" + rv_text(rv) + ")");
    return sd::kNoDevice;
  }
  bool found = false;
  CK_TOKEN_INFO info{};
  for (CK_SLOT_ID s : slots) {
    if (place.slot != -1 && static_cast<long long>(s) != place.slot) continue;
    if (t.f->C_GetTokenInfo(s, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED)) continue;
    const std::string label = padded_text(info.label, sizeof info.label);
    if (!place.label.empty() && label != place.label) continue;
    t.slot = s;
    t.label = label;
    found = true;
    break;
  }
  if (!found) {
    log_line("no token" + (place.label.empty() ? std::string() : " labelled \"" + place.label + "\"") +
             (place.slot == -1 ? std::string() : " in slot " + std::to_string(place.slot)) + " in " + place.module);
    return sd::kNoDevice;
  }
  t.loginRequired = (info.flags & CKF_LOGIN_REQUIRED) != 0;

  CK_ULONG mechCount = 0;
  if (t.f->C_GetMechanismList(t.slot, nullptr, &mechCount) == CKR_OK) {
    std::vector<CK_MECHANISM_TYPE> mechs(mechCount);
    if (t.f->C_GetMechanismList(t.slot, mechs.data(), &mechCount) == CKR_OK) {
      mechs.resize(mechCount);
      t.sha256Rsa = std::find(mechs.begin(), mechs.end(), CKM_SHA256_RSA_PKCS) != mechs.end();
      t.rsaPkcs = std::find(mechs.begin(), mechs.end(), CKM_RSA_PKCS) != mechs.end();
    }
  }

  if ((rv = t.f->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &t.session)) != CKR_OK) {
    t.session = CK_INVALID_HANDLE;
    log_line("the token \"" + t.label + "\" opens no session (" + rv_text(rv) + ")");
    return sd::kNoDevice;
  }
  // A session of this process may be logged in already (the module keeps login per token).
  CK_SESSION_INFO si{};
  if (t.f->C_GetSessionInfo(t.session, &si) == CKR_OK)
    t.loggedIn = si.state == CKS_RO_USER_FUNCTIONS || si.state == CKS_RW_USER_FUNCTIONS;
  if ((rv = t.read_objects()) != CKR_OK) {
    log_line("the token \"" + t.label + "\" cannot be read (" + rv_text(rv) + ")");
    return sd::kNoDevice;
  }
  if (t.certs.empty()) {
    log_line("the token \"" + t.label + "\" holds no certificate with a key");
    return sd::kNoDevice;
  }
  if (!place.sealFolder.empty()) {
    seals_ = sd::read_seals(place.sealFolder);
    settings_ = sd::read_settings(place.sealFolder);
    roots_ = sd::read_roots(place.sealFolder);
  }
  return sd::kOk;
}

bool TokenDevice::present() const {
  Impl& t = *impl_;
  if (!t.f || t.session == CK_INVALID_HANDLE || t.removed) return false;
  CK_SESSION_INFO si{};
  const CK_RV rv = t.f->C_GetSessionInfo(t.session, &si);
  if (rv != CKR_OK) t.failed(rv, 0);
  return !t.removed;
}

const std::vector<sd::Certificate>& TokenDevice::certificates() const { return impl_->certs; }

std::string TokenDevice::setting(const std::string& key, const std::string& fallback) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? fallback : it->second;
}

int TokenDevice::login(const std::string& pin) {
  Impl& t = *impl_;
  if (t.removed) return sd::kNoDevice;
  const CK_FLAGS flags = t.token_flags();
  if (t.removed) return sd::kNoDevice;
  if (flags & CKF_USER_PIN_LOCKED) return sd::kPinLocked;
  if (pin.empty()) return sd::kWrongPin;  // no try spent on nothing
  std::string copy = pin;
  CK_RV rv = t.f->C_Login(t.session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size());
  OPENSSL_cleanse(copy.data(), copy.size());
  switch (rv) {
    case CKR_OK:
    case CKR_USER_ALREADY_LOGGED_IN:
      break;
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE: {
      const CK_FLAGS after = t.token_flags();
      if (t.removed) return sd::kNoDevice;
      return after & CKF_USER_PIN_LOCKED ? sd::kPinLocked : sd::kWrongPin;
    }
    case CKR_PIN_LOCKED:
      return sd::kPinLocked;
    default:
      if (token_gone(rv)) return t.failed(rv, sd::kNoDevice);
      log_line("the token \"" + t.label + "\" refused the login (" + rv_text(rv) + ")");
      return sd::kGeneral;
  }
  t.loggedIn = true;
  if ((rv = t.read_objects()) != CKR_OK) return t.failed(rv, sd::kGeneral);
  return sd::kOk;
}

void TokenDevice::logout() {
  Impl& t = *impl_;
  if (t.loggedIn && !t.removed) t.f->C_Logout(t.session);
  t.loggedIn = false;
  t.keys.clear();
}

bool TokenDevice::logged_in() const { return impl_->loggedIn; }

int TokenDevice::retries_left() const {
  Impl& t = *impl_;
  if (t.removed || !t.f) return -1;
  const CK_FLAGS flags = t.token_flags();
  if (flags & CKF_USER_PIN_LOCKED) return 0;
  if (flags & CKF_USER_PIN_FINAL_TRY) return 1;
  return -1;
}

int TokenDevice::can_sign(const std::string& certId) const {
  Impl& t = *impl_;
  if (t.removed) return sd::kNoDevice;
  const sd::Certificate* c = find_cert(certId);
  if (!c) return sd::kNotFound;
  if (c->type == sd::KeyType::Sm2) {
    log_line("SM2 signatures on a token are not supported: the certificate \"" + certId + "\" cannot sign");
    return kNotSupported;
  }
  if (c->type != sd::KeyType::Rsa || (!t.sha256Rsa && !t.rsaPkcs)) {
    log_line("the token \"" + t.label + "\" offers no RSA signature for the certificate \"" + certId + "\"");
    return kNotSupported;
  }
  if (!t.loggedIn) return sd::kNotLoggedIn;
  return t.keys.count(certId) ? sd::kOk : sd::kNotFound;
}

int TokenDevice::sign(const std::string& certId, const Bytes& tbs, Bytes& sig) {
  Impl& t = *impl_;
  int rc = can_sign(certId);
  if (rc != sd::kOk) return rc;
  const sd::Certificate* c = find_cert(certId);
  Bytes input;
  CK_MECHANISM mech = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  if (t.sha256Rsa) {
    input = tbs;
  } else {
    mech.mechanism = CKM_RSA_PKCS;
    Bytes digest;
    if (!sd::digest_data(EVP_sha256(), tbs.data(), tbs.size(), digest)) return sd::kSignFailed;
    input.assign(kSha256DigestInfo, kSha256DigestInfo + sizeof kSha256DigestInfo);
    input.insert(input.end(), digest.begin(), digest.end());
  }
  CK_RV rv = t.f->C_SignInit(t.session, &mech, t.keys[certId]);
  CK_ULONG len = 0;
  if (rv == CKR_OK) rv = t.f->C_Sign(t.session, input.data(), input.size(), nullptr, &len);
  if (rv == CKR_OK) {
    sig.resize(len);
    rv = t.f->C_Sign(t.session, input.data(), input.size(), sig.data(), &len);
    sig.resize(len);
  }
  if (rv == CKR_USER_NOT_LOGGED_IN) {
    t.loggedIn = false;
    t.keys.clear();
    return sd::kNotLoggedIn;
  }
  if (rv != CKR_OK) {
    rc = t.failed(rv, sd::kSignFailed);
    if (rc == sd::kSignFailed) log_line("the token \"" + t.label + "\" did not sign (" + rv_text(rv) + ")");
    return rc;
  }
  // The signature must belong to the certificate: a key paired by a wrong CKA_ID is caught
  // here, before anything is written.
  if (sd::verify_raw(X509_get0_pubkey(c->cert.get()), tbs.data(), tbs.size(), sig.data(), sig.size()) != sd::kOk) {
    log_line("the token's key of \"" + certId + "\" does not match its certificate");
    return sd::kSignFailed;
  }
  return sd::kOk;
}

}  // namespace vemo::cryptane
