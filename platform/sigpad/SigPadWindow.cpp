/*
 * Records a handwritten signature and shows it while it is drawn. SignArea turns mouse and tablet
 * events into strokes through Begin, Add and End, keeping the points in capture_ and their picture
 * in ink_, which must change together. SignWindow puts the buttons round it and follows
 * onInkChanged to allow OK only while there is ink. OK and cancel end the dialog as accepted or
 * rejected; the strokes are then read with TakeCapture.
 */
#include "SigPadWindow.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabletEvent>
#include <QVBoxLayout>
#include <cmath>

namespace sigpad {

// The ink picture starts at one pixel, since a null QImage cannot be painted on; resizeEvent grows
// it to the widget's size.
SignArea::SignArea(QWidget* parent) : QWidget(parent), ink_(1, 1, QImage::Format_ARGB32_Premultiplied) {
  ink_.fill(Qt::transparent);
  setObjectName("SignArea");
  setAttribute(Qt::WA_TabletTracking, false);
  setCursor(Qt::CrossCursor);
}

// Size and desktop origin are taken at the time of the call, so call it while the window still
// stands where the person signed.
Capture SignArea::TakeCapture() const {
  Capture c = capture_;
  c.area = size();
  c.areaOrigin = mapToGlobal(QPoint(0, 0));
  return c;
}

// Ending the open stroke matters here: with drawing_ still set, the next move would reach for the
// last stroke of an empty list. Resetting firstSeen_ makes the next signature's times start from
// zero.
void SignArea::Clear() {
  capture_.strokes.clear();
  drawing_ = false;
  firstSeen_ = false;
  ink_.fill(Qt::transparent);
  update();
  if (onInkChanged) onInkChanged();
}

// Milliseconds since the first point. The first event picks the time source for the whole
// signature, so the two are not mixed: event times 5000 and 5016 give 0 and 16. An event stamped
// before the first gives 0, as the unsigned difference would wrap.
int64_t SignArea::TimeOf(const QInputEvent* e) {
  if (!firstSeen_) {
    firstSeen_ = true;
    eventTimes_ = e->timestamp() != 0;
    firstTime_ = e->timestamp();
    clock_.start();
  }
  if (eventTimes_) return e->timestamp() >= firstTime_ ? static_cast<int64_t>(e->timestamp() - firstTime_) : 0;
  return clock_.elapsed();
}

void SignArea::Begin(QPointF pos, int pressure, int64_t time) {
  drawing_ = true;
  capture_.strokes.emplace_back();
  Add(pos, pressure, time);
  // Called after the first point is stored, so a listener that asks HasInk counts it.
  if (onInkChanged) onInkChanged();
}

void SignArea::Add(QPointF pos, int pressure, int64_t time) {
  if (!drawing_) return;
  Stroke& s = capture_.strokes.back();
  // The rounded position is both stored and drawn, so picture and record agree: x 10.6 becomes 11
  // in each.
  const PenPoint pt{static_cast<int>(std::lround(pos.x())), static_cast<int>(std::lround(pos.y())), pressure, time};
  QPainter p(&ink_);
  p.setRenderHint(QPainter::Antialiasing);
  // A first point leaves a dot as wide as the pen, so a mere tap is visible. Later points draw a
  // line from the previous one, in the width of the new point's pressure.
  if (s.empty()) {
    const double r = PenWidth(pressure) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(pt.x, pt.y), r, r);
  } else {
    p.setPen(QPen(Qt::black, PenWidth(pressure), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(s.back().x, s.back().y), QPointF(pt.x, pt.y));
  }
  s.push_back(pt);
  update();
}

void SignArea::End() { drawing_ = false; }

void SignArea::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Begin(e->position(), kMousePressure, TimeOf(e));
}

void SignArea::mouseMoveEvent(QMouseEvent* e) {
  if (drawing_ && (e->buttons() & Qt::LeftButton)) Add(e->position(), kMousePressure, TimeOf(e));
}

void SignArea::mouseReleaseEvent(QMouseEvent*) { End(); }

void SignArea::tabletEvent(QTabletEvent* e) {
  switch (e->type()) {
    case QEvent::TabletPress: Begin(e->position(), PressureFromTablet(e->pressure()), TimeOf(e)); break;
    case QEvent::TabletMove: Add(e->position(), PressureFromTablet(e->pressure()), TimeOf(e)); break;
    case QEvent::TabletRelease: End(); break;
    default: break;
  }
  // Qt turns tablet events nobody accepts into mouse events; accepting them keeps a pen stroke
  // from being recorded a second time with mouse pressure.
  e->accept();
}

void SignArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, ink_);
  p.setPen(QColor(160, 160, 160));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is drawn
  // one smaller to stay inside.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SignArea::resizeEvent(QResizeEvent*) {
  // The picture only grows: going from 400 by 200 to 300 by 250 gives 400 by 250, so ink outside a
  // shrunken area survives.
  QImage grown(size().expandedTo(ink_.size()).expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  grown.fill(Qt::transparent);
  if (!ink_.isNull()) QPainter(&grown).drawImage(0, 0, ink_);
  ink_ = grown;
}

SignWindow::SignWindow(const QRect& padRect, bool translucent) : translucent_(translucent) {
  setObjectName("PervoSignDlg");
  setWindowTitle(QString::fromUtf8("手写签名"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  if (translucent) setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  area_ = new SignArea(this);
  layout->addWidget(area_, 1);
  auto* row = new QHBoxLayout();
  auto* clear = new QPushButton(QString::fromUtf8("重签"), this);
  clear->setObjectName("SignClear");
  cancel_ = new QPushButton(QString::fromUtf8("取消"), this);
  cancel_->setObjectName("SignCancel");
  ok_ = new QPushButton(QString::fromUtf8("确定"), this);
  ok_->setObjectName("SignOk");
  ok_->setEnabled(false);
  row->addWidget(clear);
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(ok_);
  layout->addLayout(row);
  connect(clear, &QPushButton::clicked, area_, &SignArea::Clear);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  // Runs on the first point of each stroke and on Clear, so "重签" disables OK again.
  area_->onInkChanged = [this] { ok_->setEnabled(area_->HasInk()); };
  setGeometry(padRect);
}

void SignWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Alpha 60 of 255 lays about 24 percent white over what lies behind.
  p.fillRect(rect(), translucent_ ? QColor(255, 255, 255, 60) : QColor(Qt::white));
}

}  // namespace sigpad
