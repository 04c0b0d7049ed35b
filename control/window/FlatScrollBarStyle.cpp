/*
 * Paints a scroll bar back to front: groove over the whole rectangle, then the two arrow buttons,
 * then the thumb. Other controls go to the base style unchanged. Part positions are asked of the
 * proxy style, so only the painting is replaced, not the layout.
 */
#include "window/FlatScrollBarStyle.h"

#include <QPainter>
#include <QStyleOptionSlider>

void FlatScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const QPalette& palette = bar->palette;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const bool enabled = bar->state & State_Enabled;
  const QColor groove = palette.color(QPalette::Window);
  painter->fillRect(bar->rect, groove);
  // The part under the mouse is a shade darker, the pressed one two.
  const auto shade = [&](SubControl part, QColor base) {
    if (bar->activeSubControls & part) {
      // Pressed is tested first, since a pressed part is usually under the mouse as well.
      if (bar->state & State_Sunken) return base.darker(130);
      if (bar->state & State_MouseOver) return base.darker(112);
    }
    return base;
  };
  const SubControl buttons[2] = {SC_ScrollBarSubLine, SC_ScrollBarAddLine};
  const PrimitiveElement arrows[2] = {horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp,
                                      horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown};
  for (int i = 0; i < 2; ++i) {
    const QRect button = proxy()->subControlRect(control, bar, buttons[i], widget);
    if (!button.isValid()) continue;
    const QColor face = shade(buttons[i], groove);
    if (face != groove) painter->fillRect(button, face);
    // Copies the bar's palette for the arrow, but rectangle and state are replaced so that the
    // bar's pressed and hover flags do not reach it.
    QStyleOption arrow = *bar;
    arrow.rect = button;
    arrow.state = enabled ? State_Enabled : State_None;
    proxy()->drawPrimitive(arrows[i], &arrow, painter, widget);
  }
  // With equal ends there is nothing to scroll, so groove and arrows stand without a thumb.
  if (!enabled || bar->minimum == bar->maximum) return;
  QRect thumb = proxy()->subControlRect(control, bar, SC_ScrollBarSlider, widget);
  // The thumb stands 2 pixels in from the bar's long edges, so it reads as apart from the groove.
  thumb = horizontal ? thumb.adjusted(0, 2, 0, -2) : thumb.adjusted(2, 0, -2, 0);
  if (thumb.isValid()) painter->fillRect(thumb, shade(SC_ScrollBarSlider, palette.color(QPalette::Mid)));
}
