// Pens, lines, rectangles and ellipses.
#include <cmath>
#include <cstdlib>

#include "gdi_internal.h"

namespace vg {

namespace {

// Points off the surface are dropped here, so the line, outline and ellipse code can pass
// coordinates it has not clipped.
void plot(Surface& s, int x, int y, COLORREF c) {
  if (x < 0 || y < 0 || x >= s.w || y >= s.h) return;
  if (s.bpp == 32) {
    // 32-bit pixels are stored blue, green, red, and the fourth byte is set to 0xFF so a drawn
    // pixel is opaque.
    uint8_t* q = s.row(y) + x * 4;
    q[0] = static_cast<uint8_t>(GetBValue(c));
    q[1] = static_cast<uint8_t>(GetGValue(c));
    q[2] = static_cast<uint8_t>(GetRValue(c));
    q[3] = 0xFF;
  } else {
    // One byte a pixel, 0 or 1, by brightness: pure red sums to 255 and gives 0, yellow sums to
    // 510, above 381, and gives 1.
    s.row(y)[x] = (GetRValue(c) + GetGValue(c) + GetBValue(c)) > 3 * 127 ? 1 : 0;
  }
}

// A pen dot: a square of the pen's width centred on the point.
void dot(Surface& s, int x, int y, const GdiObject& pen) {
  const int w = std::max(pen.width, 1);
  // An even width cannot be centred, so the spare pixel goes right and down: width 3 covers x-1 to
  // x+1, width 4 covers x-1 to x+2.
  const int x0 = x - (w - 1) / 2, y0 = y - (w - 1) / 2;
  for (int j = 0; j < w; ++j)
    for (int i = 0; i < w; ++i) plot(s, x0 + i, y0 + j, pen.colour);
}

bool pen_visible(const DeviceContext* dc) { return dc->pen && dc->pen->style != PS_NULL; }
bool brush_visible(const DeviceContext* dc) { return dc->brush && dc->brush->style == 0; }

GdiObject* stock(GdiObject::Kind kind, COLORREF colour, int style) {
  auto* o = new GdiObject(kind);
  o->colour = colour;
  o->style = style;
  o->stock = true;
  return o;
}

}  // namespace

HPEN CreatePen(int style, int width, COLORREF colour) {
  auto* p = new GdiObject(GdiObject::Pen);
  p->style = style;
  p->width = std::max(width, 1);
  p->colour = colour & 0x00FFFFFF;
  return p;
}

// The table is built once, on the first call, and its order is the index, so repeated calls return
// the same pointers. Slots 1 to 3 hold null and give the same result as an index out of range.
HGDIOBJ GetStockObject(int which) {
  static GdiObject* const objects[] = {
      stock(GdiObject::Brush, RGB(255, 255, 255), 0), nullptr, nullptr, nullptr,
      stock(GdiObject::Brush, RGB(0, 0, 0), 0),       stock(GdiObject::Brush, 0, 1),
      stock(GdiObject::Pen, RGB(255, 255, 255), 0),    stock(GdiObject::Pen, RGB(0, 0, 0), 0),
      stock(GdiObject::Pen, 0, PS_NULL),
  };
  if (which < 0 || which >= static_cast<int>(sizeof objects / sizeof objects[0])) return nullptr;
  return objects[which];
}

int SetBkMode(HDC dc, int mode) {
  if (!dc) return 0;
  const int prev = dc->bkMode;
  dc->bkMode = mode;
  return prev;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (!dc) return false;
  if (previous) *previous = {dc->curX, dc->curY};
  dc->curX = x;
  dc->curY = y;
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  if (!dc || !dc->target()) return false;
  Surface& s = *dc->target();
  int x0 = dc->curX, y0 = dc->curY;
  // The position moves before the pen is tested, so a null pen still advances it for the next
  // line.
  dc->curX = x;
  dc->curY = y;
  if (!pen_visible(dc)) return true;
  const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  // Integer error stepping; the end point itself is not drawn, so a line of no length draws
  // nothing. From (0,0) to (3,1), err starts at 2 and the dots fall on (0,0), (1,0) and (2,1).
  int err = dx + dy;
  while (x0 != x || y0 != y) {
    dot(s, x0, y0, *dc->pen);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  return true;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (!dc || !dc->target()) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (brush_visible(dc)) {
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, dc->brush);
  }
  // right and bottom are exclusive, so the far edges are drawn at right - 1 and bottom - 1, and an
  // empty box has no outline.
  if (pen_visible(dc) && right > left && bottom > top) {
    Surface& s = *dc->target();
    for (int x = left; x < right; ++x) {
      dot(s, x, top, *dc->pen);
      dot(s, x, bottom - 1, *dc->pen);
    }
    for (int y = top; y < bottom; ++y) {
      dot(s, left, y, *dc->pen);
      dot(s, right - 1, y, *dc->pen);
    }
  }
  return true;
}

bool Ellipse(HDC dc, int left, int top, int right, int bottom) {
  if (!dc || !dc->target()) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // An empty box is a success with nothing drawn; leaving here also keeps the radii above zero for
  // the divisions below.
  if (right - left < 1 || bottom - top < 1) return true;
  Surface& s = *dc->target();
  const double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0;
  const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  const bool fill = brush_visible(dc), outline = pen_visible(dc);
  for (int y = top; y < bottom; ++y) {
    const double v = (y - cy) / ry;
    if (v * v > 1.0) continue;
    const double half = rx * std::sqrt(1.0 - v * v);
    const int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::floor(cx + half + 0.5));
    if (fill)
      for (int x = x0; x <= x1; ++x) plot(s, x, y, dc->brush->colour);
    // Two dots a row leave gaps where the curve runs nearly flat and the ends of neighbouring rows
    // lie several columns apart; the column pass below fills them.
    if (outline) {
      dot(s, x0, y, *dc->pen);
      dot(s, x1, y, *dc->pen);
    }
  }
  if (outline) {  // close the top and bottom arcs column by column
    for (int x = left; x < right; ++x) {
      const double u = (x - cx) / rx;
      if (u * u > 1.0) continue;
      const double half = ry * std::sqrt(1.0 - u * u);
      dot(s, x, static_cast<int>(std::ceil(cy - half - 0.5)), *dc->pen);
      dot(s, x, static_cast<int>(std::floor(cy + half + 0.5)), *dc->pen);
    }
  }
  return true;
}

}  // namespace vg
