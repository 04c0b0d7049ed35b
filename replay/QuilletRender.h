// The three stroke renderers (pc, android, ios) over a gdi device context.
#pragma once

#include <functional>
#include <vector>

#include "QuilletPoints.h"
#include "gdi/gdi.h"

namespace quillet {

// Everything one run reads, copied when the run starts, so a run never shares the control's
// lists or settings with the user-interface thread.
struct RenderSettings {
  std::vector<PEN> points;
  int family = kFamilyNone;
  int clientWidth = 0, clientHeight = 0;
  vg::COLORREF bkColor = vg::RGB(255, 255, 255);
  bool transparent = true;
  vg::COLORREF penColor = vg::RGB(0, 0, 0);
  int penLevel = 0;
  float widthRatio = 1.0f;
  int sleepTime = 0;
  // The drawing's pixels per recorded pixel: below 1 when the points were shrunk to fit.
  float scale = 1.0f;
};

// How one run waits, stops and shows progress.
struct RenderRun {
  bool animate = false;
  std::function<bool()> stopped;           // looked at before each drawing step
  std::function<void(int ms)> wait;        // waits (animate) and the ios renderer's first wait
  std::function<void()> stepDrawn;         // after each drawn step (animate: show progress)
};

// A segment or curve that would take more steps than this is not drawn: crafted points could
// otherwise keep the painter busy for hours.
inline constexpr int kMaxSegmentSteps = 1 << 14;

// The widest pen a drawing uses: kPadPenWidth pixels, shrinking with the drawing when its
// points were shrunk to fit (kPadPenWidth + 1 recorded pixels at the drawing's scale, less a
// pixel), never below a pixel (no limit while the drawing has no size). A limit that did not shrink with the
// drawing (a sixteenth of the control's smaller side, at least 8 pixels) merged the sides of a
// signature's loops into blobs in the certificate viewer's 190x95 box and filled them solid at
// 400x200, where the points of a 600-wide pad are drawn at a third and at two thirds of their
// size.
inline constexpr float kPadPenWidth = 8.0f;
float MaxPenWidth(const RenderSettings& s);

// A point's pen width by family, limited to MaxPenWidth. A pressure of 0 or below is pen up in
// every family: the renderers break the stroke there.
float get_pen_width(const RenderSettings& s, int pressure);
void draw_pc_script(const RenderSettings& s, vg::HDC dc, const RenderRun& run);
void draw_android_script(const RenderSettings& s, vg::HDC dc, const RenderRun& run);
void draw_ios_script(const RenderSettings& s, vg::HDC dc, const RenderRun& run);
// Points whose pen-down part does not lie inside the drawing are moved and scaled into it,
// keeping their aspect and a 5-pixel margin (the fitted text of get_format_points_content
// already lies inside and is left as it is). The work is one pass over the points, whatever
// their coordinates.
void FitPointsInto(RenderSettings& s);
// The renderer of s.family (none: nothing).
void DrawScript(const RenderSettings& s, vg::HDC dc, const RenderRun& run);

}  // namespace quillet
