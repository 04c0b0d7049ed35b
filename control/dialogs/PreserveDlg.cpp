/*
 * Embeds a control, created by class id, as a child window of a fixed-size dialog. DoModal creates
 * it through m_ambrel first and enters the modal loop only if that worked. The wrapper holds the
 * control's interfaces until the dialog is destroyed.
 */
#include "dialogs/PreserveDlg.h"

#include "Util/vemo_log.h"

namespace {
// The template's 351 x 185 dialog units and the control's 7,7 / 337 x 171, in pixels of the
// dialog font (6 x 13 base units).
QRect DluRect(int x, int y, int w, int h) { return QRect(x * 6 / 4, y * 13 / 8, w * 6 / 4, h * 13 / 8); }
}  // namespace

CDAmbrel::~CDAmbrel() {
  // Detaches the control while m_ole still holds it; the members release their references after
  // this body.
  if (m_ole) m_ole->SetClientSite(nullptr);
}

vcom::HRESULT CDAmbrel::Create(const QString& windowName, const QRect& rect, QWidget* parent, int id) {
  vcom::ComPtr<vcom::IDispatch> disp;
  vcom::HRESULT hr = vcom::CreateInstance(kClsid, &disp);
  if (vcom::FAILED(hr)) return hr;
  if (!disp) return vcom::E_FAIL;
  auto ole = disp.As<vcom::IOleObject>();
  if (!ole) return vcom::E_NOINTERFACE;
  QWidget* w = ole->CreateControlWindow(parent);
  if (!w) return vcom::E_FAIL;
  w->setObjectName(QString::number(id));
  w->setWindowTitle(windowName);
  w->setGeometry(rect);
  ole->SetExtent(rect.width(), rect.height());
  w->show();
  // Stored only after every step has succeeded, so a failed first Create leaves Window() null.
  m_disp = disp;
  m_ole = ole;
  return vcom::S_OK;
}

QWidget* CDAmbrel::Window() const { return m_ole ? m_ole->ControlWindow() : nullptr; }

CPreserveDlg::CPreserveDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("32794");
  setWindowTitle(QStringLiteral("保全验证"));
  setFixedSize(DluRect(0, 0, 351, 185).size());
}

int CPreserveDlg::DoModal() {
  // With integer division this is a 505 x 277 pixel rectangle at 10,11 inside the 526 x 300
  // dialog.
  const vcom::HRESULT hr = m_ambrel.Create(QString(), DluRect(7, 7, 337, 171), this, 221);
  if (vcom::FAILED(hr)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, static_cast<unsigned>(hr),
                   "preservation control could not be created, the dialog is not shown");
    return -1;
  }
  return exec();
}
