#pragma once
// The error log's one line about one game: a job that could not carry the
// game out (a move, an extraction into a folder, the unpacking before a
// start), or a move stopped by an earlier run that the repair finished or
// rolled back. The line is the program's own sentence in the user's
// language, naming the game by its platform and name and giving the reason
// (a library's or the system's words only after it, in brackets, as the
// reasons of the archive routines carry them). The progress panel keeps its
// own lines, which go when it closes; this line stays in LOG/error.log.
// Safe from any thread.
#include <QString>
#include <cstdint>

namespace kv {

enum class GameJob : std::uint8_t {
  Move,     // "Move to compressed" / "Move to uncompressed"
  Extract,  // "Extract to…" into a folder of the user's
  Unpack,   // a game's file taken out of its archive to start or open it
};

// "[NES] Contra": the game as the lines name it.
QString GameLogName(int platform, const QString& game);

// The sentence for a game the job could not carry out.
QString GameFailureText(GameJob job, int platform, const QString& game, const QString& reason);

// Writes GameFailureText as one line of LOG/error.log (nothing on screen).
void LogGameFailure(GameJob job, int platform, const QString& game, const QString& reason);

// How the repair left a move that an earlier run did not end.
enum class MoveRepair : std::uint8_t {
  Finished,    // the new form stood whole in place: the game took it
  RolledBack,  // it did not: the game keeps its old form
  Left,        // neither could be done now: the journal waits for the next start
};

// Writes the repair's line for one game to LOG/error.log; detail (when
// given) goes after the reason.
void LogMoveRepair(MoveRepair outcome, int platform, const QString& game, const QString& detail = {});

}  // namespace kv
