#pragma once
// The games copied by the file list's menu for a later paste into a
// collection. Main thread only.
#include <QStringList>

namespace kv {

// games.id values copied by the file list's menu, pasted into a collection
// by the collections menu.
extern QStringList CopiedGameIds;

}  // namespace kv
