// The certificate library's C calls over the soft device.
#include "cryptane.h"

#include <dlfcn.h>
#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <fcntl.h>
#include <iconv.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "device.h"
#include "http_post.h"
#include "imagecore.h"
#include "softdevice.h"
#include "win32/win32.h"

namespace sd = vemo::softdev;
namespace cx = vemo::cryptane;
using sd::Bytes;

namespace {

// Backs the exported C calls with one shared session: an open certificate device, the chosen
// certificate and seal, and host callbacks. Calls that use the session take its recursive lock,
// and calls that need the device pass through ensure_device, which can reopen it and drop earlier
// choices. A signing call then settles the certificate, checks the seal's dates, obtains the key
// and digests the input. Its result goes out through a two-step length-then-bytes protocol, with
// the finished signature kept in between. The calls that verify ranges of a caller's buffer work
// without the session lock, apart from a short hold to collect time-stamp roots.
struct Pending {
  std::string op;
  Bytes key;
  Bytes value;
};

// The session behind the C calls. The certificate and seal are held as ids, not pointers, because
// a login or a reopened device can replace the objects those pointers would name.
struct State {
  // Recursive because the chooser and the PIN prompt run while it is held, and a host may call
  // back from inside them on the same thread, as CryptaneCertLabel expects.
  std::recursive_mutex mutex;
  std::unique_ptr<cx::CertDevice> dev;  // null until a device is open
  std::string devKey;                   // what chose it (cx::DeviceChoice::key)
  std::string certId;  // the session's chosen certificate
  std::string sealId;  // the session's chosen seal
  // -1 means no override, so GetEsealMode asks the device. SetCertSeal stores values of 0 and
  // above here; 0 is therefore a real mode and not "unset".
  int modeOverride = -1;
  // Set by SetOnlineUrl. It changes which kind of list choose_seal announces to the chooser and
  // which code a cancelled seal choice returns.
  bool online = false;
  std::string appId;
  // Certificate bytes from SetPackHashCert, stored after they have parsed once. While present,
  // pack_md takes the digest from them and does not touch the device.
  Bytes packCert;
  std::string orgHash;  // Base64 text
  Pending pending;
  // Owns the text GetDragSealPic hands out by pointer. The pointer goes stale when a later
  // GetDragSealPic replaces the text or ResetEsealData clears it.
  std::string dragPic;
  CryptanePinPrompt pinPrompt = nullptr;
  void* pinContext = nullptr;
  CryptaneChooser chooser = nullptr;
  void* chooserContext = nullptr;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe, so no start-up call has to come first.
State& state() {
  static State s;
  return s;
}

// Test-only fault injection: with VEMO_TEST=1 in the environment (set by the test
// runner, never in normal use), VEMO_CRYPTANE_FAULTS="Name=code,Name=code" makes the
// named calls answer the given code.
int fault(const char* name) {
  // Both variables must be present and VEMO_TEST must be exactly "1"; otherwise the answer is 0,
  // which the callers read as "carry on".
  const char* t = std::getenv("VEMO_TEST");
  if (!t || std::strcmp(t, "1") != 0) return 0;
  const char* f = std::getenv("VEMO_CRYPTANE_FAULTS");
  if (!f) return 0;
  std::string all(f);
  std::size_t pos = 0;
  // Walks the comma-separated items. The last one has no comma, so its end becomes the text's
  // length and the next pos lies one past it, which ends the loop.
  while (pos <= all.size()) {
    std::size_t end = all.find(',', pos);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(pos, end - pos);
    std::size_t eq = item.find('=');
    // The name must match the whole text before '='. With "Logout=5,LoginIn=7" and the name
    // LoginIn, the second item matches and 7 is returned. A value that reads as 0 injects nothing,
    // since 0 means no fault.
    if (eq != std::string::npos && item.substr(0, eq) == name) return std::atoi(item.c_str() + eq + 1);
    pos = end + 1;
  }
  return 0;
}

// Opens a call's body: an injected fault answers first, before the lock and any state change; then
// st and the lock stay in scope until the function returns. It leaves a try block open, so CRY_END
// has to close it in the same function.
#define CRY_BEGIN(name)                                  \
  if (int injected_ = fault(name)) return injected_;     \
  State& st = state();                                   \
  std::lock_guard<std::recursive_mutex> lock_(st.mutex); \
  try {
// Turns an exception into CRY_ERR_GENERAL, because C callers cannot handle a C++ exception
// crossing into them. State changed before the throw stays changed.
#define CRY_END          \
  }                      \
  catch (...) {          \
    return CRY_ERR_GENERAL; \
  }

// The output convention of the calls that return bytes. A null out asks for the size; otherwise
// *length holds the capacity on entry and the size written on return. No terminating zero is
// added, so text results must be read by length.
int deliver(const Bytes& v, unsigned char* out, int* length) {
  if (!length) return CRY_ERR_BAD_ARGUMENT;
  // Lengths travel as int, so a larger value would turn negative in the casts below.
  if (v.size() > 0x7fffffff) return CRY_ERR_GENERAL;
  if (!out) {
    *length = static_cast<int>(v.size());
    return CRY_OK;
  }
  // *length is left as the caller set it: with a capacity of 10 and 12 bytes to give, it still
  // reads 10. The needed size comes from a call with a null out.
  if (*length < static_cast<int>(v.size())) return CRY_ERR_BUFFER_TOO_SMALL;
  if (!v.empty()) std::memcpy(out, v.data(), v.size());
  *length = static_cast<int>(v.size());
  return CRY_OK;
}

// Sends text through the same size-and-copy rules as binary data; the length counts bytes, not
// characters.
int deliver_text(const std::string& s, unsigned char* out, int* length) {
  return deliver(Bytes(s.begin(), s.end()), out, length);
}

// The device of the user's settings, opened (again) when they changed or it was pulled out.
// Each call that reaches the device starts with no device error: the words left by a failure
// belong to the latest such call.
int ensure_device(State& st) {
  cx::clear_device_error();
  const cx::DeviceChoice choice = cx::chosen_device();
  if (choice.key.empty()) {
    cx::device_error(CRY_ERR_NO_DEVICE, "no certificate device is set up (no $VEMO_PKCS11_MODULE or $VEMO_DEVICE, "
                                        "and neither Pkcs11Module nor DevicePath in the registry)");
    return CRY_ERR_NO_DEVICE;
  }
  // Three reasons to open: nothing is open yet, the settings now name another device, or the open
  // one is no longer present. If none holds, the device and its login are reused.
  if (!st.dev || choice.key != st.devKey || !st.dev->present()) {
    // A device seen gone says so ahead of what opening it again finds.
    const std::string gone =
        st.dev && choice.key == st.devKey ? st.dev->describe() + " was removed; " : std::string();
    // Ids and the kept signature belong to the old device. Left in place, they could select a
    // like-named certificate on the new one or deliver a signature made by the old one.
    st.certId.clear();
    st.sealId.clear();
    st.pending = Pending();
    // The old device is released before the new one is opened, and the error text is cleared
    // afterwards, so what remains comes from the opening below.
    st.dev.reset();
    cx::clear_device_error();
    int rc = cx::open_device(choice, st.dev);
    // The key is remembered only on success. After a failure it is empty, so the next call tries
    // to open the device again.
    st.devKey = rc == CRY_OK ? choice.key : std::string();
    if (rc != CRY_OK) {
      std::string words = cx::last_device_error();
      if (words.empty()) words = "the certificate device cannot be opened (code " + std::to_string(rc) + ")";
      // Cuts a trailing " (code N)" from the earlier words before they are recorded again under
      // CRY_ERR_NO_DEVICE. When there is no such ending, rfind gives npos and substr keeps the
      // whole text.
      cx::device_error(CRY_ERR_NO_DEVICE, gone + words.substr(0, words.rfind(" (code ")));
      return CRY_ERR_NO_DEVICE;
    }
  }
  return CRY_OK;
}

// CRY_ERR_NOT_FOUND with its words: the certificate id names none of the device's.
int cert_not_found(State& st, const std::string& id) {
  cx::device_error(CRY_ERR_NOT_FOUND, "no certificate \"" + id + "\" on " + st.dev->describe());
  return CRY_ERR_NOT_FOUND;
}

// Returns a reference, so the empty list is static and outlives the call. A reference to the
// device's own list is good only while that device stays open.
const std::vector<sd::X509Ptr>& device_roots(State& st) {
  static const std::vector<sd::X509Ptr> none;
  return st.dev ? st.dev->roots() : none;
}

// What time stamps are checked against: the device's roots (ca.pem) and the certificates of
// the PEM file the registry value TimeStampRoots names (under the library's registry key);
// SHA-1 imprints only with the DWORD TimeStampAllowSha1 = 1 there. Taken under the
// library's lock; the check itself runs without it.
struct TrustHeld {
  // Holds the references that keep the certificates alive; trust.anchors has bare pointers to the
  // same objects. The two must travel together, and held must outlast any check that uses trust.
  std::vector<sd::X509Ptr> held;
  sd::TimeStampTrust trust;
};

// Collects the anchors from the device and the registry's PEM file into an object that no longer
// depends on the session, so it stays usable after the lock is released or the device is closed.
TrustHeld timestamp_trust(State& st) {
  static const char kKey[] = "HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane";
  TrustHeld t;
  // The result is ignored on purpose: with no device, device_roots gives an empty list and the
  // roots from the registry still count.
  ensure_device(st);
  for (const auto& r : device_roots(st)) {
    // The new owner in held will free its certificate once, so it needs a reference of its own;
    // without this the device's copy would be freed under it.
    X509_up_ref(r.get());
    t.held.emplace_back(r.get());
  }
  if (auto list = vw::reg::GetString(kKey, "TimeStampRoots"); list && !list->empty()) {
    if (BIO* b = BIO_new_file(list->c_str(), "r")) {
      while (X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) t.held.emplace_back(x);
      BIO_free(b);
    } else {
      cx::log_line("the time-stamp root list cannot be read: " + *list);
    }
    // Reading PEM until nothing is left ends with an OpenSSL "no start line" error in the thread's
    // queue, which a later OpenSSL call could mistake for its own.
    ERR_clear_error();
  }
  for (const auto& x : t.held) t.trust.anchors.push_back(x.get());
  t.trust.allowSha1 = vw::reg::GetDword(kKey, "TimeStampAllowSha1").value_or(0) == 1;
  return t;
}

// Asks the host's chooser; -1 when cancelled, -2 without a chooser.
int ask(State& st, int kind, const std::vector<std::string>& items) {
  if (!st.chooser) return -2;
  // These pointers borrow the strings in items and are good only during the callback, so a chooser
  // that wants an id later has to copy it.
  std::vector<const char*> p;
  for (auto& i : items) p.push_back(i.c_str());
  int k = st.chooser(st.chooserContext, kind, p.data(), static_cast<int>(p.size()));
  // An index beyond the list counts as a cancel: with 3 items, 3 gives -1 just as a negative
  // answer does.
  if (k < 0 || k >= static_cast<int>(items.size())) return -1;
  return k;
}

// The certificate to work with: the session's choice, else the only one, else the host's
// chooser, else the device's "selected" setting, else the first. CRY_CHOICE_CANCELLED
// when the user cancels.
int choose_cert(State& st, std::string& id) {
  // The stored id is looked up again, because the device may no longer list that certificate; if
  // so, the choice is made afresh.
  if (!st.certId.empty() && st.dev->find_cert(st.certId)) {
    id = st.certId;
    return CRY_OK;
  }
  const auto& certs = st.dev->certificates();
  if (certs.size() == 1) {
    id = certs[0].id;
  } else {
    std::vector<std::string> ids;
    for (auto& c : certs) ids.push_back(c.id);
    int k = ask(st, 0, ids);
    if (k == -1) return CRY_CHOICE_CANCELLED;
    if (k >= 0) {
      id = ids[k];
    } else {
      std::string sel = st.dev->setting("selected");
      id = st.dev->find_cert(sel) ? sel : certs[0].id;
    }
  }
  st.certId = id;
  return CRY_OK;
}

// Works as choose_cert does, but for the seals of one certificate and with the device's "seal"
// setting as the default. The returned pointer belongs to the device and must not be kept after
// the device is closed.
int choose_seal(State& st, const std::string& certId, const sd::Seal*& seal) {
  if (!st.sealId.empty()) {
    seal = st.dev->find_seal(st.sealId);
    if (seal) return CRY_OK;
  }
  auto list = st.dev->seals_of(certId);
  if (list.empty()) return CRY_ERR_NOT_FOUND;
  if (list.size() == 1) {
    seal = list[0];
  } else {
    std::vector<std::string> ids;
    for (auto* s : list) ids.push_back(s->id);
    int k = ask(st, st.online ? 2 : 1, ids);
    // An online session gets a different cancel code, matching the separate kind, 2 in place of 1,
    // passed to the chooser.
    if (k == -1) return st.online ? CRY_CHOICE_CANCELLED_ALT : CRY_CHOICE_CANCELLED;
    if (k >= 0) {
      seal = list[k];
    } else {
      std::string def = st.dev->setting("seal");
      // The first seal is set as the answer beforehand, so a default id that is not in this
      // certificate's list leaves a usable seal.
      seal = list[0];
      for (auto* s : list)
        if (s->id == def) seal = s;
    }
  }
  st.sealId = seal->id;
  return CRY_OK;
}

// A login on the open device. A wrong PIN (or a locked one) logs the device out: keys opened
// by an earlier login do not sign for someone who has just failed to prove the PIN.
int login(State& st, const std::string& pin, const std::string& certId) {
  const int rc = st.dev->login(pin, certId);
  if (rc == CRY_ERR_WRONG_PIN || rc == CRY_ERR_PIN_LOCKED) st.dev->logout();
  return rc;
}

// The certificate's key ready to sign: after a login for it, or through the host's PIN prompt.
int ensure_key(State& st, const std::string& certId) {
  if (!st.pinPrompt) return st.dev->can_sign(certId);
  // A missing login is what the prompt is for: it is told only if the prompt does not end it
  // (each click-seal wrote "not logged in" to the host's standard error before asking).
  int rc = 0;
  {
    // Holds back the device's error lines while it is in scope. The inner block ends that before
    // the prompt, so errors from the login itself are not held back.
    cx::UnloggedDeviceErrors check;
    rc = st.dev->can_sign(certId);
    if (rc != CRY_ERR_NOT_LOGGED_IN) {
      for (const std::string& line : check.kept) cx::log_line(line);
      return rc;
    }
  }
  cx::clear_device_error();
  char pin[256];
  std::memset(pin, 0, sizeof pin);
  // The callback is given room for 255 characters, and the last byte is set to zero afterwards, so
  // the text ends inside the buffer even if the host filled all of it.
  int r = st.pinPrompt(st.pinContext, certId.c_str(), st.dev->retries_left(certId), pin, sizeof pin - 1);
  pin[sizeof pin - 1] = 0;
  rc = r == 0 ? login(st, pin, certId) : CRY_ERR_NOT_LOGGED_IN;
  // OPENSSL_cleanse is used because a plain memset on a buffer about to go out of scope may be
  // optimised away. It comes before the returns below, so failed logins wipe the buffer too.
  OPENSSL_cleanse(pin, sizeof pin);
  if (r != 0) cx::device_error(rc, st.dev->describe(certId) + ": not logged in (the PIN prompt was cancelled)");
  if (rc != CRY_OK) return rc;
  // A successful login does not by itself show that this certificate's key can be used, so the
  // device is asked once more.
  return st.dev->can_sign(certId);
}

// The device's signature with the certificate's key, for make_signed_data.
sd::RawSigner signer(State& st, const std::string& certId) {
  // st is captured by reference, which holds because the session is a static object. The id is
  // copied, so the signer does not depend on the caller's string.
  return [&st, certId](const Bytes& tbs, Bytes& sig) { return st.dev->sign(certId, tbs, sig); };
}

long long now() { return static_cast<long long>(std::time(nullptr)); }

// Everything a signature needs: certificate, key, and the checks of the chosen seal.
int signing_setup(State& st, const sd::Certificate*& cert) {
  int rc = ensure_device(st);
  if (rc) return rc;
  std::string id;
  if ((rc = choose_cert(st, id))) return rc;
  cert = st.dev->find_cert(id);
  if (!cert) return cert_not_found(st, id);
  if (sd::check_validity(cert->cert.get(), now()) != CRY_OK) return CRY_ERR_CERT_EXPIRED;
  // Applies when a seal has been chosen. An id the device does not know is passed over, and so is
  // a session without a seal, as after SetContentSignCertId.
  if (!st.sealId.empty()) {
    const sd::Seal* s = st.dev->find_seal(st.sealId);
    if (s) {
      if (!s->certId.empty() && s->certId != id) return CRY_ERR_SIGN_FAILED;  // seal of another certificate
      // A bound of 0 means no limit on that side. With validFrom 200 and validTo 100 the dates
      // contradict each other and give CRY_ERR_SIGN_DATA; with 100 and 200, a time of 250 gives
      // CRY_ERR_SIGN_KEY. The contradiction is tested first, since such a seal would fail the
      // second test as well.
      if (s->validFrom && s->validTo && s->validFrom > s->validTo) return CRY_ERR_SIGN_DATA;
      long long t = now();
      if ((s->validFrom && t < s->validFrom) || (s->validTo && t > s->validTo)) return CRY_ERR_SIGN_KEY;
    }
  }
  if ((rc = ensure_key(st, id))) return rc;
  // A login reads a token's certificates again: the certificate is looked up anew.
  cert = st.dev->find_cert(id);
  return cert ? CRY_OK : cert_not_found(st, id);
}

sd::SignOptions sign_options(State& st) {
  sd::SignOptions o;
  // The device's time-stamp certificate is used only together with its key. If either is absent,
  // the options keep their defaults.
  if (st.dev->tsa_cert() && st.dev->tsa_key()) {
    o.tsaCert = st.dev->tsa_cert();
    o.tsaKey = st.dev->tsa_key();
    o.tsaPolicy = st.dev->tsa_policy();
  }
  return o;
}

// Two-call protocol for signatures: the first call (no buffer) makes the signature and
// keeps it; the second call with the same input delivers that very signature.
template <class Make>
int two_call(State& st, const std::string& op, const Bytes& key, unsigned char* out, int* length, Make make) {
  if (!length) return CRY_ERR_BAD_ARGUMENT;
  Bytes value;
  // A call with a buffer and no matching entry still works: the signature is made and delivered in
  // one step.
  if (out && st.pending.op == op && st.pending.key == key) {
    value = st.pending.value;
  } else {
    int rc = make(value);
    if (rc) return rc;
  }
  int rc = deliver(value, out, length);
  // Kept after a size query, dropped after a delivery. If the buffer is too small neither branch
  // runs, so a signature kept earlier survives and a retry with more room gets the same bytes.
  if (!out && rc == CRY_OK) {
    st.pending = Pending{op, key, value};
  } else if (out && rc == CRY_OK) {
    st.pending = Pending();
  }
  return rc;
}

// Joins the parts with zero bytes so that neighbouring parts do not run together: "ab" with "c"
// and "a" with "bc" give different keys. Empty parts still leave their separator.
Bytes tag_key(const std::string& a, const Bytes& b = {}, const std::string& c = {}) {
  Bytes k(a.begin(), a.end());
  k.push_back(0);
  k.insert(k.end(), b.begin(), b.end());
  k.push_back(0);
  k.insert(k.end(), c.begin(), c.end());
  return k;
}

std::string time_text(long long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // The result is UTC. VerifySignTime reads its text as local time, so this text is not a direct
  // input for it.
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string asn1_time_text(const ASN1_TIME* t) {
  std::tm tm{};
  // The null test matters: ASN1_TIME_to_tm treats a null time as the current time and would report
  // success.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string name_text(X509_NAME* n) {
  BIO* b = BIO_new(BIO_s_mem());
  // Dropping the ESC_MSB flag keeps bytes above 127 as they are, so names outside ASCII stay
  // readable instead of becoming backslash escapes.
  X509_NAME_print_ex(b, n, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* p = nullptr;
  long len = BIO_get_mem_data(b, &p);
  // The data pointer belongs to the BIO, so the text is copied before BIO_free.
  std::string s(p, len > 0 ? len : 0);
  BIO_free(b);
  return s;
}

std::string common_name(X509_NAME* n) {
  // Searching from -1 finds the first common name; a name with several yields that one, and a name
  // with none yields an empty string.
  int i = X509_NAME_get_index_by_NID(n, NID_commonName, -1);
  if (i < 0) return {};
  ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(n, i));
  unsigned char* u = nullptr;
  // Converts whatever string type the certificate uses into a new UTF-8 buffer, which has to be
  // released with OPENSSL_free. A negative length means the conversion failed.
  int len = ASN1_STRING_to_UTF8(&u, v);
  if (len < 0) return {};
  std::string s(reinterpret_cast<char*>(u), len);
  OPENSSL_free(u);
  return s;
}

std::string hex(const unsigned char* p, std::size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Text from callers: UTF-8 as it is, otherwise read as GB18030.
std::string to_utf8(const char* text) {
  if (!text) return {};
  std::string in(text);
  auto valid = [&]() {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t i = 0, n = in.size();
    while (i < n) {
      unsigned char c = s[i];
      // k is the number of continuation bytes the lead byte announces, or -1 when it cannot start
      // a character. For 0xE4, 0xE4 >> 4 is 14, so k is 2 and the next two bytes must have the
      // form 10xxxxxx.
      int k = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
      // Ends the check with false for a bad lead byte or a sequence cut off by the end of the
      // text. For k == 0 the bound is one larger, so a final ASCII byte passes.
      if (k < 0 || i + k >= n + (k == 0 ? 1 : 0)) return k == 0;
      for (int j = 1; j <= k; ++j)
        if (i + j >= n || (s[i + j] & 0xC0) != 0x80) return false;
      i += k + 1;
    }
    return true;
  };
  if (valid()) return in;
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out(in.size() * 4 + 4, '\0');
  char* ip = in.data();
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return in;
  // iconv leaves the unused room in ol. Two input bytes get a buffer of 12; if they become 3
  // bytes, ol is 9 and the string shrinks to 3.
  out.resize(out.size() - ol);
  return out;
}

int picture_of(const vemo::image::Rgba& img, unsigned char* out, int* length) {
  Bytes gif;
  if (!vemo::image::encode_gif(img, gif)) return CRY_ERR_GENERAL;
  return deliver(gif, out, length);
}

// Callers are promised GIF data. A picture already in that format passes through byte for byte;
// others are decoded and encoded again. A file that cannot be opened and a picture that cannot be
// converted both give CRY_ERR_IO.
int seal_gif(const sd::Seal& s, Bytes& gif) {
  Bytes raw;
  {
    std::FILE* f = std::fopen(s.picturePath.c_str(), "rb");
    if (!f) return CRY_ERR_IO;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.insert(raw.end(), buf, buf + n);
    std::fclose(f);
  }
  if (vemo::image::is_gif(raw.data(), raw.size())) {
    gif = std::move(raw);
    return CRY_OK;
  }
  vemo::image::Rgba img;
  if (!vemo::image::decode(raw.data(), raw.size(), img) || !vemo::image::encode_gif(img, gif)) return CRY_ERR_IO;
  return CRY_OK;
}

// Checks against the time t, given by the caller. The chain comes first, so a certificate that is
// both untrusted and out of date reports CRY_ERR_VERIFY_FAILED, not the time error.
int verify_cert_at(State& st, const unsigned char* cert, int certLength, long long t) {
  if (!cert || certLength <= 0) return CRY_ERR_BAD_ARGUMENT;
  sd::X509Ptr x = sd::parse_cert(cert, certLength);
  if (!x) return CRY_ERR_BAD_ARGUMENT;
  ensure_device(st);
  if (sd::check_chain(x.get(), device_roots(st)) != CRY_OK) return CRY_ERR_VERIFY_FAILED;
  return sd::check_validity(x.get(), t) == CRY_OK ? CRY_OK : CRY_ERR_CERT_TIME;
}

using HttpPost = int (*)(const char*, const unsigned char*, int, unsigned char*, int*);

// The post call of libCryptaneHttp.so, loaded by absolute path from this library's own
// folder on first use and kept for the life of the process; null when it cannot be loaded.
HttpPost http_post_function() {
  // The initialiser runs once, so a failure is remembered as well: after a null the load is not
  // tried again in this process.
  static HttpPost fn = [] () -> HttpPost {
    Dl_info info{};
    // Looks up the library that contains this very function, which gives the folder without
    // relying on the working directory or the loader's search path.
    if (!dladdr(reinterpret_cast<void*>(&http_post_function), &info) || !info.dli_fname) return nullptr;
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    path = path.substr(0, slash + 1) + kCryptaneHttpLibrary;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    return reinterpret_cast<HttpPost>(dlsym(lib, "vemo_cryptane_http_post"));
  }();
  return fn;
}

}  // namespace

extern "C" {

int InitNuvLib(void) {
  CRY_BEGIN("InitNuvLib")
  // The device is read by the first call that needs it (every such call opens it through
  // ensure_device), so a host that only shows documents never reads device files, keys or
  // certificates. A missing device is reported by those calls too.
  (void)st;
  return CRY_OK;
  CRY_END
}

// Ends the session's device work but leaves the host's PIN prompt and chooser registered, so a
// host need not set them again before its next call.
int UnInitNuvLib(void) {
  CRY_BEGIN("UnInitNuvLib")
  cx::clear_device_error();
  if (st.dev) st.dev->logout();
  // Closed after the logout, while the device object still exists to carry it out.
  st.dev.reset();  // closed: the next call reads the device again
  st.devKey.clear();
  st.certId.clear();
  st.sealId.clear();
  st.pending = Pending();
  st.orgHash.clear();
  st.packCert.clear();
  st.modeOverride = -1;
  st.online = false;
  return CRY_OK;
  CRY_END
}

int LoginIn(const char* /*user*/, const char* password) {
  CRY_BEGIN("LoginIn")
  int rc = ensure_device(st);
  if (rc) return rc;
  // Tested after ensure_device, so without a device the caller hears CRY_ERR_NO_DEVICE even when
  // the password is null.
  if (!password) return CRY_ERR_BAD_ARGUMENT;
  // The login is for the session's certificate when one is chosen: its key alone is opened,
  // and on tokens only its token sees the PIN.
  const std::string id = !st.certId.empty() && st.dev->find_cert(st.certId) ? st.certId : std::string();
  return login(st, password, id);
  CRY_END
}

// Does not go through ensure_device, which would clear the very words being asked for. Reading
// does not clear them either, so the size query and the delivery see the same text.
int CryptaneLastError(unsigned char* out, int* length) {
  CRY_BEGIN("CryptaneLastError")
  if (!length) return CRY_ERR_BAD_ARGUMENT;
  const std::string& words = cx::last_device_error();
  if (words.empty()) return CRY_ERR_NOT_FOUND;
  return deliver_text(words, out, length);
  CRY_END
}

int Logout(void) {
  CRY_BEGIN("Logout")
  if (st.dev) st.dev->logout();
  // A signature made under the login but not yet collected is dropped; the next signing call has
  // to obtain the key again. The chosen certificate and seal remain.
  st.pending = Pending();
  return CRY_OK;
  CRY_END
}

// The context is stored as a bare pointer and passed back as it is, so the host must keep it alive
// while the prompt is set. A null prompt returns to explicit logins through LoginIn.
int CryptaneSetPinPrompt(CryptanePinPrompt prompt, void* context) {
  CRY_BEGIN("CryptaneSetPinPrompt")
  st.pinPrompt = prompt;
  st.pinContext = context;
  return CRY_OK;
  CRY_END
}

// With a null chooser, choices fall to the device's settings and then to the first entry. The
// context must live as long as the chooser is set.
int CryptaneSetChooser(CryptaneChooser chooser, void* context) {
  CRY_BEGIN("CryptaneSetChooser")
  st.chooser = chooser;
  st.chooserContext = context;
  return CRY_OK;
  CRY_END
}

int CryptaneCertLabel(const char* certId, unsigned char* out, int* length) {
  CRY_BEGIN("CryptaneCertLabel")
  if (!certId || !length) return CRY_ERR_BAD_ARGUMENT;
  // The device as it is open: a host asks from inside the chooser or the PIN prompt, where
  // opening it again would drop the choice being made.
  if (!st.dev) return CRY_ERR_NO_DEVICE;
  const sd::Certificate* cert = st.dev->find_cert(certId);
  if (!cert || !cert->cert) return CRY_ERR_NOT_FOUND;
  auto name_of = [](const sd::Certificate& c) {
    X509_NAME* subject = X509_get_subject_name(c.cert.get());
    std::string n = common_name(subject);
    return n.empty() ? name_text(subject) : n;
  };
  std::string label = name_of(*cert);
  if (label.empty()) return deliver_text(cert->id, out, length);
  // Two certificates may share a name, and then the id is added: "Name" becomes "Name (id)". The
  // other certificate gets its own id in the same way, so a list built from these labels can tell
  // them apart.
  for (const sd::Certificate& other : st.dev->certificates())
    if (other.id != cert->id && other.cert && name_of(other) == label) {
      label += " (" + cert->id + ")";
      break;
    }
  return deliver_text(label, out, length);
  CRY_END
}

int GetCertType(char type[10]) {
  CRY_BEGIN("GetCertType")
  if (!type) return CRY_ERR_BAD_ARGUMENT;
  int rc = ensure_device(st);
  if (rc) return rc;
  std::string id;
  if (choose_cert(st, id) != CRY_OK) return CRY_ERR_GENERAL;  // cancelled: no certificate
  const sd::Certificate* c = st.dev->find_cert(id);
  // At most 9 characters are copied and the tenth byte is set to zero, because strncpy adds no
  // terminator when the text fills the space.
  std::strncpy(type, sd::type_text(c->type), 9);
  type[9] = 0;
  // The type has already been written at this point, so a caller receiving CRY_ERR_CERT_EXPIRED
  // can still read it.
  if (sd::check_validity(c->cert.get(), now()) != CRY_OK) return CRY_ERR_CERT_EXPIRED;
  return CRY_OK;
  CRY_END
}

int GetCertTypeForJs(const char* certId, char type[10]) {
  CRY_BEGIN("GetCertTypeForJs")
  if (!certId || !type) return CRY_ERR_BAD_ARGUMENT;
  int rc = ensure_device(st);
  if (rc) return rc;
  const sd::Certificate* c = st.dev->find_cert(certId);
  if (!c) return CRY_ERR_NOT_FOUND;
  std::strncpy(type, sd::type_text(c->type), 9);
  type[9] = 0;
  return CRY_OK;
  CRY_END
}

int CheckIsCertExist(const char* certBase64, int length) {
  CRY_BEGIN("CheckIsCertExist")
  if (!certBase64 || length <= 0) return CRY_ERR_BAD_ARGUMENT;
  int rc = ensure_device(st);
  if (rc) return rc;
  Bytes der;
  // The text is decoded first and the device searched by the binary form, so line breaks or
  // padding are a matter for the decoder and not for the comparison.
  if (!sd::unbase64(std::string(certBase64, length), der)) return CRY_ERR_BAD_ARGUMENT;
  return st.dev->find_cert_der(der.data(), der.size()) ? CRY_OK : CRY_ERR_NOT_FOUND;
  CRY_END
}

int SetCurrentCertID(const char* certId) {
  CRY_BEGIN("SetCurrentCertID")
  int rc = ensure_device(st);
  if (rc) return rc;
  // A null or empty id means "forget the choice", so the next call that needs a certificate
  // chooses anew.
  if (!certId || !*certId) {
    st.certId.clear();
    st.sealId.clear();
    return CRY_OK;
  }
  if (!st.dev->find_cert(certId)) return cert_not_found(st, certId);
  // A seal is tied to the certificate it was chosen under. Setting the same certificate again
  // keeps it; switching drops it.
  if (st.certId != certId) st.sealId.clear();
  st.certId = certId;
  return CRY_OK;
  CRY_END
}

int ClearSelectKeyID(void) {
  CRY_BEGIN("ClearSelectKeyID")
  st.certId.clear();
  st.sealId.clear();
  return CRY_OK;
  CRY_END
}

int GetSelectedCertId(unsigned char* out, int* length) {
  CRY_BEGIN("GetSelectedCertId")
  if (st.certId.empty()) return CRY_ERR_NOT_FOUND;
  return deliver_text(st.certId, out, length);
  CRY_END
}

int GetSelectedSeal(unsigned char* out, int* length) {
  CRY_BEGIN("GetSelectedSeal")
  if (st.sealId.empty()) return CRY_ERR_NOT_FOUND;
  return deliver_text(st.sealId, out, length);
  CRY_END
}

// The session is changed only after the certificate and the seal have both been found, so a bad id
// leaves the earlier choice in place. Without seal data the stored seal is cleared.
int SetCertSeal(const char* certId, int certIdLength, const char* sealData, int sealLength, int sealMode) {
  CRY_BEGIN("SetCertSeal")
  int rc = ensure_device(st);
  if (rc) return rc;
  if (!certId || certIdLength <= 0) return CRY_ERR_BAD_ARGUMENT;
  std::string id(certId, certIdLength);
  if (!st.dev->find_cert(id)) return cert_not_found(st, id);
  std::string seal;
  if (sealData && sealLength > 0) {
    seal.assign(sealData, sealLength);
    // The text is tried as a plain id first and decoded only if that finds nothing, so an id that
    // happens to be valid Base64 is still taken literally.
    if (!st.dev->find_seal(seal)) {
      // The seal as a page hands it back: the Base64 text of what GetSelectedSeal gave.
      Bytes raw;
      if (!sd::unbase64(seal, raw) || !st.dev->find_seal(std::string(raw.begin(), raw.end())))
        return CRY_ERR_NOT_FOUND;
      seal.assign(raw.begin(), raw.end());
    }
  }
  st.certId = id;
  st.sealId = seal;
  // A negative mode removes an earlier override and gives the decision back to the device.
  st.modeOverride = sealMode >= 0 ? sealMode : -1;
  return CRY_OK;
  CRY_END
}

int SetContentSignCertId(const char* certId, int length) {
  CRY_BEGIN("SetContentSignCertId")
  int rc = ensure_device(st);
  if (rc) return rc;
  if (!certId || length <= 0) return CRY_ERR_BAD_ARGUMENT;
  std::string id(certId, length);
  if (!st.dev->find_cert(id)) return cert_not_found(st, id);
  st.certId = id;
  st.sealId.clear();  // the picture is the caller's
  return CRY_OK;
  CRY_END
}

int SetAppId(const char* appId, int length) {
  CRY_BEGIN("SetAppId")
  if (!appId || length < 0) return CRY_ERR_BAD_ARGUMENT;
  st.appId.assign(appId, length);
  return CRY_OK;
  CRY_END
}

int SetOnlineUrl(void) {
  CRY_BEGIN("SetOnlineUrl")
  st.online = true;
  return CRY_OK;
  CRY_END
}

// The mode itself is the return value. Without a device it answers 0, so 0 may mean either a mode
// or no device.
int GetEsealMode(void) {
  CRY_BEGIN("GetEsealMode")
  if (st.modeOverride >= 0) return st.modeOverride;
  if (ensure_device(st) != CRY_OK) return 0;
  return st.dev->seal_mode();
  CRY_END
}

int GetCertBase64Data(unsigned char* out, int* length) {
  CRY_BEGIN("GetCertBase64Data")
  int rc = ensure_device(st);
  if (rc) return rc;
  std::string id;
  if ((rc = choose_cert(st, id))) return rc;
  const sd::Certificate* c = st.dev->find_cert(id);
  return deliver_text(sd::base64(c->der.data(), c->der.size()), out, length);
  CRY_END
}

int GetSealInfo(unsigned char* out, int* length) {
  CRY_BEGIN("GetSealInfo")
  if (!length) return CRY_ERR_BAD_ARGUMENT;
  int rc = ensure_device(st);
  if (rc) return rc;
  std::string id;
  if ((rc = choose_cert(st, id))) return rc;
  // Tested before the seal is chosen, so the user is not asked to pick one for a certificate that
  // is out of date.
  if (sd::check_validity(st.dev->find_cert(id)->cert.get(), now()) != CRY_OK) return CRY_ERR_CERT_EXPIRED;
  const sd::Seal* s = nullptr;
  if ((rc = choose_seal(st, id, s))) return rc;
  Bytes gif;
  if ((rc = seal_gif(*s, gif))) return rc;
  return deliver(gif, out, length);
  CRY_END
}

// Gives the seal picture as zero-terminated Base64 text owned by the library; the caller must not
// free it. Failures before the picture is read are mapped to codes of their own, so a host can
// tell a cancel, a missing login and a missing seal apart.
int GetDragSealPic(char** picBase64) {
  CRY_BEGIN("GetDragSealPic")
  if (!picBase64) return CRY_ERR_BAD_ARGUMENT;
  int rc = ensure_device(st);
  if (rc) return rc;
  std::string id;
  if (choose_cert(st, id) != CRY_OK) return CRY_ERR_DRAG_CANCELLED;
  // The login is required here, before the seal is shown, so a PIN prompt appears ahead of the
  // seal chooser.
  if (ensure_key(st, id) != CRY_OK) return CRY_ERR_DRAG_NOT_LOGGED_IN;
  const sd::Seal* s = nullptr;
  rc = choose_seal(st, id, s);
  if (rc == CRY_ERR_NOT_FOUND) return CRY_ERR_DRAG_NO_SEAL;
  if (rc) return CRY_ERR_DRAG_CANCELLED;
  Bytes gif;
  if ((rc = seal_gif(*s, gif))) return rc;
  st.dragPic = sd::base64(gif.data(), gif.size());
  *picBase64 = st.dragPic.data();
  return CRY_OK;
  CRY_END
}

int GetContentPicture(unsigned char* out, int* length, const char* text, int colorType, int frameThick,
                      const char* fontName, int fontNameLength, int frameFlag, int fontSpace, int fontSize,
                      int fontThickType, int arrangement) {
  CRY_BEGIN("GetContentPicture")
  if (!length || !text || !*text) return CRY_ERR_BAD_ARGUMENT;
  if (fontSize <= 0 || fontSize > 500 || arrangement < 1 || arrangement > 5) return CRY_ERR_BAD_ARGUMENT;
  vemo::image::TextStyle style;
  // Colours are 0xRRGGBB: 1 gives blue, 2 gives black, and other values give red.
  style.rgb = colorType == 1 ? 0x0000FF : colorType == 2 ? 0x000000 : 0xFF0000;
  // Font sizes arrive in points of 1/72 inch and are drawn at 96 pixels per inch, so 12 points
  // become 16 pixels.
  style.pixelSize = fontSize * 96.0f / 72.0f;
  style.charSpace = fontSpace > 0 ? fontSpace : 0;
  style.lineSpace = fontSpace > 0 ? fontSpace : 0;
  style.arrangement = arrangement;
  style.bold = fontThickType == 1;
  style.frame = frameFlag != 0;
  style.frameThick = frameThick > 0 ? frameThick : 1;
  // The font name comes with a length and may lack a terminator, so it is copied into a string
  // before the conversion, which reads up to a zero.
  if (fontName && fontNameLength > 0) style.fontName = to_utf8(std::string(fontName, fontNameLength).c_str());
  vemo::image::Rgba img;
  if (!vemo::image::render_text(to_utf8(text), style, img)) return CRY_ERR_GENERAL;
  return picture_of(img, out, length);
  CRY_END
}

int GetPicByContentInfo(int fontSize, const char* text, const char* colorText, unsigned char* out, int* length) {
  CRY_BEGIN("GetPicByContentInfo")
  if (!length || !text || !*text || fontSize <= 0 || fontSize > 500) return CRY_ERR_BAD_ARGUMENT;
  vemo::image::TextStyle style;
  style.rgb = 0;
  if (colorText) {
    std::string c(colorText);
    if (!c.empty() && c[0] == '#') c.erase(0, 1);
    // Eight digits carry two leading ones before the colour, which are dropped: "#FF102030"
    // becomes "102030" and is read as 0x102030.
    if (c.size() == 8) c.erase(0, 2);
    // Checked before strtoul, which would accept a sign or stop silently at the first character
    // that is not a digit.
    if (c.size() != 6 || c.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return CRY_ERR_BAD_ARGUMENT;
    style.rgb = static_cast<std::uint32_t>(std::strtoul(c.c_str(), nullptr, 16));
  }
  style.pixelSize = fontSize * 96.0f / 72.0f;
  vemo::image::Rgba img;
  if (!vemo::image::render_text(to_utf8(text), style, img)) return CRY_ERR_GENERAL;
  return picture_of(img, out, length);
  CRY_END
}

int GetSealPicSize(int* widthMm, int* heightMm) {
  CRY_BEGIN("GetSealPicSize")
  if (!widthMm || !heightMm) return CRY_ERR_BAD_ARGUMENT;
  int rc = ensure_device(st);
  if (rc) return rc;
  std::string id;
  if ((rc = choose_cert(st, id))) return rc;
  const sd::Seal* s = nullptr;
  if ((rc = choose_seal(st, id, s))) return rc;
  *widthMm = s->widthMm;
  *heightMm = s->heightMm;
  return CRY_OK;
  CRY_END
}

// Clears the seal side of the session. The certificate, the login and the device stay, so the next
// seal choice is made for the same certificate.
int ResetEsealData(void) {
  CRY_BEGIN("ResetEsealData")
  st.sealId.clear();
  st.modeOverride = -1;
  st.online = false;
  st.dragPic.clear();
  return CRY_OK;
  CRY_END
}

int P7SignData(const unsigned char* data, int length, const char* byteRange, int byteRangeLength, unsigned char* out,
               int* outLength) {
  CRY_BEGIN("P7SignData")
  if ((!data && length != 0) || length < 0 || !outLength) return CRY_ERR_BAD_ARGUMENT;
  const sd::Certificate* cert = nullptr;
  int rc = signing_setup(st, cert);
  if (rc) return rc;
  Bytes digest;
  if (!sd::digest_data(sd::content_md(cert->type), data, length, digest)) return CRY_ERR_SIGN_FAILED;
  std::string br = byteRange && byteRangeLength > 0 ? std::string(byteRange, byteRangeLength) : std::string();
  // The key holds the digest instead of the data, so repeated input is recognised without keeping
  // a copy. The byte range text is not signed here; it only separates otherwise equal requests.
  return two_call(st, "P7SignData", tag_key(cert->id, digest, br), out, outLength, [&](Bytes& sig) {
    return sd::make_signed_data(cert->cert.get(), signer(st, cert->id), digest, sign_options(st), sig);
  });
  CRY_END
}

// Signs the file ranges followed by the memory pieces as one continuous stream, in the order
// given. A verifier must feed the bytes in that same order. Each range is a pair of offset and
// length.
int P7SignFileAndPieces(const char* path, const long long* fileRanges, int fileRangeCount,
                        const unsigned char* const* pieces, const long long* lengths, int count, const char* byteRange,
                        int byteRangeLength, unsigned char* out, int* outLength) {
  // The signing of P7SignData and P7SignBigFile over a file's covered bytes: faults injected
  // for either apply here as well.
  if (int injected = fault("P7SignData")) return injected;
  if (int injected = fault("P7SignBigFile")) return injected;
  CRY_BEGIN("P7SignFileAndPieces")
  if (count < 0 || (count > 0 && (!pieces || !lengths)) || !outLength || fileRangeCount < 0 ||
      (fileRangeCount > 0 && (!path || !fileRanges)))
    return CRY_ERR_BAD_ARGUMENT;
  // Arguments are checked in full before signing_setup, so a bad call does not bring up a chooser
  // or a PIN prompt.
  for (int i = 0; i < count; ++i)
    if (lengths[i] < 0 || (!pieces[i] && lengths[i] != 0)) return CRY_ERR_BAD_ARGUMENT;
  for (int i = 0; i < fileRangeCount; ++i)
    if (fileRanges[2 * i] < 0 || fileRanges[2 * i + 1] < 0) return CRY_ERR_BAD_ARGUMENT;
  const sd::Certificate* cert = nullptr;
  int rc = signing_setup(st, cert);
  if (rc) return rc;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  bool ok = c && EVP_DigestInit_ex(c, sd::content_md(cert->type), nullptr) == 1;
  if (ok && fileRangeCount > 0) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    ok = fd >= 0;
    std::vector<unsigned char> block(ok ? std::size_t{1} << 20 : 0);
    for (int i = 0; i < fileRangeCount && ok; ++i) {
      long long at = fileRanges[2 * i], left = fileRanges[2 * i + 1];
      // Reads in blocks of at most 1 MiB and goes on after a short read. For a range of 1500000
      // bytes, full reads take 1048576 and then 451424.
      while (ok && left > 0) {
        const ssize_t n = ::pread(fd, block.data(), static_cast<std::size_t>(std::min<long long>(left, block.size())), at);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file ends before the range does. It counts as a failure, so
        // a shortened file gives CRY_ERR_IO and not a signature over fewer bytes.
        ok = n > 0 && EVP_DigestUpdate(c, block.data(), static_cast<std::size_t>(n)) == 1;
        at += n;
        left -= n;
      }
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
      EVP_MD_CTX_free(c);
      return CRY_ERR_IO;
    }
  }
  for (int i = 0; i < count && ok; ++i)
    ok = lengths[i] == 0 || EVP_DigestUpdate(c, pieces[i], static_cast<std::size_t>(lengths[i])) == 1;
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int dl = 0;
  ok = ok && EVP_DigestFinal_ex(c, d, &dl) == 1;
  EVP_MD_CTX_free(c);
  if (!ok) return CRY_ERR_SIGN_FAILED;
  const Bytes digest(d, d + dl);
  std::string br = byteRange && byteRangeLength > 0 ? std::string(byteRange, byteRangeLength) : std::string();
  return two_call(st, "P7SignFileAndPieces", tag_key(cert->id, digest, br), out, outLength, [&](Bytes& sig) {
    return sd::make_signed_data(cert->cert.get(), signer(st, cert->id), digest, sign_options(st), sig);
  });
  CRY_END
}

int P7SignBigFile(const char* path, const char* byteRange, int byteRangeLength, unsigned char* out, int* outLength) {
  CRY_BEGIN("P7SignBigFile")
  if (!path || !outLength) return CRY_ERR_BAD_ARGUMENT;
  struct stat sb;
  if (::stat(path, &sb) != 0) return CRY_ERR_IO;
  const sd::Certificate* cert = nullptr;
  int rc = signing_setup(st, cert);
  if (rc) return rc;
  std::string br = byteRange && byteRangeLength > 0 ? std::string(byteRange, byteRangeLength) : std::string();
  // Stands in for the digest in the key: path, size, modification time and inode. The delivery
  // call can then recognise the file without reading it again, and a file replaced or rewritten in
  // between normally gets a new signature.
  std::string id = std::string(path) + "|" + std::to_string(sb.st_size) + "|" + std::to_string(sb.st_mtim.tv_sec) +
                   "." + std::to_string(sb.st_mtim.tv_nsec) + "|" + std::to_string(sb.st_ino);
  return two_call(st, "P7SignBigFile", tag_key(cert->id, Bytes(id.begin(), id.end()), br), out, outLength,
                  [&](Bytes& sig) {
                    Bytes digest;
                    // The file is hashed only when a signature is really made; delivering a kept
                    // one skips this work.
                    if (!sd::digest_file(sd::content_md(cert->type), path, digest)) return int(CRY_ERR_IO);
                    return sd::make_signed_data(cert->cert.get(), signer(st, cert->id), digest, sign_options(st), sig);
                  });
  CRY_END
}

int P1SignData(const unsigned char* data, int length, unsigned char* out, int* outLength) {
  CRY_BEGIN("P1SignData")
  if ((!data && length != 0) || length < 0 || !outLength) return CRY_ERR_BAD_ARGUMENT;
  const sd::Certificate* cert = nullptr;
  int rc = signing_setup(st, cert);
  if (rc) return rc;
  Bytes digest;
  // This digest serves only as the key for two_call. The device is given the data itself below,
  // not this value.
  sd::digest_data(EVP_sha256(), data, length, digest);
  return two_call(st, "P1SignData", tag_key(cert->id, digest), out, outLength,
                  [&](Bytes& sig) { return st.dev->sign(cert->id, Bytes(data, data + length), sig); });
  CRY_END
}

int SetPackHashCert(const unsigned char* cert, int length) {
  CRY_BEGIN("SetPackHashCert")
  if (!cert || length <= 0) return CRY_ERR_BAD_ARGUMENT;
  // Parsed once here, so pack_md can rely on the stored bytes being a readable certificate.
  if (!sd::parse_cert(cert, length)) return CRY_ERR_BAD_ARGUMENT;
  st.packCert.assign(cert, cert + length);
  return CRY_OK;
  CRY_END
}

// Chooses the digest for the calls that prepare a hash: the certificate from SetPackHashCert
// first, then the session's, then SHA-256. The second step can open the chooser; a cancel there
// leads to SHA-256 and not to an error.
static const EVP_MD* pack_md(State& st) {
  if (!st.packCert.empty()) {
    sd::X509Ptr x = sd::parse_cert(st.packCert.data(), st.packCert.size());
    return sd::content_md(sd::cert_type(x.get()));
  }
  if (ensure_device(st) == CRY_OK) {
    std::string id;
    if (choose_cert(st, id) == CRY_OK) return sd::content_md(st.dev->find_cert(id)->type);
  }
  return EVP_sha256();
}

int GenerateOriginalSignPdfHash(const unsigned char* data, int length) {
  CRY_BEGIN("GenerateOriginalSignPdfHash")
  if ((!data && length != 0) || length < 0) return CRY_ERR_BAD_ARGUMENT;
  Bytes d;
  if (!sd::digest_data(pack_md(st), data, length, d)) return CRY_ERR_GENERAL;
  // Replaces the previous hash only after success, so a failed call leaves the earlier one for
  // GetOriginalSignPdfHash.
  st.orgHash = sd::base64(d.data(), d.size());
  return CRY_OK;
  CRY_END
}

int GenerateOriginalSignPdfFileHash(const char* path) {
  CRY_BEGIN("GenerateOriginalSignPdfFileHash")
  if (!path) return CRY_ERR_BAD_ARGUMENT;
  Bytes d;
  if (!sd::digest_file(pack_md(st), path, d)) return CRY_ERR_IO;
  st.orgHash = sd::base64(d.data(), d.size());
  return CRY_OK;
  CRY_END
}

int GetOriginalSignPdfHash(unsigned char* out, int* length) {
  CRY_BEGIN("GetOriginalSignPdfHash")
  if (st.orgHash.empty()) return CRY_ERR_NOT_FOUND;
  return deliver_text(st.orgHash, out, length);
  CRY_END
}

int P7VerifyData(const unsigned char* data, int length, const unsigned char* p7, int p7Length) {
  CRY_BEGIN("P7VerifyData")
  if ((!data && length != 0) || length < 0 || !p7 || p7Length <= 0) return CRY_ERR_BAD_ARGUMENT;
  sd::SignedData s;
  int rc = sd::parse_signed_data(p7, p7Length, s);
  if (rc) return rc;
  // The null last argument tells the check to use the bytes in memory; P7VerifyBigFile does the
  // reverse and passes a path with no data.
  return sd::verify_signed_data(s, data, length, nullptr);
  CRY_END
}

int P7VerifyBigFile(const char* path, const unsigned char* p7, int p7Length) {
  CRY_BEGIN("P7VerifyBigFile")
  if (!path || !p7 || p7Length <= 0) return CRY_ERR_BAD_ARGUMENT;
  sd::SignedData s;
  int rc = sd::parse_signed_data(p7, p7Length, s);
  if (rc) return rc;
  std::string p(path);
  return sd::verify_signed_data(s, nullptr, 0, &p);
  CRY_END
}

namespace {
// The pieces of `data` that the (offset, length) pairs of `ranges` name; false when one lies
// outside the data.
bool spans_of(const unsigned char* data, long long dataLength, const long long* ranges, int rangeCount,
              std::vector<vemo::softdev::Span>& pieces) {
  for (int i = 0; i < rangeCount; ++i) {
    const long long off = ranges[2 * i], len = ranges[2 * i + 1];
    // Compares len with the room left and does not add off and len, since that sum could overflow.
    // With 100 bytes of data, offset 90 and length 20, the room is 10 and the range is refused.
    if (off < 0 || len < 0 || off > dataLength || len > dataLength - off) return false;
    // The pieces point into the caller's buffer and copy nothing, so the data must stay in place
    // until the check ends.
    pieces.emplace_back(data + off, static_cast<std::size_t>(len));
  }
  return true;
}
}  // namespace

int P7VerifyDataRanges(const unsigned char* data, long long dataLength, const long long* ranges, int rangeCount,
                       const unsigned char* p7, int p7Length) {
  // No device state is read: the library's lock is not taken. The check of P7VerifyData and
  // P7VerifyBigFile: faults injected for either apply here as well.
  if (int injected = fault("P7VerifyDataRanges")) return injected;
  if (int injected = fault("P7VerifyData")) return injected;
  if (int injected = fault("P7VerifyBigFile")) return injected;
  try {
    if (dataLength < 0 || (!data && dataLength != 0) || rangeCount < 0 || (!ranges && rangeCount != 0) || !p7 ||
        p7Length <= 0)
      return CRY_ERR_BAD_ARGUMENT;
    std::vector<sd::Span> pieces;
    if (!spans_of(data, dataLength, ranges, rangeCount, pieces)) return CRY_ERR_BAD_ARGUMENT;
    sd::SignedData s;
    int rc = sd::parse_signed_data(p7, p7Length, s);
    if (rc) return rc;
    return sd::verify_signed_spans(s, pieces);
  } catch (...) {
    return CRY_ERR_GENERAL;
  }
}

// Takes no lock, as it works on its arguments alone. The ranges are hashed in the order given, so
// they must match the order used for signing.
int P1VerifyDataRanges(const unsigned char* cert, int certLength, const unsigned char* data, long long dataLength,
                       const long long* ranges, int rangeCount, const unsigned char* sig, int sigLength) {
  if (int injected = fault("P1VerifyDataRanges")) return injected;
  try {
    if (!cert || certLength <= 0 || dataLength < 0 || (!data && dataLength != 0) || rangeCount < 0 ||
        (!ranges && rangeCount != 0) || !sig || sigLength <= 0)
      return CRY_ERR_BAD_ARGUMENT;
    std::vector<sd::Span> pieces;
    if (!spans_of(data, dataLength, ranges, rangeCount, pieces)) return CRY_ERR_BAD_ARGUMENT;
    return sd::verify_pkcs1_spans(cert, static_cast<std::size_t>(certLength), sd::Bytes(sig, sig + sigLength), pieces);
  } catch (...) {
    return CRY_ERR_GENERAL;
  }
}

int P1VerifySignData(const unsigned char* cert, int certLength, const unsigned char* data, int length,
                     const unsigned char* sig, int sigLength) {
  CRY_BEGIN("P1VerifySignData")
  if (!cert || certLength <= 0 || (!data && length != 0) || length < 0 || !sig || sigLength <= 0)
    return CRY_ERR_BAD_ARGUMENT;
  sd::X509Ptr x = sd::parse_cert(cert, certLength);
  if (!x) return CRY_ERR_BAD_ARGUMENT;
  // The key comes from the certificate passed in. Neither its chain nor its dates are looked at
  // here; VerifySignCert and VerifySignTime answer for those.
  return sd::verify_raw(X509_get0_pubkey(x.get()), data, length, sig, sigLength);
  CRY_END
}

int VerifyPDFTimeStamp(const unsigned char* p7, int p7Length) {
  CRY_BEGIN("VerifyPDFTimeStamp")
  if (!p7 || p7Length <= 0) return CRY_ERR_BAD_ARGUMENT;
  sd::SignedData s;
  int rc = sd::parse_signed_data(p7, p7Length, s);
  if (rc) return rc;
  TrustHeld trust = timestamp_trust(st);
  std::string why;
  if (s.timeStampToken.empty()) {
    // A document time stamp's token itself: everything but its imprint, which is over the
    // document's covered bytes (VerifyTimeStampDataRanges checks it).
    if (!sd::is_timestamp_token(p7, static_cast<std::size_t>(p7Length))) return CRY_ERR_NO_TIMESTAMP;
    rc = sd::check_timestamp_token(Bytes(p7, p7 + p7Length), sd::Feed(), trust.trust, &why);
  } else {
    // A signature's time stamp covers the signature value, so that is what the token is compared
    // with, not the document.
    rc = sd::verify_timestamp_token(s.timeStampToken, s.signature, trust.trust, &why);
  }
  if (rc) cx::log_line("the signature's time stamp does not verify: " + why);
  return rc;
  CRY_END
}

// Returns the result and also writes the reason in words to why when a buffer is given.
int VerifyTimeStampDataRanges(const unsigned char* data, long long dataLength, const long long* ranges,
                              int rangeCount, const unsigned char* token, int tokenLength, char* why,
                              int whyLength) {
  if (int injected = fault("VerifyTimeStampDataRanges")) return injected;
  try {
    auto answer = [&](int rc, const std::string& text) {
      if (why && whyLength > 0) {
        // Leaves room for the terminating zero and cuts longer text: with whyLength 8, at most 7
        // characters are copied.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(whyLength - 1));
        std::memcpy(why, text.data(), n);
        why[n] = 0;
      }
      return rc;
    };
    if (dataLength < 0 || (!data && dataLength != 0) || rangeCount < 0 || (!ranges && rangeCount != 0) || !token ||
        tokenLength <= 0)
      return answer(CRY_ERR_BAD_ARGUMENT, "bad argument");
    std::vector<sd::Span> pieces;
    for (int i = 0; i < rangeCount; ++i) {
      const long long off = ranges[2 * i], len = ranges[2 * i + 1];
      if (off < 0 || len < 0 || off > dataLength || len > dataLength - off)
        return answer(CRY_ERR_BAD_ARGUMENT, "a range lies outside the data");
      pieces.emplace_back(data + off, static_cast<std::size_t>(len));
    }
    TrustHeld trust;
    {
      // The lock covers the gathering of the roots and nothing more. The copied references in
      // trust let the hashing below run while other threads use the session.
      State& st = state();
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      trust = timestamp_trust(st);
    }
    std::string text;
    const int rc = sd::check_timestamp_token(
        Bytes(token, token + tokenLength),
        [&pieces](EVP_MD_CTX* c) {
          for (const sd::Span& p : pieces)
            if (p.second && EVP_DigestUpdate(c, p.first, p.second) != 1) return false;
          return true;
        },
        trust.trust, &text);
    if (rc) cx::log_line("the time stamp does not verify: " + text);
    return answer(rc, text);
  } catch (...) {
    return CRY_ERR_GENERAL;
  }
}

int GetTimeStampInfo(const unsigned char* p7, int p7Length, int item, unsigned char* out, int* length) {
  CRY_BEGIN("GetTimeStampInfo")
  if (!p7 || p7Length <= 0 || !length) return CRY_ERR_BAD_ARGUMENT;
  // Item 6 answers text and item 7 answers bytes; other numbers are refused before any parsing.
  if (item != 6 && item != 7) return CRY_ERR_BAD_ARGUMENT;
  sd::SignedData s;
  int rc = sd::parse_signed_data(p7, p7Length, s);
  if (rc) return rc;
  // A document time stamp's value is the token itself.
  if (s.timeStampToken.empty() && sd::is_timestamp_token(p7, static_cast<std::size_t>(p7Length)))
    s.timeStampToken.assign(p7, p7 + p7Length);
  if (s.timeStampToken.empty()) return CRY_ERR_NO_TIMESTAMP;
  std::string t;
  Bytes c;
  // Only the requested output is passed and the other pointer is null, so one of the two variables
  // stays empty and must not be delivered.
  rc = sd::timestamp_info(s.timeStampToken, item == 6 ? &t : nullptr, item == 7 ? &c : nullptr);
  if (rc) return rc;
  return item == 6 ? deliver_text(t, out, length) : deliver(c, out, length);
  CRY_END
}

int VerifySignCert(const unsigned char* cert, int certLength, const char* /*time*/) {
  CRY_BEGIN("VerifySignCert")
  return verify_cert_at(st, cert, certLength, now());
  CRY_END
}

int VerifySignTime(const unsigned char* cert, int certLength, const char* time) {
  CRY_BEGIN("VerifySignTime")
  // The kernel hands the signing time as local time "YYYY-MM-DD HH:MM:SS".
  std::tm tm{};
  // All six numbers must be read. They go straight into the tm fields and are adjusted below.
  if (!time || std::sscanf(time, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                           &tm.tm_sec) != 6)
    return CRY_ERR_CERT_TIME;  // no usable signing time: the answer of VerifySignCert stands
  // A tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. With tm_isdst at
  // -1, mktime works out for itself whether daylight saving applied on that date.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return CRY_ERR_CERT_TIME;
  const int rc = verify_cert_at(st, cert, certLength, static_cast<long long>(t));
  // Renames the time error so a caller can tell "not valid when signed" from an unusable time
  // text, which returns CRY_ERR_CERT_TIME above. Other results pass unchanged.
  return rc == CRY_ERR_CERT_TIME ? CRY_ERR_SIGN_TIME : rc;
  CRY_END
}

// Field numbers select one part of the parsed signature. A part the signature lacks and an unknown
// number both give CRY_ERR_NOT_FOUND. Nothing is verified here, so the values are merely what the
// signature claims.
int ParseP7FieldData(const unsigned char* p7, int p7Length, int field, unsigned char* out, int* length) {
  CRY_BEGIN("ParseP7FieldData")
  if (!p7 || p7Length <= 0 || !length) return CRY_ERR_BAD_ARGUMENT;
  sd::SignedData s;
  int rc = sd::parse_signed_data(p7, p7Length, s);
  if (rc) return rc;
  switch (field) {
    case 1:
      // A negative time marks a signature without a signing time; 0 is a real moment, the start of
      // 1970, and is delivered.
      if (s.signingTime < 0) return CRY_ERR_NOT_FOUND;
      return deliver_text(time_text(s.signingTime), out, length);
    case 2:
      if (s.signerCert.empty()) return CRY_ERR_NOT_FOUND;
      return deliver(s.signerCert, out, length);
    case 3:
      return deliver(s.signature, out, length);
    case 4: {
      const EVP_MD* md = sd::md_by_oid(s.digestOid);
      if (!md) return CRY_ERR_NOT_FOUND;
      // Three digests get fixed names in the spelling callers receive; the rest use OpenSSL's own
      // name.
      std::string n = md == EVP_sm3() ? "SM3" : md == EVP_sha1() ? "SHA1" : md == EVP_sha256() ? "SHA256"
                                                                                              : EVP_MD_get0_name(md);
      return deliver_text(n, out, length);
    }
    case 5:
      if (s.messageDigest.empty()) return CRY_ERR_NOT_FOUND;
      return deliver(s.messageDigest, out, length);
    case 6:
      if (s.timeStampToken.empty()) return CRY_ERR_NOT_FOUND;
      return deliver(s.timeStampToken, out, length);
    default:
      return CRY_ERR_NOT_FOUND;
  }
  CRY_END
}

int ParseCertFieldData(const unsigned char* cert, int certLength, int field, unsigned char* out, int* length) {
  CRY_BEGIN("ParseCertFieldData")
  if (!cert || certLength <= 0 || !length) return CRY_ERR_BAD_ARGUMENT;
  sd::X509Ptr x = sd::parse_cert(cert, certLength);
  if (!x) return CRY_ERR_BAD_ARGUMENT;
  std::string v;
  switch (field) {
    // The encoded version counts from 0, so a stored 2 is shown as "V3".
    case 1: v = "V" + std::to_string(X509_get_version(x.get()) + 1); break;
    case 2: {
      BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x.get()), nullptr);
      // BN_bn2hex allocates its text, hence the OPENSSL_free below. If a step fails, h is null, v
      // stays empty and the call ends in CRY_ERR_NOT_FOUND.
      char* h = bn ? BN_bn2hex(bn) : nullptr;
      if (h) v = h;
      OPENSSL_free(h);
      BN_free(bn);
      break;
    }
    case 3: v = sd::type_text(sd::cert_type(x.get())); break;
    case 4: v = name_text(X509_get_issuer_name(x.get())); break;
    case 5: v = asn1_time_text(X509_get0_notBefore(x.get())); break;
    case 6: v = asn1_time_text(X509_get0_notAfter(x.get())); break;
    case 7: v = name_text(X509_get_subject_name(x.get())); break;
    case 8: v = common_name(X509_get_issuer_name(x.get())); break;
    case 9: {
      unsigned char d[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      // A SHA-1 fingerprint over the whole encoded certificate, given as 40 hexadecimal digits.
      X509_digest(x.get(), EVP_sha1(), d, &n);
      v = hex(d, n);
      break;
    }
    case 17:
      v = common_name(X509_get_subject_name(x.get()));
      // A subject without a common name is shown by its full name, so field 17 has an answer where
      // field 8, which lacks this step, reports nothing for such an issuer.
      if (v.empty()) v = name_text(X509_get_subject_name(x.get()));
      break;
    default: return CRY_ERR_NOT_FOUND;
  }
  if (v.empty()) return CRY_ERR_NOT_FOUND;
  return deliver_text(v, out, length);
  CRY_END
}

int GetCertOidData(const unsigned char* cert, int certLength, unsigned char* out, int* length) {
  CRY_BEGIN("GetCertOidData")
  if (!cert || certLength <= 0 || !length) return CRY_ERR_BAD_ARGUMENT;
  sd::X509Ptr x = sd::parse_cert(cert, certLength);
  if (!x) return CRY_ERR_BAD_ARGUMENT;
  // Delivers the content of the first extension outside the two standard branches, in certificate
  // order. Later ones are not reached.
  for (int i = 0; i < X509_get_ext_count(x.get()); ++i) {
    X509_EXTENSION* e = X509_get_ext(x.get(), i);
    char oid[128];
    OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(e), 1);
    std::string o(oid);
    if (o.rfind("2.5.29.", 0) == 0 || o.rfind("1.3.6.1.5.5.7.", 0) == 0) continue;
    ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(e);
    return deliver_text(sd::base64(ASN1_STRING_get0_data(v), ASN1_STRING_length(v)), out, length);
  }
  return CRY_ERR_NOT_FOUND;
  CRY_END
}

// Serves both hash calls; file decides whether path or data is read. An absent algorithm becomes
// SHA256 for files only, while for data the empty name goes to md_by_name as it is.
static int hash_common(const char* algorithm, bool file, const unsigned char* data, int length, const char* path,
                       const unsigned char* cert, int certLength, unsigned char* out, int* outLength) {
  if (!outLength) return CRY_ERR_BAD_ARGUMENT;
  std::string alg = algorithm ? algorithm : "";
  if (file && alg.empty()) alg = "SHA256";
  const EVP_MD* md = sd::md_by_name(alg);
  if (!md) return CRY_ERR_BAD_ARGUMENT;
  Bytes z;
  // SM2 signatures hash a value derived from the signer's identity and public key ahead of the
  // message, so with SM3 and a certificate the result is SM3(Z || data). Without a certificate, or
  // with another digest, it is the plain hash.
  if (md == EVP_sm3() && cert && certLength > 0) {
    sd::X509Ptr x = sd::parse_cert(cert, certLength);
    if (!x || !sd::sm2_z(x.get(), z)) return CRY_ERR_BAD_ARGUMENT;
  }
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  bool ok = EVP_DigestInit_ex(c, md, nullptr) == 1;
  if (ok && !z.empty()) ok = EVP_DigestUpdate(c, z.data(), z.size()) == 1;
  int rc = CRY_OK;
  if (ok && file) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
      rc = CRY_ERR_IO;
      ok = false;
    } else {
      std::vector<unsigned char> buf(1 << 20);
      std::size_t n;
      while (ok && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) ok = EVP_DigestUpdate(c, buf.data(), n) == 1;
      // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so
      // a partly read file is not given a hash.
      if (std::ferror(f)) rc = CRY_ERR_IO, ok = false;
      std::fclose(f);
    }
  } else if (ok && length > 0) {
    ok = EVP_DigestUpdate(c, data, length) == 1;
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int dl = 0;
  if (ok) ok = EVP_DigestFinal_ex(c, d, &dl) == 1;
  EVP_MD_CTX_free(c);
  // A file problem has set rc to CRY_ERR_IO; a digest failure leaves it at CRY_OK, which must not
  // be returned, so it becomes CRY_ERR_GENERAL.
  if (!ok) return rc ? rc : CRY_ERR_GENERAL;
  return deliver(Bytes(d, d + dl), out, outLength);
}

int GetHashData(const char* algorithm, const unsigned char* data, int length, const unsigned char* cert,
                int certLength, unsigned char* out, int* outLength) {
  CRY_BEGIN("GetHashData")
  if ((!data && length != 0) || length < 0) return CRY_ERR_BAD_ARGUMENT;
  return hash_common(algorithm, false, data, length, nullptr, cert, certLength, out, outLength);
  CRY_END
}

int GetFileHash(const char* algorithm, const char* path, const unsigned char* cert, int certLength,
                unsigned char* out, int* outLength) {
  CRY_BEGIN("GetFileHash")
  return hash_common(algorithm, true, nullptr, 0, path, cert, certLength, out, outLength);
  CRY_END
}

// Unlike the other calls, answer may not be null: there is no size query, since asking twice would
// post twice. *answerLength carries the capacity in.
int HttpPostData(const char* url, const unsigned char* body, int length, unsigned char* answer, int* answerLength) {
  CRY_BEGIN("HttpPostData")
  if (!url || (!body && length != 0) || length < 0 || !answer || !answerLength || *answerLength < 0)
    return CRY_ERR_BAD_ARGUMENT;
  std::string u(url);
  if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return CRY_ERR_BAD_ARGUMENT;
  HttpPost post = http_post_function();
  if (!post) return CRY_ERR_NETWORK;
  return post(url, body, length, answer, answerLength);
  CRY_END
}

}  // extern "C"
