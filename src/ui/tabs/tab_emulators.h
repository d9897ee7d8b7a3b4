#pragma once
// TabEmulators (tsEmuls): the emulators of one platform — those that can be
// downloaded and those installed — with the buttons to install, update,
// delete, configure and start them, and the executable, arguments and disc
// extensions of the selected one. Fills its lists from the emulator
// catalogue and starts the TAddEmulator jobs. It also fills the file menu's
// "Open in ..." submenu and names the default emulator on its start item,
// both handed to it by the window. Owned by tpMain; main thread only.
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/tabs/tab_page.h"

class QAction;
class QMenu;
class QObject;

namespace kv {

class TabEmulators final : public TabPage {
  Q_OBJECT
 public:
  // openInMenu, runItem: the file menu's "Open in ..." submenu and its start
  // item (either may be null).
  TabEmulators(WindowServices* services, QMenu* openInMenu, QAction* runItem);
  void pageShown() override;

  // Handlers of the tab's controls.
  void cbbEmuSysSelect();
  void btnEmuCtrlClick(QObject* sender);
  void btnEmuClick(QObject* sender);
  void cbbEmuExeSelect();
  void edtEmuChange(QObject* sender);
  // Choosing an installed emulator: the platform's default, its programs,
  // arguments and extensions.
  void lvEmuSelect();

  // The lists of the emulator catalogue.
  void ShowEmulsWeb(int platform);
  void ShowEmuls(int platform, bool fill);
  void ShowEmuUpdButton();

  // A TAddEmulator job of this tab runs.
  bool jobRunning() const { return m_jobs > 0; }

  // A configuration window chose new arguments: they become the argument
  // text of the selected installed emulator when its name contains
  // emulatorMark (letter case aside), and are stored by the change handler.
  void setEmulatorArguments(const QString& arguments, const QString& emulatorMark);

 Q_SIGNALS:
  // An "Open in emulator" item: start the selected game with that emulator.
  void startGameRequested(const QString& emulator);
  // The configure button: the network-play window of a Mednafen emulator,
  // the cores window of a RetroArch emulator (for the platform, with the
  // emulator's current arguments), the DOSBox window of the MS-DOS platform.
  void netplayWindowRequested();
  void coresWindowRequested(int platform, const QString& emulator, const QString& arguments);
  void dosBoxWindowRequested();

 private:
  void setJobButtonsEnabled(bool enabled);
  // btnEmuAdd: on with an available emulator to add and no job running.
  void updateAddButton();
  // Adds the emulator folder already under EMU/MULTI for the platform.
  void addLocalMultiEmulator(int platform, const QString& name);
  void openPath(const QString& path);
  // The emulator folders changed on disk: both lists read them again,
  // keeping the choices that are still there.
  void emulatorFoldersChanged();
  QPointer<QMenu> m_openInMenu;
  class EmuFolderWatch* m_folders = nullptr;
  QPointer<QAction> m_runItem;
  int m_jobs = 0;
};

}  // namespace kv
