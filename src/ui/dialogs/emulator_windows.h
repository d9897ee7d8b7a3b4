#pragma once
// EmulatorWindows: opens the configuration windows of the emulators tab —
// network play (modeless, one at a time), libretro cores and DOSBox (modal,
// freed when closed) — and passes on the argument text a window chose.
// Owned by the main window; main thread only.
#include <QObject>
#include <QPointer>

class QWidget;

namespace kv {

class TMednafen;

class EmulatorWindows final : public QObject {
  Q_OBJECT
 public:
  explicit EmulatorWindows(QWidget* owner);

  // Shows the network-play window, or brings the open one to the front.
  void openNetplay();
  // Opens the cores window of a RetroArch emulator for the platform.
  void openCores(int platform, const QString& emulator, const QString& arguments);
  // Opens the DOSBox configuration window with CFG/dosbox.conf read in.
  void openDosBox();

  TMednafen* netplayWindow() const;

 Q_SIGNALS:
  // A window chose the argument text of the selected emulator; only an
  // emulator whose name contains emulatorMark (letter case aside) takes it.
  void argumentsChosen(const QString& arguments, const QString& emulatorMark);

 private:
  QWidget* m_owner;
  QPointer<TMednafen> m_netplay;
};

}  // namespace kv
