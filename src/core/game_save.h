#pragma once
// Saving a game from the game editor: its data columns, and a new name,
// which renames the game's archive (or folder) in the ROM folder and its art
// folder. The file rename and the row update happen together or not at
// all: a failed update puts the files back; a rename never replaces a file
// or folder that is already there.
//
// Plain code on the calling thread (the editor's, the main thread); every
// value reaches SQL bound.
#include <QString>

namespace kv {

struct GameSaveRequest {
  qint64 id = 0;
  int platform = 0;
  QString romsPath;   // the platform's ROM folder, with a trailing "/"
  QString artBase;    // AppDir + "IMAGES/BASE/" + code + "/"
  QString oldName;    // the row's caption
  QString newName;    // edtName, trimmed
  bool archived = false;  // the game is romsPath + name + ".7z"
  bool one = false;       // a single file: nothing is renamed in the ROM folder
  QString date, publisher, genre, players;
};

enum class GameSaveResult : int {
  Saved,
  EmptyName,      // text 230
  BadChars,       // text 70
  SourceMissing,  // text 225, path = the source
  TargetExists,   // text 279, path = the new name
  RenameFailed,   // text 229, path = the source
  UpdateFailed,   // the row could not be written; the files are back
};

struct GameSaveOutcome {
  GameSaveResult result = GameSaveResult::Saved;
  QString path;
  QString error;  // UpdateFailed: why, in the user's language
  bool renamed = false;  // the name changed (on disk and in the row)
  QString logError;      // UpdateFailed: error with the engine's words, for the log
};

GameSaveOutcome SaveGameRecord(const GameSaveRequest& request);

// Renames from to to unless to exists (files and folders); false otherwise.
bool RenameNoReplace(const QString& from, const QString& to);

}  // namespace kv
