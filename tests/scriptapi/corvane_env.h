// The environment of the scripting-object tests: a private HOME, XDG folders, registry
// store and copy of the soft certificate device per test; the demo PDFs; outside checkers;
// a local HTTP server on 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cenv {

inline const char* const kPin = "123456";

// Runs a shell command of the test (never one built from the system's input); its exit
// status, with stdout and stderr in out.
int run(const std::string& cmd, std::string* out = nullptr);
std::string make_temp_dir();
void remove_tree(const std::string& dir);
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Names of the files in dir (not . and ..), sorted.
std::vector<std::string> list_dir(const std::string& dir);

// Sets HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME, VEMO_REGISTRY and VEMO_DEVICE
// under dir; the device is a copy of one made once per build by scripts/make-device.sh.
void use_private_environment(const std::string& dir);
// plain.pdf (2 pages), one.pdf (1 page), field.pdf (empty field "Signature1") in dir.
void make_pdfs(const std::string& dir);

// The checks users can run themselves on a sealed file.
struct Checks {
  bool pdfsig_valid;  // pdfsig reports every signature valid
  bool qpdf_ok;       // qpdf --check finds no error
  bool seal_file_ok;  // seal_file check (the kernel's own verification)
  std::string detail;
};
Checks check_sealed(const std::string& pdf);
// Number of signatures pdfsig lists.
int pdfsig_count(const std::string& pdf);

// The device's signer certificate as DER (openssl x509 -outform DER).
std::vector<uint8_t> device_cert_der(const std::string& id);

// A Python HTTP server on 127.0.0.1 (tests/scriptapi/http_server.py) that logs each request
// as one JSON line and answers by path.
class HttpServer {
 public:
  explicit HttpServer(const std::string& dir);
  ~HttpServer();
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The logged requests, one JSON text each.
  std::vector<std::string> requests() const;

 private:
  std::string log_;
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace cenv
