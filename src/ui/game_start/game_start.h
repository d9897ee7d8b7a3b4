#pragma once
// Starting the selected game in its emulator: the game's playable file (the
// MAME row, the extraction thread for archived games, the disc image of a
// folder game), text files handed to the desktop's editor, the platform's
// emulator section and emulator, the corrections a few emulators need, the
// start itself and the run counter. Also the choice of an installed
// emulator on the emulators tab, which makes it the platform's default.
// Main thread only (the extraction wait processes window events).
#include <QString>
#include <QStringList>

#include "core/emulator_launch.h"
#include "ui/game_list/selected_game.h"

namespace kv {

// How one start attempt ended.
enum class StartOutcome : int {
  NoGame,           // nothing selected
  NoPath,           // the extraction gave no file ("I can not take a name")
  OpenedAsText,     // a text file, opened with the desktop's editor
  NoDiscImage,      // a folder game without an image of the listed extensions
  NoData,           // no path after the folder step
  FileMissing,      // the path is not a file
  EmulatorMissing,  // the emulator's program is not there
  RunFailed,        // Run did not start it
  Started,
  Error,            // an exception ended the start
};

struct StartReport {
  StartOutcome outcome = StartOutcome::NoGame;
  QString path;       // the file handed to the emulator (or opened as text)
  QString section;    // settings section code ("GEN" for Sega CD …)
  QString emulator;   // emulator name
  QString exe;        // the emulator's program
  QStringList arguments;
  RunResult run;
};

// The section code of a platform code: "SCD" -> "GEN", "TCD" -> "PCE",
// "FDS" -> "NES"; other codes unchanged.
QString EmulatorSectionCode(const QString& code);

// True for the extensions opened as text (".nfo", ".txt", ".ini", ".cfg";
// letter case aside).
bool IsTextGameFile(const QString& name);

// Starts game in emulator (empty: the platform's default, Name of
// [lvEmu<section>]). Reports every way out through the feedback routines
// and raises the run counter only after the emulator started.
StartReport StartGame(const SelectedGame& game, const QString& emulator = {});

// What choosing an installed emulator on the emulators list decided.
struct EmulatorChoice {
  bool installed = false;  // its folder exists (it became the default)
  QString group;           // "MULTI" or the platform code
  QStringList programs;    // ".exe"/".bat" entries of its folder, in folder order
  int selected = -1;       // index into programs
  QString cmd, cdext;      // argument text and CD extensions to show
  bool confVisible = false;  // btnEmuConf
};

// Makes emulator the platform's default when it is installed and works out
// the program list and fields of the emulators tab; the chosen program is
// stored under the emulator's "_Exe" key.
EmulatorChoice ChooseInstalledEmulator(int platform, const QString& emulator);

}  // namespace kv
