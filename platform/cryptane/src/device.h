// The certificate devices behind the library's calls: the folder device (softdevice.h) and
// PKCS#11 tokens reached through p11-kit. One device is open at a time; the library's lock
// serialises every call.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "softdevice.h"

namespace vemo::cryptane {

namespace sd = vemo::softdev;
using sd::Bytes;

// Codes of the devices beyond those of softdevice.h (cryptane.h has them too).
constexpr int kNotSupported = 4611;

class CertDevice {
 public:
  virtual ~CertDevice() = default;
  // False once the device is gone (a token pulled out): the library opens it again.
  virtual bool present() const { return true; }
  // The device in words for messages: its kind and where it is ("the folder device /x",
  // "the token "L" (PKCS#11 module /m.so)"); with a certificate id, the part holding it.
  virtual std::string describe() const = 0;
  virtual std::string describe(const std::string& certId) const { (void)certId; return describe(); }

  // The certificates that can sign (each with its key on the device).
  virtual const std::vector<sd::Certificate>& certificates() const = 0;
  virtual const std::vector<sd::Seal>& seals() const = 0;
  virtual std::string setting(const std::string& key, const std::string& fallback = "") const = 0;
  virtual const std::vector<sd::X509Ptr>& roots() const = 0;

  // Proves the PIN and opens the certificate's key for signing; an empty id leaves the
  // choice to the device (the folder device opens every key, a token logs into the token of
  // the selected certificate). Every failure leaves its words in device_error.
  virtual int login(const std::string& pin, const std::string& certId) = 0;
  virtual void logout() = 0;
  // PIN tries left before the part holding the certificate locks; -1 when it does not tell.
  virtual int retries_left(const std::string& certId) const = 0;

  // kOk when the certificate's key can sign now, else why not (kNotLoggedIn: a login for
  // this certificate is wanted).
  virtual int can_sign(const std::string& certId) const = 0;
  // A raw signature of sign_raw's form (RSA PKCS#1 v1.5 with SHA-256; SM2 with SM3 and the ID).
  virtual int sign(const std::string& certId, const Bytes& tbs, Bytes& sig) = 0;

  // Time-stamp authority, usable after login (none by default).
  virtual X509* tsa_cert() const { return nullptr; }
  virtual EVP_PKEY* tsa_key() const { return nullptr; }
  virtual std::string tsa_policy() const { return {}; }

  const sd::Certificate* find_cert(const std::string& id) const;
  const sd::Certificate* find_cert_der(const std::uint8_t* der, std::size_t n) const;
  const sd::Seal* find_seal(const std::string& id) const;
  std::vector<const sd::Seal*> seals_of(const std::string& certId) const;
  int seal_mode() const;
};

// The folder device.
class FolderDevice : public CertDevice {
 public:
  int open(const std::string& folder);

  std::string describe() const override { return "the folder device " + dev_.folder(); }
  const std::vector<sd::Certificate>& certificates() const override { return dev_.certificates(); }
  const std::vector<sd::Seal>& seals() const override { return dev_.seals(); }
  std::string setting(const std::string& key, const std::string& fallback) const override {
    return dev_.setting(key, fallback);
  }
  const std::vector<sd::X509Ptr>& roots() const override { return dev_.roots(); }
  int login(const std::string& pin, const std::string& certId) override;
  void logout() override { dev_.logout(); }
  int retries_left(const std::string&) const override { return dev_.retries_left(); }
  int can_sign(const std::string& certId) const override;
  int sign(const std::string& certId, const Bytes& tbs, Bytes& sig) override {
    return sd::sign_raw(dev_.key(certId), tbs.data(), tbs.size(), sig);
  }
  X509* tsa_cert() const override { return dev_.has_tsa() && dev_.tsa_key() ? dev_.tsa_cert() : nullptr; }
  EVP_PKEY* tsa_key() const override { return dev_.tsa_key(); }
  std::string tsa_policy() const override { return dev_.tsa_policy(); }

 private:
  sd::Device dev_;
};

// Where a PKCS#11 token is: the module (an absolute path), optionally the token's label or its
// slot, and a folder in the folder device's layout for the seal pictures, settings and roots.
struct TokenPlace {
  std::string module;
  std::string label;
  long long slot = -1;
  std::string sealFolder;
};

// The tokens of a PKCS#11 module, loaded through p11-kit: every present token (or the one of
// the place's slot and label) that holds a certificate with a key. Each certificate belongs to
// one token, and a login goes to that token alone.
class TokenDevice : public CertDevice {
 public:
  TokenDevice();
  ~TokenDevice() override;
  TokenDevice(const TokenDevice&) = delete;
  TokenDevice& operator=(const TokenDevice&) = delete;

  // kNoDevice when the module does not load or no matching token is present.
  int open(const TokenPlace& place);
  // False once a token was seen removed: the next call opens the tokens again.
  bool present() const override;
  std::string describe() const override;
  std::string describe(const std::string& certId) const override;

  const std::vector<sd::Certificate>& certificates() const override;
  const std::vector<sd::Seal>& seals() const override { return seals_; }
  std::string setting(const std::string& key, const std::string& fallback) const override;
  const std::vector<sd::X509Ptr>& roots() const override { return roots_; }
  int login(const std::string& pin, const std::string& certId) override;
  void logout() override;
  int retries_left(const std::string& certId) const override;
  int can_sign(const std::string& certId) const override;
  int sign(const std::string& certId, const Bytes& tbs, Bytes& sig) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::vector<sd::Seal> seals_;
  std::map<std::string, std::string> settings_;
  std::vector<sd::X509Ptr> roots_;
};

// The device the user set up: $VEMO_PKCS11_MODULE, else $VEMO_DEVICE, else the registry values
// Pkcs11Module, then DevicePath, of HKEY_CURRENT_USER\Software\Vemo\Cryptane. `key` names the
// choice (a changed choice opens the device again); null device and kNoDevice when none.
struct DeviceChoice {
  bool token = false;
  std::string folder;
  TokenPlace place;
  std::string key;
};
DeviceChoice chosen_device();
int open_device(const DeviceChoice& choice, std::unique_ptr<CertDevice>& out);

// One line to the library's log (standard error); the line just told is not told again.
void log_line(const std::string& text);

// A device failure: its code and its words (which device, which module and token, and why),
// logged and kept as the last device error until the next one or until cleared.
void device_error(int code, const std::string& words);
// While one lives (on its thread), device failures are kept as the last device error and in
// kept, not logged: a check whose failure the caller goes on to handle (a login that the host's
// PIN prompt asks for) says nothing. The caller logs kept when the failure stands.
class UnloggedDeviceErrors {
 public:
  UnloggedDeviceErrors();
  ~UnloggedDeviceErrors();
  UnloggedDeviceErrors(const UnloggedDeviceErrors&) = delete;
  UnloggedDeviceErrors& operator=(const UnloggedDeviceErrors&) = delete;
  std::vector<std::string> kept;

 private:
  std::vector<std::string>* outer_;
};
void clear_device_error();
// The words of the last device error ("" when none since it was cleared).
const std::string& last_device_error();

}  // namespace vemo::cryptane
