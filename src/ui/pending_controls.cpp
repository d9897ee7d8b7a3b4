#include "ui/pending_controls.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "ui/control_kinds.h"

namespace kv {

const std::vector<PendingControl>& PendingControls() {
  static const std::vector<PendingControl> controls = {
      {"mnuArchiveTitle", "game context menu"},
      {"mnuArchCopyBuf", "game context menu"},
      {"mnuArchEdit", "game context menu"},
      {"mnuArchExtract", "game context menu"},
      {"mnuArchMove", "game context menu"},
      {"mnuArchOpenInSys", "game context menu"},
      {"mnuArcDelAll", "game context menu"},
      {"mnuArcDelDB", "game context menu"},
      {"mnuArcDelDBArc", "game context menu"},
      {"mnuArcDelPosBack", "game context menu"},
      {"mnuArcDelScr", "game context menu"},
      {"mnuArcMusicDel", "game context menu"},
      {"mnuRate", "rating window"},
      {"mnuRate2", "rating window"},
      {"mnuTitle", "file context menu"},
      {"mnuBuf", "file context menu"},
      {"mnuCDVDStruct", "file context menu"},
      {"mnuCopy", "file context menu"},
      {"mnuDelete", "file context menu"},
      {"mnuExtractFile", "file context menu"},
      {"mnuFav", "file context menu"},
      {"mnuFileRename", "file context menu"},
      {"mnuHex", "file context menu"},
      {"mnuPRGCHR", "file context menu"},
      {"mnuRomInfo", "ROM information window"},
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
