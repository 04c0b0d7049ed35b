// Seal pictures converted and cut, read back by outside decoders (mutool, giftext).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stampwerk.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Converts seal pictures to GIF and cuts slices from them, then lets separate programs read the
// results. Commands go through run, which gives their exit code, or -1 if they did not end
// normally. The fixture generates a PNG and a BMP in a temporary directory; convert and crop ask
// the library for the size first and then fetch the bytes. outside_decode turns such bytes into
// RGBA pixels, which the tests compare with the colours drawn by the script or with the uncut
// picture.
int run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

Bytes read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void write_file(const std::string& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Pixels lie row by row without padding, depth bytes each, and at() does not check its range. With
// w 160 and depth 4, pixel 80,14 starts at (14 * 160 + 80) * 4 = 9280.
struct Pam {
  int w = 0, h = 0, depth = 0;
  Bytes px;
  const unsigned char* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * depth]; }
};

// Decodes a picture with mutool (an outside decoder) into RGBA.
Pam outside_decode(const std::string& dir, const Bytes& pic) {
  write_file(dir + "/in.gif", pic);
  Pam p;
  // At 96 dpi one picture pixel becomes one output pixel, so sizes can be compared directly. If
  // the command fails, the Pam stays empty with width 0.
  if (run("mutool draw -q -r 96 -c rgba -o '" + dir + "/out.pam' '" + dir + "/in.gif'") != 0) return p;
  Bytes b = read_file(dir + "/out.pam");
  // A PAM file starts with a short text header, so the first 200 bytes are enough to find its end.
  std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 200));
  std::size_t end = head.find("ENDHDR\n");
  if (end == std::string::npos) return p;
  std::istringstream in(head.substr(0, end));
  std::string key;
  // Words that are not one of the three keys, such as the magic number or the maximum value, are
  // read and passed over.
  while (in >> key) {
    if (key == "WIDTH") in >> p.w;
    if (key == "HEIGHT") in >> p.h;
    if (key == "DEPTH") in >> p.depth;
  }
  // The 7 is the length of "ENDHDR\n"; the pixels start right behind it.
  p.px.assign(b.begin() + end + 7, b.end());
  return p;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "vemo-stw-XXXXXX").string();
    // mkdtemp replaces the X characters in t itself and creates the directory, so each test works
    // in its own.
    dir_ = mkdtemp(t.data());
    // A 160 x 120 red ring on transparency (PNG) and an opaque blue-and-white BMP.
    std::string py = R"PY(
import struct, sys, zlib
w, h = 160, 120
rows = []
for y in range(h):
    row = bytearray(b"\0")
    for x in range(w):
        dx, dy = x - 79.5, y - 59.5
        r2 = dx * dx + dy * dy
        if 50 * 50 >= r2 >= 40 * 40:
            row += bytes((220, 20, 30, 255))
        elif r2 <= 10 * 10:
            row += bytes((20, 20, 200, 255))
        else:
            row += bytes((0, 0, 0, 0))
    rows.append(bytes(row))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
open(sys.argv[1] + "/ring.png", "wb").write(png)
bw, bh = 30, 20
pix = b""
for y in range(bh):
    line = b"".join(bytes((255, 0, 0)) if x < 15 else bytes((255, 255, 255)) for x in range(bw))
    pix += line + b"\0" * ((4 - len(line) % 4) % 4)
hdr = struct.pack("<2sIHHI", b"BM", 54 + len(pix), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, bw, bh, 1, 24, 0, len(pix), 2835, 2835, 0, 0)
open(sys.argv[1] + "/flag.bmp", "wb").write(hdr + info + pix)
)PY";
    // The ring is centred on 79.5,59.5: red from radius 40 to 50, a blue dot up to 10, the rest
    // clear. A BMP row has 30 * 3 = 90 bytes and gets 2 more to reach a multiple of 4. Its rows
    // are all alike, so their order does not matter.
    write_file(dir_ + "/make.py", Bytes(py.begin(), py.end()));
    ASSERT_EQ(run("python3 '" + dir_ + "/make.py' '" + dir_ + "'"), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The first call has no buffer and only reports the size. The second gets one byte more than
  // needed and must set cap back to the real length.
  Bytes convert(const Bytes& in) {
    int len = 0;
    EXPECT_EQ(SealFormatConvert(in.data(), static_cast<int>(in.size()), nullptr, &len), 0);
    Bytes out(len + 1, 0);
    int cap = len + 1;
    EXPECT_EQ(SealFormatConvert(in.data(), static_cast<int>(in.size()), out.data(), &cap), 0);
    EXPECT_EQ(cap, len);
    out.resize(cap);
    return out;
  }
  // Start and extent are percentages of the width. Unlike convert, the capacity is exactly the
  // reported size, so an exact fit has to be accepted.
  Bytes crop(float start, float extent, const Bytes& in) {
    int len = 0;
    EXPECT_EQ(SealCrop(start, extent, in.data(), static_cast<int>(in.size()), nullptr, &len), 0);
    Bytes out(len + 1, 0);
    int cap = len;
    EXPECT_EQ(SealCrop(start, extent, in.data(), static_cast<int>(in.size()), out.data(), &cap), 0);
    out.resize(cap);
    return out;
  }
  std::string dir_;
};

TEST_F(Pictures, ConvertedPngKeepsTransparencyForAnOutsideDecoder) {
  Bytes gif = convert(read_file(dir_ + "/ring.png"));
  // 13 bytes are the GIF signature and the logical screen descriptor, so there must be more than
  // these.
  ASSERT_GT(gif.size(), 13u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  write_file(dir_ + "/ring.gif", gif);
  // The exit code of a pipe is that of its last command, so 0 means that grep found the line.
  EXPECT_EQ(run("giftext '" + dir_ + "/ring.gif' | grep -q 'Transparency on: yes'"), 0);
  Pam p = outside_decode(dir_, gif);
  ASSERT_EQ(p.w, 160);
  ASSERT_EQ(p.h, 120);
  ASSERT_EQ(p.depth, 4);
  EXPECT_EQ(p.at(0, 0)[3], 0);     // outside the ring
  // This pixel is 29.5 from the centre, between the dot (10) and the ring (40).
  EXPECT_EQ(p.at(80, 30)[3], 0);   // inside the ring, between ring and dot
  // 45.5 above the centre, in the middle of the red band. The exact red and green values show that
  // the colour was not approximated.
  const unsigned char* ring = p.at(80, 14);
  EXPECT_EQ(ring[3], 255);
  EXPECT_EQ(ring[0], 220);
  EXPECT_EQ(ring[1], 20);
  const unsigned char* dot = p.at(80, 60);
  EXPECT_EQ(dot[2], 200);
  EXPECT_EQ(dot[3], 255);
}

TEST_F(Pictures, OpaqueBmpAndGifInputs) {
  Bytes gif = convert(read_file(dir_ + "/flag.bmp"));
  Pam p = outside_decode(dir_, gif);
  ASSERT_EQ(p.w, 30);
  ASSERT_EQ(p.h, 20);
  EXPECT_EQ(p.at(2, 2)[3], 255);
  EXPECT_EQ(p.at(2, 2)[2], 255);   // blue half (BMP rows are BGR)
  EXPECT_EQ(p.at(2, 2)[0], 0);
  EXPECT_EQ(p.at(25, 2)[0], 255);  // white half
  // A GIF converts to a GIF that decodes to the same pixels.
  Bytes ring = convert(read_file(dir_ + "/ring.png"));
  Bytes again = convert(ring);
  Pam a = outside_decode(dir_, ring), b = outside_decode(dir_, again);
  // The file bytes may differ; the decoded pixels may not.
  EXPECT_EQ(a.px, b.px);
}

TEST_F(Pictures, SlicesKeepPaletteAndTransparency) {
  Bytes gif = convert(read_file(dir_ + "/ring.png"));
  Pam whole = outside_decode(dir_, gif);
  Bytes left = crop(0, 50, gif), right = crop(50, 50, gif);
  for (auto* s : {&left, &right}) {
    // Same logical screen depth and the same global colour table as the source.
    ASSERT_GT(s->size(), 13u);
    // The low three bits of byte 10 give the table size: a value n means 2 to the power n + 1
    // colours of 3 bytes. With n = 1 that is 3 << 2 = 12 bytes, starting at byte 13.
    std::size_t table = 3u << ((gif[10] & 7) + 1);
    ASSERT_EQ((*s)[10] & 7, gif[10] & 7);
    EXPECT_TRUE(std::equal(gif.begin() + 13, gif.begin() + 13 + table, s->begin() + 13));
    write_file(dir_ + "/slice.gif", *s);
    EXPECT_EQ(run("giftext '" + dir_ + "/slice.gif' | grep -q 'Transparent Index: 0'"), 0);
  }
  Pam l = outside_decode(dir_, left), r = outside_decode(dir_, right);
  ASSERT_EQ(l.w, 80);
  ASSERT_EQ(r.w, 80);
  ASSERT_EQ(r.h, 120);
  // Samples every seventh row and fifth column. The right slice starts at column 80 of the whole
  // picture, hence the offset.
  for (int y = 0; y < 120; y += 7)
    for (int x = 0; x < 80; x += 5) {
      ASSERT_EQ(std::memcmp(l.at(x, y), whole.at(x, y), 4), 0) << x << "," << y;
      ASSERT_EQ(std::memcmp(r.at(x, y), whole.at(80 + x, y), 4), 0) << x << "," << y;
    }
  EXPECT_EQ(r.at(79, 0)[3], 0);
  // A slice of a PNG is cut from its converted form.
  Bytes fromPng = crop(25, 50, read_file(dir_ + "/ring.png"));
  // 50 percent of 160 columns is 80; the start at 25 percent does not change the width.
  EXPECT_EQ(outside_decode(dir_, fromPng).w, 80);
}

TEST_F(Pictures, RefusalsAndBufferCapacity) {
  Bytes gif = convert(read_file(dir_ + "/ring.png"));
  const int n = static_cast<int>(gif.size());
  int len = 0;
  // A negative start, an empty slice, one that ends at 110 percent and one wider than the picture.
  // Each is refused even when only the size is asked for.
  struct Case {
    float start, extent;
  } bad[] = {{-1, 10}, {0, 0}, {60, 50}, {0, 101}};
  for (auto& c : bad) EXPECT_EQ(SealCrop(c.start, c.extent, gif.data(), n, nullptr, &len), STW_ERR_BAD_ARGUMENT);
  // A readable argument that holds no picture gives the decode error, while the null pointer below
  // counts as a bad argument.
  Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  EXPECT_EQ(SealFormatConvert(junk.data(), static_cast<int>(junk.size()), nullptr, &len), STW_ERR_DECODE);
  EXPECT_EQ(SealCrop(0, 50, junk.data(), static_cast<int>(junk.size()), nullptr, &len), STW_ERR_DECODE);
  EXPECT_EQ(SealFormatConvert(nullptr, 10, nullptr, &len), STW_ERR_BAD_ARGUMENT);
  ASSERT_EQ(SealCrop(0, 50, gif.data(), n, nullptr, &len), 0);
  Bytes small(len);
  // One byte short is refused, whereas crop() above succeeds with exactly the reported size.
  int cap = len - 1;
  EXPECT_EQ(SealCrop(0, 50, gif.data(), n, small.data(), &cap), STW_ERR_BUFFER_TOO_SMALL);
}

}  // namespace
