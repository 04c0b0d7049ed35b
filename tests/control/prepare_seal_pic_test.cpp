// Seal-picture preparation through the kernel and the certificate device: the size the seal
// takes on screen, the resolution handed on, and handwriting fitting.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "control_env.h"
#include "core/TessarinCtrl.h"
#include "core/UserSettings.h"
#include "device_fixture.h"
#include "sealing/SealPicture.h"

namespace {

struct Prepared {
  int width = 0, height = 0, dpi = 0;
  bool gifOut = false;
};

// A device whose seals report a size (mode 1) of w x h millimetres, or no device.
void UseDevice(int w, int h) {
  static std::string base = testdev::make_device("--seal-mode 1");
  const std::string dir = testdev::temp_dir("size") + "/device";
  std::filesystem::copy(base, dir, std::filesystem::copy_options::recursive);
  for (const char* seal : {"rsa-seal", "sm2-seal"}) {
    std::ofstream(dir + "/seals/" + seal + "/seal.conf", std::ios::trunc)
        << "name=Seal\ntype=1\ncert=" << (seal[0] == 'r' ? "rsa-signer" : "sm2-signer") << "\nwidth-mm=" << w
        << "\nheight-mm=" << h << "\n";
  }
  testdev::use_device(dir);
}

// The screen size giftext reads from a GIF.
std::pair<int, int> GiftextSize(const ctl::Bytes& gif) {
  const std::string path = testdev::temp_dir("gif") + "/seal.gif";
  ctl::WriteFile(path, gif);
  const std::string text = ctl::Run("giftext '" + path + "' 2>&1");
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(Screen Size - Width = (\d+), Height = (\d+))"))) return {0, 0};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

Prepared Prepare(CTessarinCtrl& ctrl, const ctl::Bytes& picture) {
  ctrl.m_sealPic = picture;
  ctrl.prepare_seal_pic(nullptr);
  Prepared p;
  SealImage img;
  p.gifOut = DecodePicture(ctrl.m_sealPic, PicFormat::Gif, img) && ctrl.m_sealPic == ctrl.m_sealPicGif;
  p.width = img.Width();
  p.height = img.Height();
  p.dpi = ctrl.m_picDPI;
  if (p.gifOut) {
    EXPECT_EQ(GiftextSize(ctrl.m_sealPic), std::make_pair(p.width, p.height)) << "giftext agrees";
  }
  return p;
}

struct PrepareSealPic : ::testing::Test {
  ctl::PrivateHome home;
  void SetUp() override {
    ctl::App();
    g_userSettings() = UserSettings{};
  }
};

}  // namespace

TEST_F(PrepareSealPic, ASizeFromTheDeviceSetsTheScreenSize) {
  const ctl::Bytes png = ctl::Encode(ctl::RingSeal(400, 400, qRgb(255, 255, 255)), "PNG", 300);
  struct Case {
    int wMm, hMm;
    int width, height;
  };
  // Millimetres at 96 dpi; 101 to 199 are already pixels.
  for (const Case& c : std::vector<Case>{{40, 40, 151, 151}, {150, 150, 150, 150}, {40, 20, 151, 75}}) {
    UseDevice(c.wMm, c.hMm);
    CTessarinCtrl ctrl;
    const Prepared p = Prepare(ctrl, png);
    EXPECT_TRUE(p.gifOut);
    EXPECT_EQ(p.dpi, 96) << c.wMm;
    EXPECT_EQ(p.width, c.width) << c.wMm;
    EXPECT_EQ(p.height, c.height) << c.wMm;
    ASSERT_TRUE(CreateCursorFromPicture(ctrl.m_sealPicGif).has_value());
    EXPECT_EQ(CreateCursorFromPicture(ctrl.m_sealPicGif)->picture.width(), c.width);
  }
}

TEST_F(PrepareSealPic, WithoutASizeThePicturesResolutionDecides) {
  testdev::use_device("");
  const QImage wide = ctl::RingSeal(1000, 500, qRgb(255, 255, 255));
  const QImage narrow = ctl::RingSeal(200, 100, qRgb(255, 255, 255));
  struct Case {
    const char* what;
    ctl::Bytes picture;
    int setting;
    int dpi, width;
  };
  // The resolution decides the width on a 96-dpi screen; the prepared picture is then a 96-dpi
  // picture, and that is the resolution handed on (the kernel must not scale it again).
  const std::vector<Case> cases = {
      {"wide at 300 dpi: taken as 600", ctl::Encode(wide, "PNG", 300), 0, 96, 160},
      {"wide at 96 dpi", ctl::Encode(wide, "PNG", 96), 0, 96, 1000},
      {"wide, setting 300", ctl::Encode(wide, "PNG", 200), 300, 96, 320},
      {"setting 96 is no setting", ctl::Encode(wide, "PNG", 200), 96, 96, 160},
      {"narrow at 192 dpi", ctl::Encode(narrow, "PNG", 192), 0, 96, 100},
      {"no stored resolution", ctl::Encode(narrow, "PNG"), 0, 96, 200},
      {"JPEG: not decoded as PNG, sized from the GIF", ctl::Encode(narrow, "JPG", 300), 0, 96, 200},
  };
  for (const Case& c : cases) {
    g_userSettings().picDPI = c.setting;
    CTessarinCtrl ctrl;
    const Prepared p = Prepare(ctrl, c.picture);
    EXPECT_TRUE(p.gifOut) << c.what;
    EXPECT_EQ(p.dpi, c.dpi) << c.what;
    EXPECT_EQ(p.width, c.width) << c.what;
  }
}

// In seal modes 1 and 2 the device gives the seal's box. Its own seal picture fills the box; a
// handwritten signature or a text keeps its proportions inside it.
TEST_F(PrepareSealPic, DrawnPicturesKeepTheirShapeInTheSealBox) {
  using Shape = CTessarinCtrl::SealPicShape;
  struct Case {
    int wMm, hMm;
    int picW, picH;
    Shape shape;
    int width, height;
  };
  const std::vector<Case> cases = {
      {40, 40, 600, 230, Shape::DeviceSeal, 151, 151},  // the device's seal: the box
      {40, 40, 600, 230, Shape::Drawn, 151, 58},        // 2.6 : 1 stays 2.6 : 1
      {40, 40, 120, 300, Shape::Drawn, 60, 151},        // an upright text
      {40, 20, 100, 100, Shape::Drawn, 75, 75},         // bounded by the box's height
      {150, 150, 300, 100, Shape::Drawn, 150, 50},      // a box already in pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wMm << "x" << c.hMm << " mm, " << c.picW << "x" << c.picH);
    UseDevice(c.wMm, c.hMm);
    CTessarinCtrl ctrl;
    ctrl.m_sealPic = ctl::Encode(ctl::RingSeal(c.picW, c.picH, qRgb(255, 255, 255)), "PNG", 96);
    ctrl.prepare_seal_pic(nullptr, c.shape);
    SealImage img;
    ASSERT_TRUE(DecodePicture(ctrl.m_sealPic, PicFormat::Gif, img));
    EXPECT_EQ(img.Width(), c.width);
    EXPECT_EQ(img.Height(), c.height);
    EXPECT_EQ(ctrl.m_picDPI, 96);
  }
}

// The resolution is compared with 96, not with the previous picture's: preparing the same
// picture twice on one control gives the same size both times.
TEST_F(PrepareSealPic, OnePictureAlwaysComesOutAtOneSize) {
  testdev::use_device("");
  const ctl::Bytes picture = ctl::Encode(ctl::RingSeal(200, 100, qRgb(255, 255, 255)), "PNG", 192);
  CTessarinCtrl ctrl;
  const Prepared first = Prepare(ctrl, picture);
  const Prepared second = Prepare(ctrl, picture);
  EXPECT_EQ(first.width, 100);
  EXPECT_EQ(second.width, first.width);
  EXPECT_EQ(second.dpi, first.dpi);
}

TEST_F(PrepareSealPic, HandwritingIsFittedToTheSignatureBox) {
  testdev::use_device("");
  struct Case {
    int w, h;
    int padW, padH;
  };
  for (const Case& c : std::vector<Case>{{600, 200, 165, 55}, {300, 300, 150, 150}, {100, 100, 150, 150}}) {
    CTessarinCtrl ctrl;
    ctrl.m_bHandwriteSeal = 1;
    const Prepared p = Prepare(ctrl, ctl::Encode(ctl::RingSeal(c.w, c.h, qRgb(255, 255, 255)), "PNG", 96));
    EXPECT_EQ(ctrl.m_padPicWidth, c.padW) << c.w << "x" << c.h;
    EXPECT_EQ(ctrl.m_padPicHeight, c.padH) << c.w << "x" << c.h;
    EXPECT_EQ(p.width, c.padW);
    EXPECT_EQ(p.height, c.padH);
  }
  CTessarinCtrl free;
  free.m_bHandwriteSeal = 1;
  free.m_scriptPosType = 1;  // the pad signs at once: no fitting
  const Prepared p = Prepare(free, ctl::Encode(ctl::RingSeal(600, 200, qRgb(255, 255, 255)), "PNG", 96));
  EXPECT_EQ(p.width, 600);
  EXPECT_EQ(free.m_padPicWidth, 150);
}

TEST_F(PrepareSealPic, OnlyTheSignatureMakesAGif) {
  testdev::use_device("");
  // A PNG whose text chunk says "GIF" is still a PNG: it is converted, not decoded as a GIF.
  QImage img = ctl::RingSeal(120, 80, qRgb(255, 255, 255));
  img.setText("Comment", "GIF89a inside");
  const ctl::Bytes png = ctl::Encode(img, "PNG", 96);
  ASSERT_NE(std::search(png.begin(), png.end(), std::begin("GIF"), std::end("GIF") - 1), png.end());
  CTessarinCtrl ctrl;
  const Prepared p = Prepare(ctrl, png);
  EXPECT_TRUE(p.gifOut);
  EXPECT_EQ(p.width, 120);

  // A GIF goes through the reduction and keeps its size and transparent background.
  const ctl::Bytes gif = ctrl.m_sealPic;
  CTessarinCtrl again;
  const Prepared q = Prepare(again, gif);
  EXPECT_TRUE(q.gifOut);
  EXPECT_EQ(q.width, 120);
  auto cursor = CreateCursorFromPicture(again.m_sealPicGif);
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(qAlpha(cursor->picture.pixel(0, 0)), 0);
}

TEST_F(PrepareSealPic, TinyAndUnreadablePicturesNeverDivideOrResample) {
  testdev::use_device("");
  CTessarinCtrl tiny;
  // One pixel at 600 dpi: 1 * 96 / 600 is 0 pixels, so the picture keeps its own size.
  const Prepared p = Prepare(tiny, ctl::Encode(QImage(1, 1, QImage::Format_RGB32), "PNG", 600));
  EXPECT_TRUE(p.gifOut);
  EXPECT_EQ(p.width, 1);
  EXPECT_EQ(p.dpi, 600);

  CTessarinCtrl junk;
  const std::string text = "no picture";
  junk.m_sealPic.assign(text.begin(), text.end());
  junk.prepare_seal_pic(nullptr);
  EXPECT_EQ(std::string(junk.m_sealPic.begin(), junk.m_sealPic.end()), text) << "left as it was";
  EXPECT_TRUE(junk.m_sealPicGif.empty());
}
