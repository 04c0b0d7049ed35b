#include "QuilletRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quillet {
namespace {

using namespace vg;

// A pen level or width ratio of 0, negative or not finite would divide by zero (or carry a
// NaN into every width): it counts as 1.
float SafeRatio(float r) { return std::isfinite(r) && r > 0 ? r : 1.0f; }
int SafeLevel(int level) { return level > 0 ? level : 1; }

// A pen's width as drawn: a pen wider than the drawing area draws nothing more and would only
// cost time, so widths stop there; the thinnest pen still draws a pixel-wide line.
double DrawWidth(const RenderSettings& s, double w) {
  const double limit = std::max({s.clientWidth, s.clientHeight, 1});
  if (!(w > 0)) return 1.0;
  return std::clamp(w, 1.0, limit);
}

// Antialiased ink on the drawing's 32-bit surface. Each pixel keeps the largest share of it
// that any piece covered so far, and shows the pen over what the surface held before by that
// share. The many short pieces a stroke is made of overlap at every point; taking the largest
// share instead of adding them up, they never darken an edge twice, so edges stay smooth and a
// dot stays round.
class InkSurface {
 public:
  InkSurface(HDC dc, COLORREF pen) : dc_(dc), pen_(pen) {
    int bpp = 0;
    if (!SurfaceInfo(dc, &w_, &h_, &bpp, &stride_, &px_) || w_ <= 0 || h_ <= 0) {
      w_ = h_ = 0;
      return;
    }
    mask_.assign(static_cast<size_t>(w_) * h_, 0);
    if (bpp != 32) {  // a monochrome surface: a pixel is ink where a piece covers most of it
      px_ = nullptr;
      return;
    }
    under_.resize(static_cast<size_t>(w_) * h_);
    for (int y = 0; y < h_; ++y)
      std::memcpy(&under_[static_cast<size_t>(y) * w_], px_ + static_cast<size_t>(y) * stride_, static_cast<size_t>(w_) * 4);
  }

  // The round-ended piece from a (radius ra) to b (radius rb), its width changing evenly along
  // it; a == b is a disc. Coordinates are the points' pixels: a point's pixel centre is at +0.5.
  void Piece(double ax, double ay, double ra, double bx, double by, double rb) {
    ax += 0.5, ay += 0.5, bx += 0.5, by += 0.5;
    const double r = std::max(ra, rb);
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - r)));
    const int y1 = std::min(h_ - 1, static_cast<int>(std::ceil(std::max(ay, by) + r)));
    for (int y = y0; y <= y1; ++y) {
      // The part of the piece's axis within reach of this row, widened by the radius.
      double t0 = 0, t1 = 1;
      if (std::abs(dy) > 1e-9) {
        t0 = (y - r - ay) / dy;
        t1 = (y + 1 + r - ay) / dy;
        if (t0 > t1) std::swap(t0, t1);
        t0 = std::clamp(t0, 0.0, 1.0);
        t1 = std::clamp(t1, 0.0, 1.0);
      }
      const double xa = ax + t0 * dx, xb = ax + t1 * dx;
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min(xa, xb) - r)));
      const int x1 = std::min(w_ - 1, static_cast<int>(std::ceil(std::max(xa, xb) + r)));
      for (int x = x0; x <= x1; ++x) {
        // The share of the pixel inside the piece, from its centre's distance to the edge: whole
        // within half a pixel inside, none half a pixel outside, in between along the way.
        double rt = 0;
        const double d2 = Distance2(x + 0.5, y + 0.5, ax, ay, dx, dy, len2, ra, rb, &rt);
        if (d2 >= (rt + 0.5) * (rt + 0.5)) continue;
        const double share =
            rt >= 0.5 && d2 <= (rt - 0.5) * (rt - 0.5) ? 1.0 : std::clamp(rt + 0.5 - std::sqrt(d2), 0.0, 1.0);
        const auto cover = static_cast<uint8_t>(std::lround(share * 255));
        uint8_t& m = mask_[static_cast<size_t>(y) * w_ + x];
        if (cover <= m) continue;
        m = cover;
        if (px_) Show(x, y, m);
        else if (m >= 128) SetPixel(dc_, x, y, pen_);
      }
    }
  }

 private:
  // A point's squared distance from the piece's axis, and the piece's radius where the point is
  // nearest to it.
  static double Distance2(double px, double py, double ax, double ay, double dx, double dy, double len2, double ra,
                          double rb, double* r) {
    const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    *r = ra + t * (rb - ra);
    const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return ex * ex + ey * ey;
  }
  // The pen over the pixel's earlier content by the share m / 255 that the pieces cover (the
  // surface holds colours that are not premultiplied: B, G, R, A).
  void Show(int x, int y, uint8_t m) {
    const double c = m / 255.0;
    const uint32_t u = under_[static_cast<size_t>(y) * w_ + x];
    const double ua = ((u >> 24) & 0xFF) / 255.0;
    const double a = c + ua * (1 - c);
    uint8_t* q = px_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 4;
    auto mix = [&](double pen, double under) {
      return static_cast<uint8_t>(std::lround(a > 0 ? (pen * c + under * ua * (1 - c)) / a : 0));
    };
    q[0] = mix(GetBValue(pen_), u & 0xFF);
    q[1] = mix(GetGValue(pen_), (u >> 8) & 0xFF);
    q[2] = mix(GetRValue(pen_), (u >> 16) & 0xFF);
    q[3] = static_cast<uint8_t>(std::lround(a * 255));
  }
  HDC dc_;
  COLORREF pen_;
  int w_ = 0, h_ = 0, stride_ = 0;
  uint8_t* px_ = nullptr;
  std::vector<uint8_t> mask_;  // the most any piece covered of each pixel, 0 to 255
  std::vector<uint32_t> under_;  // the surface before any ink
};

bool IsPenUp(const PEN& p) { return p.pressure <= 0; }

bool Stopped(const RenderRun& run) { return run.stopped && run.stopped(); }
void Wait(const RenderRun& run, int ms) {
  if (run.animate && run.wait) run.wait(ms);
}
void Step(const RenderRun& run) {
  if (run.animate && run.stepDrawn) run.stepDrawn();
}

void Background(const RenderSettings& s, HDC dc) {
  if (s.transparent) return;
  HBRUSH brush = CreateSolidBrush(s.bkColor);
  RECT r{0, 0, s.clientWidth, s.clientHeight};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

float MaxPenWidth(const RenderSettings& s) {
  if (s.clientWidth <= 0 || s.clientHeight <= 0) return std::numeric_limits<float>::infinity();
  const float scale = std::isfinite(s.scale) && s.scale > 0 ? s.scale : 1.0f;
  // An enlarged drawing keeps the pen of an unshrunk one: the fitting's margin holds its half.
  // The pixel taken off is the one that outlines and whole-pixel places add to every stroke
  // (the android family's smallest circles cover three rows), so an unshrunk drawing keeps
  // kPadPenWidth exactly.
  return std::max(1.0f, (kPadPenWidth + 1.0f) * std::min(scale, 1.0f) - 1.0f);
}

float get_pen_width(const RenderSettings& s, int pressure) {
  const float ratio = SafeRatio(s.widthRatio);
  float w = 0;
  switch (s.family) {
    case kFamilyPc:
      w = (static_cast<float>(pressure) / static_cast<float>(SafeLevel(s.penLevel)) + 1.0f) / ratio;
      w = static_cast<float>(static_cast<double>(w) + 0.5);
      break;
    case kFamilyAndroid:
    case kFamilyIos: w = static_cast<float>(static_cast<double>(static_cast<float>(pressure) / ratio) + 2.5); break;
    default: return 0;
  }
  // Pads report pressure in their own range (up to 1024 and more): taken as pixels it gave
  // pens wider than the drawing, which filled the whole area with ink.
  return std::min(w, MaxPenWidth(s));
}

namespace {

// A pen-down point between pen-up points (or the ends of the list): a stroke of one point,
// such as the dot of an i, which no segment or curve draws. It is drawn as a disc of its pen
// where the list starts or a pen-up point ends.
bool LonePoint(const std::vector<PEN>& pts, size_t i) {
  if (IsPenUp(pts[i]) || pts[i].flag <= 0) return false;
  const bool before = i > 0 && !IsPenUp(pts[i - 1]);
  const bool after = i + 1 < pts.size() && !IsPenUp(pts[i + 1]);
  return !before && !after;
}

}  // namespace

void draw_pc_script(const RenderSettings& s, HDC dc, const RenderRun& run) {
  Background(s, dc);
  const auto& pts = s.points;
  if (pts.empty()) return;
  InkSurface ink(dc, s.penColor);
  const size_t n = pts.size();
  if (LonePoint(pts, 0)) {
    const double w = DrawWidth(s, get_pen_width(s, pts[0].pressure));
    ink.Piece(pts[0].x, pts[0].y, w / 2, pts[0].x, pts[0].y, w / 2);
    Step(run);
  }
  // Every segment, the one into the last point too: leaving it out cut the end off every
  // stroke. Its width changes evenly from the first point's pen to the second's.
  for (size_t i = 0; i + 1 < n && !Stopped(run); ++i) {
    const PEN& a = pts[i];
    const PEN& b = pts[i + 1];
    if (IsPenUp(a) || IsPenUp(b)) {  // a break: nothing joins the points on either side
      if (IsPenUp(a) && LonePoint(pts, i + 1)) {
        const double w = DrawWidth(s, get_pen_width(s, b.pressure));
        ink.Piece(b.x, b.y, w / 2, b.x, b.y, w / 2);
        Step(run);
      }
      Wait(run, s.sleepTime);
      continue;
    }
    if (a.flag <= 0 || b.flag <= 0) continue;
    const int64_t dx = std::llabs(int64_t{b.x} - a.x), dy = std::llabs(int64_t{b.y} - a.y);
    if (std::max(dx, dy) > kMaxSegmentSteps) {
      Wait(run, s.sleepTime);
      continue;
    }
    const double wa = DrawWidth(s, get_pen_width(s, a.pressure)), wb = DrawWidth(s, get_pen_width(s, b.pressure));
    ink.Piece(a.x, a.y, wa / 2, b.x, b.y, wb / 2);
    Step(run);
    Wait(run, s.sleepTime);
  }
}

void draw_android_script(const RenderSettings& s, HDC dc, const RenderRun& run) {
  Background(s, dc);
  const auto& pts = s.points;
  if (pts.empty()) return;
  InkSurface ink(dc, s.penColor);
  struct Entry {
    double width;
    int x, y, time;
  } e[4] = {};
  bool newStroke = true;
  bool stop = false;
  // The curve as round-ended pieces about two pixels long, each joined to the one before, its
  // width growing with the square of t: circles stamped along it one width apart left a row of
  // separate dots where a pen was wide.
  auto drawCurve = [&](auto&& at, double startWidth, double endWidth, double length) {
    const double minWidth = std::min(startWidth, endWidth);
    const double whole = std::trunc(length);
    int64_t steps = 0;
    if (minWidth > 0 && whole >= 1) {
      const double n = std::ceil(whole / 2.0);
      steps = n < kMaxSegmentSteps + 1.0 ? static_cast<int64_t>(n) : kMaxSegmentSteps + 1;
    }
    if (steps > kMaxSegmentSteps) return true;
    // A curve shorter than a pixel still leaves its circle.
    steps = std::max<int64_t>(steps, 1);
    double px = 0, py = 0, pw = 0;
    // Up to the curve's end, where the next one starts: a gap between them notched the edges.
    for (int64_t j = 0; j <= steps; ++j) {
      if (Stopped(run)) return false;
      const double t = static_cast<double>(j) / static_cast<double>(steps);
      double cx, cy;
      at(t, cx, cy);
      const double width = DrawWidth(s, (endWidth - startWidth) * t * t + startWidth);
      if (j == 0) ink.Piece(cx, cy, width / 2, cx, cy, width / 2);
      else ink.Piece(px, py, pw / 2, cx, cy, width / 2);
      px = cx, py = cy, pw = width;
    }
    return true;
  };
  const size_t n = pts.size();
  for (size_t i = 0; i < n && !stop; ++i) {
    const PEN& p = pts[i];
    const bool last = i + 1 == n;
    const int dt = last ? 0 : static_cast<int>(std::clamp<int64_t>(int64_t{pts[i + 1].interval} - p.interval, INT32_MIN, INT32_MAX));
    if (Stopped(run)) break;
    if (IsPenUp(p)) {  // 0 and -1 both lift the pen: the next point starts a new curve
      newStroke = true;
      Wait(run, dt);
      continue;
    }
    if (p.flag <= 0) continue;
    // update_curve_points
    const double w = get_pen_width(s, p.pressure);
    const Entry pt{w, p.x, p.y, p.interval};
    const bool first = newStroke;
    if (newStroke) {
      for (Entry& x : e) x = pt;
      newStroke = false;
    }
    const Entry old3 = e[3];
    e[0] = e[2];
    e[1] = old3;
    e[3] = pt;
    auto half = [](int a, int b) { return static_cast<int>((int64_t{a} + b) / 2); };
    e[2] = {(old3.width + pt.width) / 2, half(old3.x, pt.x), half(old3.y, pt.y), old3.time};
    // The curve's length from ten chords. The sum is kept in floating point and truncated once:
    // truncating after each chord loses up to a pixel per chord, so the short curves of an
    // ordinary signature (points a few pixels apart) came out with length 0 and no circles.
    auto bez = [&](double t, double& bx, double& by) {
      const double u = 1 - t;
      bx = u * u * e[0].x + 2 * u * t * e[1].x + t * t * e[2].x;
      by = u * u * e[0].y + 2 * u * t * e[1].y + t * t * e[2].y;
    };
    double length = 0;
    double px, py;
    bez(0, px, py);
    for (int k = 1; k <= 10; ++k) {
      double bx, by;
      bez(k / 10.0, bx, by);
      length += std::hypot(bx - px, by - py);
      px = bx;
      py = by;
    }
    // The stroke's first point has no curve yet (it is drawn as the start of the next one, or
    // as the whole stroke's dot).
    if (!first && length >= 1 && !drawCurve(bez, e[0].width, e[2].width, length)) break;
    // The stroke ends here (a pen-up point or the list's end follows): the tail from the last
    // curve's end, the midpoint before this point, to the point itself.
    if (last || IsPenUp(pts[i + 1])) {
      const double fx = e[2].x, fy = e[2].y, tx = pt.x, ty = pt.y;
      auto line = [&](double t, double& bx, double& by) {
        bx = fx + (tx - fx) * t;
        by = fy + (ty - fy) * t;
      };
      if (!drawCurve(line, e[2].width, pt.width, std::hypot(tx - fx, ty - fy))) break;
    }
    Step(run);
    if (!last) Wait(run, dt);
  }
}

void draw_ios_script(const RenderSettings& s, HDC dc, const RenderRun& run) {
  Background(s, dc);
  const auto& pts = s.points;
  if (pts.empty()) return;
  InkSurface ink(dc, s.penColor);
  // One pen for the whole drawing, of the first pen-down point's width.
  const auto firstDown = std::find_if(pts.begin(), pts.end(), [](const PEN& x) { return !IsPenUp(x); });
  const double r = DrawWidth(s, get_pen_width(s, firstDown == pts.end() ? 1 : firstDown->pressure)) / 2;
  if (run.wait) run.wait(50);  // also when drawing at once
  if (LonePoint(pts, 0)) {
    ink.Piece(pts[0].x, pts[0].y, r, pts[0].x, pts[0].y, r);
    Step(run);
  }
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const PEN& p = pts[i];
    const PEN& q = pts[i + 1];
    const int dt = static_cast<int>(std::clamp<int64_t>(int64_t{q.interval} - p.interval, INT32_MIN, INT32_MAX));
    if (Stopped(run)) break;
    if (IsPenUp(p) || IsPenUp(q)) {  // no line into or out of a pen-up point
      if (IsPenUp(p) && LonePoint(pts, i + 1)) {
        ink.Piece(q.x, q.y, r, q.x, q.y, r);
        Step(run);
      }
      Wait(run, dt);
      continue;
    }
    if (p.flag <= 0) continue;
    const int64_t span = std::max(std::llabs(int64_t{q.x} - p.x), std::llabs(int64_t{q.y} - p.y));
    if (span <= kMaxSegmentSteps) {
      ink.Piece(p.x, p.y, r, q.x, q.y, r);
      Step(run);
    }
    Wait(run, dt);
  }
}

void FitPointsInto(RenderSettings& s) {
  if (s.clientWidth <= 0 || s.clientHeight <= 0) return;
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const PEN& p : s.points) {
    if (IsPenUp(p)) continue;
    left = std::min<int64_t>(left, p.x);
    top = std::min<int64_t>(top, p.y);
    right = std::max<int64_t>(right, p.x);
    bottom = std::max<int64_t>(bottom, p.y);
  }
  if (left > right) return;  // nothing is drawn
  if (left >= 0 && top >= 0 && right < s.clientWidth && bottom < s.clientHeight) return;
  const int margin = s.clientWidth > 10 && s.clientHeight > 10 ? 5 : 0;
  const double room = std::min(static_cast<double>(s.clientWidth - 1 - 2 * margin) / std::max<int64_t>(right - left, 1),
                               static_cast<double>(s.clientHeight - 1 - 2 * margin) / std::max<int64_t>(bottom - top, 1));
  const double scale = std::min(room, 1.0);
  s.scale *= static_cast<float>(scale);
  for (PEN& p : s.points) {
    if (IsPenUp(p)) continue;
    p.x = margin + static_cast<int32_t>(static_cast<double>(p.x - left) * scale);
    p.y = margin + static_cast<int32_t>(static_cast<double>(p.y - top) * scale);
  }
}

void DrawScript(const RenderSettings& s, HDC dc, const RenderRun& run) {
  switch (s.family) {
    case kFamilyPc: draw_pc_script(s, dc, run); break;
    case kFamilyAndroid: draw_android_script(s, dc, run); break;
    case kFamilyIos: draw_ios_script(s, dc, run); break;
    default: break;
  }
}

}  // namespace quillet
