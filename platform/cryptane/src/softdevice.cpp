/*
 * Runs a signing device out of a plain folder, together with the hashing, signature and
 * certificate checks that work without one. Opening reads certificates, seals, roots and settings;
 * login then decrypts the private keys under the PIN, and they can be fetched by certificate id
 * until logout. Login needs a successful open, because the folder path set at its end is the sign
 * of an open device. The number of PIN tries left lives on disk in the folder, replaced by
 * renaming. Decoded certificates and chain answers are shared across the process in two caches,
 * each behind its own mutex.
 */
#include "softdevice.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <sstream>

#include "win32/win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace vemo::softdev {

namespace {

// Signing, verifying, sm2_z and the certificate check must use the same ID, or SM2 signatures do
// not match. The uses pass 16, which leaves out the terminator.
const char kSm2Id[] = "1234567812345678";

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The first '=' splits the line, so "a = b=c" gives a the value "b=c". '#' starts a comment at the
// beginning of a line, not after a value. A repeated key keeps its last value, and a missing file
// gives an empty map.
std::map<std::string, std::string> read_conf(const fs::path& p) {
  std::map<std::string, std::string> m;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    m[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return m;
}

bool read_file(const fs::path& p, Bytes& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The time of day may be left out and then counts as midnight: "1970-01-02" gives 86400. Fewer
// than three numbers give 0, which also stands for a date that is not set.
long long parse_day(const std::string& s) {  // "YYYY-MM-DD" [ "HH:MM:SS" ], UTC
  std::tm tm{};
  int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                      &tm.tm_sec);
  if (n < 3) return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<long long>(timegm(&tm));
}

// The whole text must be a number: "40mm" gives the fallback, not 40.
int to_int(const std::string& s, int fallback) {
  if (s.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (!end || *end) return fallback;
  return static_cast<int>(v);
}

// OpenSSL takes the returned length, so no terminator is written. A PIN longer than the buffer
// fails instead of being cut short.
int pass_cb(char* buf, int size, int, void* u) {
  const std::string* pin = static_cast<const std::string*>(u);
  int n = static_cast<int>(pin->size());
  if (n > size) return -1;
  std::memcpy(buf, pin->data(), n);
  return n;
}

// Null both when the file cannot be opened and when the key does not decrypt. The const_cast
// serves OpenSSL's untyped argument; pass_cb just reads the PIN.
PkeyPtr load_key(const std::string& path, const std::string& pin) {
  BIO* b = BIO_new_file(path.c_str(), "rb");
  if (!b) return nullptr;
  EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, pass_cb, const_cast<std::string*>(&pin));
  BIO_free(b);
  return PkeyPtr(k);
}

}  // namespace

// The environment variable wins over the registry value. With neither set the result is empty,
// which Device::open answers with kNoDevice.
std::string default_folder() {
  const char* v = std::getenv("VEMO_DEVICE");
  if (v && *v) return v;
  auto r = vw::reg::GetString("HKEY_CURRENT_USER\\Software\\Vemo\\Cryptane", "DevicePath");
  return r ? *r : std::string();
}

namespace {

// Certificates decoded before, by their bytes. Decoding (above all the public key, which
// OpenSSL 3 decodes through its provider machinery) costs far more than the checks made with
// a certificate, and a verification meets the same few certificates again and again. The
// certificates are shared, never changed after decoding; a full cache starts over.
class CertCache {
 public:
  // The string_view lookup, possible through std::less<>, avoids copying the bytes. The caller's
  // reference is taken under the lock, so its certificate outlives a clear() by another thread.
  X509Ptr find(const std::uint8_t* p, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = certs_.find(std::string_view(reinterpret_cast<const char*>(p), n));
    if (it == certs_.end()) return nullptr;
    X509_up_ref(it->second.get());
    return X509Ptr(it->second.get());
  }
  void keep(const std::uint8_t* p, std::size_t n, X509* x) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (certs_.size() >= kMaxCerts) certs_.clear();
    // The map gets a reference of its own. If another thread stored the same bytes first, emplace
    // inserts nothing and the temporary pointer gives this reference back.
    X509_up_ref(x);
    certs_.emplace(std::string(reinterpret_cast<const char*>(p), n), X509Ptr(x));
  }

 private:
  static constexpr std::size_t kMaxCerts = 256;
  std::mutex mutex_;
  std::map<std::string, X509Ptr, std::less<>> certs_;
};

CertCache& cert_cache() {
  static CertCache* cache = new CertCache;  // kept to the end: no teardown order with OpenSSL's own
  return *cache;
}

}  // namespace

// The bytes as given are the key, so the PEM and DER forms of one certificate are two entries.
// Decoding runs outside the lock: two threads may decode the same certificate, but neither waits
// for the other. Failures are not kept.
X509Ptr parse_cert(const std::uint8_t* p, std::size_t n) {
  if (!p || n == 0) return nullptr;
  if (X509Ptr known = cert_cache().find(p, n)) return known;
  X509Ptr parsed = parse_cert_uncached(p, n);
  if (parsed) cert_cache().keep(p, n, parsed.get());
  return parsed;
}

X509Ptr parse_cert_uncached(const std::uint8_t* p, std::size_t n) {
  if (!p || n == 0) return nullptr;
  const unsigned char* q = p;
  X509* x = d2i_X509(nullptr, &q, static_cast<long>(n));
  // Not DER, so try PEM. The BIO reads straight from `p` without copying.
  if (!x) {
    BIO* b = BIO_new_mem_buf(p, static_cast<int>(n));
    x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
  }
  if (x && cert_type(x) == KeyType::Sm2) {
    // The certificate's own signature was made with the GM/T default ID.
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    // The certificate takes ownership of `id`, so it is not freed here.
    ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2Id), 16);
    X509_set0_distinguishing_id(x, id);
  }
  return X509Ptr(x);
}

KeyType key_type(EVP_PKEY* k) {
  if (!k) return KeyType::Other;
  if (EVP_PKEY_is_a(k, "RSA")) return KeyType::Rsa;
  if (EVP_PKEY_is_a(k, "SM2")) return KeyType::Sm2;
  // An SM2 key can also present itself as a plain EC key, so the curve's name decides. Other
  // curves end up as Other, which sign_raw and verify_raw refuse.
  if (EVP_PKEY_is_a(k, "EC")) {
    char name[64] = {0};
    std::size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(k, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) &&
        (std::strcmp(name, "SM2") == 0 || std::strcmp(name, "sm2") == 0))
      return KeyType::Sm2;
  }
  return KeyType::Other;
}

KeyType cert_type(X509* x) { return x ? key_type(X509_get0_pubkey(x)) : KeyType::Other; }

const char* type_text(KeyType t) {
  switch (t) {
    case KeyType::Rsa: return "RSA";
    case KeyType::Sm2: return "SM2";
    default: return "OTHER";
  }
}

// ------------------------------------------------------------------------- device

int Device::open(const std::string& folder) {
  *this = Device();
  // The assignment above has dropped the former device, keys and login included, even if this open
  // fails.
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return kNoDevice;
  fs::path root(folder);
  conf_ = read_settings(folder);

  std::vector<fs::path> certDirs;
  for (auto& e : fs::directory_iterator(root / "certs", ec)) {
    if (e.is_directory()) certDirs.push_back(e.path());
  }
  // Directory order is unspecified; sorting by path gives the same order on each opening.
  std::sort(certDirs.begin(), certDirs.end());
  for (auto& d : certDirs) {
    Bytes pem;
    // A folder without a readable certificate is skipped. Opening fails when no certificate at all
    // is left.
    if (!read_file(d / "cert.pem", pem)) continue;
    Certificate c;
    c.id = d.filename().string();
    c.cert = parse_cert(pem.data(), pem.size());
    if (!c.cert) continue;
    // Encoded anew because cert.pem may be PEM text, while find_cert_der compares DER bytes.
    int n = i2d_X509(c.cert.get(), nullptr);
    c.der.resize(n > 0 ? n : 0);
    unsigned char* p = c.der.data();
    i2d_X509(c.cert.get(), &p);
    c.type = cert_type(c.cert.get());
    // The path is just noted here; the key file is first opened by login.
    c.keyPath = (d / "key.p8").string();
    certs_.push_back(std::move(c));
  }
  if (certs_.empty()) return kNoDevice;

  seals_ = read_seals(folder);
  roots_ = read_roots(folder);
  Bytes tsa;
  // The time-stamp authority is optional: without its certificate the device still opens, and
  // login does not look for its key.
  if (read_file(root / "tsa" / "cert.pem", tsa)) {
    tsaCert_ = parse_cert(tsa.data(), tsa.size());
    auto tc = read_conf(root / "tsa" / "tsa.conf");
    tsaPolicy_ = tc.count("policy") ? tc["policy"] : "1.2.156.112599.2.1";
  }
  // Set last, because login and retries_left take an empty folder_ to mean that no device is open.
  folder_ = folder;
  return kOk;
}

std::map<std::string, std::string> read_settings(const std::string& folder) {
  return read_conf(fs::path(folder) / "device.conf");
}

// A missing "seals" folder gives an empty list. Subfolders are taken in sorted order, and a seal
// without a picture file is left out.
std::vector<Seal> read_seals(const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> sealDirs;
  for (auto& e : fs::directory_iterator(fs::path(folder) / "seals", ec)) {
    if (e.is_directory()) sealDirs.push_back(e.path());
  }
  std::sort(sealDirs.begin(), sealDirs.end());
  std::vector<Seal> seals;
  for (auto& d : sealDirs) {
    auto sc = read_conf(d / "seal.conf");
    Seal s;
    s.id = d.filename().string();
    s.name = sc.count("name") ? sc["name"] : s.id;
    // Indexing a missing key yields an empty string, which to_int turns into the fallback and
    // parse_day into 0.
    s.type = to_int(sc["type"], 0);
    s.certId = sc["cert"];
    s.widthMm = to_int(sc["width-mm"], 40);
    s.heightMm = to_int(sc["height-mm"], 40);
    s.validFrom = parse_day(sc["valid-from"]);
    s.validTo = parse_day(sc["valid-to"]);
    // The first name found wins, so seal.gif is preferred when both pictures exist.
    for (const char* name : {"seal.gif", "seal.png"}) {
      if (fs::exists(d / name, ec)) {
        s.picturePath = (d / name).string();
        break;
      }
    }
    if (!s.picturePath.empty()) seals.push_back(std::move(s));
  }
  return seals;
}

// Reads the PEM blocks one after another until none can be read. A missing file gives an empty
// list, and with that check_chain refuses any certificate.
std::vector<X509Ptr> read_roots(const std::string& folder) {
  std::vector<X509Ptr> roots;
  Bytes ca;
  if (read_file(fs::path(folder) / "ca.pem", ca)) {
    BIO* b = BIO_new_mem_buf(ca.data(), static_cast<int>(ca.size()));
    while (X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr)) roots.emplace_back(x);
    BIO_free(b);
  }
  return roots;
}

// The pointer leads into certs_ and is valid until the device is opened again. find_seal and
// seals_of hand out pointers into seals_ on the same terms.
const Certificate* Device::find_cert(const std::string& id) const {
  for (auto& c : certs_)
    if (c.id == id) return &c;
  return nullptr;
}

const Certificate* Device::find_cert_der(const std::uint8_t* der, std::size_t n) const {
  for (auto& c : certs_)
    if (c.der.size() == n && std::memcmp(c.der.data(), der, n) == 0) return &c;
  return nullptr;
}

const Seal* Device::find_seal(const std::string& id) const {
  for (auto& s : seals_)
    if (s.id == id) return &s;
  return nullptr;
}

// An empty id matches on either side: no certId asked for gives all seals, and a seal that names
// no certificate is offered for each one.
std::vector<const Seal*> Device::seals_of(const std::string& certId) const {
  std::vector<const Seal*> out;
  for (auto& s : seals_)
    if (certId.empty() || s.certId.empty() || s.certId == certId) out.push_back(&s);
  return out;
}

std::string Device::setting(const std::string& key, const std::string& fallback) const {
  auto it = conf_.find(key);
  return it == conf_.end() ? fallback : it->second;
}

int Device::seal_mode() const { return to_int(setting("seal-mode"), 0); }

int Device::max_retries() const {
  int n = to_int(setting("pin-retries"), 6);
  // Zero or a negative setting would lock the device before the first try, so it counts as 6.
  return n > 0 ? n : 6;
}

int Device::retries_left() const {
  if (folder_.empty()) return 0;
  // Read without following a link: the count is the device's own file or nothing.
  const int fd = ::open((fs::path(folder_) / "state" / "pin-retries").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // No file exists before the first login attempt has been recorded, so the full number applies.
  if (fd < 0) return max_retries();
  char buf[32] = {0};
  // One byte is held back so that the text stays terminated for sscanf.
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  int n = -1;
  // The stored count is capped by the setting: a file with 9 under a limit of 6 gives 6.
  if (got > 0 && std::sscanf(buf, "%d", &n) == 1 && n >= 0) return std::min(n, max_retries());
  return max_retries();
}

// Replaces state/<name> with text: written to a new file of a fresh name in the same folder
// (created exclusively, never through a link), synced, then renamed over the fixed name. A link
// planted at the fixed name or at the state folder is never followed.
bool write_state(const std::string& folder, const std::string& name, const std::string& text) {
  fs::path dir = fs::path(folder) / "state";
  // An existing entry is accepted here; the open below then insists that it is a real directory
  // and not a link.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The later steps name their files relative to this descriptor, so replacing the folder's path
  // in the meantime does not redirect them.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return false;
  std::string tmp;
  int fd = -1;
  // Another attempt is made just when the random name is already taken; other errors end the loop
  // at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    unsigned char r[8];
    if (RAND_bytes(r, sizeof r) != 1) break;
    char suffix[17];
    // Each call writes two hex digits and a terminator that the next call overwrites. Eight bytes
    // give 16 digits, and the last terminator fills suffix[16].
    for (int i = 0; i < 8; ++i) std::snprintf(suffix + 2 * i, 3, "%02x", r[i]);
    tmp = "." + name + "." + suffix;
    fd = ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ::close(dfd);
    return false;
  }
  bool ok = true;
  // write may take just part of the text, so `done` advances by what was accepted. An interrupted
  // call is repeated; a result of zero counts as failure.
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The system calls stand before `&& ok` so that the file is synced and closed even after a
  // failed write. Syncing before the rename keeps a crash from leaving the fixed name on
  // incomplete contents.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(dfd, tmp.c_str(), dfd, name.c_str()) == 0;
  // On failure the temporary file is removed and the old state stays. On success the folder is
  // synced too, so that the rename itself survives a crash.
  if (!ok) ::unlinkat(dfd, tmp.c_str(), 0);
  else ::fsync(dfd);
  ::close(dfd);
  return ok;
}

static void write_retries(const std::string& folder, int n) { write_state(folder, "pin-retries", std::to_string(n) + "\n"); }

// An unknown certificate, a locked device and an empty PIN are answered before a key is opened,
// and none of them costs a try. Otherwise the wanted keys must all open, or the attempt fails as a
// whole and keys_ stays as it was.
int Device::login(const std::string& pin, const std::string& certId) {
  if (folder_.empty()) return kNoDevice;
  const Certificate* only = certId.empty() ? nullptr : find_cert(certId);
  if (!certId.empty() && !only) return kNotFound;
  int left = retries_left();
  if (left <= 0) return kPinLocked;
  if (pin.empty()) return kWrongPin;
  // Each key costs a deliberately slow key derivation, so only the keys asked for are opened:
  // the chosen certificate's (or, with none chosen, every certificate's) and the time-stamp
  // authority's unless it is open already. They are opened side by side, so logging in takes
  // the time of one key.
  std::vector<const Certificate*> wanted;
  if (only) {
    wanted.push_back(only);
  } else {
    for (auto& c : certs_) wanted.push_back(&c);
  }
  std::vector<std::future<PkeyPtr>> opening;
  // `pin` is captured by reference. That holds because the futures are waited for inside this
  // function, and a future from std::async also waits in its destructor.
  for (const Certificate* c : wanted)
    opening.push_back(std::async(std::launch::async, [&pin, path = c->keyPath] { return load_key(path, pin); }));
  std::future<PkeyPtr> tsa_opening;
  if (tsaCert_ && !tsaKey_)
    tsa_opening = std::async(std::launch::async,
                             [&pin, path = (fs::path(folder_) / "tsa" / "key.p8").string()] { return load_key(path, pin); });
  std::map<std::string, PkeyPtr> keys;
  bool all_open = true;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // The loop goes on after a failure, so a wrong PIN still collects each key that was started.
    PkeyPtr k = opening[i].get();
    if (!k) all_open = false;
    else keys[wanted[i]->id] = std::move(k);
  }
  // A time-stamp key that does not open is no login failure: tsaKey_ stays empty and the PIN is
  // judged by the certificates' keys alone.
  PkeyPtr tk = tsa_opening.valid() ? tsa_opening.get() : nullptr;
  if (!all_open) {
    // A key that does not open under the PIN means a wrong PIN.
    write_retries(folder_, left - 1);
    return left - 1 <= 0 ? kPinLocked : kWrongPin;
  }
  write_retries(folder_, max_retries());
  // Keys from an earlier login stay, so logging in for a second certificate adds to those already
  // open.
  for (auto& [id, k] : keys) keys_[id] = std::move(k);
  if (tk) tsaKey_ = std::move(tk);
  loggedIn_ = true;
  return kOk;
}

// Drops the decrypted keys; certificates and seals stay loaded and the stored count of tries is
// untouched.
void Device::logout() {
  keys_.clear();
  tsaKey_.reset();
  loggedIn_ = false;
}

// The key is lent, not handed over: logout, or a login that opens it again, ends its life. Null
// means it has not been opened, which sign_raw reports as kNotLoggedIn.
EVP_PKEY* Device::key(const std::string& certId) const {
  auto it = keys_.find(certId);
  return it == keys_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------------- digests

const EVP_MD* md_by_name(const std::string& name) {
  // Case, '-' and '_' do not matter: "sha-256" and "SHA_256" both become "SHA256".
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (n == "SHA1") return EVP_sha1();
  if (n == "SHA256") return EVP_sha256();
  if (n == "SM3") return EVP_sm3();
  return nullptr;
}

const EVP_MD* content_md(KeyType t) { return t == KeyType::Sm2 ? EVP_sm3() : EVP_sha256(); }

bool digest_data(const EVP_MD* md, const std::uint8_t* p, std::size_t n, Bytes& out) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Gives OpenSSL a valid address when empty input comes as a null pointer; `n` must then be 0.
  static const std::uint8_t empty = 0;
  if (!EVP_Digest(p ? p : &empty, n, buf, &len, md, nullptr)) return false;
  out.assign(buf, buf + len);
  return true;
}

// Hashes in pieces of 1 MiB, so memory use does not grow with the file. `out` is left alone on
// failure.
bool digest_file(const EVP_MD* md, const std::string& path, Bytes& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  bool ok = EVP_DigestInit_ex(c, md, nullptr) == 1;
  std::vector<unsigned char> buf(1 << 20);
  std::size_t n;
  while (ok && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) ok = EVP_DigestUpdate(c, buf.data(), n) == 1;
  // fread returns 0 at the end and on an error alike; without this check a file read halfway would
  // get a digest.
  if (std::ferror(f)) ok = false;
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (ok) ok = EVP_DigestFinal_ex(c, d, &len) == 1;
  EVP_MD_CTX_free(c);
  std::fclose(f);
  if (ok) out.assign(d, d + len);
  return ok;
}

// Computes the SM2 value Z: the SM3 of the ID's length in bits, the ID, the curve's a and b, the
// generator and the public key. That is 2 + 16 + 32 + 32 + 64 + 64 = 210 bytes. sign_raw does not
// call this, as OpenSSL works Z out itself from the ID.
bool sm2_z(X509* cert, Bytes& z) {
  EVP_PKEY* pub = cert ? X509_get0_pubkey(cert) : nullptr;
  if (key_type(pub) != KeyType::Sm2) return false;
  unsigned char point[65];
  std::size_t plen = 0;
  // An uncompressed point is the byte 0x04 and two coordinates of 32 bytes; a key given in another
  // form is refused.
  if (!EVP_PKEY_get_octet_string_param(pub, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &plen) || plen != 65)
    return false;
  EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
  BN_CTX* bc = BN_CTX_new();
  BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
  unsigned char gen[65];
  bool ok = g && EC_GROUP_get_curve(g, p, a, b, bc) &&
            EC_POINT_point2oct(g, EC_GROUP_get0_generator(g), POINT_CONVERSION_UNCOMPRESSED, gen, sizeof gen, bc) == 65;
  Bytes in;
  if (ok) {
    // 128 bits, written high byte first as 0x00 0x80.
    std::size_t idBits = 16 * 8;
    in.push_back(static_cast<std::uint8_t>(idBits >> 8));
    in.push_back(static_cast<std::uint8_t>(idBits & 0xff));
    in.insert(in.end(), kSm2Id, kSm2Id + 16);
    unsigned char buf[32];
    // Padded to 32 bytes: a dropped leading zero would shift what follows and change the hash.
    BN_bn2binpad(a, buf, 32);
    in.insert(in.end(), buf, buf + 32);
    BN_bn2binpad(b, buf, 32);
    in.insert(in.end(), buf, buf + 32);
    // Both points go in without their leading format byte.
    in.insert(in.end(), gen + 1, gen + 65);
    in.insert(in.end(), point + 1, point + 65);
    ok = digest_data(EVP_sm3(), in.data(), in.size(), z);
  }
  BN_free(p);
  BN_free(a);
  BN_free(b);
  BN_CTX_free(bc);
  EC_GROUP_free(g);
  return ok;
}

// ------------------------------------------------------------------------- raw signatures

namespace {
// Frees both contexts itself, because EVP_MD_CTX_set_pkey_ctx does not take over the key context.
// For RSA `pk` stays null.
struct DigestCtx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pk = nullptr;
  ~DigestCtx() {
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pk);
  }
  // SM2 needs its ID on a key context handed to the digest context before init.
  bool prepare(EVP_PKEY* key) {
    if (key_type(key) != KeyType::Sm2) return true;
    pk = EVP_PKEY_CTX_new(key, nullptr);
    if (!pk || EVP_PKEY_CTX_set1_id(pk, kSm2Id, 16) <= 0) return false;
    EVP_MD_CTX_set_pkey_ctx(md, pk);
    return true;
  }
};
}  // namespace

int sign_raw(EVP_PKEY* key, const std::uint8_t* data, std::size_t n, Bytes& sig) {
  if (!key) return kNotLoggedIn;
  KeyType t = key_type(key);
  if (t == KeyType::Other) return kSignFailed;
  DigestCtx c;
  if (!c.prepare(key)) return kSignFailed;
  // prepare must come first: the ID enters the hash at its very start, so it has to be known when
  // signing is initialised.
  if (EVP_DigestSignInit(c.md, nullptr, content_md(t), nullptr, key) != 1) return kSignFailed;
  std::size_t len = 0;
  static const std::uint8_t empty = 0;
  // With no output buffer this call just reports the largest possible size; the second one signs.
  if (EVP_DigestSign(c.md, nullptr, &len, data ? data : &empty, n) != 1) return kSignFailed;
  sig.resize(len);
  if (EVP_DigestSign(c.md, sig.data(), &len, data ? data : &empty, n) != 1) return kSignFailed;
  // An SM2 signature is DER with two integers of varying length, so the real size can be below the
  // one first reported.
  sig.resize(len);
  return kOk;
}

// Without `md` the digest follows the key type as in sign_raw. An unusable key, bad input and a
// wrong signature all give kVerifyFailed.
int verify_raw(EVP_PKEY* pub, const std::uint8_t* data, std::size_t n, const std::uint8_t* sig, std::size_t sn,
               const EVP_MD* md) {
  KeyType t = key_type(pub);
  if (t == KeyType::Other || !sig || sn == 0) return kVerifyFailed;
  DigestCtx c;
  if (!c.prepare(pub)) return kVerifyFailed;
  if (EVP_DigestVerifyInit(c.md, nullptr, md ? md : content_md(t), nullptr, pub) != 1) return kVerifyFailed;
  static const std::uint8_t empty = 0;
  // OpenSSL returns 0 for a mismatch and may return a negative value for an error, hence the
  // comparison with 1.
  return EVP_DigestVerify(c.md, sig, sn, data ? data : &empty, n) == 1 ? kOk : kVerifyFailed;
}

// ------------------------------------------------------------------------- certificates

int check_validity(X509* x, long long t) {
  if (!x) return kBadArgument;
  std::time_t tt = static_cast<std::time_t>(t);
  // X509_cmp_time counts equal times as earlier, so the very second of notBefore is accepted while
  // that of notAfter is already refused.
  if (X509_cmp_time(X509_get0_notBefore(x), &tt) > 0) return kCertTime;
  if (X509_cmp_time(X509_get0_notAfter(x), &tt) < 0) return kCertTime;
  return kOk;
}

namespace {

// Answers of check_chain by what they depend on alone: the certificate, the roots and the
// intermediates, each by its SHA-256 (the time is not part of the check). Every signature
// made with one certificate asks the same question again.
class ChainCache {
 public:
  // Joins digests of 32 bytes with 'R' before the roots and 'E' before the intermediates: one root
  // and two intermediates give 32 + 1 + 32 + 1 + 64 = 130 bytes. The same certificates in another
  // order give another key, which costs just a repeated check. An empty key means hashing failed.
  static std::string key(X509* x, const std::vector<X509Ptr>& roots, const std::vector<Bytes>& extra) {
    std::string k;
    auto add_cert = [&k](X509* c) {
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      if (!c || !X509_digest(c, EVP_sha256(), md, &n)) return false;
      k.append(reinterpret_cast<const char*>(md), n);
      return true;
    };
    if (!add_cert(x)) return {};
    k += 'R';
    for (auto& r : roots)
      if (!add_cert(r.get())) return {};
    k += 'E';
    for (auto& e : extra) {
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      if (!EVP_Digest(e.data(), e.size(), md, &n, EVP_sha256(), nullptr)) return {};
      k.append(reinterpret_cast<const char*>(md), n);
    }
    return k;
  }
  bool find(const std::string& k, int* rc) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = answers_.find(k);
    if (it == answers_.end()) return false;
    *rc = it->second;
    return true;
  }
  void keep(const std::string& k, int rc) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.size() >= 1024) answers_.clear();
    answers_[k] = rc;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> answers_;
};

ChainCache& chain_cache() {
  // Never destroyed, like the certificate cache, so it has no place in the teardown order at exit.
  static ChainCache* cache = new ChainCache;
  return *cache;
}

int check_chain_uncached(X509* x, const std::vector<X509Ptr>& roots, const std::vector<Bytes>& extra);

}  // namespace

int check_chain(X509* x, const std::vector<X509Ptr>& roots, const std::vector<Bytes>& extra) {
  if (!x || roots.empty()) return kVerifyFailed;
  const std::string k = ChainCache::key(x, roots, extra);
  int rc = kVerifyFailed;
  // An empty key skips the cache both here and below, because failed hashes of different questions
  // would share it.
  if (!k.empty() && chain_cache().find(k, &rc)) return rc;
  rc = check_chain_uncached(x, roots, extra);
  // Refusals are kept as well as successes. Two threads may work out the same answer at once and
  // then store the same value.
  if (!k.empty()) chain_cache().keep(k, rc);
  return rc;
}

namespace {

// An issuer is the certificate whose key made the signature, not any certificate that bears the
// issuer's name (and, when both carry them, the matching key identifier): a re-keyed root of the
// same name, kept beside the real issuer or instead of it, is no issuer. OpenSSL's own choice
// goes by name and key identifier alone and takes the first match, so a stranger of that name
// would break a chain whose real issuer, or whose certificate itself, is trusted.
int issued_by_key(X509_STORE_CTX* /*ctx*/, X509* x, X509* issuer) {
  const int why = X509_check_issued(issuer, x);
  // The issuer's key usage is judged with the chain, as OpenSSL does by default.
  if (why != X509_V_OK && why != X509_V_ERR_KEYUSAGE_NO_CERTSIGN) return 0;
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  const bool ok = key && X509_verify(x, key) == 1;
  // Trying candidates that did not sign is normal here, and their errors should not linger in the
  // thread's queue. This clears older entries too.
  ERR_clear_error();
  return ok ? 1 : 0;
}

int check_chain_uncached(X509* x, const std::vector<X509Ptr>& roots, const std::vector<Bytes>& extra) {
  X509_STORE* store = X509_STORE_new();
  // Must be set before X509_STORE_CTX_init, which copies the callback from the store.
  X509_STORE_set_check_issued(store, issued_by_key);
  for (auto& r : roots) X509_STORE_add_cert(store, r.get());
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  // The stack just borrows its certificates; `held` keeps them alive until the verification is
  // over.
  std::vector<X509Ptr> held;
  for (auto& d : extra) {
    X509Ptr c = parse_cert(d.data(), d.size());
    // An intermediate that cannot be decoded is left out; the chain may still be complete without
    // it.
    if (c) {
      sk_X509_push(untrusted, c.get());
      held.push_back(std::move(c));
    }
  }
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  int rc = kVerifyFailed;
  if (X509_STORE_CTX_init(ctx, store, x, untrusted) == 1) {
    // Validity in time is a separate question (VerifySignCert / VerifySignTime).
    X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_NO_CHECK_TIME | X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_verify_cert(ctx) == 1) rc = kOk;
  }
  // The context refers to the store and the stack, so it goes first.
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return rc;
}

}  // namespace

std::string base64(const std::uint8_t* p, std::size_t n) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock writes: 4 bytes need 8 + 1. The resize then cuts the terminator off.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int k = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(k > 0 ? k : 0);
  return out;
}

bool unbase64(const std::string& text, Bytes& out) {
  std::string t;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  // Whitespace is already gone, so line breaks do no harm; what is left must be whole groups of
  // four.
  if (t.empty() || t.size() % 4) return false;
  out.resize(t.size() / 4 * 3);
  int k = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
  if (k < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to 3, and taking off the two '='
  // leaves the one real byte.
  std::size_t pad = 0;
  if (t.size() >= 1 && t[t.size() - 1] == '=') ++pad;
  if (t.size() >= 2 && t[t.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(k) - pad);
  return true;
}

}  // namespace vemo::softdev
