#include "MyStatic.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include "cximage/ximage.h"

CMyStatic::CMyStatic(QWidget* parent) : QWidget(parent) {}

void CMyStatic::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_image || !m_draw || !m_image->IsValid()) {
    painter.fillRect(rect(), Qt::white);
    return;
  }
  // The scale is computed in single precision and the products truncated, so a 100x50
  // picture in a 200x62 box is drawn at exactly 124x62.
  const float sx = static_cast<float>(width()) / static_cast<float>(m_image->GetWidth());
  const float sy = static_cast<float>(height()) / static_cast<float>(m_image->GetHeight());
  const float s = std::min(sx, sy);
  const int w = static_cast<int>(static_cast<float>(m_image->GetWidth()) * s);
  const int h = static_cast<int>(static_cast<float>(m_image->GetHeight()) * s);
  if (w <= 0 || h <= 0) return;
  QImage target(w, h, QImage::Format_ARGB32);
  target.fill(Qt::transparent);
  cximage::Surface surface{target.bits(), w, h, static_cast<int>(target.bytesPerLine())};
  m_image->Draw(surface, 0, 0, w, h);
  painter.drawImage(0, 0, target);
}
