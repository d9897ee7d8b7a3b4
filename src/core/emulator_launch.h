#pragma once
// Starting an emulator: the command-line variables of an emulator's argument
// text, the argument list built from that text, the start of the emulator
// as a child process, the disc image of a game stored as a folder, the file
// list of a disc game, and the Boolean texts of the DOSBox configuration.
//
// The argument text from the settings is split into arguments the way a user
// writes it (blanks separate, double quotes group) before any variable is
// replaced, and every variable is replaced in one pass inside each argument:
// a value is never scanned again, so a ROM path holding "%RP%", blanks,
// quotes or shell characters stays one argument, exactly as it is. Programs
// are started with an argument list, never through a shell. The routines run
// on the main thread (they may show message boxes through the feedback
// routines); the pure ones run anywhere.
#include <QString>
#include <QStringList>
#include <QVector>

namespace kv {

inline const QString kVarRom = QStringLiteral("%ROM%");
inline const QString kVarApp = QStringLiteral("%APP%");
inline const QString kVarDos = QStringLiteral("%DOS%");
inline const QString kVarDosCnf = QStringLiteral("%DOSCNF%");
inline const QString kVarEmu = QStringLiteral("%EMU%");
inline const QString kVarRp = QStringLiteral("%RP%");

// The disc-image extensions tried when an emulator names none.
inline const QString kDefaultCDExt = QStringLiteral("cue;iso;img;cdi;gdi;bin");

// One command-line variable and what it stands for.
struct CommandVar {
  QString name;
  QString value;
};

// The variables other than "%ROM%" for one emulator, in the order
// ExpandDosBoxVars has always applied them: "%APP%" (the app folder without
// its trailing "/"), "%DOS%", "%DOSCNF%", "%EMU%" (the emulator's own folder,
// group = platform code or "MULTI") and "%RP%" (the ROM folder, always with
// a trailing "/").
QVector<CommandVar> CommandVariables(const QString& group, const QString& romsFolder, const QString& emulator);

// Replaces every occurrence (case-sensitive) of the variables above in text,
// in one pass. "%ROM%" is left as it is.
QString ExpandDosBoxVars(const QString& text, const QString& group, const QString& romsFolder,
                         const QString& emulator);

// Splits argument text as a user writes it: blanks separate arguments,
// double quotes group blanks into one, three double quotes in a row stand
// for one literal quote. Backslashes are plain characters.
QStringList SplitArguments(const QString& text);

// The argument list of a game start. cmd is the emulator's argument text;
// romPath the game's file. Every "%ROM%" (upper case only) becomes romPath
// inside its argument; without one, romPath is added as the last argument,
// or glued to the last argument when cmd ends in "=" (an option taking the
// file as its value). A ROM path that would begin an argument with "-" is
// given as "./" + path, so that no emulator reads it as a switch. The other
// variables are replaced in the same pass. An empty romPath adds nothing.
QStringList EmulatorArguments(const QString& cmd, const QString& romPath, const QString& group,
                              const QString& romsFolder, const QString& emulator);

enum class RunStatus : int {
  Started,         // the process runs
  ProgramMissing,  // the program file does not exist (message box shown)
  NeedsWine,       // a Windows program and no wine installed (reported)
  Refused,         // arguments a batch file's interpreter would re-read (reported)
  Failed,          // the process could not be created (reported)
};

struct RunResult {
  RunStatus status = RunStatus::Failed;
  qint64 pid = 0;
  QString program;         // what was executed (wine for a Windows program)
  QStringList arguments;   // its arguments
  QString workingFolder;   // the started program's own folder
  bool started() const { return status == RunStatus::Started; }
};

// Starts program with the argument list, detached, in the program's own
// folder. A Windows program (".exe", ".bat") is started through wine when it
// is installed. The start counts once the process exists. A missing program
// shows the "File not found" box. Other failures show said, the caller's
// sentence naming what was being started (a general one naming the program
// when empty), with the reason in the user's words; the system's words go
// to LOG/error.log only, in brackets.
RunResult Run(const QString& program, const QStringList& arguments = {}, const QString& said = {});

// The first file of folder whose extension is one of the ";"-separated list,
// trying the extensions in list order (letter case aside; a blank stays part
// of its extension); empty when none matches.
QString GetISO(const QString& folder, const QString& extensions);

// The file names of the game's sub-folder, from its archive (ROM folder +
// name + ".7z") or its folder (ROM folder + name + "/" + subFolder), each
// followed by a line break and put in front of text, which is returned with
// them. A missing archive or folder shows a message box.
QString GetCDVDStruct(const QString& text, int platform, const QString& name, const QString& subFolder,
                      bool fromArchive);

// "true" or "false".
QString BoolToText(bool b);
// True exactly for "true" (case-sensitive).
bool TextToBool(const QString& s);

}  // namespace kv
