#pragma once
// The profiles menu: one settings file per profile in CFG. Main thread.
#include <QString>
#include <QStringList>

class QWidget;

namespace kv {

// Profile names (file name up to the first full stop) of the INI files in
// folder other than profiles.ini, in listing order.
QStringList ProfileNames(const QString& folder);
// Rebuilds mnuMenuProfile under root: one radio item per profile, the
// current one ticked and shown as the default item.
void GetProfiles(QWidget* root, const QString& current);

}  // namespace kv
