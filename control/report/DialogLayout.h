// Placing the controls of a dialog template: positions and sizes in dialog units of the
// 8-point dialog font, turned into pixels (a unit is a quarter of the font's average character
// width across and an eighth of its height down: 6 x 13 pixels at 96 dpi).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

namespace report {

inline QRect DluRect(int x, int y, int w, int h) {
  auto px = [](int v) { return (v * 6 + 2) / 4; };
  auto py = [](int v) { return (v * 13 + 4) / 8; };
  return QRect(px(x), py(y), px(w), py(h));
}

// A static text with the template's id as its object name.
inline QLabel* AddStatic(QWidget* dialog, int id, const char* text, int x, int y, int w, int h) {
  auto* label = new QLabel(QString::fromUtf8(text), dialog);
  label->setObjectName(QString::number(id));
  label->setGeometry(DluRect(x, y, w, h));
  return label;
}

inline QPushButton* AddButton(QWidget* dialog, int id, const char* text, int x, int y, int w, int h,
                              bool isDefault = false) {
  auto* button = new QPushButton(QString::fromUtf8(text), dialog);
  button->setObjectName(QString::number(id));
  button->setGeometry(DluRect(x, y, w, h));
  button->setDefault(isDefault);
  button->setAutoDefault(isDefault);
  return button;
}

}  // namespace report
