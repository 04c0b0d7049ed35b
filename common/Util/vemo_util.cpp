// Folders, text conversions and the kernel's small shared routines.
#include "Util/vemo_util.h"

#include "Util/output_mode.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Util/vemo_log.h"
#include "win32/win32.h"

// ---------------------------------------------------------------- folders

std::string vemo_get_appdata_dir(const std::string& maker) {
  // An empty result means there is no usable folder, and vemo_get_log_dir passes it on the same
  // way. A good result ends in "/", so vemo_log_init can append the file name directly.
  std::string base = vw::LocalAppDataDir();
  if (base.empty()) return {};
  std::string dir = base + "/" + maker + "/";
  if (!vw::CreateDirectories(dir, 0700)) return {};
  return dir;
}

std::string vemo_get_log_dir(const std::string& base, const std::string& folder) {
  std::string dir = base.empty() ? vemo_get_appdata_dir() : base;
  if (dir.empty()) return {};
  // The separator is added where the base lacks one: base "/tmp/x" and folder "logs" give
  // "/tmp/x/logs/".
  if (dir.back() != '/') dir += '/';
  dir += folder + "/";
  if (!vw::CreateDirectories(dir, 0700)) return {};
  return dir;
}

// ---------------------------------------------------------------- text conversions

std::string vemo_ws2s(std::u16string_view ws) { return vw::Utf16ToUtf8(ws); }

std::string vemo_ws2s(const char16_t* ws) { return ws ? vemo_ws2s(std::u16string_view(ws)) : std::string(); }

// Null must be caught here, because a string_view cannot be built from a null pointer.
std::u16string vemo_s2ws(const char* s) { return s ? vemo_s2ws(std::string_view(s)) : std::u16string(); }

std::u16string vemo_s2ws(std::string_view s) {
  // The choice is made for the whole text: a single invalid byte sends all of it through GB18030.
  // The bytes C4 E3 are not UTF-8, since E3 cannot continue C4, and so become U+4F60.
  if (vw::IsValidUtf8(s)) return vw::Utf8ToUtf16(s);
  return vw::Utf8ToUtf16(vw::Gb18030ToUtf8Lossy(s));
}

std::string vemo_utf8_to_ansi(std::string_view utf8) {
  // Through UTF-16, as the two-step conversion of the system does: what is not UTF-8 becomes U+FFFD.
  return vw::Utf16ToUtf8(vw::Utf8ToUtf16(utf8));
}

std::string vemo_utf16le_to_utf8(std::u16string_view units) { return vw::Utf16ToUtf8(units); }

std::string vemo_utf16be_to_utf8(std::u16string_view units) {
  std::u16string swapped(units);
  // The shift runs in int and the cast drops what leaves the low 16 bits: 0x4100 becomes 0x41 |
  // 0x410000, cut to 0x0041.
  for (char16_t& u : swapped) u = static_cast<char16_t>((u >> 8) | (u << 8));
  return vw::Utf16ToUtf8(swapped);
}

// Expects units that were read as little-endian. A mark seen as 0xFEFF then shows the order was
// right, 0xFFFE that each unit needs swapping. The mark is not part of the result, and text
// without one gives an empty string.
std::string vemo_utf16_to_utf8(std::u16string_view units) {
  if (units.empty()) return {};
  if (units[0] == 0xFEFF) return vemo_utf16le_to_utf8(units.substr(1));
  if (units[0] == 0xFFFE) return vemo_utf16be_to_utf8(units.substr(1));
  return {};
}

std::u16string vemo_pdf_text_to_wide(const unsigned char* bytes, size_t length) {
  if (!bytes || length == 0) return {};
  if (length > 1 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    // The bytes read as little-endian units, the mark included; the mark then tells the order.
    std::u16string units(length / 2, u'\0');
    // FE FF 00 41 gives the units 0xFFFE and 0x4100, which the swap for big-endian text turns into
    // "A". An odd last byte is left out, as length / 2 rounds down.
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return vemo_s2ws(vemo_utf8_to_ansi(vemo_utf16_to_utf8(units)));
  }
  // The mark is only skipped; the rest is still checked by vemo_s2ws like unmarked text. With
  // nothing after the mark, length is 0 and the result is empty.
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    length -= 3;
  }
  // The bytes need no terminator: the search ends at length, or at the first zero byte if that
  // comes sooner.
  size_t text_length = strnlen(reinterpret_cast<const char*>(bytes), length);
  return vemo_s2ws(std::string_view(reinterpret_cast<const char*>(bytes), text_length));
}

std::string vemo_pdf_text_from_ansi(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
  // cast. Empty text also leaves here, without a mark.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  const std::u16string units = vemo_s2ws(text);
  // Other text becomes big-endian UTF-16 behind its mark: U+00E9 is written as FE FF 00 E9.
  // vemo_pdf_text_to_wide recognises this form.
  std::string out = "\xFE\xFF";
  out.reserve(2 + 2 * units.size());
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

char* w2c(char* dest, const char16_t* src, size_t size) {
  VEMO_TRACE_SCOPE("w2c");
  if (!dest || size == 0) return dest;
  if (!src) {
    dest[0] = '\0';
    return dest;
  }
  std::string text = vemo_ws2s(std::u16string_view(src));
  size_t n = text.size();
  // size counts bytes, the terminator included. With size 4 and the UTF-8 bytes 61 E4 BD A0, n
  // starts at 3, steps back over A0 and BD to the lead byte E4, and only "a" is copied.
  if (n > size - 1) {
    // Cut before the character that would not fit whole.
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
  return dest;
}

// ---------------------------------------------------------------- small routines

std::string vemo_base64_encode(const unsigned char* data, size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  if (!data || length == 0) return out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < length because length - 2 would wrap around for a single byte.
  for (; i + 2 < length; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One byte left over gives two letters and "==", two give three letters and "=": "M" becomes
  // "TQ==", "Ma" becomes "TWE=".
  if (i < length) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < length) v |= uint32_t(data[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < length ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// The value of one "digit"; anything that is not a hex digit still gives some value.
unsigned HexValue(unsigned char c) {
  // The ranges are tested from the top down, so each test needs only a lower bound. The offsets
  // map 'a' to 97 - 87 = 10 and 'F' to 70 - 55 = 15.
  if (c > 0x7F) return c & 0x0F;
  if (c >= 'a') return c - 87u;
  if (c >= 'A') return c - 55u;
  if (c >= '0') return c - 48u;
  return c & 0x0F;
}

bool FillRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what it has. On false the buffer may be partly filled.
    ssize_t r = getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

// The caller owns the result and releases it with free. An odd last digit is ignored: "0A1F3"
// gives the two bytes 0A 1F.
unsigned char* HexStringToByte(const char* hex, size_t* length) {
  VEMO_TRACE_SCOPE("HexStringToByte");
  if (length) *length = 0;
  if (!hex) return nullptr;
  size_t n = std::strlen(hex) / 2;
  // At least one byte is requested, so that empty text yields a non-null pointer and null keeps
  // meaning failure.
  auto* out = static_cast<unsigned char*>(std::malloc(n ? n : 1));
  if (!out) return nullptr;
  const auto* s = reinterpret_cast<const unsigned char*>(hex);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((HexValue(s[2 * i]) << 4) | HexValue(s[2 * i + 1]));
  if (length) *length = n;
  return out;
}

void vemo_cal_fieldname(char* dest) {
  VEMO_TRACE_SCOPE("vemo_cal_fieldname");
  if (!dest) return;
  unsigned char bits[16];
  if (!FillRandom(bits, sizeof bits)) {
    // No kernel randomness: the process id, a counter and the clock still never repeat in a process.
    static std::atomic<uint64_t> counter{0};
    uint64_t a = (uint64_t(getpid()) << 32) ^ counter.fetch_add(1);
    uint64_t b = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::memcpy(bits, &a, 8);
    std::memcpy(bits + 8, &b, 8);
  }
  // dest needs 33 bytes. Each call writes two digits and a terminator, which the next pair
  // overwrites.
  for (size_t i = 0; i < sizeof bits; ++i) std::snprintf(dest + 2 * i, 3, "%02x", bits[i]);
  dest[32] = '\0';
}

int get_system_dpi() {
  VEMO_TRACE_SCOPE("get_system_dpi");
  int x = vw::GetScreenDpiX(), y = vw::GetScreenDpiY();
  if (x <= 0 || y <= 0) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "load user32.dll failed");
    return 0;
  }
  // This is 0.96 times the mean of both values, rounded down: 96 and 96 give 18432.5 / 200, so 92.
  return static_cast<int>(std::trunc(((x + y) * 96 + 0.5) / 200));
}

namespace {

// Copies into a new file beside the destination, then renames it over the destination.
// Returns 0 or the errno of the failing step.
int CopyReplacing(const char* source, const char* destination) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    close(in);
    return e;
  }
  // Through a link the file it leads to is replaced, so the link stays; a device, a FIFO, a
  // socket, a folder or a loop of links is never replaced.
  const vemo_output_place place = vemo_output_place_of(destination);
  if (place.error != 0) {
    close(in);
    return place.error;
  }
  const std::string& dest = place.file;
  unsigned char rnd[6] = {};
  FillRandom(rnd, sizeof rnd);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x.part", rnd[0], rnd[1], rnd[2], rnd[3], rnd[4],
                rnd[5]);
  // The temporary file stands in the destination's folder because rename cannot cross file
  // systems.
  std::string temp = dest + suffix;
  // O_EXCL refuses a name that already exists, so the unlink at the end can only concern a file
  // made here. Mode 0600 keeps the unfinished copy private until fchmod.
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  int error = 0;
  static constexpr size_t kChunk = 1 << 20;
  auto* buf = static_cast<char*>(std::malloc(kChunk));
  if (!buf) error = ENOMEM;
  while (!error) {
    ssize_t n = read(in, buf, kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    // A write may take only part of the chunk. After EINTR error stays 0 and the same bytes are
    // tried again; another error ends both loops.
    for (ssize_t done = 0; done < n && !error;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno != EINTR) error = errno;
        continue;
      }
      done += w;
    }
  }
  std::free(buf);
  close(in);
  // A replaced file keeps its mode; a new copy gets the source's less the umask, as cp does.
  if (!error && fchmod(out, vemo_output_mode(dest, source)) != 0) error = errno;
  // The data must reach the disk before the rename, or a crash could leave the destination's name
  // on an incomplete file.
  if (!error && fsync(out) != 0) error = errno;
  // close comes first in the condition so that it runs even after an error, while the earlier
  // error is the one kept.
  if (close(out) != 0 && !error) error = errno;
  // What stands there may have been swapped for a node while the copy was written.
  if (!error && !vemo_output_still_replaceable(dest)) error = errno;
  // rename swaps the file in one step: a reader opening the name finds the old content or the
  // complete new one.
  if (!error && rename(temp.c_str(), dest.c_str()) != 0) error = errno;
  if (error) unlink(temp.c_str());
  return error;
}

}  // namespace

int vemo_copyfile(const char* source, const char* destination) {
  VEMO_TRACE_SCOPE("vemo_copyfile");
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "[PDF_Client_RewritePDF]: wsFileOut is %s",
                 source ? source : "");
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "[PDF_Client_RewritePDF]: sFileInName is %s",
                 destination ? destination : "");
  // Null or empty names become EINVAL before a file is touched. The errno value goes to the log
  // only; the caller gets 1 for any failure.
  int error = (source && destination && *source && *destination) ? CopyReplacing(source, destination) : EINVAL;
  if (error) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "[vemo_copyfile]:CopyFile  %s,error:%d", "failed", error);
    return 1;
  }
  return 0;
}
