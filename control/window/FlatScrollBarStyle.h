// The view's scroll bars, drawn flat: every part is a plain rectangle of one colour.
#pragma once

#include <QProxyStyle>

// The desktop's style draws a scroll bar's groove with a gradient and full-length border lines;
// on a bar as tall as the view Qt blends those span by span and hands the blends to its thread
// pool, so every step of the thumb (each page turned) waited for the pool's threads. Here the
// groove, the arrow buttons and the thumb are rectangle fills, which Qt does as memory fills on
// the painting thread; only the small arrows come from the desktop's style.
class FlatScrollBarStyle : public QProxyStyle {
 public:
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
};
