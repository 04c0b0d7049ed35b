// Dialog templates are laid out in dialog units of their font: x units of a quarter of the
// font's average character width, y units of an eighth of its height.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace lumaro {

// The dialogs' 9-point font; the CJK face is chosen by name so that pictures are stable.
inline QFont DialogFont() {
  QFont f(QStringLiteral("WenQuanYi Micro Hei"));
  f.setPointSize(9);
  return f;
}

struct BaseUnits {
  int x = 4, y = 8;
  explicit BaseUnits(const QFont& font) {
    QFontMetrics m(font);
    // Average width of the Latin letters, rounded as the dialog manager does.
    const int w = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    x = (w / 26 + 1) / 2;
    y = m.height();
  }
  QRect Rect(int left, int top, int width, int height) const {
    return QRect(left * x / 4, top * y / 8, width * x / 4, height * y / 8);
  }
};

}  // namespace lumaro
