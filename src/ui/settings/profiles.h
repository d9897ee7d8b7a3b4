#pragma once
// The profiles menu: one settings file per profile in CFG. Main thread.
#include <QString>

class QWidget;

namespace kv {

// Rebuilds mnuMenuProfile under root: one radio item per profile of CFG
// (its data the profile's settings file), the current one ticked and shown
// as the default item.
void GetProfiles(QWidget* root, const QString& current);

}  // namespace kv
