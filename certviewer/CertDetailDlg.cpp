#include "CertDetailDlg.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Common/CommonFunc.h"
#include "DialogUnits.h"
#include "MyEditWnd.h"
#include "MyStatic.h"
#include "NuvOpt.h"
#include "cert/CertLog.h"
#include "win32/win32.h"

const char* const kPrivateEvidenceOid = "2.25.281186401478694770861344704108756614774";

namespace {

constexpr int kTimerPeriodMs = 1000;

QString Qs(const std::string& s) { return QString::fromStdString(vw::AnsiToUtf8(s)); }

// A white background for the read-only box.
void PaintWhite(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::Base, Qt::white);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

CCertDetailDlg::CCertDetailDlg(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("1000"));
  const QFont font = lumaro::DialogFont();
  setFont(font);
  const lumaro::BaseUnits du(font);
  resize(du.Rect(0, 0, 432, 348).size());

  m_list = new QTreeWidget(this);
  m_list->setObjectName(QStringLiteral("1001"));
  m_list->setGeometry(du.Rect(9, 7, 411, 137));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({QStringLiteral("域"), QStringLiteral("值")});
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The value column takes the rest of the list's width, so that the header and a selected
  // row reach its right edge (two fixed columns left a grey band beside them).
  m_list->header()->setStretchLastSection(true);
  m_list->setColumnWidth(0, 150);
  m_list->setUpdatesEnabled(false);  // the load switches drawing back on once the list is filled

  m_edit = new CMyEditWnd(this);
  m_edit->setObjectName(QStringLiteral("1002"));
  m_edit->setGeometry(du.Rect(9, 152, 411, 87));
  m_edit->setReadOnly(true);
  m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  PaintWhite(m_edit);

  m_replayHost = new QWidget(this);
  m_replayHost->setObjectName(QStringLiteral("1007"));
  m_replayHost->setGeometry(du.Rect(14, 254, 152, 62));

  m_picture = new CMyStatic(this);
  m_picture->setObjectName(QStringLiteral("1006"));
  m_picture->setGeometry(du.Rect(170, 254, 152, 62));

  m_labelScript = new QLabel(this);
  m_labelScript->setObjectName(QStringLiteral("1008"));
  // The labels stand on the page's own background: filled white, they showed a white patch
  // past their text on the grey tab.
  m_labelScript->setGeometry(du.Rect(14, 242, 60, 8));
  m_labelOther = new QLabel(this);
  m_labelOther->setObjectName(QStringLiteral("1009"));
  m_labelOther->setGeometry(du.Rect(170, 242, 50, 8));

  m_export = new QPushButton(QStringLiteral("导出指纹图片"), this);
  m_export->setObjectName(QStringLiteral("1010"));
  m_export->setGeometry(du.Rect(358, 300, 62, 16));
  m_export->hide();
  connect(m_export, &QPushButton::clicked, this, [this] { OnExportPicture(); });

  if (m_quillet.Create(m_replayHost)) {
    if (QWidget* w = m_quillet.Widget()) {
      w->setParent(m_replayHost);
      w->setGeometry(m_replayHost->rect());
      w->show();
    }
  }
  // Nothing is shown in the boxes until the load has found something to show.
  for (QWidget* w : {static_cast<QWidget*>(m_replayHost), static_cast<QWidget*>(m_picture),
                     static_cast<QWidget*>(m_labelScript), static_cast<QWidget*>(m_labelOther)})
    w->hide();
  // Neither the picture nor the replay takes input.
  m_picture->setEnabled(false);
  m_replayHost->setEnabled(false);
  m_edit->SetCompanion(m_picture);

  connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (previous) OnRowChanged(m_list->indexOfTopLevelItem(previous), false);
    if (current) OnRowChanged(m_list->indexOfTopLevelItem(current), true);
  });

  m_timer = new QTimer(this);
  m_timer->setObjectName(QStringLiteral("999"));
  m_timer->setInterval(kTimerPeriodMs);
  connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  m_timer->start();
}

CCertDetailDlg::~CCertDetailDlg() {
  m_quillet.stopShowScript();
  m_picture->SetImage(nullptr);
}

void CCertDetailDlg::AddListRow(int row, const std::string& name, const std::string& value, const std::string& detail,
                                int image) {
  (void)image;  // every row shows the same icon
  auto* item = new QTreeWidgetItem({Qs(name), Qs(value)});
  m_list->insertTopLevelItem(row, item);
  m_rowDetails.emplace_back();
  if (row >= 0 && static_cast<size_t>(row) < m_rowDetails.size()) m_rowDetails[static_cast<size_t>(row)] = detail;
}

void CCertDetailDlg::OnRowChanged(int row, bool selectedAndFocused) {
  if (row >= 0 && static_cast<size_t>(row) < m_rowDetails.size()) m_detailText = m_rowDetails[static_cast<size_t>(row)];
  if (row == 0 && selectedAndFocused) {
    m_quillet.stopShowScript();
    m_quillet.showScript();
    if (m_evidenceKind >= kEvidenceLogotype && m_evidenceKind <= kEvidenceHandwritingAndFingerprint)
      m_labelScript->setText(QStringLiteral("手写笔迹信息："));
    if (m_evidenceKind == kEvidenceHandwritingAndFingerprint || m_evidenceKind == kEvidenceFingerprint)
      m_labelOther->setText(QStringLiteral("其他信息："));
    m_picture->SetDraw(true);
  } else {
    m_quillet.stopShowScript();
    m_quillet.hideScriptImage();
    m_labelScript->clear();
    m_labelOther->clear();
    m_picture->SetDraw(false);
  }
  ShowEvidenceBoxes(row == 0 && selectedAndFocused);
  m_picture->update();
  m_edit->setPlainText(Qs(m_detailText));
}

// A box or label is shown only with something in it: a seal without handwriting or without a
// picture left an empty white box (and the empty labels white strips) on the page. Evidence
// with neither leaves the boxes' room to the detail box, down to where the boxes end: the page
// kept an empty quarter under it.
void CCertDetailDlg::ShowEvidenceBoxes(bool row0) {
  const bool handwriting =
      m_evidenceKind == kEvidenceHandwriting || m_evidenceKind == kEvidenceHandwritingAndFingerprint;
  const bool picture = m_picture->Image() != nullptr;
  const lumaro::BaseUnits du(font());
  m_edit->setGeometry(du.Rect(9, 152, 411, handwriting || picture ? 87 : 316 - 152));
  m_replayHost->setVisible(row0 && handwriting);
  m_picture->setVisible(row0 && picture);
  m_labelScript->setVisible(!m_labelScript->text().isEmpty());
  m_labelOther->setVisible(!m_labelOther->text().isEmpty());
}

void CCertDetailDlg::OnTimer() { m_quillet.showScriptImage(); }

void CCertDetailDlg::OnClose() {
  if (m_closed) return;
  m_closed = true;
  m_quillet.stopShowScript();
  m_timer->stop();
}

void CCertDetailDlg::closeEvent(QCloseEvent* event) {
  OnClose();
  QWidget::closeEvent(event);
}

// Enter and Escape would end the dialog from inside the page; they stop here.
void CCertDetailDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QWidget::keyPressEvent(event);
  }
}

void CCertDetailDlg::OnExportPicture() {
  const std::string folder = GetModuleFolder(nullptr);
  const std::string path = folder + "FPImage.jpg";
  const std::string bytes = Base64Decode(m_pictureBase64);
  // The file appears whole or not at all.
  std::string temp = folder + ".FPImage.jpg.XXXXXX";
  int fd = folder.empty() ? -1 : mkstemp(temp.data());
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (fd >= 0) {
    ok = ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  if (!ok) {
    CERT_ERROR("export fingerprint picture failed: " << path);
    vw::MessageBox("无法写入文件 " + path, "Lumaro", vw::MB_OK | vw::MB_ICONERROR);
  }
}
