// The outline panel: the document's bookmarks under a root "书签"; choosing one posts the
// outline position message (1001: page, y) to the control's window.
#pragma once

#include <vector>

#include "panels/LeftBarPanel.h"

struct vemo_outline;
class QTreeWidgetItem;

class CBookMarkPage final : public CLeftBarPanel {
 public:
  static constexpr unsigned kOutlineMessage = 0x3E9;

  CBookMarkPage(IPanelOwner* owner, QWidget* parent);

  // An entry's target, copied when the tree is filled: the kernel's outline belongs to the
  // open document and is gone once it closes. y is in PDF units from the page's bottom.
  struct Target {
    int page = 0;
    int x = 0, y = 0;
  };

 protected:
  void FillTree() override;
  // Tool tips of the tree: the whole title of an entry that the column cuts.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddLevel(QTreeWidgetItem* parent, const vemo_outline* node, int depth, void* app);
  void OnSelectionChanged();
  std::vector<Target> m_targets;  // item data indexes into this list
};
