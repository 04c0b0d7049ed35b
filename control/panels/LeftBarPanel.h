// The frame the three left-bar panels share: a caption label over a tree, timer 0 that
// rebuilds the tree 100 ms after a refresh, and the bar's column as its place.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QTreeWidget;
class IPanelOwner;

class CLeftBarPanel : public QDialog {
 public:
  // template id: the panel's object name; labelId/treeId the object names of its two children.
  CLeftBarPanel(IPanelOwner* owner, QWidget* parent, int templateId, int labelId, const QString& caption,
                int treeId);
  ~CLeftBarPanel() override;

  // Starts timer 0: the tree is rebuilt 100 ms later.
  void StartRefreshTimer();
  bool RefreshPending() const { return m_timer.isActive(); }
  // Rebuilds the tree at once (what the timer does).
  void Fill();
  // Puts the panel into the left bar's column of its owner.
  void PlaceInColumn();
  QTreeWidget* Tree() const { return m_tree; }
  IPanelOwner* Owner() const { return m_owner; }
  // The owner is going away: from now on nothing is read from it.
  void DetachOwner();

 protected:
  virtual void FillTree() = 0;
  IPanelOwner* m_owner;
  QLabel* m_label;
  QTreeWidget* m_tree;
  QTimer m_timer;
};
