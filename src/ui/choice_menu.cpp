/*
 * Empties a one-choice menu and gives it a fresh exclusive action group, then marks the current
 * item checked, bold and, when a menu is given, its default.
 */
#include "ui/choice_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QMenu>

namespace kv {

QActionGroup* ResetChoiceMenu(QMenu* menu, const QString& groupName) {
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    delete a;
  }
  // Old groups are deleted too, so repeated refills leave only the new group under the menu.
  qDeleteAll(menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly));
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  if (!groupName.isEmpty()) group->setObjectName(groupName);
  return group;
}

void MarkCurrentChoice(QAction* item, QMenu* menu) {
  item->setChecked(true);
  QFont f = item->font();
  f.setBold(true);
  item->setFont(f);
  if (menu) menu->setDefaultAction(item);
}

}  // namespace kv
