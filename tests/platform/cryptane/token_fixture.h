// A private SoftHSM2 token in a temporary folder, filled with pkcs11-tool as a user would:
//   "Seal Signer"  the folder device's RSA signer: its key imported non-extractable and
//                  sensitive, its public key and certificate, all with CKA_ID 01;
//   "SM2 Signer"   the SM2 signer's certificate beside an EC key pair made on the token (02);
//   "Demo CA"      a certificate without any key (0c).
// Beside it a seal folder in the folder device's layout (seals/, ca.pem, device.conf) whose
// seals belong to the token's labels.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace testtoken {

using namespace testdev;

inline const char* kUserPin = "246810";
inline const char* kSoPin = "13579135";
inline const char* kTokenLabel = "vemo-test";

inline std::string softhsm_module() {
  for (const char* p : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"})
    if (fs::exists(p)) return p;
  return {};
}

struct TokenFolder {
  std::string dir;         // everything below lives here
  std::string conf;        // SOFTHSM2_CONF
  std::string sealFolder;  // seals/, ca.pem, device.conf
  std::string device;      // the folder device the keys came from
};

inline std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// pkcs11-tool against the token of conf; true when it succeeded.
inline bool p11tool(const TokenFolder& t, const std::string& args) {
  return run("SOFTHSM2_CONF=" + shell_quoted(t.conf) + " pkcs11-tool --module " + softhsm_module() + " --token-label " +
             kTokenLabel + " " + args) == 0;
}

inline TokenFolder make_token() {
  TokenFolder t;
  t.dir = temp_dir("token");
  t.conf = t.dir + "/softhsm2.conf";
  fs::create_directories(t.dir + "/tokens");
  write_text(t.conf, "directories.tokendir = " + t.dir + "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
  t.device = make_device("--no-tsa");
  const std::string env = "SOFTHSM2_CONF=" + shell_quoted(t.conf) + " ";
  EXPECT_EQ(run(env + "softhsm2-util --init-token --free --label " + kTokenLabel + " --pin " + kUserPin +
                " --so-pin " + kSoPin),
            0);
  const std::string w = t.dir + "/work";
  fs::create_directories(w);
  const std::string rsa = t.device + "/certs/rsa-signer", sm2 = t.device + "/certs/sm2-signer";
  EXPECT_EQ(run("openssl pkey -in " + shell_quoted(rsa + "/key.p8") + " -passin pass:" + kPin + " -outform DER -out " +
                shell_quoted(w + "/key.der")),
            0);
  EXPECT_EQ(run("openssl pkey -in " + shell_quoted(rsa + "/key.p8") + " -passin pass:" + kPin +
                " -pubout -outform DER -out " + shell_quoted(w + "/pub.der")),
            0);
  EXPECT_EQ(run("openssl x509 -in " + shell_quoted(rsa + "/cert.pem") + " -outform DER -out " + shell_quoted(w + "/cert.der")), 0);
  EXPECT_EQ(run("openssl x509 -in " + shell_quoted(sm2 + "/cert.pem") + " -outform DER -out " + shell_quoted(w + "/sm2.der")), 0);
  EXPECT_EQ(run("openssl x509 -in " + shell_quoted(t.device + "/ca.pem") + " -outform DER -out " + shell_quoted(w + "/ca.der")),
            0);
  const std::string login = std::string("--login --pin ") + kUserPin + " ";
  EXPECT_TRUE(p11tool(t, login + "--write-object " + shell_quoted(w + "/key.der") +
                             " --type privkey --id 01 --label 'Seal Signer' --usage-sign --sensitive"));
  EXPECT_TRUE(p11tool(t, login + "--write-object " + shell_quoted(w + "/pub.der") + " --type pubkey --id 01 --label 'Seal Signer'"));
  EXPECT_TRUE(p11tool(t, login + "--write-object " + shell_quoted(w + "/cert.der") + " --type cert --id 01 --label 'Seal Signer'"));
  EXPECT_TRUE(p11tool(t, login + "--keypairgen --key-type EC:prime256v1 --id 02 --label 'SM2 Signer'"));
  EXPECT_TRUE(p11tool(t, login + "--write-object " + shell_quoted(w + "/sm2.der") + " --type cert --id 02 --label 'SM2 Signer'"));
  EXPECT_TRUE(p11tool(t, login + "--write-object " + shell_quoted(w + "/ca.der") + " --type cert --id 0c --label 'Demo CA'"));
  fs::remove_all(w);  // the clear key is gone: only the token holds it now

  t.sealFolder = t.dir + "/seals-of-token";
  fs::create_directories(t.sealFolder);
  fs::copy(t.device + "/seals", t.sealFolder + "/seals", fs::copy_options::recursive);
  fs::copy_file(t.device + "/ca.pem", t.sealFolder + "/ca.pem");
  write_text(t.sealFolder + "/device.conf", "selected=Seal Signer\nseal-mode=1\n");
  write_text(t.sealFolder + "/seals/rsa-seal/seal.conf", "name=RSA Demo Seal\ntype=1\ncert=Seal Signer\n");
  write_text(t.sealFolder + "/seals/sm2-seal/seal.conf", "name=SM2 Demo Seal\ntype=1\ncert=SM2 Signer\n");
  return t;
}

// Standard output of a shell command.
inline std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline const char* kOtherLabel = "vemo-other";
inline const char* kOtherPin = "975310";

// A second token beside the first, as a second card in a second reader: "vemo-other" with a
// PIN of its own, holding the folder device's RSA signer again under the label "Other Signer"
// (CKA_ID 05), and a seal of that label in the seal folder. Answers the labels of the two
// tokens in the order the module lists them.
inline std::vector<std::string> add_second_token(const TokenFolder& t) {
  const std::string env = "SOFTHSM2_CONF=" + shell_quoted(t.conf) + " ";
  EXPECT_EQ(run(env + "softhsm2-util --init-token --free --label " + kOtherLabel + " --pin " + kOtherPin +
                " --so-pin " + kSoPin),
            0);
  const std::string w = t.dir + "/work-other", rsa = t.device + "/certs/rsa-signer";
  fs::create_directories(w);
  EXPECT_EQ(run("openssl pkey -in " + shell_quoted(rsa + "/key.p8") + " -passin pass:" + kPin + " -outform DER -out " +
                shell_quoted(w + "/key.der")),
            0);
  EXPECT_EQ(run("openssl x509 -in " + shell_quoted(rsa + "/cert.pem") + " -outform DER -out " + shell_quoted(w + "/cert.der")), 0);
  const std::string tool = env + "pkcs11-tool --module " + softhsm_module() + " --token-label " + kOtherLabel +
                           " --login --pin " + kOtherPin + " ";
  EXPECT_EQ(run(tool + "--write-object " + shell_quoted(w + "/key.der") +
                " --type privkey --id 05 --label 'Other Signer' --usage-sign --sensitive"),
            0);
  EXPECT_EQ(run(tool + "--write-object " + shell_quoted(w + "/cert.der") + " --type cert --id 05 --label 'Other Signer'"), 0);
  fs::remove_all(w);
  fs::copy(t.sealFolder + "/seals/rsa-seal", t.sealFolder + "/seals/other-seal", fs::copy_options::recursive);
  write_text(t.sealFolder + "/seals/other-seal/seal.conf", "name=Other Seal\ntype=1\ncert=Other Signer\n");

  std::vector<std::string> order;
  const std::string listing = capture(env + "pkcs11-tool --module " + softhsm_module() + " --list-token-slots 2>/dev/null");
  for (std::size_t at = 0; (at = listing.find("token label", at)) != std::string::npos; ++at) {
    const std::size_t colon = listing.find(':', at), end = listing.find('\n', at);
    std::string label = listing.substr(colon + 1, end - colon - 1);
    label.erase(0, label.find_first_not_of(' '));
    label.erase(label.find_last_not_of(' ') + 1);
    if (label == kTokenLabel || label == kOtherLabel) order.push_back(label);
  }
  EXPECT_EQ(order.size(), 2u) << listing;
  return order;
}

// The folders of a user who seals files with the token (home and run, private, and the others
// named) and a one-page contract to seal, at contract_path(t). False when one could not be made.
inline std::string contract_path(const TokenFolder& t) { return t.dir + "/docs/contract.pdf"; }
inline bool make_user(const TokenFolder& t, std::initializer_list<const char*> folders) {
  for (const char* d : {"home", "run", "docs"}) fs::create_directories(t.dir + "/" + d);
  for (const char* d : folders) fs::create_directories(t.dir + "/" + d);
  if (::chmod((t.dir + "/run").c_str(), 0700) != 0) return false;
  write_text(t.dir + "/docs/page.txt", "%%MediaBox 0 0 595 842\n%%Font Helv Helvetica\n"
                                       "BT /Helv 24 Tf 72 760 Td (Contract of sale) Tj ET\n");
  return run("mutool create -o " + shell_quoted(contract_path(t)) + " " + shell_quoted(t.dir + "/docs/page.txt")) == 0;
}

// Removes the token's folder and the folder device its keys came from.
inline void remove_token(const TokenFolder& t) {
  fs::remove_all(fs::path(t.device).parent_path());
  fs::remove_all(t.dir);
}

// Environment of a process that seals with the token: the module, its configuration, the
// seal folder through the (private) registry store, and no folder device.
inline void use_token(const TokenFolder& t, const std::string& module) {
  setenv("SOFTHSM2_CONF", t.conf.c_str(), 1);
  setenv("VEMO_PKCS11_MODULE", module.c_str(), 1);
  unsetenv("VEMO_DEVICE");
}

}  // namespace testtoken
