/*
 * Adds a platform's entries to the platform combos or removes them, then updates its database-tab
 * box and its picture. Items are added and removed under a QSignalBlocker, so no selection handler
 * runs. Matches use the exact caption, so adding an entry that is already there, or removing one
 * that is missing, does nothing.
 */
#include "ui/settings/platform_switch.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

#include "core/platforms.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/presentation/platform_controls.h"
#include "ui/widgets/image_label.h"

namespace kv {

namespace {

QComboBox* switchCombo(const QWidget* root, const char* name) { return FindNamedAs<QComboBox>(root, QLatin1String(name)); }

void addItem(QComboBox* c, const QString& text, int id) {
  if (!c || c->findText(text, Qt::MatchExactly) >= 0) return;
  const QSignalBlocker block(c);
  c->addItem(PlatformIcon(id), text, id);
}

void removeItem(QComboBox* c, const QString& text) {
  if (!c) return;
  const int i = c->findText(text, Qt::MatchExactly);
  if (i < 0) return;
  const QSignalBlocker block(c);
  c->removeItem(i);
}

}  // namespace

// The pairs work both ways (1↔34, 6↔10, 15↔33); any other id, 0 included, gives 0.
int EmuPairOf(int platform) {
  switch (platform) {
    case 1: return 34;
    case 34: return 1;
    case 6: return 10;
    case 10: return 6;
    case 15: return 33;
    case 33: return 15;
    default: return 0;
  }
}

void SwitchPlatform(QWidget* root, int platform, bool on) {
  const QString name = PlatformName(platform);
  // cbbPlatform is changed only when the category view is off or shows all platforms.
  const bool inMain = !CheckedNamed(root, QStringLiteral("rbCat")) || CheckedNamed(root, QStringLiteral("chkCatShowAllSys"));
  if (on) {
    if (inMain) addItem(switchCombo(root, "cbbPlatform"), name, platform);
    for (const char* n : {"cbbStartPlatform", "cbbYouTubePlaylist", "cbbRomsPath"}) addItem(switchCombo(root, n), name, platform);
    // Both platforms of a pair use the same emulator caption, so the exact-text check keeps the
    // pair's entry single.
    addItem(switchCombo(root, "cbbEmuSys"), EmuSysCaption(platform), platform);
  } else {
    if (inMain) removeItem(switchCombo(root, "cbbPlatform"), name);
    for (const char* n : {"cbbStartPlatform", "cbbYouTubePlaylist", "cbbRomsPath"}) removeItem(switchCombo(root, n), name);
    const int pair = EmuPairOf(platform);
    // For example, switching off 34 while chkChoose of platform 1 is ticked keeps the shared
    // entry.
    if (pair == 0 || !CheckedNamed(root, QStringLiteral("chkChoose") + PlatformCode(pair)))
      removeItem(switchCombo(root, "cbbEmuSys"), EmuSysCaption(platform));
  }
  EnableSystemCheck(root, platform, on);
  // The platform's picture is greyed exactly when the platform is off.
  if (auto* img = FindNamedAs<ImageLabel>(root, QStringLiteral("imgSys") + PlatformCode(platform))) img->setGreyed(!on);
}

}  // namespace kv
