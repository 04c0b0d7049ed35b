#include "QuilletRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillet {
namespace {

using namespace vg;

// A pen level or width ratio of 0, negative or not finite would divide by zero (or carry a
// NaN into every width): it counts as 1.
float SafeRatio(float r) { return std::isfinite(r) && r > 0 ? r : 1.0f; }
int SafeLevel(int level) { return level > 0 ? level : 1; }

// Widths reach the system truncated toward zero; a pen wider than the drawing area draws
// nothing more and would only cost time, so widths stop there.
int SystemWidth(const RenderSettings& s, double w) {
  const double limit = std::max({s.clientWidth, s.clientHeight, 1});
  if (!(w > 0)) return 0;
  return static_cast<int>(std::min(w, limit));
}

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

void draw_pc_script(const RenderSettings& s, HDC dc, const RenderRun& run) {
  Background(s, dc);
  const auto& pts = s.points;
  if (pts.empty()) return;
  // The thin pen belongs to this run: another run may be drawing at the same time.
  HPEN thin = CreatePen(PS_SOLID, 1, s.penColor);
  HGDIOBJ oldPen = SelectObject(dc, thin);
  const size_t n = pts.size();
  // Every segment, the one into the last point too: leaving it out cut the end off every
  // stroke.
  for (size_t i = 0; i + 1 < n && !Stopped(run); ++i) {
    const PEN& a = pts[i];
    const PEN& b = pts[i + 1];
    if (IsPenUp(a) || IsPenUp(b)) {  // a break: nothing joins the points on either side
      Wait(run, s.sleepTime);
      continue;
    }
    if (a.flag <= 0 || b.flag <= 0) continue;
    const float wa = get_pen_width(s, a.pressure), wb = get_pen_width(s, b.pressure);
    const int64_t dx = std::llabs(int64_t{b.x} - a.x), dy = std::llabs(int64_t{b.y} - a.y);
    if (std::max(dx, dy) > kMaxSegmentSteps) {
      Wait(run, s.sleepTime);
      continue;
    }
    const int sx = b.x > a.x ? 1 : -1, sy = b.y > a.y ? 1 : -1;
    int x = a.x, y = a.y;
    MoveToEx(dc, x, y, nullptr);
    bool stop = false;
    const bool alongX = dx > dy;
    const int64_t steps = alongX ? dx : dy;
    const int64_t d1 = alongX ? dy : dx;
    int64_t e = 2 * d1 - steps;
    const double dw = steps == 0 ? 0.0 : static_cast<double>(wb - wa) / static_cast<double>(steps);
    for (int64_t k = 0; k < steps; ++k) {
      HPEN stepPen = CreatePen(PS_SOLID, SystemWidth(s, wa + k * dw), s.penColor);
      SelectObject(dc, stepPen);
      if (alongX) {
        x += sx;
        if (e < 0) {
          e += 2 * d1;
        } else {
          y += sy;
          e += 2 * (d1 - steps);
        }
      } else {
        y += sy;
        if (e < 0) {
          e += 2 * d1;
        } else {
          x += sx;
          e += 2 * (d1 - steps);
        }
      }
      if (Stopped(run)) {
        SelectObject(dc, thin);
        DeleteObject(stepPen);
        stop = true;
        break;
      }
      LineTo(dc, x, y);
      SelectObject(dc, thin);
      DeleteObject(stepPen);
    }
    if (stop) break;
    LineTo(dc, x + 1, y);  // the end pixel, which LineTo leaves out
    Step(run);
    Wait(run, s.sleepTime);
  }
  SelectObject(dc, oldPen);
  DeleteObject(thin);
}

void draw_android_script(const RenderSettings& s, HDC dc, const RenderRun& run) {
  Background(s, dc);
  const auto& pts = s.points;
  if (pts.empty()) return;
  HPEN pen = CreatePen(PS_SOLID, 1, s.penColor);
  HBRUSH brush = CreateSolidBrush(s.penColor);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  struct Entry {
    int width, x, y, time;
  } e[4] = {};
  bool newStroke = true;
  bool stop = false;
  for (size_t i = 0; i + 1 < pts.size() && !stop; ++i) {
    const PEN& p = pts[i];
    const PEN& q = pts[i + 1];
    const int dt = static_cast<int>(std::clamp<int64_t>(int64_t{q.interval} - p.interval, INT32_MIN, INT32_MAX));
    if (Stopped(run)) break;
    if (IsPenUp(p)) {  // 0 and -1 both lift the pen: the next point starts a new curve
      newStroke = true;
      Wait(run, dt);
      continue;
    }
    if (p.flag <= 0) continue;
    // update_curve_points
    const int w = static_cast<int>(std::clamp(get_pen_width(s, p.pressure), -2147483520.0f, 2147483520.0f));
    const Entry pt{w, p.x, p.y, p.interval};
    if (newStroke) {
      for (Entry& x : e) x = pt;
      newStroke = false;
    }
    const Entry old3 = e[3];
    e[0] = e[2];
    e[1] = old3;
    e[3] = pt;
    auto half = [](int a, int b) { return static_cast<int>((int64_t{a} + b) / 2); };
    e[2] = {half(old3.width, pt.width), half(old3.x, pt.x), half(old3.y, pt.y), old3.time};
    // The curve's length from ten chords. The sum is kept in floating point and truncated once:
    // truncating after each chord loses up to a pixel per chord, so the short curves of an
    // ordinary signature (points a few pixels apart) came out with length 0 and no circles.
    auto bez = [&](float t, float& bx, float& by) {
      const float u = 1 - t;
      bx = u * u * e[0].x + 2 * u * t * e[1].x + t * t * e[2].x;
      by = u * u * e[0].y + 2 * u * t * e[1].y + t * t * e[2].y;
    };
    double length = 0;
    float px, py;
    bez(0, px, py);
    for (int k = 1; k <= 10; ++k) {
      float bx, by;
      bez(k / 10.0f, bx, by);
      length += std::hypot(bx - px, by - py);
      px = bx;
      py = by;
    }
    const int minWidth = std::min(e[0].width, e[2].width);
    int64_t steps = 0;
    const double whole = std::trunc(length);
    if (minWidth > 0 && whole >= 1) {
      // Circles a quarter of the narrower end apart (at least a pixel) overlap into a line;
      // one width apart they left a row of separate dots where a pen was wide.
      const double n = std::ceil(whole / std::max(1.0, minWidth / 4.0));
      steps = n < kMaxSegmentSteps + 1.0 ? static_cast<int64_t>(n) : kMaxSegmentSteps + 1;
      // A curve shorter than its pen still leaves its one circle; only a curve under a pixel
      // long (the first point of a stroke) draws nothing.
      steps = std::max<int64_t>(steps, 1);
    }
    if (steps > kMaxSegmentSteps) steps = 0;
    for (int64_t j = 0; j < steps; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(steps);
      float cx, cy;
      bez(t, cx, cy);
      const double width = SystemWidth(s, (e[2].width - e[0].width) * t * t + e[0].width);
      if (Stopped(run)) {
        stop = true;
        break;
      }
      const double h = static_cast<int>(width) * 0.5;
      double l = cx - h, r = cx + h, tp = cy - h, b = cy + h;
      if (r - l <= 2 || b - tp <= 2) {
        l -= 0.5;
        r += 0.5;
        tp -= 0.5;
        b += 0.5;
      }
      Ellipse(dc, static_cast<int>(l), static_cast<int>(tp), static_cast<int>(r), static_cast<int>(b));
    }
    if (stop) break;
    Step(run);
    Wait(run, dt);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void draw_ios_script(const RenderSettings& s, HDC dc, const RenderRun& run) {
  Background(s, dc);
  const auto& pts = s.points;
  if (pts.empty()) return;
  HBRUSH brush = CreateSolidBrush(s.penColor);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HPEN pen = nullptr;
  HGDIOBJ oldPen = nullptr;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const PEN& p = pts[i];
    const PEN& q = pts[i + 1];
    const int dt = static_cast<int>(std::clamp<int64_t>(int64_t{q.interval} - p.interval, INT32_MIN, INT32_MAX));
    if (i == 0) {
      // One pen for the whole drawing, of the first pen-down point's width.
      const auto first = std::find_if(pts.begin(), pts.end(), [](const PEN& x) { return !IsPenUp(x); });
      pen = CreatePen(PS_SOLID, SystemWidth(s, get_pen_width(s, first == pts.end() ? 1 : first->pressure)), s.penColor);
      oldPen = SelectObject(dc, pen);
      if (run.wait) run.wait(50);  // also when drawing at once
    }
    if (Stopped(run)) break;
    if (IsPenUp(p) || IsPenUp(q)) {  // no line into or out of a pen-up point
      Wait(run, dt);
      continue;
    }
    if (p.flag <= 0) continue;
    const int64_t span = std::max(std::llabs(int64_t{q.x} - p.x), std::llabs(int64_t{q.y} - p.y));
    if (span <= kMaxSegmentSteps) {
      MoveToEx(dc, p.x, p.y, nullptr);
      LineTo(dc, q.x, q.y);
      Step(run);
    }
    Wait(run, dt);
  }
  if (pen) {
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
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
