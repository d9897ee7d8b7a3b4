#pragma once
// The skins menu and the saving of the chosen skin. Main thread.
#include <QString>

class QMenu;

namespace kv {

class TMainForm;

// Menu items from this position on (every 20th) start a new column.
constexpr int kSkinMenuColumn = 20;
// The number of columns of a menu whose items carry the column marks.
int MenuColumnCount(const QMenu* menu);

// Rebuilds mnuMenuSkin: "No skin" and the skins of the skins folder, the
// active one ticked and shown as the default item.
void GetSkinList(TMainForm* form);
// Stores the chosen skin as [settings] lvSkins and redraws what shows skin
// colours; rebuilds the menu.
void SkinChanged(TMainForm* form, const QString& name);

}  // namespace kv
