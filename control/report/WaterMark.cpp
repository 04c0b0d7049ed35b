// The watermark picture: the text repeated over a picture twice the view's size, rotated,
// reduced to 16 colours, its background keyed black for the kernel's watermark blit.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QTextLayout>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "Util/vemo_log.h"
#include "core/TessarinCtrl.h"
#include "gdi/gdi.h"
#include "report/WaterMarkPicture.h"
#include "sealing/SealPicture.h"
#include "win32/win32.h"

namespace report {

// "宋体" stands for one named CJK font, so the picture is the same on every machine.
constexpr const char* kWaterMarkFont = "WenQuanYi Micro Hei";

std::string WaterMarkText(const std::string& text, const std::string& dateLine, int width, int height,
                          int fontSize) {
  const std::string unit = text + "  " + dateLine + "  ";
  // Lengths count bytes of the legacy code page, as the picture was sized for them.
  const long long length = static_cast<long long>(vw::Gb18030Length(unit));
  const std::string pad(static_cast<size_t>(length / 2 + 1), ' ');
  const long long repeat =
      length > 0 ? static_cast<long long>(height) * width / (static_cast<long long>(fontSize) * fontSize) / length : 0;
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "repeatCount = %lld", repeat);
  std::string once = unit;
  for (long long i = 0; i < repeat; ++i) once += unit + pad;
  return once + once;
}

QImage DrawWaterMarkImage(const std::string& text, int width, int height, int fontSize, int rotate) {
  QImage picture(width, height, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    QFont font(QString::fromUtf8(kWaterMarkFont));
    font.setBold(true);
    // The size is the character cell's height, as a font height of the drawing layer is.
    font.setPixelSize(fontSize);
    const int cell = QFontMetrics(font).height();
    if (cell > 0 && cell != fontSize) font.setPixelSize(std::max(1, fontSize * fontSize / cell));
    painter.setFont(font);
    painter.setPen(QColor(231, 231, 231));
    QTextOption option(Qt::AlignHCenter);
    // Word breaks first; a run longer than a line is broken where it must be.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A blank row between two rows of text: glyphs that fill their cell (Chinese) would
    // otherwise run into the next row.
    const qreal rowStep = 2 * QFontMetricsF(font).lineSpacing();
    // The kernel shows the part of the picture from the view's width and height to twice them:
    // for every view up to half the picture's size that part lies inside the picture. The text
    // is turned about the picture's centre and laid over a square as wide as its diagonal (and
    // a line more), so the whole picture is covered at every angle; positive angles turn it
    // counter-clockwise on the screen.
    const double side = std::hypot(width, height) + 2.0 * fontSize;
    painter.translate(0.5 * width, 0.5 * height);
    painter.rotate(-rotate);
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "转化结束，开始画字符串");
    QTextLayout layout(QString::fromUtf8(text.c_str()), font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (qreal y = -side / 2; y < side / 2; y += rowStep) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(side);
      line.setPosition(QPointF(-side / 2, y));
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "画字符串结束");
  }
  return picture;
}

bool ToKeyedSurface(const QImage& image, std::vector<std::uint8_t>& bgra) {
  SealImage reduced;
  reduced.rgba.width = image.width();
  reduced.rgba.height = image.height();
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  reduced.rgba.pixels.resize(static_cast<size_t>(rgba.width()) * rgba.height() * 4);
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(reduced.rgba.pixels.data() + static_cast<size_t>(y) * rgba.width() * 4, rgba.constScanLine(y),
                static_cast<size_t>(rgba.width()) * 4);
  ConvertTo16ColorTransparent(reduced);
  if (!reduced.isIndexed) return false;
  const vemo::image::Indexed& ix = reduced.indexed;
  bgra.assign(static_cast<size_t>(ix.width) * ix.height * 4, 0);
  for (size_t i = 0; i < ix.index.size(); ++i) {
    const int entry = ix.index[i];
    std::uint8_t* p = bgra.data() + i * 4;
    p[3] = 0xFF;
    // The kernel's watermark blit keys black: the transparent entry is written as black.
    if (entry == ix.transparent || entry >= static_cast<int>(ix.palette.size())) continue;
    const std::uint32_t c = ix.palette[static_cast<size_t>(entry)];
    p[0] = c & 0xFF;
    p[1] = (c >> 8) & 0xFF;
    p[2] = (c >> 16) & 0xFF;
  }
  return true;
}

}  // namespace report

void CTessarinCtrl::DrawWaterMarkWithCertInfo() {
  VEMO_TRACE_SCOPE("CTessarinCtrl::DrawWaterMarkWithCertInfo");
  const std::string text = m_waterMark.ShowData.empty() ? std::string("机密文档") : m_waterMark.ShowData;
  const std::string timeText = m_waterMark.ShowTime;
  const int rotate = m_waterMark.MarkRotate;
  int fontSize = m_waterMark.FontSize;
  if (fontSize < 1) {
    // The repeat count divides by the size.
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "FontSize %d is below 1, 20 is used", fontSize);
    fontSize = 20;
  }
  // Twice the size of the largest view it serves: the page view, or the free area of the
  // window's screen where that is larger, so a window resized on its screen finds its view
  // covered at once (making the picture takes over a second for a 1600 x 1000 window:
  // bench/control_window).
  QSize target;
  if (QWidget* window = ControlWindow()) {
    target = PageViewRect(m_app).size();
    if (QScreen* screen = window->screen()) target = target.expandedTo(screen->availableSize());
  }
  int width = 2 * target.width(), height = 2 * target.height();
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_INFO, 0, "picWidth = %d, picHeight = %d", width, height);
  if (width <= 0 || height <= 0) {
    width = 1200;
    height = 1600;
  }
  std::string dateLine;
  if (m_waterMark.IsShowTime) {
    std::string date = timeText;
    if (date.empty()) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
      date = buf;
    }
    dateLine = "日期：" + date;
  }
  // Enough text for the square the turned text is laid over (WaterMarkText's own count fills
  // the picture's area; the square is larger).
  const int square = static_cast<int>(std::hypot(width, height)) + 2 * fontSize;
  const std::string drawn =
      report::WaterMarkText(text, dateLine, std::max(width, square), std::max(height, square), fontSize);
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "开始画图");
  const QImage turned = report::DrawWaterMarkImage(drawn, width, height, fontSize, rotate);
  std::vector<std::uint8_t> bgra;
  if (!report::ToKeyedSurface(turned, bgra)) return;

  if (!m_hWaterMarkDC) {
    vg::HDC dc = vg::CreateCompatibleDC(nullptr);
    if (!dc) return;
    m_hWaterMarkDC = dc;
    // Deleted once, by whoever goes first: this owner, or a destructor that deletes
    // m_hWaterMarkDC and clears it.
    m_waterMarkDCOwner = std::shared_ptr<void>(dc, [this](void* d) {
      if (m_hWaterMarkDC != d) return;
      vg::DeleteDC(static_cast<vg::HDC>(d));
      m_hWaterMarkDC = nullptr;
    });
  }
  vg::HBITMAP bitmap = vg::CreateBitmap(turned.width(), turned.height(), 1, 32, bgra.data());
  if (!bitmap) return;
  vg::SelectObject(static_cast<vg::HDC>(m_hWaterMarkDC), bitmap);
  m_waterMarkSize = target;
  // The previous picture is no longer selected anywhere: freed here.
  m_waterMarkBitmap = std::shared_ptr<void>(bitmap, [](void* b) { vg::DeleteObject(static_cast<vg::HBITMAP>(b)); });
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_TRACE, 0, "DrawWaterMarkWithCertInfo()结束");
}
