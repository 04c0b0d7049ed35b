// The cursor that shows the pending seal itself, its hot spot at the picture's centre.
// Where the platform cannot show a cursor that large, the picture follows the mouse over the
// view as an overlay instead (CursorOverlay).
#pragma once

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <optional>

#include "sealing/SealPicture.h"

struct SealCursor {
  QCursor cursor;
  QImage picture;    // the seal with its transparent colour made transparent
  QPoint hotSpot;    // (w / 2, h / 2)
  bool overlay = false;  // the platform refuses this size: show `picture` as an overlay
};

// Nothing for empty bytes or a picture that is no GIF.
std::optional<SealCursor> CreateCursorFromPicture(const Bytes& gif);
// Pixels equal to the transparent colour become transparent, the others keep their colour.
QImage MakeMaskedPicture(const vemo::image::Indexed& picture, QRgb transparent);
// Whether the windowing system shows a cursor of this size as it is.
bool PlatformTakesCursor(QSize size);

// A picture that follows the mouse over a widget, for cursors too large for the platform.
// It lets every mouse event through to the widget below.
class CursorOverlay : public QLabel {
 public:
  CursorOverlay(QWidget* view, const SealCursor& cursor);
  ~CursorOverlay() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_view;
  QPoint m_hotSpot;
};
