// The ink pad of the handwriting capture dialog. Strokes are drawn into a backing picture,
// so a repaint keeps them; finishing keeps the pad's picture in the pad itself, from which
// the export takes it (nothing goes through the system clipboard).
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/gdi.h"

class CHandWriterStatic final : public QWidget {
 public:
  explicit CHandWriterStatic(QWidget* parent);

  // The BMP of the finished signature, scaled to the picture size on white; unchanged when
  // nothing was drawn.
  void ExportPicture(std::vector<uint8_t>* result);
  // Stops accepting ink and keeps the pad's picture.
  void Finish();
  // Accepts ink again, with the pen cursor.
  void Reset();
  // Empties the pad ("清空"): no ink, no kept picture, accepting.
  void Clear();
  // Windows pen styles: 0 and 2 to 6 are kept, any other value becomes 1.
  void SetPenStyle(int style);
  void SetCursorName(const std::string& name);
  void SetLineWidth(int width) { m_lineWidth = width; }
  void SetLineColor(vg::COLORREF colour) { m_lineColor = colour; }
  void SetPictureSize(int width, int height) {
    m_pictureWidth = width;
    m_pictureHeight = height;
  }

  bool Drawing() const { return m_drawing; }
  bool Accepting() const { return m_accepting; }
  bool HasInk() const { return m_hasInk; }
  int PenStyle() const { return m_penStyle; }
  int LineWidth() const { return m_lineWidth; }
  vg::COLORREF LineColor() const { return m_lineColor; }
  int PictureWidth() const { return m_pictureWidth; }
  int PictureHeight() const { return m_pictureHeight; }
  const std::string& CursorName() const { return m_cursorName; }
  const QImage& KeptPicture() const { return m_kept; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void UpdateCursor();

  bool m_drawing = false;
  bool m_accepting = true;
  bool m_hasInk = false;
  QPoint m_current, m_previous;
  std::string m_cursorName;
  int m_lineWidth = 10;
  vg::COLORREF m_lineColor = vg::RGB(0, 0, 0);
  int m_penStyle = 0;
  int m_pictureWidth = 120, m_pictureHeight = 60;
  QImage m_ink;   // the pad's client area: white with the strokes
  QImage m_kept;  // the pad's picture at the finish
};
