/*
 * Places an ink pad above three buttons and passes their clicks on to it. Strokes, pen and picture
 * size live in the pad; the dialog itself keeps just the exported bytes. Finishing exports first
 * and then accepts, so Result() is filled by the time exec() returns.
 */
#include "HandWriteDlg.h"

#include <QPushButton>
#include <string_view>

#include "HWSetDlg.h"
#include "HandWriteBitmap.h"
#include "HandWriterStatic.h"

namespace {

constexpr int kClientWidth = 400, kClientHeight = 260;
constexpr int kButtonBand = 60;  // the dialog's bottom, kept free for its buttons

}  // namespace

CHandWriteDlg::CHandWriteDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("309");
  setWindowTitle(QString::fromUtf8("手写签名"));
  setFixedSize(kClientWidth, kClientHeight);
  m_pad = new CHandWriterStatic(this);
  m_pad->setObjectName("65535");
  m_pad->setGeometry(0, 0, kClientWidth, kClientHeight - kButtonBand);
  m_pad->SetCursorName("Caligraphy_Pen.cur");
  m_pad->SetPenStyle(0);
  m_pad->SetLineWidth(10);
  m_pad->SetLineColor(ParseRgbText("0,0,0,"));
  m_pad->SetPictureSize(120, 60);

  struct Button {
    const char* id;
    const char* text;
    void (CHandWriteDlg::*handler)();
  };
  const Button buttons[] = {{"250", "清空", &CHandWriteDlg::OnClear},
                            {"254", "设置", &CHandWriteDlg::OnSettings},
                            {"1", "完成", &CHandWriteDlg::OnOK}};
  constexpr int kW = 80, kH = 28, kGap = 16;
  // Three steps of 96 from 112 put the buttons at 112, 208 and 304; the last ends at 384, one gap
  // from the edge.
  int x = kClientWidth - 3 * (kW + kGap);
  for (const Button& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.text), this);
    button->setObjectName(b.id);
    button->setGeometry(x, kClientHeight - kButtonBand + (kButtonBand - kH) / 2, kW, kH);
    button->setAutoDefault(false);
    if (std::string_view(b.id) == "1") button->setDefault(true);
    // The handler is copied into the lambda because the table is gone once the constructor
    // returns.
    connect(button, &QPushButton::clicked, this, [this, h = b.handler] { (this->*h)(); });
    x += kW + kGap;
  }
}

void CHandWriteDlg::OnOK() {
  // Without ink this leaves m_result empty and the dialog is still accepted, so callers must allow
  // for an empty result.
  m_pad->ExportPicture(&m_result);
  accept();
}

void CHandWriteDlg::OnClear() { m_pad->Clear(); }

void CHandWriteDlg::OnSettings() {
  // The settings start from the defaults, not from the pad's current values.
  CHWSetDlg dlg(this, 10, 120, 60, vg::RGB(0, 0, 0));
  if (dlg.exec() != QDialog::Accepted) return;
  // Colour and width affect only later strokes, as earlier ones are already pixels; the picture
  // size matters at export.
  m_pad->SetLineColor(dlg.Color());
  m_pad->SetLineWidth(dlg.LineWidth());
  m_pad->SetPictureSize(dlg.PictureWidth(), dlg.PictureHeight());
}
