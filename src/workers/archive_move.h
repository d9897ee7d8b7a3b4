#pragma once
// The file side of moving one game between a 7z archive and a loose file or
// folder, made safe against a stop at any moment. The new form is made
// complete and checked under a temporary name beside its place, a journal
// naming every path is written to DB/, the game's rows are committed (with
// other games of its batch, ArchiveMoveGroup), and
// only then does the new form go in place and the old one go. The rows are
// the commit point: a journal found at the next start (or by the next move
// batch) is finished when the game's rows already show the new form and
// rolled back otherwise. Used by TArchiveAct on its worker thread and by the
// start-up on the main thread.
#include <QString>

namespace kv {

struct ArchiveMoveJournal {
  QString file;       // the journal's own path (set by WriteArchiveMoveJournal)
  qint64 id = 0;      // games_7z.id
  int platform = 0;
  int packed = 0;     // [7z] of the game after the move
  QString source;     // the game's present form: loose file, folder or archive
  QString temp;       // the complete new form before it goes in place
  QString target;     // the new form's place
  QString aside;      // where a folder already at target waits until the new one is in
  QString stage;      // a work folder removed at the end
};

// Writes the journal (a new file in DB/); false when it cannot.
bool WriteArchiveMoveJournal(ArchiveMoveJournal& journal, QString& error);
// Puts the committed new form in place, removes the old form and the
// journal; false (with the journal kept) when the new form is not there.
bool FinishArchiveMove(const ArchiveMoveJournal& journal, QString& error);
// Removes what the move had made, keeps the old form, removes the journal.
void RollBackArchiveMove(const ArchiveMoveJournal& journal);
// Finishes or rolls back every journal left by a stopped run (not those of
// moves running in this process); returns how many were found.
int RecoverArchiveMoves();
// The start's repair: RecoverArchiveMoves, then the program's temporary
// names in every platform's ROM folder and in DOWNLOADS are removed.
void RepairArchiveLeftovers();

}  // namespace kv
