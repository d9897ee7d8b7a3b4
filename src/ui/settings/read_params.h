#pragma once
// Loading the settings file into the main window: ReadParams puts every
// [settings] key into its control or global with its default, blocking the
// controls' signals so that loading starts nothing; then the options that
// shape other controls take effect. Also the small routines that depend on
// settings: platform hints, the screenshot controls, menu pictures and the
// sort arrow. InstallSettingsHooks wires all of it into the window's hooks.
// Main thread only.
#include <QString>
#include <functional>
#include <vector>

#include "ui/binder/settings_binder.h"
#include "ui/image_lists.h"

class QAction;
class QTableView;
class QWidget;

namespace kv {

class IniFile;
class SkinManager;

// The default video playlist of the video tab.
inline const QString kDefaultPlayListID = QStringLiteral("PLKestrelVaultRetroGames");

// The named [settings] keys that go straight into a control, in reading order.
const std::vector<BoundKey>& NamedSettingsKeys();

// Loads the settings file into the controls under root (the main window),
// the globals and the skin (skins); ParamsLoaded is set only when everything
// was read. Returns whether it was.
bool ReadParams(QWidget* root, SkinManager* skins, IniFile& ini);
// The effects of the options that shape other controls (search history box,
// screenshot controls, proxy fields), as their handlers apply them.
void ApplyOptionEffects(QWidget* root);

// Platform pictures of the platforms tab: descriptions as hints when
// chkShowSpecHints is ticked.
void GetSpecSys(QWidget* root);
// Screenshot controls for the show-screenshots option.
void ShowScrControls(QWidget* root, bool on);
// A 16 x 16 picture of the list for a menu item (transparent background).
void SetMenuItemBitmap(ImageList list, int index, QAction* item);
// The sort arrow on a clicked column of a list; returns false when the
// column does not sort (the trailing picture columns).
bool SetSortImage(QWidget* root, QTableView* list, int column, bool descending);

// The start-up's settings step: reads the settings into the window under
// root, builds the profiles menu and the list columns.
void ReadSettingsIntoWindow(QWidget* root, SkinManager* skins);

}  // namespace kv
