#pragma once
// TAddEmulator: one job of the emulators tab's buttons — install an emulator
// from the maker's server, update an installed one to a newer one, delete
// one, or install the BIOS files of one. Archives come through aria2c into
// TEMP and are unpacked (with the member-path check) into a work folder
// there, from which only the emulator's own top folder moves to EMU/<code>
// or EMU/MULTI; an update carries the user's files over to the new folder.
// Created on the main thread with a plain options struct copied
// from the tab; runs on its own thread (or on the caller's, through
// Execute) and reaches the tab only through the main-thread callbacks of
// AddEmulatorView and the feedback routines.
#include <QString>
#include <QThread>
#include <functional>

namespace kv {

class IniFile;

// What the job reads from the tab, copied when the button is clicked.
struct AddEmulatorOptions {
  QString th_btn;              // "btnEmuAdd", "btnEmuUpd", "btnEmuDel" or "btnEmuBIOS"
  int platform = 0;            // Tag of lvEmu: the platform shown
  bool webHasItems = false;    // lvEmuWeb has items
  QString webSelected;         // caption of the selected downloadable emulator
  bool installedHasItems = false;  // lvEmu has items
  QString installedSelected;   // caption of the selected installed emulator
  bool th_beb = false;         // btnEmuBIOS was visible
  QString updExt;              // the kept settings' extensions, "EmuUpdExt" (update only)
};

// What the job asks of the tab; each runs on the main thread. Unset ones are skipped.
struct AddEmulatorView {
  std::function<void(bool enabled)> setButtonsEnabled;  // the four job buttons
  std::function<void(int platform)> showEmulators;      // refill both lists
  std::function<void(const QString& name)> selectInstalled;  // after an update
  std::function<void()> finished;                        // the job has ended
};

class TAddEmulator final : public QThread {
  Q_OBJECT
 public:
  explicit TAddEmulator(AddEmulatorOptions options, AddEmulatorView view = {});

  // The whole job on the calling thread.
  void Execute();
  // Error code of the last install or update: 0 none, 1 unpacked folder
  // missing, 2 unpacking failed, 3 download failed (or refused).
  int errorCode() const { return m_error; }

  // Downloads the BIOS pack of an emulator and unpacks it into its folder,
  // whole or not at all. Returns an empty string when it was installed,
  // else the failure in the user's language (logged, and shown as the
  // headline and the status line).
  static QString GetEmuBios(int platform, const QString& name, bool multi);

 protected:
  void run() override;

 private:
  void installOrUpdate(bool update);
  void deleteEmulator();
  void installBios();
  void FinishInstall(bool multi);
  void FinishUpgrade(bool multi);
  void Set_btnDel(bool enabled);
  void ShowEmulators();

  AddEmulatorOptions m_o;
  AddEmulatorView m_view;
  QString m_pl, m_name, m_un, m_archive;
  int m_error = 0;
  QString m_failText;  // the failure's message, shown when the job has ended
};

// Carries the configuration files of an emulator over to its new version:
// every file under oldFolder whose extension (with its dot) is one of ext's
// (".ini.cfg") moves, replacing, to the same place under newFolder with
// oldName replaced by newName in the file and folder names below oldFolder.
void RewriteCFG(const QString& oldFolder, const QString& newFolder, const QString& oldName,
                const QString& newName, const QString& ext);
// Moves every file and folder of an emulator's old folder that its new folder
// lacks to the same place there (files the new version ships stay as they
// are). Returns false when one could not be moved: the old folder must then
// be kept.
bool CarryOverEmulatorFiles(const QString& oldFolder, const QString& newFolder);
// Renames an emulator in the open settings: Name values equal to oldName and
// the keys oldName + "_Exe", "_Cmd", "_CDExt" of every [lvEmu...] section.
void RenameEmulatorInSettings(IniFile& ini, const QString& oldName, const QString& newName);

}  // namespace kv
