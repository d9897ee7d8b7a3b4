#include "ui/pending_controls.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "ui/control_kinds.h"

namespace kv {

const std::vector<PendingControl>& PendingControls() {
  static const std::vector<PendingControl> controls = {
      {"mnuCopy", "copy for a collection (pasted by the collection menu)"},
      {"mnuCatCollapse", "category tree and collections"},
      {"mnuCatCopyToBuf", "category tree and collections"},
      {"mnuCatExpand", "category tree and collections"},
      {"mnuCatGoogle", "category tree and collections"},
      {"mnuAddGame", "category tree and collections"},
      {"mnuAddMultiGame", "category tree and collections"},
      {"mnuDeleteMultiGame", "category tree and collections"},
      {"mnuEditMultiGame", "category tree and collections"},
      {"mnuMoveDown", "category tree and collections"},
      {"mnuMoveUp", "category tree and collections"},
      {"mnuRestoreMultigame", "category tree and collections"},
      {"mnuCatYouTube", "category tree and collections"},  // searches the tree's selected game
      // Windows-only by nature (the runtime installer, the player-library
      // download): hidden, and never built here.
      {"btnUpdateVLC", "Windows only"},
      {"btnVisualC", "Windows only"},
  };
  return controls;
}

void DisablePendingControls(QWidget* root) {
  for (const PendingControl& c : PendingControls()) {
    QObject* o = FindNamed(root, QLatin1String(c.name));
    if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(false);
    if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(false);
    if (auto* m = qobject_cast<QMenu*>(o)) m->menuAction()->setEnabled(false);
  }
}

}  // namespace kv
