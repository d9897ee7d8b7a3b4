#include "ui/settings/skins.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QAbstractItemView>
#include <exception>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "ui/choice_menu.h"
#include "ui/control_kinds.h"
#include "ui/skin_manager.h"
#include "ui/window_services.h"

namespace kv {

int MenuColumnCount(const QMenu* menu) {
  if (!menu || menu->actions().isEmpty()) return 0;
  int n = 1;
  for (const QAction* a : menu->actions())
    if (a->property("menuBreak").toBool()) ++n;
  return n;
}

namespace {

// The entry of the skin in use in a list of "No skin" and the skins' names:
// 0 without a skin in use, -1 when the list lacks the skin.
int currentSkinIndex(const QStringList& entries, const SkinManager* skins) {
  if (!skins->isActive()) return entries.isEmpty() ? -1 : 0;
  for (int i = 1; i < entries.size(); ++i)
    if (entries[i].compare(skins->skinName(), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

void GetSkinList(QWidget* root, const SkinManager* skins) {
  try {
    auto* menu = FindNamedAs<QMenu>(root, QStringLiteral("mnuMenuSkin"));
    if (!menu) return;
    auto* group = ResetChoiceMenu(menu, QStringLiteral("grpSkins"));
    QStringList names{LangStr(7, QStringLiteral("No skin"))};
    names += skins->skinList();
    // Without a skin in use (none named, or its file gone) "No skin" is the
    // current entry; the name kept from the settings may differ in case.
    const int current = currentSkinIndex(names, skins);
    for (int i = 0; i < names.size(); ++i) {
      auto* a = menu->addAction(names[i]);
      a->setCheckable(true);
      group->addAction(a);
      // Long lists wrap into columns of 20 items.
      if (i > 0 && i % kSkinMenuColumn == 0) a->setProperty("menuBreak", true);
      if (i == current) MarkCurrentChoice(a, menu);
    }
    // The skin box of the view options lists the same entries.
    if (auto* box = FindNamedAs<QComboBox>(root, QStringLiteral("sknSelect"))) {
      QStringList entries;
      for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
      const QSignalBlocker block(box);
      box->setCurrentIndex(currentSkinIndex(entries, skins));
    }
  } catch (const std::exception& e) {
    ReportError(QStringLiteral("GetSkinList"), e, LangStr(1522, QStringLiteral("The settings could not be read")));
  }
}

void SkinChanged(WindowServices* window, const SkinManager* skins, const QString& name) {
  try {
    QString clean = name;
    clean.remove(QLatin1Char('&'));
    if (SettingsIni) SettingsIni->WriteString(QStringLiteral("settings"), QStringLiteral("lvSkins"), clean);
    // The selected code entry and the platform panels draw with skin colours.
    QWidget* root = window->windowWidget();
    if (window->currentPageName() == QLatin1String("tsGameGenie"))
      if (auto* tree = FindNamedAs<QAbstractItemView>(root, QStringLiteral("tvGGList"))) tree->viewport()->update();
    if (auto* ctg = FindNamedAs<QWidget>(root, QStringLiteral("ctgSystems"))) ctg->update();
    GetSkinList(root, skins);
  } catch (const std::exception& e) {
    AddErr(QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

}  // namespace kv
