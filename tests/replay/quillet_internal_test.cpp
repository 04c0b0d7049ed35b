// The renderers' pixels, the pacing of replays and the mended faults, on the control's own
// objects (the pacing seam replaces real waits where a test counts them).
#include <QImage>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "QuilletCtrl.h"
#include "QuilletLog.h"
#include "Base64.h"
#include <zlib.h>
#include "VxLog.h"
#include "quillet_env.h"
#include "win32/win32.h"

using namespace quillet;
using vcom::BSTR;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

bool Ink(vg::HDC dc, int x, int y) { return vg::GetPixel(dc, x, y) == vg::RGB(0, 0, 0); }

vg::HDC WhiteSurface(int w, int h) { return vg::CreateSurfaceDC(w, h); }

std::string Dir() { return std::string(VEMO_BINARY_DIR) + "/tests/replay/"; }

// The drawing equals the reviewed fixture, pixel for pixel (the PNG beside it in the build
// tree shows a failure).
void ExpectFixture(vg::HDC dc, const char* name) {
  const std::string out = Dir() + name;
  ASSERT_TRUE(vg::SavePng(dc, out));
  QImage got(QString::fromStdString(out));
  QImage want(QString::fromStdString(std::string(VEMO_SOURCE_DIR) + "/tests/replay/fixtures/" + name));
  ASSERT_FALSE(want.isNull()) << name;
  EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), want.convertToFormat(QImage::Format_RGB32)) << name;
}

// How much pen a pixel carries on a white surface: 0 for white, 1 for the black pen.
double Cover(vg::HDC dc, int x, int y) {
  const vg::COLORREF c = vg::GetPixel(dc, x, y);
  return 1.0 - (vg::GetRValue(c) + vg::GetGValue(c) + vg::GetBValue(c)) / (3 * 255.0);
}

// The pen across a column: the sum of its pixels' cover.
double ColumnInk(vg::HDC dc, int x, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y) sum += Cover(dc, x, y);
  return sum;
}

TEST(PcRenderer, SegmentWidensAlongItsLengthToItsEndPoint) {
  // Pen level 8: pressure 1 gives width 1.625, pressure 28 width 5 (((p / 8) + 1) + 0.5).
  RenderSettings s;
  s.family = kFamilyPc;
  s.penLevel = 8;
  s.clientWidth = 24;
  s.clientHeight = 20;
  s.transparent = false;
  s.points = {{10, 10, 1, 1, 0}, {14, 11, 28, 1, 0}, {0, 0, 0, 1, 0}};
  EXPECT_FLOAT_EQ(get_pen_width(s, 1), 1.625f);
  EXPECT_FLOAT_EQ(get_pen_width(s, 28), 5.0f);
  vg::HDC dc = WhiteSurface(24, 20);
  DrawScript(s, dc, {});
  ExpectFixture(dc, "pc_segment.png");
  // The pen across the segment grows from about 1.6 at its first point to about 5 at its last,
  // which is covered; past the last point's round end (2.5 pixels) nothing is drawn.
  EXPECT_NEAR(ColumnInk(dc, 10, 20), 1.625, 0.5);
  EXPECT_NEAR(ColumnInk(dc, 14, 20), 5.0, 0.5);
  EXPECT_LT(ColumnInk(dc, 11, 20), ColumnInk(dc, 12, 20));
  EXPECT_LT(ColumnInk(dc, 12, 20), ColumnInk(dc, 13, 20));
  EXPECT_GT(Cover(dc, 14, 11), 0.99);
  EXPECT_EQ(ColumnInk(dc, 18, 20), 0.0);
  EXPECT_EQ(Cover(dc, 0, 0), 0.0);
  vg::DeleteDC(dc);

  // At width 1 the line is a pixel wide all along, and ends half a pixel past (14,11).
  s.points = {{10, 10, 1, 1, 0}, {14, 11, 1, 1, 0}, {0, 0, 0, 1, 0}};
  s.penLevel = 1;
  s.widthRatio = 4;  // (1 / 1 + 1) / 4 + 0.5: width 1
  dc = WhiteSurface(24, 20);
  DrawScript(s, dc, {});
  for (int x = 11; x <= 13; ++x) EXPECT_NEAR(ColumnInk(dc, x, 20), 1.0, 0.15) << x;
  EXPECT_GT(Cover(dc, 14, 11), 0.5);
  EXPECT_EQ(ColumnInk(dc, 16, 20), 0.0);
  vg::DeleteDC(dc);
}

TEST(PcRenderer, TwoPointsDrawTheirSegmentAndPenUpWaits) {
  RenderSettings s;
  s.family = kFamilyPc;
  s.penLevel = 1;
  s.clientWidth = s.clientHeight = 20;
  s.transparent = false;
  s.bkColor = vg::RGB(0, 0, 255);
  s.sleepTime = 7;
  s.points = {{2, 2, 5, 1, 0}, {15, 15, 5, 1, 0}};
  vg::HDC dc = WhiteSurface(20, 20);
  std::vector<int> waits;
  RenderRun run;
  run.animate = true;
  run.wait = [&](int ms) { waits.push_back(ms); };
  DrawScript(s, dc, run);
  EXPECT_EQ(vg::GetPixel(dc, 8, 8), vg::RGB(0, 0, 0));  // the segment into the last point is drawn
  EXPECT_EQ(waits, (std::vector<int>{7}));
  // Pen up in the middle: nothing drawn into or out of it (the lone point before it is a dot of
  // its pen, 6.5 wide), but each segment's wait is kept.
  waits.clear();
  s.points = {{2, 2, 5, 1, 0}, {6, 2, 0, 1, 0}, {10, 2, 5, 1, 0}, {12, 2, 5, 1, 0}};
  DrawScript(s, dc, run);
  EXPECT_EQ(waits, (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(vg::GetPixel(dc, 2, 2), vg::RGB(0, 0, 0));
  EXPECT_EQ(vg::GetPixel(dc, 6, 2), vg::RGB(0, 0, 255));
  EXPECT_EQ(vg::GetPixel(dc, 11, 2), vg::RGB(0, 0, 0));
  vg::DeleteDC(dc);
}

TEST(Widths, ZeroLevelOrBadRatioCountsAsOne) {
  RenderSettings s;
  s.family = kFamilyPc;
  for (float ratio : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    s.penLevel = 0;
    s.widthRatio = ratio;
    EXPECT_FLOAT_EQ(get_pen_width(s, 4), 5.5f) << ratio;
  }
  s.family = kFamilyAndroid;
  s.widthRatio = 0;
  EXPECT_FLOAT_EQ(get_pen_width(s, 4), 6.5f);
  s.widthRatio = 2;
  EXPECT_FLOAT_EQ(get_pen_width(s, 4), 4.5f);
}

TEST(AndroidRenderer, AStrokeIsDrawnToItsLastPoint) {
  RenderSettings s;
  s.family = kFamilyAndroid;
  s.clientWidth = 60;
  s.clientHeight = 30;
  s.transparent = false;
  s.widthRatio = 1;
  // Pressure 1: width 3.5. Two points are a stroke from the first to the second; a third
  // point makes the curve up to the midpoint of the first two and the tail to the third.
  for (const std::vector<PEN>& points : {std::vector<PEN>{{10, 15, 1, 1, 0}, {50, 15, 1, 1, 10}},
                                        std::vector<PEN>{{10, 15, 1, 1, 0}, {30, 15, 1, 1, 10}, {50, 15, 1, 1, 20}}}) {
    SCOPED_TRACE(points.size());
    s.points = points;
    vg::HDC dc = WhiteSurface(60, 30);
    DrawScript(s, dc, {});
    if (points.size() == 3) ExpectFixture(dc, "android_curve.png");
    for (int x = 10; x <= 50; ++x) EXPECT_GT(Cover(dc, x, 15), 0.9) << x;
    EXPECT_EQ(ColumnInk(dc, 54, 30), 0.0);  // the pen's round end reaches 50 + 1.75
    EXPECT_EQ(ColumnInk(dc, 6, 30), 0.0);
    EXPECT_EQ(Cover(dc, 30, 19), 0.0);  // a pen 3.5 wide stays near the line
    vg::DeleteDC(dc);
  }
}

TEST(AndroidRenderer, CircleWidthsGrowWithTheSquareOfT) {
  RenderSettings s;
  s.family = kFamilyAndroid;
  s.clientWidth = 200;
  s.clientHeight = 40;
  s.transparent = false;
  s.widthRatio = 1;
  // Widths 2 (pressure 0 would be pen up, so -0.5 is impossible: use ratio 1, pressures 0+)...
  // pressure p gives width p + 2.5 truncated: p = 1 -> 3, p = 5 -> 7; midpoint width 5.
  s.points = {{10, 20, 1, 1, 0}, {190, 20, 5, 1, 10}, {190, 20, 5, 1, 20}, {190, 20, 5, 1, 30}};
  vg::HDC dc = WhiteSurface(200, 40);
  DrawScript(s, dc, {});
  ExpectFixture(dc, "android_widths.png");
  auto height_at = [&](int x) {
    int h = 0;
    for (int y = 0; y < 40; ++y) h += Ink(dc, x, y);
    return h;
  };
  // Near the start the stroke is about 3 high (a width-3 circle's box, truncated, with its
  // one-pixel outline covers up to 5 rows); it thickens toward the far end.
  EXPECT_GE(height_at(14), 2);
  EXPECT_LE(height_at(14), 5);
  EXPECT_GT(height_at(180), height_at(40));
  vg::DeleteDC(dc);
}

TEST(IosRenderer, EveryLineHasTheFirstPointsWidthAndImmediateDrawingWaits50) {
  RenderSettings s;
  s.family = kFamilyIos;
  s.clientWidth = 40;
  s.clientHeight = 40;
  s.transparent = false;
  s.widthRatio = 1;
  s.points = {{5, 10, 1, 1, 0}, {35, 10, 9, 1, 5}, {35, 30, 9, 1, 9}};
  vg::HDC dc = WhiteSurface(40, 40);
  std::vector<int> waits;
  RenderRun run;  // at once
  run.wait = [&](int ms) { waits.push_back(ms); };
  DrawScript(s, dc, run);
  EXPECT_EQ(waits, (std::vector<int>{50}));
  auto thickness = [&](int x0, int y0, bool vertical) {
    int n = 0;
    for (int d = -6; d <= 6; ++d) n += vertical ? Ink(dc, x0 + d, y0) : Ink(dc, x0, y0 + d);
    return n;
  };
  EXPECT_EQ(thickness(20, 10, false), 3);  // width 3 (pressure 1), not 11
  EXPECT_EQ(thickness(35, 20, true), 3);
  vg::DeleteDC(dc);
}

// On a monochrome surface (one value a pixel) a pixel is ink where a stroke covers most of it:
// the same stroke, without grey edges.
TEST(Renderers, AMonochromeSurfaceGetsTheStrokeWithoutGreys) {
  RenderSettings s;
  s.family = kFamilyIos;
  s.clientWidth = 40;
  s.clientHeight = 20;
  s.widthRatio = 1;
  s.transparent = false;  // a white ground: 1 in each pixel
  s.points = {{5, 10, 1, 1, 0}, {35, 10, 1, 1, 5}};  // width 3.5
  vg::HDC dc = vg::CreateCompatibleDC(nullptr);
  vg::HBITMAP mono = vg::CreateBitmap(40, 20, 1, 1, nullptr);
  vg::HGDIOBJ old = vg::SelectObject(dc, mono);
  DrawScript(s, dc, {});
  int w = 0, h = 0, bpp = 0, stride = 0;
  uint8_t* px = nullptr;
  ASSERT_TRUE(vg::SurfaceInfo(dc, &w, &h, &bpp, &stride, &px));
  ASSERT_EQ(bpp, 1);
  auto ink = [&](int x, int y) { return px[y * stride + x] == 0; };  // the pen is black: 0
  int column = 0;
  for (int y = 0; y < 20; ++y) column += ink(20, y);
  EXPECT_GE(column, 3);
  EXPECT_LE(column, 4);
  EXPECT_TRUE(ink(5, 10));
  EXPECT_TRUE(ink(35, 10));
  EXPECT_FALSE(ink(39, 10));
  EXPECT_FALSE(ink(20, 15));
  vg::SelectObject(dc, old);
  vg::DeleteObject(mono);
  vg::DeleteDC(dc);
}

TEST(Renderers, CraftedLongSegmentsAreNotDrawnStepByStep) {
  for (int family : {kFamilyPc, kFamilyAndroid, kFamilyIos}) {
    RenderSettings s;
    s.family = family;
    s.penLevel = 1;
    s.clientWidth = s.clientHeight = 50;
    s.points = {{0, 0, 5, 1, 0}, {2000000000, 5, 5, 1, 1}, {-2000000000, 9, 5, 1, 2}, {3, 3, 5, 1, 3}};
    vg::HDC dc = WhiteSurface(50, 50);
    const auto t0 = std::chrono::steady_clock::now();
    DrawScript(s, dc, {});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << family;
    vg::DeleteDC(dc);
  }
}

// ---------------------------------------------------------------- the control

struct Control {
  vcom::ComPtr<CQuilletCtrl> c = vcom::MakeObject<CQuilletCtrl>(nullptr);
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  Control() { c->CreateControlWindow(host.get()); }
  ~Control() {
    c.reset();
    host.reset();
  }
  int32_t Script(uint32_t type, const std::string& text) {
    BSTR t = vw::Utf8ToUtf16(text);
    return c->setScriptInfo(&type, &t);
  }
};

std::string PcStroke() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    if (!text.empty()) text += "\r\n";
    text += std::to_string(10 + i * 3) + "," + std::to_string(10 + (i * 7) % 30) + ",3";
  }
  return text;
}

void Prepare(Control& q) {
  ASSERT_EQ(q.c->setDeviceName(u"PAD_ESP370"), 0);
  ASSERT_EQ(q.c->setBKColor(0xFFFFFF), 0);
  ASSERT_EQ(q.c->setPenWidth(2), 0);
  ASSERT_FALSE(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())).empty());
}

TEST(Pacing, SampleRateSetsTheWaitOfEverySegment) {
  struct Case {
    int32_t rate;
    int32_t rc;
    int wait;
  };
  // 100 -> 10 ms, 3 -> 333 ms, 2000 -> 0 ms; 0 keeps the previous wait.
  const Case cases[] = {{100, 0, 10}, {3, 0, 333}, {2000, 0, 0}, {0, -14, 0}};
  Control q;
  Prepare(q);
  for (const Case& c : cases) {
    EXPECT_EQ(q.c->setSampleRate(c.rate), c.rc);
    std::vector<int> waits;
    std::mutex m;
    q.c->SetPacing([&](int ms) {
      std::lock_guard<std::mutex> lock(m);
      waits.push_back(ms);
    });
    ASSERT_EQ(q.Script(1001, vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())))), 0);
    ASSERT_EQ(q.c->showScript(), 0);
    ASSERT_TRUE(q.c->WaitReplayEnd(5000));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(waits.size(), 39u) << c.rate;  // one per segment
    for (int w : waits) EXPECT_EQ(w, c.wait) << c.rate;
  }
}

TEST(Replay, AnimatedEndsEqualToTheDrawingAtOnce) {
  Control q;
  Prepare(q);
  q.c->SetPacing([](int) {});
  ASSERT_EQ(q.Script(1001, vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())))), 0);
  ASSERT_EQ(q.c->showScript(), 0);
  ASSERT_TRUE(q.c->WaitReplayEnd(5000));
  QImage animated = q.c->LastReplayFrame();
  QImage atOnce = q.c->RenderAtOnce();
  ASSERT_FALSE(animated.isNull());
  animated.save(QString::fromStdString(Dir() + "replay_animated.png"));
  EXPECT_EQ(animated, atOnce);
  // And the window shows it.
  QImage shown = q.c->ControlWindow()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(shown.copy(0, 0, atOnce.width(), atOnce.height()), atOnce);
}

TEST(Replay, StopEndsTheReplayPromptlyAndLeavesTheBackground) {
  Control q;
  Prepare(q);
  ASSERT_EQ(q.c->setSampleRate(1), 0);  // one second per segment: real waits
  ASSERT_EQ(q.Script(1001, vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())))), 0);
  ASSERT_EQ(q.c->showScript(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(q.c->stopShowScript(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_FALSE(q.c->Animating());
  QImage shown = q.c->RenderAtOnce();
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) ASSERT_EQ(shown.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
  // showScript draws again.
  uint32_t type = 1000;
  BSTR text = q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke()));
  ASSERT_EQ(q.c->setScriptInfo(&type, &text), 0);
  ASSERT_EQ(q.c->showScript(), 0);
  EXPECT_NE(q.c->RenderAtOnce(), shown);
}

TEST(Replay, DestroyNewScriptOrSecondShowDuringAReplayWaitForTheWorker) {
  for (int round = 0; round < 3; ++round) {
    Control q;
    Prepare(q);
    ASSERT_EQ(q.c->setSampleRate(2), 0);
    const std::string fitted = vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())));
    ASSERT_EQ(q.Script(1001, fitted), 0);
    ASSERT_EQ(q.c->showScript(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    if (round == 0) {
      q.c.reset();  // destruction joins the worker
    } else if (round == 1) {
      EXPECT_EQ(q.Script(1000, fitted), 0);
      EXPECT_FALSE(q.c->Animating());
    } else {
      EXPECT_EQ(q.c->showScript(), 0);  // the first replay ends before the second starts
      EXPECT_TRUE(q.c->Animating());
      EXPECT_EQ(q.c->stopShowScript(), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << round;
  }
}

TEST(Replay, StopBeforeAnyShowLeavesNothingToShow) {
  Control q;
  Prepare(q);
  EXPECT_EQ(q.c->stopShowScript(), 0);
  EXPECT_EQ(q.c->showScriptImage(), 1);
}

TEST(Replay, StopAndHideBelongToOneControl) {
  Control a, b;
  Prepare(a);
  Prepare(b);
  for (Control* q : {&a, &b}) {
    q->c->SetPacing([](int) {});
    ASSERT_EQ(q->Script(1000, vw::Utf16ToUtf8(q->c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())))), 0);
    ASSERT_EQ(q->c->showScript(), 0);
  }
  const QImage before = b.c->RenderAtOnce();
  ASSERT_EQ(a.c->stopShowScript(), 0);
  ASSERT_EQ(a.c->hideScriptImage(), 0);
  EXPECT_EQ(b.c->RenderAtOnce(), before);
  EXPECT_NE(a.c->RenderAtOnce(), before);
}

TEST(Fitting, TooSmallAControlAnswersEmptyAndKeepsTheScale) {
  Control q;
  ASSERT_EQ(q.c->setDeviceName(u"PAD_ESP370"), 0);
  q.c->ControlWindow()->resize(10, 80);
  EXPECT_TRUE(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())).empty());
  EXPECT_EQ(q.c->ShowRate(), 0.0f);
  q.c->ControlWindow()->resize(300, 150);
  EXPECT_FALSE(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())).empty());
  EXPECT_GT(q.c->ShowRate(), 0.0f);
}

TEST(PointFiles, LieInThePrivateFolderWithExactBytesAndNeverInTheCurrentOne) {
  Control q;
  ASSERT_EQ(q.c->setDeviceName(u"PAD_ESP370"), 0);
  const std::string text = "1,2,3\r\n4,5,6\r\n7,8,9";
  EXPECT_EQ(q.Script(1000, text), 0);
  const std::string path = CQuilletCtrl::PointFilePath("sign_show_data.log");
  ASSERT_FALSE(path.empty());
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), text);
  EXPECT_EQ(q.c->ShowPointCount(), 3u);
  // Without a private folder the file is not written anywhere: -12.
  const std::string keepRuntime = getenv("XDG_RUNTIME_DIR"), keepTmp = getenv("TMPDIR");
  setenv("XDG_RUNTIME_DIR", "/dev/null", 1);
  setenv("TMPDIR", "/dev/null", 1);
  EXPECT_EQ(q.Script(1000, text), -12);
  EXPECT_FALSE(std::filesystem::exists("sign_show_data.log"));
  setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1);
  setenv("TMPDIR", keepTmp.c_str(), 1);
  // Destroying the control removes its files.
  q.c.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Log, PenPointsAreNeverWrittenInClear) {
  Control q;
  ASSERT_EQ(q.c->setDeviceName(u"PAD_ESP370"), 0);
  const std::string marker = "1234,5678,91";
  EXPECT_EQ(q.Script(1000, marker + "\r\n" + marker + "\r\n" + marker), 0);
  q.c->get_format_points_content(vw::Utf8ToUtf16(marker + "\r\n4321,8765,19\r\n" + marker));
  ASSERT_NE(g_pLog, nullptr);
  std::ifstream in(TestHome() + "/data/Vemo/VArovAze/Kalvo.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("setScriptInfo input sign data length= "), std::string::npos);
  EXPECT_EQ(log.str().find(marker), std::string::npos);
  EXPECT_EQ(log.str().find("4321,8765"), std::string::npos);
  EXPECT_EQ(log.str().find("5678,91"), std::string::npos);
}

TEST(ModuleText, LastErrorText) {
  errno = 5;
  EXPECT_EQ(get_last_error_text(), "5");
  errno = 0;
  EXPECT_EQ(get_last_error_text(), "no error");
}

// A few kilobytes of stream that would inflate to more than 16 MiB answer empty.
TEST(Uncompress, InflatingStopsAt16MiB) {
  Control q;
  auto packed = [](size_t size) {
    std::string text(size, 'A');
    uLongf len = compressBound(text.size());
    std::string out(len, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(len);
    return vw::Utf8ToUtf16(base64_encode(reinterpret_cast<const unsigned char*>(out.data()), out.size()));
  };
  EXPECT_EQ(q.c->uncompressData(packed(kMaxInflatedBytes), 0).size(), kMaxInflatedBytes);
  const BSTR bomb = packed(kMaxInflatedBytes + 1);
  EXPECT_LT(bomb.size(), 100000u);
  EXPECT_TRUE(q.c->uncompressData(bomb, 0).empty());
}

// A signature as a pad records it: points a few pixels apart along a wave, the device's time
// field (ios: with its four leading characters) 16 ms apart. The bounding box is spacing * 29
// by 16, so a control 10 pixels larger each way fits it at scale 1 and the spacing stays.
std::string WaveText(int family, int spacing, const std::string& timeHead = "1734420") {
  std::string text;
  auto line = [&](int i) {
    const int x = i * spacing, y = static_cast<int>(std::lround(8 + 8 * std::sin(i * 0.4)));
    std::string l = std::to_string(x) + "," + std::to_string(y) + ",2";
    if (family != kFamilyPc) {
      const std::string ms = std::to_string(100000 + 16 * i);
      l += "," + (family == kFamilyIos ? timeHead + ms : ms);
    }
    return l;
  };
  // The last two points are left out of the bounding box: the end is repeated twice.
  for (int k = 0; k < 32; ++k) {
    if (!text.empty()) text += "\r\n";
    text += line(std::min(k, 29));
  }
  return text;
}

int InkColumns(const QImage& img, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1 && x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(x, y)) < 128) {
        ++n;
        break;
      }
  return n;
}

TEST(Replay, EveryFamilyDrawsOrdinarySpacingsAndTheReplayEndsAsTheDrawing) {
  const struct {
    const char16_t* device;
    int family;
  } families[] = {{u"PAD_ESP370", kFamilyPc}, {u"ANDROID_X1", kFamilyAndroid}, {u"IOS_PAD", kFamilyIos}};
  for (const auto& f : families) {
    for (int spacing = 2; spacing <= 10; ++spacing) {
      SCOPED_TRACE(testing::Message() << "family " << f.family << " spacing " << spacing);
      Control q;
      const int w = spacing * 29, h = 16;
      q.c->ControlWindow()->resize(w + 10, h + 10);
      ASSERT_EQ(q.c->setDeviceName(f.device), 0);
      ASSERT_EQ(q.c->setBKColor(0xFFFFFF), 0);
      ASSERT_EQ(q.c->setPenWidth(2), 0);
      const std::string fitted =
          vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(WaveText(f.family, spacing))));
      ASSERT_FALSE(fitted.empty());
      std::vector<int> waits;
      std::mutex m;
      q.c->SetPacing([&](int ms) {
        std::lock_guard<std::mutex> lock(m);
        waits.push_back(ms);
      });
      ASSERT_EQ(q.Script(1001, fitted), 0);
      ASSERT_EQ(q.c->showScript(), 0);
      ASSERT_TRUE(q.c->WaitReplayEnd(5000));
      const QImage animated = q.c->LastReplayFrame();
      const QImage atOnce = q.c->RenderAtOnce();
      ASSERT_EQ(atOnce.size(), QSize(w + 10, h + 10));
      EXPECT_EQ(animated, atOnce);
      // Ink along the whole stroke: in each fifth of its width.
      for (int part = 0; part < 5; ++part) {
        const int x0 = 5 + part * w / 5, x1 = 5 + (part + 1) * w / 5;
        EXPECT_GT(InkColumns(atOnce, x0, x1), (x1 - x0) / 2) << "part " << part;
      }
      if (spacing == 3) atOnce.save(QString::fromStdString(Dir() + "replay_family" + std::to_string(f.family) + ".png"));
      if (f.family != kFamilyPc) {
        // The waits are the times' differences (ios: the first wait is the renderer's own 50).
        std::lock_guard<std::mutex> lock(m);
        const size_t first = f.family == kFamilyIos ? 1 : 0;
        ASSERT_GT(waits.size(), first + 20);
        EXPECT_EQ(waits[first], 16);
        EXPECT_EQ(waits[first + 20], 16);
      }
    }
  }
}

TEST(Replay, IosTimesAreCutOnceWhateverTheirLength) {
  // The time field as the device gives it: 13 digits (the last 9 kept) and 8 digits (4 kept).
  for (const std::string head : {"1734420", "10"}) {
    SCOPED_TRACE(head);
    Control q;
    q.c->ControlWindow()->resize(5 * 29 + 10, 26);
    ASSERT_EQ(q.c->setDeviceName(u"IOS_PAD"), 0);
    const std::string fitted =
        vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(WaveText(kFamilyIos, 5, head))));
    // The fitted text carries the shortened time.
    const std::string cut = std::to_string(std::stoll((head + "100016").substr(4)));
    EXPECT_NE(fitted.find("," + cut + "\r\n"), std::string::npos) << fitted.substr(0, 80);
    std::vector<int> waits;
    std::mutex m;
    q.c->SetPacing([&](int ms) {
      std::lock_guard<std::mutex> lock(m);
      waits.push_back(ms);
    });
    ASSERT_EQ(q.Script(1001, fitted), 0);
    ASSERT_EQ(q.c->showScript(), 0);
    ASSERT_TRUE(q.c->WaitReplayEnd(5000));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(waits.size(), 32u);  // 50 first, then one per point but the last
    EXPECT_EQ(waits[0], 50);
    for (size_t i = 1; i < 30; ++i) EXPECT_EQ(waits[i], 16) << i;
  }
}

TEST(WidthRatio, ReferenceSizeHalvesThePressurePartOnce) {
  Control q;
  ASSERT_EQ(q.c->setDeviceName(u"PAD_ESP370"), 0);
  ASSERT_EQ(q.c->setShowRate(1.0f), 0);
  // Rated width 400: points from x 0 to 400 (the last two are not looked at).
  const std::string text = "0,0,5\r\n400,10,5\r\n0,0,5\r\n0,0,5";
  ASSERT_FALSE(q.c->get_format_points_content(vw::Utf8ToUtf16(text)).empty());
  ASSERT_EQ(q.c->set_reference_size(800, 600), 0);
  ASSERT_EQ(q.Script(1000, text), 0);
  EXPECT_FLOAT_EQ(q.c->WidthRatio(), 2.0f);
  ASSERT_EQ(q.Script(1000, text), 0);
  EXPECT_FLOAT_EQ(q.c->WidthRatio(), 1.0f);
}

}  // namespace

namespace {

// Start, stop, restart and destroy in quick succession while the window paints the frames the
// worker publishes (the thread checker's workload).
TEST(Replay, StartStopDestroyLoops) {
  for (int round = 0; round < 40; ++round) {
    Control q;
    Prepare(q);
    ASSERT_EQ(q.c->setSampleRate(1000), 0);
    const std::string fitted = vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(PcStroke())));
    ASSERT_EQ(q.Script(1001, fitted), 0);
    ASSERT_EQ(q.c->showScript(), 0);
    for (int i = 0; i < round % 5; ++i) {
      q.c->ControlWindow()->repaint();
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    switch (round % 4) {
      case 0: q.c->stopShowScript(); break;
      case 1: q.c->showScript(); break;
      case 2: q.Script(1001, fitted); break;
      default: break;  // destroyed while running
    }
    QCoreApplication::processEvents();
  }
}

}  // namespace
