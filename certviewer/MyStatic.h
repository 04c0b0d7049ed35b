// The evidence picture (control 1006): drawn scaled to fit at the top left, in proportion and
// without smoothing; white when there is nothing to draw.
#pragma once

#include <QWidget>

namespace cximage {
class CxImage;
}

class CMyStatic : public QWidget {
 public:
  explicit CMyStatic(QWidget* parent = nullptr);
  void SetImage(const cximage::CxImage* image) { m_image = image; }
  const cximage::CxImage* Image() const { return m_image; }
  void SetDraw(bool draw) { m_draw = draw; }
  bool Draw() const { return m_draw; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const cximage::CxImage* m_image = nullptr;  // owned by the page
  bool m_draw = true;
};
