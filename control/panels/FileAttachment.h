// The attachment panel: the embedded files of the open document by name; a click saves the
// file into the control's private folder and opens it with its associated program. The files
// written are deleted with the panel.
#pragma once

#include <string>
#include <vector>

#include "panels/LeftBarPanel.h"

struct vemo_attachment;

class CFileAttachment final : public CLeftBarPanel {
 public:
  CFileAttachment(IPanelOwner* owner, QWidget* parent);
  ~CFileAttachment() override;

  // Saves and opens the attachment of an item; false when nothing was written.
  bool OpenItem(class QTreeWidgetItem* item);
  // The folder the attachments go to (private to the user, created on first use).
  static std::string AttachmentFolder();
  // A name the folder may hold as a file of its own: no "", ".", ".." and no folder part.
  static bool IsPlainFileName(const std::string& name);
  const std::vector<std::string>& TempFiles() const { return m_tempFiles; }

 protected:
  void FillTree() override;

 private:
  void OnClicked(class QTreeWidgetItem* item);
  void ReleaseList();
  vemo_attachment* m_list = nullptr;
  int m_count = 0;
  void* m_listApp = nullptr;  // the record the list came from
  std::vector<std::string> m_tempFiles;
};
