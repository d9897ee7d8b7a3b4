/*
 * Rebuilds the profile menu from ListProfiles on each call. Every profile becomes a checkable
 * action in one group, with its settings file as the action's data, and the action whose name
 * equals current is marked as the chosen one.
 */
#include "ui/settings/profiles.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/lang.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/settings_file.h"
#include "ui/choice_menu.h"
#include "ui/control_kinds.h"

namespace kv {

void GetProfiles(QWidget* root, const QString& current) {
  try {
    auto* menu = FindNamedAs<QMenu>(root, QStringLiteral("mnuMenuProfile"));
    if (!menu) return;
    auto* group = ResetChoiceMenu(menu, QStringLiteral("grpProfiles"));
    for (const ProfileEntry& profile : ListProfiles()) {
      auto* a = menu->addAction(profile.name);
      a->setData(profile.file);
      a->setCheckable(true);
      group->addAction(a);
      if (profile.name == current) MarkCurrentChoice(a, menu);
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("GetProfiles"), e, LangStr(1522, QStringLiteral("The settings could not be read")));
  }
}

}  // namespace kv
