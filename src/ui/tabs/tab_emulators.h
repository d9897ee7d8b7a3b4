#pragma once
// TabEmulators (tsEmuls): the emulators of one platform — those that can be
// downloaded and those installed — with the buttons to install, update,
// delete, configure and start them, and the executable, arguments and disc
// extensions of the selected one. Fills its lists from the emulator
// catalogue and starts the TAddEmulator jobs. Owned by tpMain; main thread only.
#include <QString>
#include <functional>

#include "ui/tabs/tab_page.h"

class QObject;

namespace kv {

class TabEmulators final : public TabPage {
  Q_OBJECT
 public:
  explicit TabEmulators(TMainForm* form);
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

 Q_SIGNALS:
  // An "Open in emulator" item: start the selected game with that emulator.
  void startGameRequested(const QString& emulator);

 private:
  void setJobButtonsEnabled(bool enabled);
  void openPath(const QString& path);
  int m_jobs = 0;
};

}  // namespace kv
