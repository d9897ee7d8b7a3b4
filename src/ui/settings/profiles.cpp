#include "ui/settings/profiles.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <exception>

#include "core/feedback.h"
#include "core/globals.h"
#include "ui/choice_menu.h"
#include "ui/control_kinds.h"

namespace kv {

QStringList ProfileNames(const QString& folder) {
  QStringList out;
  const QDir dir(folder);
  for (const QString& f : dir.entryList({QStringLiteral("*.ini"), QStringLiteral("*.INI"), QStringLiteral("*.Ini")},
                                        QDir::Files, QDir::Name)) {
    if (f.toLower() == QLatin1String("profiles.ini") || !f.toLower().endsWith(QLatin1String(".ini"))) continue;
    const QString name = f.section(QLatin1Char('.'), 0, 0);
    if (!out.contains(name)) out << name;
  }
  return out;
}

void GetProfiles(QWidget* root, const QString& current) {
  try {
    auto* menu = FindNamedAs<QMenu>(root, QStringLiteral("mnuMenuProfile"));
    if (!menu) return;
    auto* group = ResetChoiceMenu(menu, QStringLiteral("grpProfiles"));
    for (const QString& name : ProfileNames(AppDir() + QStringLiteral("CFG"))) {
      auto* a = menu->addAction(name);
      a->setCheckable(true);
      group->addAction(a);
      if (name == current) MarkCurrentChoice(a, menu);
    }
  } catch (const std::exception& e) {
    AddLog(QStringLiteral("GetProfiles: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace kv
