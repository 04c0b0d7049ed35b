/*
 * Finds where a loaded module lies on disk, decodes Base64 that may be broken into lines, and
 * converts numbers to and from text independently of the host's locale. Failures come back as an
 * empty text or the caller's fallback. Base64Decode relies on the stricter base64_decode for input
 * its own loop does not take.
 */
#include "Common/CommonFunc.h"

#include <dlfcn.h>
#include <unistd.h>

#include <iomanip>
#include <ios>
#include <limits.h>
#include <locale>
#include <sstream>

#include "Base64.h"

// A null address asks for the running executable, any other for the module that contains it.
// readlink writes no terminator, so the text is built from the returned length.
std::string GetModulePath(const void* address) {
    try {
        if (!address) {
            char buf[PATH_MAX];
            ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
            return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
        }
        Dl_info info{};
        if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
        std::string path = info.dli_fname;
        if (path[0] != '/') {
            // A name without a folder is the main program as the loader saw it.
            char buf[PATH_MAX];
            // realpath resolves against the current folder; when it fails the relative name stays,
            // and GetModuleFolder returns an empty text if that name has no slash.
            if (::realpath(path.c_str(), buf)) path = buf;
        }
        return path;
    } catch (...) {
        return {};
    }
}

std::string GetModuleFolder(const void* address) {
    std::string path = GetModulePath(address);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // The slash is kept, so a file name can be appended directly: "/opt/a/b.so" gives "/opt/a/".
    return path.substr(0, slash + 1);
}

namespace {

// Standard alphabet; every other character, '=' included, counts as 0.
struct DecodeTable {
    // 128 entries are enough because Base64Decode turns away bytes from 0x80 up before it looks
    // anything up.
    unsigned char v[128] = {};
    DecodeTable() {
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(a[i])] = static_cast<unsigned char>(i);
    }
};

}  // namespace

std::string Base64Decode(std::string_view text) {
    static const DecodeTable table;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && (text[i] == '\r' || text[i] == '\n')) ++i;
        if (i == n) return out;
        // A short tail, like a byte above 0x7F below, drops the output so far and decodes the
        // whole text again from its start, under base64_decode's stopping rules. "TWFuTQ" gives
        // "ManM" this way.
        if (n - i < 4) return base64_decode(text);
        unsigned char c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = static_cast<unsigned char>(text[i + k]);
            if (c[k] >= 0x80) return base64_decode(text);
        }
        unsigned v = (table.v[c[0]] << 18) | (table.v[c[1]] << 12) | (table.v[c[2]] << 6) | table.v[c[3]];
        out.push_back(static_cast<char>(v >> 16));
        // Padding went into v as 0, so these tests keep the filler bytes out. The loop goes on
        // after a padded group: "TQ==TQ==" gives "MM".
        if (c[2] != '=') out.push_back(static_cast<char>(v >> 8));
        if (c[3] != '=') out.push_back(static_cast<char>(v));
        i += 4;
    }
}

namespace {

bool SetBase(std::ios_base& s, int base) {
    switch (base) {
        case 10: s.setf(std::ios_base::dec, std::ios_base::basefield); return true;
        case 16: s.setf(std::ios_base::hex, std::ios_base::basefield); return true;
        case 8: s.setf(std::ios_base::oct, std::ios_base::basefield); return true;
        default: return false;
    }
}

// Reading stops at the first character that does not fit, so "12px" in base 10 gives 12. Empty
// text, a value out of T's range or a base other than 8, 10 and 16 gives the fallback.
template <typename T>
T ReadValue(const std::string& text, T fallback, int base) {
    std::istringstream s(text);
    s.imbue(std::locale::classic());  // the same digits whatever locale the host set
    if (!SetBase(s, base)) return fallback;
    T value{};
    s >> value;
    return s.fail() ? fallback : value;
}

template <typename T>
std::string WriteValue(T value, int width, int base) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    if (!SetBase(s, base)) return {};
    s.fill('0');
    // Hex and octal have fixed widths and ignore the width argument: 255 in base 16 is "000000ff".
    // In base 10 the width is a minimum, so 7 with width 3 is "007" and longer numbers are not
    // cut.
    if (base == 16) s << std::setw(8);
    else if (base == 8) s << std::setw(12);
    else if (width > 0) s << std::setw(width);
    s << value;
    return s.str();
}

}  // namespace

int32_t TextToNumber(const std::string& text, int32_t fallback, int base) { return ReadValue(text, fallback, base); }
float TextToFloat(const std::string& text, float fallback, int base) { return ReadValue(text, fallback, base); }
std::string NumberToText(int32_t value, int width, int base) { return WriteValue(value, width, base); }
std::string NumberToText(uint32_t value, int width, int base) { return WriteValue(value, width, base); }
