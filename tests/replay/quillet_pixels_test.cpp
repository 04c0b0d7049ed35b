// What a user sees of a replay: the control at the size it was placed, a white background and
// strokes of a pen's width along the recorded path, for short and long signatures of every pad
// family, pen-up points breaking the strokes.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>
#include <chrono>
#include <sstream>
#include <thread>

#include "QuilletCtrl.h"
#include "quillet_env.h"
#include "replay/replay_judge.h"
#include "win32/win32.h"

using namespace quillet;
using vcom::BSTR;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Dir() { return std::string(VEMO_BINARY_DIR) + "/tests/replay/"; }

// Ink may lie this far from the recorded path: more than the widest pen the control uses at
// 380x190 (8 recorded pixels at the drawing's scale).
constexpr double kInkReach = 12.0;

std::string Judge(const QImage& shot, const std::vector<QPolygonF>& pieces) {
  return replaytest::Judge(shot, pieces, kInkReach);
}

struct Family {
  const char16_t* device;
  int family;
  int penLevel;
  int pressMax;
};
const Family kFamilies[] = {
    {u"PAD_ESP370", kFamilyPc, 100, 1024},
    {u"ANDROID_X1", kFamilyAndroid, 2, 255},
    {u"IOS_PAD", kFamilyIos, 2, 255},
};

// A signature as a pad of the family records it on a 600x300 area: n points along a wave,
// pressures across the pad's range, times 8 ms apart (ios: with the device's four leading
// characters), and two pen-up points in the family's forms at a third and two thirds.
std::string Signature(int family, int n) {
  std::ostringstream text;
  auto time = [&](int i) {
    const std::string ms = std::to_string(100000 + 8 * i);
    return family == kFamilyIos ? "1734" + ms : ms;
  };
  for (int i = 0; i < n; ++i) {
    if (i) text << "\r\n";
    if (i == n / 3 || i == 2 * n / 3) {
      const int pressure = i == n / 3 ? -1 : 0;
      text << "0,0," << pressure;
      if (family != kFamilyPc) text << "," << time(i);
      continue;
    }
    const double t = static_cast<double>(i) / (n - 1);
    const int x = static_cast<int>(30 + 540 * t);
    const int y = static_cast<int>(150 + 90 * std::sin(5 * M_PI * t) * (0.6 + 0.4 * std::cos(3 * M_PI * t)));
    const int pressure = family == kFamilyPc ? 300 + (i * 37) % 600 : 20 + (i * 13) % 200;
    text << x << "," << y << "," << pressure;
    if (family != kFamilyPc) text << "," << time(i);
  }
  return text.str();
}

struct Control {
  vcom::ComPtr<CQuilletCtrl> c = vcom::MakeObject<CQuilletCtrl>(nullptr);
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  explicit Control(QSize placed) {
    c->CreateControlWindow(host.get());
    c->ControlWindow()->resize(placed);
  }
  ~Control() {
    c.reset();
    host.reset();
  }
};

TEST(ReplayPicture, TheJudgeRefusesABlackOrEmptyOrStrayPicture) {
  const std::vector<QPolygonF> pieces = replaytest::Pieces("20,20,5\r\n200,100,5\r\n0,0,-1\r\n250,20,5\r\n300,150,5");
  QImage shot = replaytest::Reference(pieces, QSize(380, 190), 4);
  EXPECT_EQ(Judge(shot, pieces), "");
  QImage black(380, 190, QImage::Format_RGB32);
  black.fill(Qt::black);
  EXPECT_NE(Judge(black, pieces), "");
  QImage white(380, 190, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_NE(Judge(white, pieces), "");
  // A line drawn across the break, to the pen-up point's place.
  QPainter(&shot).drawLine(200, 100, 5, 5);
  EXPECT_NE(Judge(shot, pieces), "");
}

TEST(ReplayPicture, EveryFamilyDrawsLongAndShortSignaturesAsStrokesAtThePlacedSize) {
  const QSize placed(380, 190);
  for (const Family& f : kFamilies) {
    for (int n : {40, 400, 4000}) {
      SCOPED_TRACE(testing::Message() << "family " << f.family << ", " << n << " points");
      Control q(placed);
      ASSERT_EQ(q.c->setDeviceName(f.device), 0);
      ASSERT_EQ(q.c->setDeviceSize(600, 300), 0);
      ASSERT_EQ(q.c->setPressMax(f.pressMax), 0);
      ASSERT_EQ(q.c->setBKColor(0xFFFFFF), 0);
      ASSERT_EQ(q.c->setSampleRate(100), 0);
      ASSERT_EQ(q.c->setPenWidth(f.penLevel), 0);
      ASSERT_EQ(q.c->setPenColor(u"0"), 0);
      ASSERT_EQ(q.c->set_reference_size(600, 300), 0);
      const std::string fitted =
          vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(Signature(f.family, n))));
      ASSERT_FALSE(fitted.empty());
      const std::vector<QPolygonF> pieces = replaytest::Pieces(fitted);
      ASSERT_EQ(pieces.size(), 3u) << "two pen-up points make three strokes";
      for (const QPolygonF& piece : pieces) {
        const QRectF box = piece.boundingRect();
        EXPECT_TRUE(QRectF(0, 0, placed.width(), placed.height()).contains(box)) << "fitted points leave the control";
      }
      for (uint32_t type : {1000u, 1001u}) {
        q.c->SetPacing([](int) {});
        BSTR text = vw::Utf8ToUtf16(fitted);
        ASSERT_EQ(q.c->setScriptInfo(&type, &text), 0);
        ASSERT_EQ(q.c->showScript(), 0);
        if (type == 1001) {
          ASSERT_TRUE(q.c->WaitReplayEnd(20000));
        }
        const QImage shot = q.c->ControlWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shot.size(), placed);
        const std::string why = Judge(shot, pieces);
        EXPECT_EQ(why, "") << "script type " << type;
        if (!why.empty() || n == 400)
          shot.save(QString::fromStdString(Dir() + "replay_" + std::to_string(f.family) + "_" + std::to_string(n) +
                                           "_" + std::to_string(type) + ".png"));
      }
    }
  }
}

// The control fills whatever size its host gives it, small or wide; with VEMO_SCREENSHOT_DIR set
// (the demo) each picture is written there.
TEST(ReplayPicture, FillsTheControlAtEverySize) {
  const char* shots = std::getenv("VEMO_SCREENSHOT_DIR");
  for (const QSize placed : {QSize(190, 95), QSize(228, 100), QSize(400, 200), QSize(800, 300), QSize(1920, 480)}) {
    for (const Family& f : kFamilies) {
      SCOPED_TRACE(testing::Message() << "family " << f.family << " at " << placed.width() << "x" << placed.height());
      Control q(placed);
      ASSERT_EQ(q.c->setDeviceName(f.device), 0);
      ASSERT_EQ(q.c->setBKColor(0xFFFFFF), 0);
      ASSERT_EQ(q.c->setPenWidth(f.penLevel), 0);
      const std::string fitted =
          vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(Signature(f.family, 400))));
      const std::vector<QPolygonF> pieces = replaytest::Pieces(fitted);
      QRectF span;
      for (const QPolygonF& piece : pieces) span |= piece.boundingRect();
      // The signature's wider side takes the control's room less its margins (5 pixels and half
      // the widest pen on each side), and no stroke is cut by the control's edge.
      RenderSettings drawn;
      drawn.clientWidth = placed.width();
      drawn.clientHeight = placed.height();
      drawn.scale = q.c->ShowRate();
      const double widest = MaxPenWidth(drawn);
      // The margin is chosen before the scale is known: for the widest pen of an unshrunk drawing.
      const double margins = 2 * (5 + std::ceil(kPadPenWidth / 2)) + 2;
      EXPECT_TRUE(span.width() >= placed.width() - margins || span.height() >= placed.height() - margins);
      EXPECT_TRUE(QRectF(QPointF(0, 0), placed).contains(span.adjusted(-widest / 2, -widest / 2, widest / 2, widest / 2)));
      uint32_t type = 1000;
      BSTR text = vw::Utf8ToUtf16(fitted);
      ASSERT_EQ(q.c->setScriptInfo(&type, &text), 0);
      ASSERT_EQ(q.c->showScript(), 0);
      const QImage shot = q.c->ControlWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(shot.size(), placed);
      // Ink within a pen's width of the path, or four pixels for the thin pens of small
      // controls (circles and lines land on whole pixels).
      EXPECT_EQ(replaytest::Judge(shot, pieces, std::max(widest, 4.0)), "");
      if (shots)
        shot.save(QString::fromStdString(std::string(shots) + "/replay-" + std::to_string(placed.width()) + "x" +
                                         std::to_string(placed.height()) + "-family" + std::to_string(f.family) +
                                         ".png"));
    }
  }
}

// Two strokes side by side, 16 pad pixels apart, as the sides of a loop lie in a signature about
// 220 high (the third stroke gives it that height), with pressures across the family's range.
std::string ParallelStrokes(int family) {
  std::ostringstream text;
  int i = 0;
  auto point = [&](int x, int y) {
    const int pressure = family == kFamilyPc ? 300 + (i * 37) % 600 : 20 + (i * 13) % 200;
    text << (i ? "\r\n" : "") << x << "," << y << "," << pressure;
    if (family != kFamilyPc) text << "," << (family == kFamilyIos ? "1734" : "") << 100000 + 8 * i;
    ++i;
  };
  auto penUp = [&] {
    text << "\r\n0,0,0";
    if (family != kFamilyPc) text << "," << (family == kFamilyIos ? "1734" : "") << 100000 + 8 * i;
    ++i;
  };
  for (int x = 60; x <= 570; x += 15) point(x, 120);
  penUp();
  for (int x = 60; x <= 570; x += 15) point(x, 136);
  penUp();
  for (int y = 40; y <= 260; y += 15) point(20, y);
  return text.str();
}

// However small the control, the pen of every family leaves background between the two strokes
// along their whole length, and each stroke is drawn.
TEST(ReplayPicture, StrokesSideBySideStayApartAtEverySize) {
  const char* shots = std::getenv("VEMO_SCREENSHOT_DIR");
  for (const QSize placed : {QSize(190, 95), QSize(228, 100), QSize(400, 200)}) {
    for (const Family& f : kFamilies) {
      SCOPED_TRACE(testing::Message() << "family " << f.family << " at " << placed.width() << "x" << placed.height());
      Control q(placed);
      ASSERT_EQ(q.c->setDeviceName(f.device), 0);
      ASSERT_EQ(q.c->setDeviceSize(600, 300), 0);
      ASSERT_EQ(q.c->setPressMax(f.pressMax), 0);
      ASSERT_EQ(q.c->setBKColor(0xFFFFFF), 0);
      ASSERT_EQ(q.c->setPenWidth(f.penLevel), 0);
      const std::string fitted =
          vw::Utf16ToUtf8(q.c->get_format_points_content(vw::Utf8ToUtf16(ParallelStrokes(f.family))));
      const std::vector<QPolygonF> pieces = replaytest::Pieces(fitted);
      ASSERT_EQ(pieces.size(), 3u);
      const int upper = static_cast<int>(pieces[0].front().y()), lower = static_cast<int>(pieces[1].front().y());
      ASSERT_GE(lower - upper, 4) << "the fitted strokes leave room for a gap";
      uint32_t type = 1000;
      BSTR text = vw::Utf8ToUtf16(fitted);
      ASSERT_EQ(q.c->setScriptInfo(&type, &text), 0);
      ASSERT_EQ(q.c->showScript(), 0);
      const QImage shot = q.c->ControlWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const std::string name = "apart-" + std::to_string(placed.width()) + "x" + std::to_string(placed.height()) +
                               "-family" + std::to_string(f.family) + ".png";
      shot.save(QString::fromStdString(Dir() + name));
      if (shots) shot.save(QString::fromStdString(std::string(shots) + "/replay-" + name));
      const int left = static_cast<int>(pieces[0].front().x()), right = static_cast<int>(pieces[0].back().x());
      int merged = 0, columns = 0;
      for (int x = left + (right - left) / 10; x <= right - (right - left) / 10; x += 2, ++columns) {
        bool gap = false;
        for (int y = upper + 1; y < lower; ++y) gap = gap || !replaytest::Dark(shot.pixel(x, y));
        merged += !gap;
        EXPECT_TRUE(replaytest::Dark(shot.pixel(x, upper)) && replaytest::Dark(shot.pixel(x, lower))) << "x " << x;
      }
      EXPECT_EQ(merged, 0) << "of " << columns << " columns between y " << upper << " and " << lower;
      RenderSettings drawn;
      drawn.clientWidth = placed.width();
      drawn.clientHeight = placed.height();
      drawn.scale = q.c->ShowRate();
      EXPECT_EQ(replaytest::Judge(shot, pieces, std::max(MaxPenWidth(drawn), 4.0f)), "");
    }
  }
}

// A point line of the family's form; pen up where pressure is 0 (pc) or -1 (android, ios pads).
std::string PointLine(int family, int x, int y, int pressure, int time) {
  std::string line = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(pressure);
  if (family != kFamilyPc) line += "," + std::to_string(time);
  return line;
}

// Points that already lie in the control, shown at once as the control draws them; the
// control's window grabbed as a host shows it.
QImage ShowAtOnce(Control& q, const Family& f, const std::vector<std::string>& lines) {
  EXPECT_EQ(q.c->setDeviceName(f.device), 0);
  EXPECT_EQ(q.c->setBKColor(0xFFFFFF), 0);
  EXPECT_EQ(q.c->setPenWidth(f.penLevel), 0);
  std::string text;
  for (const std::string& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  uint32_t type = 1000;
  BSTR wide = vw::Utf8ToUtf16(text);
  EXPECT_EQ(q.c->setScriptInfo(&type, &wide), 0);
  EXPECT_EQ(q.c->showScript(), 0);
  return q.c->ControlWindow()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How much ink a pixel carries: 0 for the white background, 1 for the black pen.
double Darkness(QRgb c) { return 1.0 - qGray(c) / 255.0; }

// Each stroke is drawn to its last point, the curve before it and its tail too: two strokes
// of points 40 pixels apart, the second one ending the list, and a lone point after a pen-up.
TEST(ReplayPicture, EveryFamilyDrawsEachStrokeToItsLastPoint) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(testing::Message() << "family " << f.family);
    Control q(QSize(400, 200));
    const int up = f.family == kFamilyPc ? 0 : -1, pressure = f.family == kFamilyPc ? 300 : 4;
    std::vector<std::string> lines;
    int t = 0;
    for (int x = 40; x <= 280; x += 40) lines.push_back(PointLine(f.family, x, 60, pressure, t += 8));
    lines.push_back(PointLine(f.family, 0, 0, up, t += 8));
    lines.push_back(PointLine(f.family, 360, 60, pressure, t += 8));  // a dot of one point
    lines.push_back(PointLine(f.family, 0, 0, up, t += 8));
    for (int x = 40; x <= 280; x += 40) lines.push_back(PointLine(f.family, x, 140, pressure, t += 8));
    const QImage shot = ShowAtOnce(q, f, lines);
    if (const char* shots = std::getenv("VEMO_SCREENSHOT_DIR"))
      shot.save(QString::fromStdString(std::string(shots) + "/replay-to-the-end-family" + std::to_string(f.family) + ".png"));
    // Along each stroke, from its first point to its last, every column carries ink on the
    // stroke's line; the lone point is a dot; beyond the ends the line stays white.
    for (int y : {60, 140}) {
      std::vector<int> bare;
      for (int x = 40; x <= 280; ++x)
        if (Darkness(shot.pixel(x, y)) <= 0.5) bare.push_back(x);
      EXPECT_TRUE(bare.empty()) << bare.size() << " columns without ink on the stroke at y " << y << ", from x "
                                << bare.front() << " to " << bare.back();
      EXPECT_LT(Darkness(shot.pixel(292, y)), 0.1) << "y " << y;
      EXPECT_LT(Darkness(shot.pixel(28, y)), 0.1) << "y " << y;
    }
    EXPECT_GT(Darkness(shot.pixel(360, 60)), 0.5) << "the lone point";
  }
}

// A dot (an i's dot: a few points within a pixel or two) is a round, antialiased disc in every
// family: the corners of the square around it stay background, and its edge has the grey
// levels between ink and background that a smoothed edge has. Checked where the pen is widest:
// an unshrunk drawing at 800x400.
TEST(ReplayPicture, ADotIsARoundAntialiasedDisc) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(testing::Message() << "family " << f.family);
    Control q(QSize(800, 400));
    const int up = f.family == kFamilyPc ? 0 : -1, pressure = f.family == kFamilyPc ? 2000 : 200;
    const QImage shot = ShowAtOnce(q, f,
                                   {PointLine(f.family, 401, 200, pressure, 8),
                                    PointLine(f.family, 402, 201, pressure, 16), PointLine(f.family, 401, 201, pressure, 24),
                                    PointLine(f.family, 0, 0, up, 32)});
    if (const char* shots = std::getenv("VEMO_SCREENSHOT_DIR"))
      shot.save(QString::fromStdString(std::string(shots) + "/replay-dot-family" + std::to_string(f.family) + ".png"));
    // The dot's box: rows and columns with ink near (401.5, 200.5).
    QRect box;
    int grey = 0;
    for (int y = 180; y < 222; ++y)
      for (int x = 380; x < 424; ++x) {
        const double d = Darkness(shot.pixel(x, y));
        if (d > 0.02) box |= QRect(x, y, 1, 1);
        grey += d > 0.15 && d < 0.85;
      }
    ASSERT_FALSE(box.isEmpty()) << "no dot";
    EXPECT_GE(box.width(), 7) << "the widest pen of an unshrunk drawing is 8 pixels";
    EXPECT_LE(box.width(), 13);
    EXPECT_LE(std::abs(box.width() - box.height()), 2);
    // A disc leaves the corners of its box: the pixel a sixth of the box in from each corner.
    const int in = std::max(1, box.width() / 6);
    for (const QPoint corner : {box.topLeft() + QPoint(in, in), box.topRight() + QPoint(-in, in),
                                box.bottomLeft() + QPoint(in, -in), box.bottomRight() + QPoint(-in, -in)})
      EXPECT_LT(Darkness(shot.pixel(corner)), 0.5) << "corner " << corner.x() << "," << corner.y();
    EXPECT_GT(Darkness(shot.pixel(box.center())), 0.9);
    EXPECT_GE(grey, 8) << "the dot's edge has no grey levels: it is not antialiased";
  }
}

}  // namespace

namespace {

// Point text of n lines cycling through the given lines.
std::string Repeat(const std::vector<std::string>& lines, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i) text += "\r\n";
    text += lines[i % lines.size()];
  }
  return text;
}

// A page may hand the control any points: far ones, or a great many. Whatever they are, a
// stop ends the replay: when it answers, the worker is gone and nothing more is drawn.
TEST(ReplayStop, EndsTheReplayWhateverThePoints) {
  const struct {
    const char* what;
    const char16_t* device;
    std::string text;
  } cases[] = {
      {"pc, far points", u"PAD_ESP370", Repeat({"2147483647,2147483647,5", "-2147483647,5,5", "0,0,5", "2147483000,2147483000,5"}, 200000)},
      {"android, far points", u"ANDROID_X1", Repeat({"2147483647,2147483647,5,1", "-2147483647,5,5,2", "3,3,5,3"}, 200000)},
      {"ios, far points", u"IOS_PAD", Repeat({"2147483647,2147483647,5,00001", "-2147483647,5,5,00002", "3,3,5,00003"}, 200000)},
      {"pc, many near points", u"PAD_ESP370", Repeat({"10,10,900", "300,150,900", "20,140,900", "350,20,900"}, 400000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Control q(QSize(380, 190));
    ASSERT_EQ(q.c->setDeviceName(c.device), 0);
    ASSERT_EQ(q.c->setBKColor(0xFFFFFF), 0);
    ASSERT_EQ(q.c->setSampleRate(2000), 0);  // no waits: the worker draws all the time
    ASSERT_EQ(q.c->setPenWidth(100), 0);
    uint32_t type = 1001;
    BSTR text = vw::Utf8ToUtf16(c.text);
    ASSERT_EQ(q.c->setScriptInfo(&type, &text), 0);
    ASSERT_EQ(q.c->showScript(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(q.c->stopShowScript(), 0);
    EXPECT_FALSE(q.c->Animating());
    EXPECT_TRUE(q.c->WaitReplayEnd(0)) << "the stop answered before the worker ended";
    const QImage stopped = q.c->LastReplayFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(q.c->LastReplayFrame(), stopped) << "a frame was drawn after the stop answered";
    EXPECT_FALSE(q.c->Animating());
  }
}

// Point data beyond the limit (the MaxPointDataBytes setting) is refused with the code of
// unreadable points, and the text methods answer empty, before any of it is written or read.
TEST(ReplayLimits, PointDataBeyondTheSettingIsRefused) {
  const std::string key = "HKEY_CURRENT_USER\\Software\\Vemo\\Quillet";
  Control q(QSize(380, 190));
  ASSERT_EQ(q.c->setDeviceName(u"PAD_ESP370"), 0);
  // The default admits a long signature and refuses 100 MB.
  {
    uint32_t type = 1000;
    BSTR big = vw::Utf8ToUtf16(Repeat({"10,10,5", "200,100,5"}, 400000));
    EXPECT_EQ(q.c->setScriptInfo(&type, &big), 0);
    std::string huge(100u << 20, '1');
    BSTR hundred = vw::Utf8ToUtf16(huge);
    huge.clear();
    EXPECT_EQ(q.c->setScriptInfo(&type, &hundred), -11);
    EXPECT_TRUE(q.c->get_format_points_content(hundred).empty());
    EXPECT_TRUE(q.c->get_points_content(hundred, 1000).empty());
    EXPECT_EQ(q.c->ShowPointCount(), 400000u) << "a refused text leaves the shown points as they were";
  }
  // A lower setting: its value passes, one byte more does not.
  ASSERT_TRUE(vw::reg::SetDword(key, "MaxPointDataBytes", 1000));
  std::string text = Repeat({"10,10,5", "200,100,5"}, 200);
  text.resize(1000);
  for (const auto& [size, rc] : {std::pair<size_t, int32_t>{1000, 0}, {1001, -11}}) {
    std::string t = text;
    t.resize(size, '5');
    uint32_t type = 1000;
    BSTR b = vw::Utf8ToUtf16(t);
    EXPECT_EQ(q.c->setScriptInfo(&type, &b), rc) << size;
    EXPECT_EQ(q.c->get_format_points_content(b).empty(), rc != 0) << size;
  }
  ASSERT_TRUE(vw::reg::DeleteValue(key, "MaxPointDataBytes"));
}

}  // namespace
