/*
 * Edits the pen width, picture size and colour that the constructor receives and the getters
 * return. The numbers reach the fields together, once OnOK has checked them all, but a chosen
 * colour is stored at once. Callers should therefore read the getters only after acceptance. The
 * colour chooser is one hook shared by all instances of the dialog.
 */
#include "HWSetDlg.h"
#include "../DialogButtons.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "win32/win32.h"

namespace {

std::optional<vg::COLORREF> StandardColorDialog(vg::COLORREF initial) {
  const QColor c = QColorDialog::getColor(
      QColor(vg::GetRValue(initial), vg::GetGValue(initial), vg::GetBValue(initial)), nullptr);
  // An invalid colour means the user cancelled; the empty optional keeps that apart from choosing
  // black.
  if (!c.isValid()) return std::nullopt;
  return vg::RGB(c.red(), c.green(), c.blue());
}

// Built on first use, so a chooser can be installed at any time, even during static
// initialisation. An empty function selects the standard dialog.
CHWSetDlg::ColorChooser& Chooser() {
  static CHWSetDlg::ColorChooser chooser;
  return chooser;
}

// The edit's integer; a text that is not one is outside every range.
std::optional<int> ReadInt(const QLineEdit* edit) {
  bool ok = false;
  const int v = edit->text().trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

CHWSetDlg::ColorChooser CHWSetDlg::SetColorChooser(ColorChooser chooser) {
  // Copied before the overwrite, so the caller can later put the earlier chooser back.
  ColorChooser old = Chooser();
  Chooser() = std::move(chooser);
  return old;
}

CHWSetDlg::CHWSetDlg(QWidget* parent, int lineWidth, int pictureWidth, int pictureHeight, vg::COLORREF colour)
    : QDialog(parent),
      m_lineWidth(lineWidth),
      m_pictureWidth(pictureWidth),
      m_pictureHeight(pictureHeight),
      m_color(colour) {
  setObjectName("312");
  setWindowTitle(QString::fromUtf8("手写签名"));
  auto* layout = new QVBoxLayout(this);
  auto* colourButton = new QPushButton(QString::fromUtf8("颜色设置"), this);
  colourButton->setObjectName("251");
  // Buttons in a QDialog are auto-default; without this, Enter could open the colour chooser.
  colourButton->setAutoDefault(false);
  layout->addWidget(colourButton);
  auto* grid = new QGridLayout();
  auto addEdit = [&](int row, const char* label, const char* id, int value) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
    auto* edit = new QLineEdit(QString::number(value), this);
    edit->setObjectName(id);
    grid->addWidget(edit, row, 1);
    return edit;
  };
  m_editWidth = addEdit(0, "线条宽度：", "255", m_lineWidth);
  m_editPicWidth = addEdit(1, "图片宽度：", "256", m_pictureWidth);
  m_editPicHeight = addEdit(2, "图片高度：", "257", m_pictureHeight);
  layout->addLayout(grid);
  QPushButton* ok = nullptr;
  layout->addLayout(OkCancelRow(this, ok));
  connect(colourButton, &QPushButton::clicked, this, [this] { OnColor(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

void CHWSetDlg::OnColor() {
  // The chooser always starts from black, whatever was chosen before.
  const ColorChooser& hook = Chooser();
  const std::optional<vg::COLORREF> chosen = hook ? hook(vg::RGB(0, 0, 0)) : StandardColorDialog(vg::RGB(0, 0, 0));
  if (chosen) m_color = *chosen;
}

void CHWSetDlg::OnOK() {
  // Nothing is stored until both checks pass, so a refused OK leaves the sizes unchanged. The
  // limits are inclusive: widths 3 and 20 pass, 2 and 21 do not. " 7 " reads as 7, while "5.5" and
  // an empty edit have no value and are refused.
  const std::optional<int> width = ReadInt(m_editWidth), pw = ReadInt(m_editPicWidth), ph = ReadInt(m_editPicHeight);
  if (!width || *width < 3 || *width > 20) {
    vw::MessageBox("输入错误，线宽范围：【3-20】", "手写签名", vw::MB_OK);
    return;
  }
  if (!pw || !ph || *pw < 20 || *pw > 500 || *ph < 20 || *ph > 500) {
    vw::MessageBox("输入错误，图片宽高范围：【20-500】", "手写签名", vw::MB_OK);
    return;
  }
  m_lineWidth = *width;
  m_pictureWidth = *pw;
  m_pictureHeight = *ph;
  accept();
}
