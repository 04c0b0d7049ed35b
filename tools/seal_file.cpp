// seal_file: seals a PDF without a window through the signing kernel's exports, or checks
// every signature of a sealed PDF with the kernel's own verification.
//
//   seal_file seal  IN OUT [--cert ID] [--picture PNG|GIF] [--page N] [--x X] [--y Y]
//   seal_file check FILE
//   seal_file certs
//
// The certificate device is the folder in $VEMO_DEVICE (or a token: docs/smartcard.md); its PIN
// is read from $VEMO_PIN (never from the command line, where other users could read it). A
// failure is one line on stderr in words with its code in brackets: the certificate library's words
// for a device cause (which device, and why), ours for the kernel's answers. The kernel's message
// boxes become lines with their level. Without --picture the seal picture of the certificate is
// used. X and Y are the seal's centre in PDF user space.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include "orbisk/orbisk.h"
#include <vector>

#include "cryptane.h"
#include "imagecore.h"
#include "win32/win32.h"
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
  // The code follows in our own brackets.
  static const std::regex trailing_code(R"( \(code -?[0-9]+\)$)");
  return std::regex_replace(words, trailing_code, "");
}

// One failure line: "seal_file: WORDS (CODE)"; a failure of seal_file's own has no code.
void fail_line(const std::string& words, int code) {
  if (code == 0)
    std::fprintf(stderr, "seal_file: %s\n", words.c_str());
  else
    std::fprintf(stderr, "seal_file: %s (%d)\n", words.c_str(), code);
}

// Our words for the kernel's answers a user of the command meets; the device's own causes come
// from the certificate library.
std::string kernel_words(int code, const std::string& path) {
  switch (code) {
    case -2006: return "cannot open " + path;
    case -2045: return path + " is not a PDF, or is damaged beyond repair";
    case -2010: return path + " does not contain any signatures";
    case -2008: return "a signature of " + path + " does not verify";
    case -2004: return "no seal picture for the certificate: add seals/<id>/seal.conf to the device, or give --picture";
    case -2005: return "the sealed document cannot be saved";
    case -2015: return "the page number lies outside " + path;
    case -2030: return path + " is encrypted and cannot be sealed";
    case -2033: return "the certificate is not valid now";
    case -2022: return path + " is in use by another writer, or cannot be read or written";
    case -2040: return "no permission to read " + path;
    case -2041: return path + " is certified with no changes allowed: a seal would break its certification";
    case -2046: return path + " needs a password";
    default: return "the signing kernel refused " + path;
  }
}

// The kernel's message boxes as lines on stderr with their level; each gets its default answer,
// as no one is there to press a button.
void boxes_to_stderr() {
  vw::SetMessageBoxHandler([](const vw::MessageBoxRecord& box) {
    const unsigned icon = box.type & 0xF0u;
    const char* level = icon == vw::MB_ICONERROR ? "error"
                        : icon == vw::MB_ICONWARNING ? "warning"
                        : icon == vw::MB_ICONQUESTION ? "question"
                        : icon == vw::MB_ICONINFORMATION ? "note"
                                                         : "message";
    const int answer = vw::DefaultButton(box.type);
    if (icon == vw::MB_ICONQUESTION)
      std::fprintf(stderr, "seal_file: %s: %s: %s (answered %d)\n", level, box.caption.c_str(), box.text.c_str(),
                   answer);
    else
      std::fprintf(stderr, "seal_file: %s: %s: %s\n", level, box.caption.c_str(), box.text.c_str());
    return answer;
  });
}

// The ids of the device's certificates, in the device's order: the library hands them to a
// chooser when it must pick one among several; ours notes them and declines.
int device_certificates(std::vector<std::string>& ids) {
  ids.clear();
  CryptaneSetChooser(
      [](void* context, int kind, const char* const* items, int count) {
        if (kind != 0) return 0;
        auto* out = static_cast<std::vector<std::string>*>(context);
        for (int i = 0; i < count; ++i) out->emplace_back(items[i]);
        return -1;
      },
      &ids);
  ClearSelectKeyID();
  int len = 0;
  int rc = GetCertBase64Data(nullptr, &len);
  CryptaneSetChooser(nullptr, nullptr);
  if (!ids.empty()) return 0;  // several: the chooser saw them all
  if (rc != 0) return rc;
  // One certificate: the library took it without asking.
  std::string id(256, '\0');
  int n = static_cast<int>(id.size()) - 1;
  if ((rc = GetSelectedCertId(reinterpret_cast<unsigned char*>(id.data()), &n)) != 0) return rc;
  id.resize(static_cast<std::size_t>(n));
  ids.push_back(id);
  return 0;
}

std::vector<unsigned char> from_base64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const auto k = alphabet.find(c);
    if (k == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(k);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
    }
  }
  return out;
}

// A text field of the current certificate ("" when the library has none).
std::string cert_field(const std::vector<unsigned char>& der, int field) {
  int len = 0;
  if (ParseCertFieldData(der.data(), static_cast<int>(der.size()), field, nullptr, &len) != 0 || len <= 0) return {};
  std::string text(static_cast<std::size_t>(len) + 1, '\0');
  if (ParseCertFieldData(der.data(), static_cast<int>(der.size()), field, reinterpret_cast<unsigned char*>(text.data()),
                         &len) != 0)
    return {};
  text.resize(static_cast<std::size_t>(len));
  return text;
}

// seal_file certs: each certificate of the device with its subject, key kind and seal picture.
// The device is closed before the program ends: a token's sessions must not outlive the
// PKCS#11 module, which tears itself down at exit.
int certs() {
  std::vector<std::string> ids;
  int rc = device_certificates(ids);
  if (rc != 0) {
    const std::string why = device_error();
    fail_line(why.empty() ? "the device lists no certificates" : why, rc);
    UnInitNuvLib();
    return 1;
  }
  for (const std::string& id : ids) {
    SetCurrentCertID(id.c_str());
    int len = 0;
    std::string b64;
    if (GetCertBase64Data(nullptr, &len) == 0 && len > 0) {
      b64.assign(static_cast<std::size_t>(len) + 1, '\0');
      if (GetCertBase64Data(reinterpret_cast<unsigned char*>(b64.data()), &len) == 0) b64.resize(static_cast<std::size_t>(len));
      else b64.clear();
    }
    const std::vector<unsigned char> der = from_base64(b64);
    std::printf("%s\n  subject: %s\n  key: %s\n", id.c_str(), cert_field(der, 7).c_str(), cert_field(der, 3).c_str());
    len = 0;
    const int seal = GetSealInfo(nullptr, &len);
    int w = 0, h = 0;
    if (seal == 0 && GetSealPicSize(&w, &h) == 0)
      std::printf("  seal picture: %d x %d mm\n", w, h);
    else if (seal == 0)
      std::printf("  seal picture: yes\n");
    else if (seal == CRY_ERR_CERT_EXPIRED)
      std::printf("  seal picture: none while the certificate is not valid (%d)\n", seal);
    else
      std::printf("  no seal picture: add seals/<id>/seal.conf with cert=%s (%d)\n", id.c_str(), seal);
  }
  UnInitNuvLib();
  return 0;
}

int check(const std::string& path) {
  int rc = PDF_Client_Init();
  if (rc != 0) {
    fail_line("the signing kernel cannot start", rc);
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
  if (rc == 0) {
    std::printf("%s: all %d signature(s) verify (kernel answer 0)\n", path.c_str(), count);
    return 0;
  }
  std::printf("%s: verification FAILS (kernel answer %d)\n", path.c_str(), rc);
  fail_line(kernel_words(rc, path), rc);
  return 1;
}

int seal(int argc, char** argv) {
  std::string in = argv[2], out = argv[3], cert, picture;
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
  std::vector<unsigned char> pic;
  if (!picture.empty()) {
    // The kernel takes a transparent GIF; another picture (PNG, JPEG) becomes one, as the
    // device's own seal pictures do.
    pic = read_all(picture);
    if (pic.empty()) {
      fail_line("cannot read the picture " + picture, 0);
      return 1;
    }
    if (!vemo::image::is_gif(pic.data(), pic.size())) {
      vemo::image::Rgba img;
      vemo::image::Bytes gif;
      if (!vemo::image::decode(pic.data(), pic.size(), img) || !vemo::image::encode_gif(img, gif)) {
        fail_line(picture + " is not a picture (PNG, GIF, JPEG)", 0);
        return 1;
      }
      pic.assign(gif.begin(), gif.end());
    }
  }
  int rc = PDF_Client_Init();
  if (rc != 0) {
    fail_line("the signing kernel cannot start", rc);
    return 1;
  }
  if (cert.empty()) {
    // Without --cert the device must hold exactly one certificate: a seal is never made with
    // a certificate the user did not mean.
    std::vector<std::string> ids;
    if ((rc = device_certificates(ids)) != 0) {
      const std::string why = device_error();
      fail_line(why.empty() ? "the device lists no certificates" : why, rc);
      PDF_Client_UnInit();
      return 1;
    }
    if (ids.size() != 1) {
      std::string list;
      for (const auto& id : ids) list += (list.empty() ? "" : ", ") + id;
      std::fprintf(stderr, "seal_file: the device holds %zu certificates (%s): choose one with --cert (seal_file certs lists them)\n",
                   ids.size(), list.c_str());
      PDF_Client_UnInit();
      return 2;
    }
    cert = ids[0];
  }
  // The certificate first: the login then opens its key alone, on the token that holds it.
  if ((rc = PDF_Client_SetCertId(cert.c_str())) != 0 || (rc = UkeyLoginIn("", pin)) != 0) {
    const std::string why = device_error();
    fail_line(why.empty() ? "the device refused certificate \"" + cert + "\" or its PIN" : why, rc);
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
      rc = PDF_Client_SealByCoordinateEx(app, page, x, y, 0, u"", pic.data(), static_cast<int>(pic.size()));
    }
  }
  if (rc == 0) rc = PDF_Client_OutFile(app, u16(out).c_str());
  const std::string why = rc != 0 ? device_error() : std::string();
  if (app) PDF_Client_CloseFile(app);
  PDF_Client_UnInit();
  if (rc != 0) {
    fail_line(why.empty() ? kernel_words(rc, in) : why, rc);
    return 1;
  }
  std::printf("sealed %s -> %s with %s (page %d at %.1f, %.1f)\n", in.c_str(), out.c_str(), cert.c_str(), page, x, y);
  return 0;
}

constexpr const char* kUsage =
    "usage: seal_file seal IN OUT [--cert ID] [--picture PNG|GIF] [--page N] [--x X] [--y Y]\n"
    "       seal_file check FILE\n"
    "       seal_file certs\n"
    "       seal_file --help | --version\n"
    "seal   seals page N (default 1) of IN into OUT with the device's certificate ID (required\n"
    "       when the device holds more than one), the seal's centre at X, Y in PDF user space\n"
    "       (default 300, 400); the picture is the certificate's seal picture unless --picture\n"
    "       names one (PNG or GIF; transparency is kept).\n"
    "check  checks every signature of FILE with the signing kernel.\n"
    "certs  lists the device's certificates: id, subject, key kind and seal picture.\n"
    "The device is the folder in $VEMO_DEVICE (or a token: docs/smartcard.md); its PIN is read\n"
    "from $VEMO_PIN.\n"
    "Exit status: 0 sealed, or every signature verifies; 1 sealing failed, or a signature does not\n"
    "verify, or the device cannot list its certificates; 2 bad usage (unknown option, no VEMO_PIN,\n"
    "no --cert on a device with several certificates).\n"
    "A failure is told on stderr in words with its code in brackets.\n";

}  // namespace

int main(int argc, char** argv) {
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "seal_file", kUsage, &help_exit)) return help_exit;
  boxes_to_stderr();
  if (argc >= 4 && std::strcmp(argv[1], "seal") == 0) return seal(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "certs") == 0) return certs();
  std::fputs(kUsage, stderr);
  return 2;
}
