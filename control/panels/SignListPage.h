// The signature panel: the document's signatures with their status, content revisions that
// carry none, and the empty signature fields; choosing a signature or a field shows it.
#pragma once

#include <QString>
#include <vector>

#include "panels/LeftBarPanel.h"

struct SignListEntry;

class CSignListPage final : public CLeftBarPanel {
 public:
  CSignListPage(IPanelOwner* owner, QWidget* parent);

  // Where a selectable item leads: its page (from 1) and its field's rectangle.
  struct Position {
    int page = 0;
    int rect[4] = {};
  };
  // The status line and image index of a signature entry.
  static QString StatusText(const SignListEntry& entry);
  static int StatusImage(const SignListEntry& entry);
  // The offset into the page that brings a field's lower edge y into a panel of height
  // panelHeight, for a page image of height pageHeight.
  static int PageOffset(int y, int pageHeight, int panelHeight);

  const std::vector<Position>& Positions() const { return m_positions; }

 protected:
  void FillTree() override;

 private:
  void OnSelectionChanged();
  // The positions of the current fill only: a rebuild starts a new list.
  std::vector<Position> m_positions;
};
