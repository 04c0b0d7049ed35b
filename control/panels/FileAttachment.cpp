/*
 * Lists the attachments the kernel reports and turns a click into a file on disk handed to the
 * launcher. FillTree keeps the kernel's list and stores each entry's index in its tree item;
 * OpenItem uses that index to find the entry again. The list, its count and the document it came
 * from change together, and OpenItem checks all three before it touches a stream.
 */
#include "panels/FileAttachment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QTreeWidget>

#include "Util/vemo_log.h"
#include "orbisk/orbisk.h"
#include "panels/FileLauncher.h"
#include "panels/PanelOwner.h"

namespace {
constexpr int kIndexRole = Qt::UserRole;
}

CFileAttachment::CFileAttachment(IPanelOwner* owner, QWidget* parent)
    : CLeftBarPanel(owner, parent, 301, 246, QStringLiteral("附件"), 245) {
  // Passing this as the context ends the connection when the panel is destroyed.
  connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnClicked(item); });
  // Unlike the other two panels, the first fill does not wait for the timer.
  Fill();
}

CFileAttachment::~CFileAttachment() {
  // A path occurs twice if its attachment was opened twice; the second unlink just fails.
  for (const std::string& path : m_tempFiles) unlink(path.c_str());
  ReleaseList();
}

std::string CFileAttachment::AttachmentFolder() { return vw::PrivateTempDir("attachments"); }

bool CFileAttachment::IsPlainFileName(const std::string& name) {
  // Backslashes are refused along with slashes, so "../a.txt" and "x\a.txt" both fail. An embedded
  // zero byte would cut the path short once it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void CFileAttachment::ReleaseList() {
  // The pointer is cleared below, so a second call releases nothing.
  if (m_list) WIN_ReleaseFileAttachmentData(m_list);
  m_list = nullptr;
  m_count = 0;
  m_listApp = nullptr;
}

void CFileAttachment::FillTree() {
  ReleaseList();
  m_tree->clear();
  void* app = m_owner->KernelView();
  if (!app) return;
  int count = 0;
  m_list = WIN_GetFileAttachments(app, &count);
  // A null list counts as empty whatever count says, which keeps the loop and OpenItem's range
  // check within the list.
  m_count = m_list ? count : 0;
  m_listApp = app;
  for (int i = 0; i < m_count; ++i) {
    const vemo_attachment& a = m_list[i];
    auto* item = new QTreeWidgetItem(QStringList{QString::fromUtf8(a.name, a.name_len)});
    item->setData(0, kIndexRole, i);
    m_tree->addTopLevelItem(item);
  }
}

void CFileAttachment::OnClicked(QTreeWidgetItem* item) { OpenItem(item); }

bool CFileAttachment::OpenItem(QTreeWidgetItem* item) {
  if (!item || !m_owner || !m_list) return false;
  const QVariant data = item->data(0, kIndexRole);
  if (!data.isValid()) return false;
  const int index = data.toInt();
  if (index < 0 || index >= m_count) return false;
  void* app = m_owner->KernelView();
  // The streams belong to the document the list was read from; a closed or changed document
  // leaves them dangling.
  if (!app || app != m_listApp || WIN_IsClose(app)) return false;
  const vemo_attachment& a = m_list[index];
  // The name is taken by its length; a negative length becomes an empty name, which the next check
  // refuses.
  const std::string name(a.name, static_cast<std::size_t>(std::max(0, a.name_len)));
  if (!IsPlainFileName(name)) {
    vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "attachment name refused: %s", name.c_str());
    return false;
  }
  const std::string folder = AttachmentFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + name;
  // A save that fails must not leave an earlier copy to be opened in its place.
  unlink(path.c_str());
  WIN_SaveEmbeddedFile(app, a.stream, path.c_str());
  struct stat st {};
  // Success is judged by the file found, not by the save call. lstat does not follow links, so a
  // link at this path is refused.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  chmod(path.c_str(), 0600);
  // Recorded before the launch, so the file is deleted with the panel even when the launcher
  // refuses to open it; the result is true in that case too.
  m_tempFiles.push_back(path);
  OpenWithAssociatedProgram(path);
  return true;
}
