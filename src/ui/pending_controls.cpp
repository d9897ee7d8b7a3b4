#include "ui/pending_controls.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "ui/control_kinds.h"

namespace kv {

const std::vector<PendingControl>& PendingControls() {
  static const std::vector<PendingControl> controls = {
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
