// Transparent 16-colour GIFs: which colour turns transparent, what stays opaque, and the
// two-call length protocol; giftext reads every GIF we make.
#include <gtest/gtest.h>

#include <regex>

#include "control_env.h"
#include "sealing/SealCursor.h"
#include "sealing/SealPicture.h"

#include <QMouseEvent>
#include <QWidget>

namespace {

// Starts as "nothing found": the transparent index stays -1 when giftext prints none, and callers
// must check it against the palette size before using it as an index. Palette entries are packed
// as 0xRRGGBB.
struct GifFacts {
  int width = 0, height = 0;
  int transparent = -1;
  std::vector<std::uint32_t> palette;
};

// What giftext sees in a GIF: screen size, the colour map and the transparent index.
GifFacts GiftextFacts(const ctl::Bytes& gif) {
  // Made on the first call and kept until the process ends. Each call overwrites the same
  // picture.gif, which works because giftext has finished reading it before the next call writes.
  static ctl::PrivateHome* home = new ctl::PrivateHome;
  const std::string path = home->root + "/picture.gif";
  ctl::WriteFile(path, gif);
  // Error output is merged in, so the failure message at the end shows why giftext could not read
  // the file.
  const std::string text = ctl::Run("giftext -c -e '" + path + "' 2>&1");
  GifFacts f;
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"(Width = (\d+), Height = (\d+))"))) {
    f.width = std::stoi(m[1]);
    f.height = std::stoi(m[2]);
  }
  if (std::regex_search(text, m, std::regex(R"(Transparent Index: (\d+))"))) f.transparent = std::stoi(m[1]);
  // The printed index is matched but not stored: an entry's place in the palette is the order of
  // printing. A line such as "1: ffh 00h 00h" becomes 0xFF0000.
  std::regex entry(R"((\d+):\s+([0-9a-f]{2})h\s+([0-9a-f]{2})h\s+([0-9a-f]{2})h)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    const auto& e = *it;
    f.palette.push_back(static_cast<std::uint32_t>(std::stoul(e[2], nullptr, 16) << 16 |
                                                   std::stoul(e[3], nullptr, 16) << 8 | std::stoul(e[4], nullptr, 16)));
  }
  EXPECT_GT(f.width, 0) << text;
  return f;
}

// Runs the two-call protocol: a null buffer asks for the length, then the second call takes the
// capacity in the same variable and replaces it with the bytes written.
ctl::Bytes ToGif(const ctl::Bytes& picture) {
  int length = 0;
  EXPECT_EQ(EncodeTransparentGif(picture.data(), picture.size(), nullptr, &length), 0);
  // One byte more than needed, so that the capacity passed in differs from the expected length.
  // Were the second call to leave the variable alone, the comparison below would fail.
  ctl::Bytes gif(static_cast<std::size_t>(length) + 1, 0);
  int capacity = length + 1;
  EXPECT_EQ(EncodeTransparentGif(picture.data(), picture.size(), gif.data(), &capacity), 0);
  EXPECT_EQ(capacity, length) << "both calls give the same length";
  gif.resize(static_cast<std::size_t>(capacity));
  return gif;
}

// The colour of a pixel as the GIF shows it; transparent pixels give nothing.
std::optional<std::uint32_t> Shown(const ctl::Bytes& gif, int x, int y) {
  SealImage img;
  EXPECT_TRUE(DecodePicture(gif, PicFormat::Gif, img));
  const auto& p = img.indexed;
  // Pixels are stored row by row, one index each, with no padding between rows.
  const int k = p.index[static_cast<std::size_t>(y) * p.width + x];
  if (k == p.transparent) return std::nullopt;
  return p.palette[k];
}

}  // namespace

TEST(TransparentGif, TheCornerColourBecomesTransparentUnlessItIsAPurePrimary) {
  ctl::App();
  struct Case {
    const char* what;
    QRgb background;
    QRgb corner;  // drawn over the top-left pixel
    std::uint32_t transparent;
    std::uint32_t opaque;  // a colour that must stay visible
  };
  // In the second case the pure red corner must not be keyed, or the whole ring would vanish with
  // it; white is keyed instead. In the third the corner's 0xFAFAFA is keyed although the picture
  // also holds white.
  const std::vector<Case> cases = {
      {"white corner", qRgb(255, 255, 255), qRgb(255, 255, 255), 0xFFFFFF, 0xFF0000},
      {"ink in the corner", qRgb(255, 255, 255), qRgb(255, 0, 0), 0xFFFFFF, 0xFF0000},
      {"light grey corner", qRgb(250, 250, 250), qRgb(250, 250, 250), 0xFAFAFA, 0xFF0000},
  };
  for (const Case& c : cases) {
    QImage img = ctl::RingSeal(60, 40, c.background);
    img.setPixel(0, 0, c.corner);
    // Puts real white beside the near-white grey, to show that only the keyed colour vanishes.
    // With a white background the pixel would be transparent like the rest, so it is left out.
    if (c.background != qRgb(255, 255, 255)) img.setPixel(30, 20, qRgb(255, 255, 255));  // white stays
    const ctl::Bytes gif = ToGif(ctl::Encode(img, "PNG"));
    const GifFacts f = GiftextFacts(gif);
    EXPECT_EQ(f.width, 60) << c.what;
    EXPECT_EQ(f.height, 40) << c.what;
    // These two stop the test on failure, because the index is used on the palette right after.
    ASSERT_GE(f.transparent, 0) << c.what;
    ASSERT_LT(f.transparent, static_cast<int>(f.palette.size())) << c.what;
    EXPECT_EQ(f.palette[f.transparent], c.transparent) << c.what;
    EXPECT_LE(f.palette.size(), 16u) << c.what;
    // Sampled away from (0, 0), whose colour the case may have replaced, so this sees the
    // background itself.
    EXPECT_EQ(Shown(gif, 2, 20), std::nullopt) << c.what << ": background";
    EXPECT_EQ(Shown(gif, 30, 4), c.opaque) << c.what << ": ring";
    if (c.background != qRgb(255, 255, 255)) {
      EXPECT_EQ(Shown(gif, 30, 20), 0xFFFFFFu) << c.what;
    }
  }
}

// A seal on a transparent background: the corner decodes as (0, 0, 0, 0). Keyed before the
// transparency is removed, black would be the transparent colour and the red ink, its
// nearest palette entry, would vanish with the background.
TEST(TransparentGif, ATransparentBackgroundKeysWhiteAndTheInkStays) {
  ctl::App();
  const QImage img = ctl::RingSeal(50, 50, qRgba(0, 0, 0, 0), qRgb(200, 10, 20));
  const ctl::Bytes gif = ToGif(ctl::Encode(img, "PNG"));
  const GifFacts f = GiftextFacts(gif);
  ASSERT_GE(f.transparent, 0);
  EXPECT_EQ(f.palette[f.transparent], 0xFFFFFFu);
  // The ink (200, 10, 20) is C8, 0A, 14 in hex: it must come through unchanged, not merely stay
  // visible.
  EXPECT_EQ(Shown(gif, 25, 5), 0xC80A14u);
  EXPECT_EQ(Shown(gif, 0, 0), std::nullopt);
  EXPECT_EQ(Shown(gif, 25, 25), std::nullopt);
}

TEST(TransparentGif, FewColoursKeepTheirValuesAndManyAreReducedToSixteen) {
  ctl::App();
  // Each column has one colour, so this picture has exactly 16 and needs no reduction. The other
  // has a different colour in each of its 4096 pixels.
  QImage few(16, 4, QImage::Format_RGB32);
  QImage many(64, 64, QImage::Format_RGB32);
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 4; ++y) few.setPixel(x, y, qRgb(255 - x * 15, x * 11, 128));
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) many.setPixel(x, y, qRgb(x * 4, y * 4, 255 - x * 2));
  const ctl::Bytes fewGif = ToGif(ctl::Encode(few, "PNG"));
  for (int x = 0; x < 16; ++x) {
    if (x == 0) continue;  // the corner's colour is the transparent one
    // Column 1, for example, is (240, 11, 128) and must read back as 0xF00B80.
    EXPECT_EQ(Shown(fewGif, x, 2), static_cast<std::uint32_t>((255 - x * 15) << 16 | (x * 11) << 8 | 128)) << x;
  }
  const GifFacts f = GiftextFacts(ToGif(ctl::Encode(many, "PNG")));
  EXPECT_EQ(f.palette.size(), 16u);
}

TEST(TransparentGif, RefusesWhatIsNoPictureAndBuffersTooSmall) {
  ctl::App();
  const std::string junk = "this is no picture at all";
  // The odd length and the 0xAB filling are markers: a refused call must leave both as they were.
  int length = 1234;
  std::vector<std::uint8_t> out(64, 0xAB);
  EXPECT_EQ(EncodeTransparentGif(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), out.data(), &length),
            -1);
  EXPECT_EQ(length, 1234);
  EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0xAB));
  EXPECT_EQ(EncodeTransparentGif(nullptr, 0, nullptr, &length), -1);

  const ctl::Bytes png = ctl::Encode(ctl::RingSeal(40, 40, qRgb(255, 255, 255)), "PNG");
  int needed = 0;
  ASSERT_EQ(EncodeTransparentGif(png.data(), png.size(), nullptr, &needed), 0);
  // One byte short of the length just reported. The buffer itself has the full size, and comparing
  // all of it shows that the refusal comes before anything is written.
  int capacity = needed - 1;
  std::vector<std::uint8_t> small(static_cast<std::size_t>(needed), 0xAB);
  EXPECT_EQ(EncodeTransparentGif(png.data(), png.size(), small.data(), &capacity), -1);
  EXPECT_EQ(small, std::vector<std::uint8_t>(static_cast<std::size_t>(needed), 0xAB));
}

TEST(DecodePicture, TakesOnlyTheNamedFormatAndReadsTheStoredResolution) {
  ctl::App();
  const QImage img = ctl::RingSeal(30, 20, qRgb(255, 255, 255));
  // A width of 0 means the picture must be refused; the dpi expected then is 96, the same as for a
  // picture that stores no resolution.
  struct Case {
    const char* what;
    ctl::Bytes bytes;
    PicFormat format;
    int width;
    int dpi;
  };
  const ctl::Bytes gif = ToGif(ctl::Encode(img, "PNG"));
  // PNG keeps whole pixels per metre, so 300 dpi is not stored exactly (11811 per metre is
  // 299.9994 dpi) yet must read as 300. The JPEG holds 200 dpi but is refused as PNG, so that
  // value must not reach the result.
  const std::vector<Case> cases = {
      {"PNG at 300 dpi", ctl::Encode(img, "PNG", 300), PicFormat::Png, 30, 300},
      {"PNG without a resolution", ctl::Encode(img, "PNG"), PicFormat::Png, 30, 96},
      {"JPEG as PNG", ctl::Encode(img, "JPG", 200), PicFormat::Png, 0, 96},
      {"GIF as PNG", gif, PicFormat::Png, 0, 96},
      {"PNG as GIF", ctl::Encode(img, "PNG"), PicFormat::Gif, 0, 96},
      {"GIF as GIF", gif, PicFormat::Gif, 30, 96},
      {"JPEG by its own signature", ctl::Encode(img, "JPG"), PicFormat::Auto, 30, 96},
  };
  for (const Case& c : cases) {
    SealImage out;
    EXPECT_EQ(DecodePicture(c.bytes, c.format, out), c.width > 0) << c.what;
    EXPECT_EQ(out.Width(), c.width) << c.what;
    EXPECT_EQ(out.xdpi, c.dpi) << c.what;
  }
}

TEST(SealCursor, HotSpotAtTheCentreAndTheTransparentColourSeeThrough) {
  ctl::App();
  EXPECT_FALSE(CreateCursorFromPicture({}).has_value());
  const ctl::Bytes png = ctl::Encode(ctl::RingSeal(20, 20, qRgb(255, 255, 255)), "PNG");
  EXPECT_FALSE(CreateCursorFromPicture(png).has_value()) << "the cursor is made from GIF pictures";

  // Odd sizes show the rounding of the centre: 151 / 2 gives 75 and 55 / 2 gives 27.
  QImage img = ctl::RingSeal(151, 55, qRgb(255, 255, 255));
  auto cursor = CreateCursorFromPicture(ToGif(ctl::Encode(img, "PNG")));
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->hotSpot, QPoint(75, 27));
  EXPECT_EQ(cursor->cursor.hotSpot(), QPoint(75, 27));
  EXPECT_EQ(cursor->picture.size(), QSize(151, 55));
  EXPECT_EQ(qAlpha(cursor->picture.pixel(0, 0)), 0);
  // qRgb has full alpha, so this checks that the ink is opaque as well as red.
  EXPECT_EQ(cursor->picture.pixel(75, 6), qRgb(255, 0, 0));
  EXPECT_FALSE(cursor->overlay) << "the offscreen platform takes any cursor";
}

TEST(SealCursor, TheOverlayFollowsTheMouseWithItsHotSpotUnderIt) {
  ctl::App();
  QWidget view;
  view.resize(400, 300);
  view.show();
  auto cursor = CreateCursorFromPicture(ToGif(ctl::Encode(ctl::RingSeal(151, 55, qRgb(255, 255, 255)), "PNG")));
  ASSERT_TRUE(cursor.has_value());
  CursorOverlay overlay(&view, *cursor);
  EXPECT_EQ(overlay.size(), QSize(151, 55));
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the page below";
  // With the hot spot (75, 27) the overlay goes to (125, 123) and then to (-65, 263). The second
  // place reaches past the left and bottom edges of the view: the overlay is not held inside it.
  for (QPoint p : {QPoint(200, 150), QPoint(10, 290)}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), view.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // The move goes to the view, not to the overlay, so the overlay has to follow the view's
    // events. Delivery is synchronous, and the position can be checked at once.
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(overlay.pos() + cursor->hotSpot, p);
  }
}
