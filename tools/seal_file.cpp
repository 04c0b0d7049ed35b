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
// for a device cause (which device, and why), the system's for a file (the input cannot be read,
// the output's folder is missing or read-only, the disk is full, a file is busy), ours for the
// kernel's answers. The kernel's message boxes of a run that succeeds follow as lines with their
// level. Without --picture the seal picture of the certificate is used. X and Y are the seal's
// centre in PDF user space. File names are bytes: a name that is not UTF-8 is sealed as well.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "Util/output_mode.h"
#include "orbisk/orbisk.h"

#include "cryptane.h"
#include "imagecore.h"
#include "win32/win32.h"
#include "vemo_version.h"

namespace {

// A file name's bytes as the kernel's UTF-16 path: UTF-8 sequences decoded, every other byte B
// (a name that is not UTF-8, e.g. Latin-1 "caf\xe9.pdf") as U+DC00 + B, which the kernel
// turns back into that byte.
std::u16string u16(const std::string& s) {
  std::u16string out;
  auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xc0) == 0x80; };
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    size_t n = 0;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c >= 0xc2 && c <= 0xdf && cont(i + 1)) { cp = c & 0x1f; n = 2; }
    else if (c >= 0xe0 && c <= 0xef && cont(i + 1) && cont(i + 2)) { cp = c & 0x0f; n = 3; }
    else if (c >= 0xf0 && c <= 0xf4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) { cp = c & 0x07; n = 4; }
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8: their first byte is
    // carried alone.
    const bool valid = n == 1 || (n == 2 && cp >= 0x80) || (n == 3 && cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff)) ||
                       (n == 4 && cp >= 0x10000 && cp <= 0x10ffff);
    if (!valid) {
      out += static_cast<char16_t>(0xdc00 + c);
      ++i;
      continue;
    }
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

// The certificate library writes each device failure to stderr as well. seal_file tells a
// failure once, in its own line, so while the library and the kernel work stderr is held in
// memory; when they are done every held line is passed on except the library's copies of
// device failures ("cryptane: ... (code N)"), whose words seal_file's own line carries.
class HeldStderr {
 public:
  HeldStderr() {
    std::fflush(stderr);
    held_ = ::memfd_create("seal_file-stderr", MFD_CLOEXEC);
    if (held_ >= 0) saved_ = ::dup(2);
    if (saved_ < 0 || ::dup2(held_, 2) < 0) close_all();
  }
  ~HeldStderr() { release(); }
  HeldStderr(const HeldStderr&) = delete;
  HeldStderr& operator=(const HeldStderr&) = delete;
  void release() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    std::string text;
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(held_, buf, sizeof buf, at)) > 0) {
      text.append(buf, static_cast<size_t>(n));
      at += n;
    }
    static const std::regex device_failure(R"(^cryptane: .* \(code -?[0-9]+\)$)");
    for (size_t pos = 0; pos < text.size();) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      if (!std::regex_match(line, device_failure)) std::fprintf(stderr, "%s\n", line.c_str());
      pos = end + 1;
    }
    close_all();
  }

 private:
  void close_all() {
    if (saved_ >= 0) ::close(saved_);
    if (held_ >= 0) ::close(held_);
    saved_ = held_ = -1;
  }
  int saved_ = -1, held_ = -1;
};

// One failure line: "seal_file: WORDS (CODE)"; a failure of seal_file's own has no code.
void fail_line(const std::string& words, int code) {
  if (code == 0)
    std::fprintf(stderr, "seal_file: %s\n", words.c_str());
  else
    std::fprintf(stderr, "seal_file: %s (%d)\n", words.c_str(), code);
}

// The kernel's message boxes of a run, with their level; each got its default answer, as no
// one is there to press a button. They are told after the run: as lines of their own when it
// succeeded, as the cause of a failure the kernel gave no code of its own for.
struct Box {
  std::string level, caption, text;
  int answer;
  bool question;
};
std::vector<Box> g_boxes;

void hold_boxes() {
  vw::SetMessageBoxHandler([](const vw::MessageBoxRecord& box) {
    const unsigned icon = box.type & 0xF0u;
    const char* level = icon == vw::MB_ICONERROR ? "error"
                        : icon == vw::MB_ICONWARNING ? "warning"
                        : icon == vw::MB_ICONQUESTION ? "question"
                        : icon == vw::MB_ICONINFORMATION ? "note"
                                                         : "message";
    const int answer = vw::DefaultButton(box.type);
    g_boxes.push_back({level, box.caption, box.text, answer, icon == vw::MB_ICONQUESTION});
    return answer;
  });
}

void print_boxes() {
  for (const Box& b : g_boxes) {
    if (b.question)
      std::fprintf(stderr, "seal_file: %s: %s: %s (answered %d)\n", b.level.c_str(), b.caption.c_str(), b.text.c_str(),
                   b.answer);
    else
      std::fprintf(stderr, "seal_file: %s: %s: %s\n", b.level.c_str(), b.caption.c_str(), b.text.c_str());
  }
  g_boxes.clear();
}

// Our words for the kernel's answers a user of the command meets; the device's own causes come
// from the certificate library, the files' own causes from the system (read_cause, write_cause).
std::string kernel_words(int code, const std::string& path) {
  switch (code) {
    case -2006: return path + " does not exist";
    case -2045: return path + " is not a PDF, or is damaged beyond repair";
    case -2010: return path + " does not contain any signatures";
    case -2008: return "a signature of " + path + " does not verify, or " + path + " was changed after it was signed";
    case -2051: return path + " was changed after it was signed";
    case -2004: return "no seal picture for the certificate: add seals/<id>/seal.conf to the device, or give --picture";
    case -2005: return "the sealed document cannot be saved";
    case -2015: return "the page number lies outside " + path;
    case -2030: return path + " is encrypted and cannot be sealed";
    case -2033: return "the certificate is not valid now";
    case -2022: return path + " is in use by another writer, or cannot be read or written";
    case -2040: return "no permission to read " + path;
    case -2041: return "a seal would break a signature of " + path + ": its certification or its field lock allows no such change";
    case -2046: return path + " needs a password";
    default: {
      // The kernel's own box, when it showed one, says more than our default.
      std::string words = "the signing kernel refused " + path;
      if (!g_boxes.empty()) words += ": " + g_boxes.back().text;
      return words;
    }
  }
}

// Why path cannot be read, from the system; "" when it can be.
std::string read_cause(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return path + " does not exist";
    if (err == EACCES || err == EPERM) return "no permission to read " + path;
    return "cannot read " + path + ": " + std::strerror(err);
  }
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return folder ? path + " is a folder, not a PDF" : std::string();
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why the output could not be written, from the system's cause err (errno after the kernel's
// write); "" for a cause of another kind.
std::string write_cause(const std::string& out, int err) {
  const vemo_output_place place = vemo_output_place_of(out);
  // The kernel refuses to replace a device, a FIFO, a socket or a loop of links: the words say
  // what stands there.
  if (err != 0 && (place.error == EINVAL || place.error == ELOOP)) return vemo_output_refusal(out, place.error);
  const std::string& file = place.file;
  const std::string folder = folder_of(file);
  switch (err) {
    case ENOSPC:
    case EDQUOT: return "no space left on the disk for " + out + " (in " + folder + ")";
    case EFBIG: return "no space for " + out + ": it would be larger than the file-size limit (ulimit -f)";
    case ENOENT:
    case ENOTDIR: return "the folder " + folder + " for " + out + " does not exist";
    case EACCES:
    case EPERM: return "no permission to write " + out + " in the folder " + folder;
    case EROFS: return "the folder " + folder + " for " + out + " is read-only (a read-only file system)";
    case EISDIR: return out + " is a folder: give a file name for the sealed document";
    case 0: return {};
    default: return "cannot write " + out + ": " + std::strerror(err);
  }
}

// Whether another process holds path locked against us (shared for an input read alone,
// exclusive for an output): the file road's writers hold their files so.
bool held_by_another(const std::string& path, bool exclusive) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
                    sa.st_ino == sb.st_ino);
}

// Words for a refused opening of in (to be written to out): the file that is busy, the
// system's cause, else the kernel's answer.
std::string open_words(int code, const std::string& in, const std::string& out) {
  if (code == -2022) {
    const bool same = same_file(in, out);
    if (!same && held_by_another(out, true)) return out + " is in use by another writer";
    if (held_by_another(in, same)) return in + " is in use by another writer";
  }
  const std::string cause = read_cause(in);
  return cause.empty() ? kernel_words(code, in) : cause;
}

// "YYYY-MM-DD HH:MM:SS" (UTC) of now, the certificate library's form of dates.
std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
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
int certs(HeldStderr& held) {
  std::vector<std::string> ids;
  int rc = device_certificates(ids);
  if (rc != 0) {
    const std::string why = device_error();
    UnInitNuvLib();
    held.release();
    fail_line(why.empty() ? "the device lists no certificates" : why, rc);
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

// Words for a certificate the device holds but whose validity does not cover now ("" when it
// does, or cannot be read).
std::string validity_words(const std::string& cert) {
  int len = 0;
  std::string b64;
  if (GetCertBase64Data(nullptr, &len) != 0 || len <= 0) return {};
  b64.assign(static_cast<std::size_t>(len) + 1, '\0');
  if (GetCertBase64Data(reinterpret_cast<unsigned char*>(b64.data()), &len) != 0) return {};
  b64.resize(static_cast<std::size_t>(len));
  const std::vector<unsigned char> der = from_base64(b64);
  const std::string from = cert_field(der, 5), to = cert_field(der, 6), now = utc_now();
  if (from.empty() || to.empty()) return {};
  if (now > to) return "the certificate " + cert + " expired on " + to + " UTC";
  if (now < from) return "the certificate " + cert + " is not valid before " + from + " UTC";
  return {};
}

// Exit statuses of check.
constexpr int kCheckOk = 0, kCheckFails = 1, kCheckUnreadable = 3, kCheckNotPdf = 4, kCheckUnsigned = 5,
              kCheckNoKernel = 6, kCheckUnsupported = 7;

int check(const std::string& path) {
  HeldStderr held;
  int rc = PDF_Client_Init();
  if (rc != 0) {
    held.release();
    fail_line("the signing kernel cannot start", rc);
    return kCheckNoKernel;
  }
  // The kernel reads the file and checks every signature in signing order: byte ranges, the
  // signature over the covered bytes, and no change after signing. Opened as its own output,
  // the file is only read: nothing is written unless PDF_Client_OutFile is called.
  void* app = nullptr;
  int count = 0;
  rc = PDF_Client_InitFile(&app);
  bool opened = false;
  if (rc == 0) rc = PDF_Client_OpenFile(app, u16(path).c_str(), u16(path).c_str());
  if (rc == 0) {
    opened = true;
    rc = PDF_Client_Verify(app, 0, &count);
  }
  if (app) PDF_Client_CloseFile(app);
  PDF_Client_UnInit();
  held.release();
  if (rc == 0) {
    std::printf("%s: all %d signature(s) verify (kernel answer 0)\n", path.c_str(), count);
    return kCheckOk;
  }
  const std::string cause = opened ? std::string() : read_cause(path);
  if (!cause.empty()) {
    fail_line(cause, rc);
    return kCheckUnreadable;
  }
  if (rc == -2003) {
    // In a check the kernel's -2003 names a signature it cannot check, never a changed file.
    fail_line("a signature of " + path + " is of a form this system cannot check (its SubFilter or its algorithm); "
              "no other signature failed", rc);
    return kCheckUnsupported;
  }
  fail_line(kernel_words(rc, path), rc);
  switch (rc) {
    case -2006: case -2002: case -2022: case -2040: return kCheckUnreadable;
    case -2045: case -2043: case -2046: case -2047: return kCheckNotPdf;
    case -2010: return kCheckUnsigned;
    default: return kCheckFails;
  }
}

// Options of seal with their values; false (after one line on stderr) for bad usage.
struct SealOptions {
  std::string cert, picture;
  int page = 1;
  float x = 300, y = 400;
};

bool parse_seal_options(int argc, char** argv, SealOptions& o) {
  for (int i = 4; i < argc; ++i) {
    const std::string k = argv[i];
    if (k != "--cert" && k != "--picture" && k != "--page" && k != "--x" && k != "--y") {
      std::fprintf(stderr, "seal_file: unknown option %s\n", k.c_str());
      return false;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "seal_file: %s needs a value\n", k.c_str());
      return false;
    }
    const std::string v = argv[++i];
    if (k == "--cert") {
      o.cert = v;
    } else if (k == "--picture") {
      o.picture = v;
    } else if (k == "--page") {
      // Decimal digits alone, from 1: "abc", "2x", "-1" and "0" are no page.
      char* end = nullptr;
      errno = 0;
      const long n = v.find_first_not_of("0123456789") == std::string::npos && !v.empty()
                         ? std::strtol(v.c_str(), &end, 10)
                         : 0;
      if (errno != 0 || n < 1 || n > INT_MAX) {
        std::fprintf(stderr, "seal_file: --page takes a page number from 1, not \"%s\"\n", v.c_str());
        return false;
      }
      o.page = static_cast<int>(n);
    } else {
      char* end = nullptr;
      errno = 0;
      const float f = v.empty() ? 0 : std::strtof(v.c_str(), &end);
      if (v.empty() || errno != 0 || *end != '\0' || !std::isfinite(f)) {
        std::fprintf(stderr, "seal_file: %s takes a number, not \"%s\"\n", k.c_str(), v.c_str());
        return false;
      }
      (k == "--x" ? o.x : o.y) = f;
    }
  }
  return true;
}

int seal(int argc, char** argv) {
  const std::string in = argv[2], out = argv[3];
  SealOptions o;
  if (!parse_seal_options(argc, argv, o)) return 2;
  const char* pin = std::getenv("VEMO_PIN");
  if (!pin) {
    std::fprintf(stderr, "seal_file: set VEMO_PIN to the device PIN\n");
    return 2;
  }
  std::vector<unsigned char> pic;
  if (!o.picture.empty()) {
    // The kernel takes a transparent GIF; another picture (PNG, JPEG) becomes one, as the
    // device's own seal pictures do.
    pic = read_all(o.picture);
    if (pic.empty()) {
      const std::string cause = read_cause(o.picture);
      fail_line(cause.empty() ? "cannot read the picture " + o.picture : cause, 0);
      return 1;
    }
    if (!vemo::image::is_gif(pic.data(), pic.size())) {
      vemo::image::Rgba img;
      vemo::image::Bytes gif;
      if (!vemo::image::decode(pic.data(), pic.size(), img) || !vemo::image::encode_gif(img, gif)) {
        fail_line(o.picture + " is not a picture (PNG, GIF, JPEG)", 0);
        return 1;
      }
      pic.assign(gif.begin(), gif.end());
    }
  }
  HeldStderr held;
  std::string words;  // the one line of a failure
  int rc = PDF_Client_Init();
  if (rc != 0) {
    held.release();
    fail_line("the signing kernel cannot start", rc);
    return 1;
  }
  if (o.cert.empty()) {
    // Without --cert the device must hold exactly one certificate: a seal is never made with
    // a certificate the user did not mean.
    std::vector<std::string> ids;
    if ((rc = device_certificates(ids)) != 0) {
      const std::string why = device_error();
      PDF_Client_UnInit();
      held.release();
      fail_line(why.empty() ? "the device lists no certificates" : why, rc);
      return 1;
    }
    if (ids.size() != 1) {
      std::string list;
      for (const auto& id : ids) list += (list.empty() ? "" : ", ") + id;
      PDF_Client_UnInit();
      held.release();
      std::fprintf(stderr, "seal_file: the device holds %zu certificates (%s): choose one with --cert (seal_file certs lists them)\n",
                   ids.size(), list.c_str());
      return 2;
    }
    o.cert = ids[0];
  }
  // The certificate first: the login then opens its key alone, on the token that holds it.
  if ((rc = PDF_Client_SetCertId(o.cert.c_str())) != 0 || (rc = UkeyLoginIn("", pin)) != 0) {
    const std::string why = device_error();
    PDF_Client_UnInit();
    held.release();
    fail_line(why.empty() ? "the device refused certificate \"" + o.cert + "\" or its PIN" : why, rc);
    return 1;
  }
  void* app = nullptr;
  rc = PDF_Client_InitFile(&app);
  const std::u16string in16 = u16(in), out16 = u16(out);
  if (rc == 0 && (rc = PDF_Client_OpenFile(app, in16.c_str(), out16.c_str())) != 0) words = open_words(rc, in, out);
  if (rc == 0) {
    if (o.picture.empty()) {
      rc = PDF_Client_SealByCoordinate(app, o.page, o.x, o.y, 0, u"");
    } else {
      rc = PDF_Client_SealByCoordinateEx(app, o.page, o.x, o.y, 0, u"", pic.data(), static_cast<int>(pic.size()));
    }
    if (rc != 0) {
      words = device_error();
      // A certificate outside its validity is refused by the kernel with a code of its own
      // kind; its dates say why.
      if (words.empty()) words = validity_words(o.cert);
    }
    if (rc == 0) {
      errno = 0;
      rc = PDF_Client_OutFile(app, out16.c_str());
      const int err = errno;
      if (rc != 0) {
        words = device_error();
        if (words.empty()) words = write_cause(out, err);
      }
    }
  }
  if (app) PDF_Client_CloseFile(app);
  PDF_Client_UnInit();
  held.release();
  if (rc != 0) {
    fail_line(words.empty() ? kernel_words(rc, in) : words, rc);
    return 1;
  }
  print_boxes();
  std::printf("sealed %s -> %s with %s (page %d at %.1f, %.1f)\n", in.c_str(), out.c_str(), o.cert.c_str(), o.page,
              o.x, o.y);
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
    "       names one (PNG or GIF; transparency is kept). OUT is written beside itself and\n"
    "       renamed into place when whole; through a symbolic link the file it leads to is\n"
    "       sealed. A new OUT gets the mode of any new file (0666 less the umask). A folder,\n"
    "       a file that is not a regular file (a device node, a FIFO, a socket) or a loop of\n"
    "       links is never replaced.\n"
    "check  checks every signature of FILE with the signing kernel.\n"
    "certs  lists the device's certificates: id, subject, key kind and seal picture.\n"
    "The device is the folder in $VEMO_DEVICE (or a token: docs/smartcard.md); its PIN is read\n"
    "from $VEMO_PIN.\n"
    "Exit status: seal and certs: 0 sealed or listed; 1 sealing failed, or the device cannot\n"
    "list its certificates; 2 bad usage (an unknown option, an option without its value, a page\n"
    "or coordinate that is not a number, no VEMO_PIN, no --cert on a device with several\n"
    "certificates).\n"
    "             check: 0 every signature verifies; 1 a signature does not verify, or FILE was\n"
    "changed after it was signed; 3 FILE cannot be read; 4 FILE is not a PDF (or is damaged, or\n"
    "needs a password); 5 FILE holds no signature; 6 the signing kernel cannot start; 7 a signature\n"
    "is of a form the kernel cannot check (its SubFilter or algorithm) and none failed; 2 bad usage.\n"
    "A failure is told in one line on stderr: the file, the cause, and the code in brackets.\n";

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, which is told in words
  // and leaves no part file, instead of ending the program with no word at all.
  std::signal(SIGXFSZ, SIG_IGN);
  int help_exit = 0;
  if (vemo::HelpOrVersion(argc, argv, "seal_file", kUsage, &help_exit)) return help_exit;
  hold_boxes();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "seal") {
    if (argc < 4)
      return vemo::BadUsage("seal_file", "seal needs IN and OUT:", argc < 3 ? "neither was given" : "OUT is missing",
                            kUsage);
    return seal(argc, argv);
  }
  if (command == "check") {
    if (argc < 3) return vemo::BadUsage("seal_file", "check needs FILE:", "none was given", kUsage);
    if (argc > 3) return vemo::BadUsage("seal_file", "check takes one FILE; unexpected argument", argv[3], kUsage);
    return check(argv[2]);
  }
  if (command == "certs") {
    if (argc > 2) return vemo::BadUsage("seal_file", "certs takes no argument; unexpected", argv[2], kUsage);
    HeldStderr held;
    const int rc = certs(held);
    return rc;
  }
  if (command.size() > 1 && command[0] == '-') return vemo::BadUsage("seal_file", "unknown option", argv[1], kUsage);
  return vemo::BadUsage("seal_file", "unknown command", argv[1], kUsage);
}
