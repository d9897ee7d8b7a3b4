#pragma once
// The platform selectors and platform check boxes of the main window: the
// tabs' platform lists follow cbbPlatform, the filter bar is switched on and
// off, the platforms tab is ticked from the ROM folders and the database
// tab's boxes follow it, and the platform lists are sorted. Free functions
// on the main thread over the controls under the window passed in.
#include <QString>

class QComboBox;
class QWidget;

namespace kv {

// Platform id of a platform list's item (its data); -1 for none.
int ComboPlatform(const QComboBox* combo, int index);
// The emulator section a platform shares with another one (0: none).
int AltEmuSection(int platform);

// Selects in combo the platform selected in cbbPlatform and lets the
// combo's owner follow it.
void SyncPl(QWidget* root, QComboBox* combo);
// Selects the current platform (or the selected game's) on the emulators tab.
void SyncPl2Emu(QWidget* root);
// Selects a platform of cbbPlatform by caption.
void SelectPlatform(QWidget* root, const QString& caption);
void SetFilterEnabled(QWidget* root, bool enable, bool viewAndNes);

// Ticks the platforms whose ROM folder holds anything; unticks nothing.
void AutoSelSys(QWidget* root);
// Database-tab platform boxes enabled for the platforms that are switched on.
void ShowDBSelStat(QWidget* root);
void EnableSystemCheck(QWidget* root, int platform, bool enabled);
int CountCheckedSystems(QWidget* root);

// The platform lists follow the platform boxes of the platforms tab (as
// their handlers do, but never starting a removal): a ticked platform is
// added to cbbPlatform, cbbStartPlatform, cbbYouTubePlaylist, cbbRomsPath
// and cbbEmuSys, an unticked one removed; the lists with an "all" entry get
// "All Systems" first; the database tab's boxes and the platform pictures
// follow. Used after the settings are loaded.
void SyncPlatformLists(QWidget* root);
// The emulator list's entry of a platform (paired platforms share one).
QString EmuSysCaption(int platform);

// Sorts a platform list by text; the "all" entry (platform 0) stays first.
void SortComboEx(QComboBox* combo);

}  // namespace kv
