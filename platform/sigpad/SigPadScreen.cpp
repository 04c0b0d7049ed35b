/*
 * Finds the pad's rectangle by reading the display state file and parsing its padrect line.
 * PadScreenRect loads the file up to a size limit and passes the text to PadRectFromState, which
 * touches no file. Nothing is cached, so each call sees the file as it is at that moment.
 */
#include "SigPadScreen.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "vemo_display/display.h"

namespace sigpad {

namespace {

// A file above this size counts as having no pad screen; it is not cut and parsed in part.
constexpr size_t kMaxStateBytes = 64 * 1024;

// Taking off '\r' lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The whole text must be one decimal number in int range: "-1280" passes, while "12px", "+5" and
// an empty field fail.
bool ReadInt(std::string_view s, int* out) {
  s = Trim(s);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// "padrect=1920,0,3200,800 # pad" gives a QRect at (1920, 0) of 1280 by 800: right and bottom are
// exclusive edges.
std::optional<QRect> PadRectFromState(std::string_view text) {
  std::optional<QRect> found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = Trim(line.substr(0, line.find('#')));
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != "padrect") continue;
    std::string_view v = line.substr(eq + 1);
    int n[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
      // The fourth field takes all that is left, so a fifth number makes it "4,5", which ReadInt
      // refuses.
      const size_t comma = i < 3 ? v.find(',') : std::string_view::npos;
      if (i < 3 && comma == std::string_view::npos) ok = false;
      else ok = ReadInt(v.substr(0, comma), &n[i]);
      if (i < 3 && ok) v = v.substr(comma + 1);
    }
    // The last line wins, as for the file's other keys.
    found.reset();
    const int64_t w = int64_t{n[2]} - n[0], h = int64_t{n[3]} - n[1];
    if (ok && w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX)
      found = QRect(n[0], n[1], static_cast<int>(w), static_cast<int>(h));
  }
  return found;
}

std::optional<QRect> PadScreenRect() {
  const std::string path = vdisp::StateFilePath();
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[4096];
  // The last, short block sets the stream's fail state though it holds data; the gcount test keeps
  // those bytes.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxStateBytes) return std::nullopt;
  }
  return PadRectFromState(text);
}

}  // namespace sigpad
