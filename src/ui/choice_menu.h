#pragma once
// Menus that offer one choice out of a list (profiles, skins, languages):
// emptied and refilled with checkable items in one exclusive group, the
// current item checked and shown in bold. Main thread only.
#include <QString>

class QAction;
class QActionGroup;
class QMenu;

namespace kv {

// Deletes the menu's items and its old item groups and returns a new
// exclusive group named groupName, owned by the menu.
QActionGroup* ResetChoiceMenu(QMenu* menu, const QString& groupName = QString());

// Checks the current item and shows it in bold; with a menu given the item
// also becomes that menu's default.
void MarkCurrentChoice(QAction* item, QMenu* menu = nullptr);

}  // namespace kv
