// seal_file: seals a PDF without a window through the signing kernel's exports, or checks
// every signature of a sealed PDF with the kernel's own verification.
//
//   seal_file seal  IN OUT [--cert ID] [--picture GIF] [--page N] [--x X] [--y Y]
//   seal_file check FILE
//
// The certificate device is the folder in $VEMO_DEVICE (or a token: docs/smartcard.md); its PIN
// is read from $VEMO_PIN (never from the command line, where other users could read it). A
// device failure prints the library's words for it: which device, and why. Without --picture the seal
// picture of the device is used. X and Y are the seal's centre in PDF user space.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include "orbisk/orbisk.h"
#include <vector>

#include "cryptane.h"
#include "vemo_version.h"

namespace {

std::u16string u16(const std::string& s) {
  // Paths here are ASCII or UTF-8; decode UTF-8 into UTF-16.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1f; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0f; n = 3; }
    else { cp = c & 0x07; n = 4; }
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (cp >> 10));
      out += static_cast<char16_t>(0xdc00 + (cp & 0x3ff));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::vector<unsigned char> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The certificate library's words for its last device failure ("" when it left none).
std::string device_error() {
  int len = 0;
  if (CryptaneLastError(nullptr, &len) != 0 || len <= 0) return {};
  std::string words(static_cast<std::size_t>(len) + 1, '\0');
  if (CryptaneLastError(reinterpret_cast<unsigned char*>(words.data()), &len) != 0) return {};
  words.resize(static_cast<std::size_t>(len));
  return words;
}

int check(const std::string& path) {
  int rc = PDF_Client_Init();
  if (rc != 0) {
    std::fprintf(stderr, "seal_file: PDF_Client_Init failed: %d\n", rc);
    return 1;
  }
  // The kernel reads the file and checks every signature in signing order: byte ranges, the
  // signature over the covered bytes, and no change after signing. Opened as its own output,
  // the file is only read: nothing is written unless PDF_Client_OutFile is called.
  void* app = nullptr;
  int count = 0;
  rc = PDF_Client_InitFile(&app);
  if (rc == 0) rc = PDF_Client_OpenFile(app, u16(path).c_str(), u16(path).c_str());
  if (rc == 0) rc = PDF_Client_Verify(app, 0, &count);
  if (app) PDF_Client_CloseFile(app);
  PDF_Client_UnInit();
  if (rc == 0)
    std::printf("%s: all %d signature(s) verify (kernel answer 0)\n", path.c_str(), count);
  else
    std::printf("%s: verification FAILS (kernel answer %d)\n", path.c_str(), rc);
  return rc == 0 ? 0 : 1;
}

int seal(int argc, char** argv) {
  std::string in = argv[2], out = argv[3], cert = "rsa-signer", picture;
  int page = 1;
  float x = 300, y = 400;
  for (int i = 4; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--cert") cert = argv[i + 1];
    else if (k == "--picture") picture = argv[i + 1];
    else if (k == "--page") page = std::atoi(argv[i + 1]);
    else if (k == "--x") x = static_cast<float>(std::atof(argv[i + 1]));
    else if (k == "--y") y = static_cast<float>(std::atof(argv[i + 1]));
    else {
      std::fprintf(stderr, "seal_file: unknown option %s\n", k.c_str());
      return 2;
    }
  }
  const char* pin = std::getenv("VEMO_PIN");
  if (!pin) {
    std::fprintf(stderr, "seal_file: set VEMO_PIN to the device PIN\n");
    return 2;
  }
  int rc = PDF_Client_Init();
  if (rc != 0) {
    std::fprintf(stderr, "seal_file: PDF_Client_Init failed: %d\n", rc);
    return 1;
  }
  // The certificate first: the login then opens its key alone, on the token that holds it.
  if ((rc = PDF_Client_SetCertId(cert.c_str())) != 0 || (rc = UkeyLoginIn("", pin)) != 0) {
    const std::string why = device_error();
    std::fprintf(stderr, "seal_file: the device refused certificate %s or its PIN: %d%s\n", cert.c_str(), rc,
                 why.empty() ? "" : (" (" + why + ")").c_str());
    PDF_Client_UnInit();
    return 1;
  }
  void* app = nullptr;
  rc = PDF_Client_InitFile(&app);
  if (rc == 0) rc = PDF_Client_OpenFile(app, u16(in).c_str(), u16(out).c_str());
  if (rc == 0) {
    if (picture.empty()) {
      rc = PDF_Client_SealByCoordinate(app, page, x, y, 0, u"");
    } else {
      auto pic = read_all(picture);
      rc = PDF_Client_SealByCoordinateEx(app, page, x, y, 0, u"", pic.data(), static_cast<int>(pic.size()));
    }
  }
  if (rc == 0) rc = PDF_Client_OutFile(app, u16(out).c_str());
  const std::string why = rc != 0 ? device_error() : std::string();
  if (app) PDF_Client_CloseFile(app);
  PDF_Client_UnInit();
  if (rc != 0) {
    std::fprintf(stderr, "seal_file: sealing %s failed with %d%s\n", in.c_str(), rc,
                 why.empty() ? "" : (" (" + why + ")").c_str());
    return 1;
  }
  std::printf("sealed %s -> %s with %s (page %d at %.1f, %.1f)\n", in.c_str(), out.c_str(), cert.c_str(), page, x, y);
  return 0;
}

constexpr const char* kUsage =
    "usage: seal_file seal IN OUT [--cert ID] [--picture PNG|GIF] [--page N] [--x X] [--y Y]\n"
    "       seal_file check FILE\n"
    "       seal_file --help | --version\n"
    "seal   seals page N (default 1) of IN into OUT with the device's certificate ID, the seal's\n"
    "       centre at X, Y in PDF user space (default 300, 400); the picture is the certificate's\n"
    "       seal picture unless --picture names one.\n"
    "check  checks every signature of FILE with the signing kernel.\n"
    "The device is the folder in $VEMO_DEVICE (or a token: docs/smartcard.md); its PIN is read\n"
    "from $VEMO_PIN.\n"
    "Exit status: 0 sealed, or every signature verifies; 1 sealing failed, or a signature does not\n"
    "verify; 2 bad usage (unknown option, no VEMO_PIN).\n";

}  // namespace

int main(int argc, char** argv) {
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "seal_file", kUsage, &help_exit)) return help_exit;
  if (argc >= 4 && std::strcmp(argv[1], "seal") == 0) return seal(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  std::fputs(kUsage, stderr);
  return 2;
}
