#include "methods/ToolbarRows.h"

#include <QAction>
#include <QToolBar>

QAction* FindToolbarAction(QToolBar* row, int id) {
  if (!row) return nullptr;
  const QString name = QString::number(id);
  for (QAction* action : row->actions())
    if (action->objectName() == name) return action;
  return nullptr;
}
