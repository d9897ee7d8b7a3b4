#pragma once
// The skins menu and the saving of the chosen skin. Main thread.
#include <QString>

class QMenu;
class QWidget;

namespace kv {

class SkinManager;
class WindowServices;

// Menu items from this position on (every 20th) start a new column.
constexpr int kSkinMenuColumn = 20;
// The number of columns of a menu whose items carry the column marks.
int MenuColumnCount(const QMenu* menu);

// Rebuilds mnuMenuSkin under root: "No skin" and the skins of the skins
// folder, the one in use ("No skin" without one) ticked and shown as the
// default item; the skin box sknSelect shows the same entry.
void GetSkinList(QWidget* root, const SkinManager* skins);
// Stores the chosen skin as [settings] lvSkins and redraws what shows skin
// colours in the window; rebuilds the menu.
void SkinChanged(WindowServices* window, const SkinManager* skins, const QString& name);

}  // namespace kv
