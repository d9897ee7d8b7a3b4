#pragma once
// The file side of moving one game between a 7z archive and a loose file or
// folder, made safe against a stop or a power cut at any moment. The new
// form is made complete and checked under a temporary name beside its
// place, a journal naming every path is written to DB/, the new form is
// synced and its size and checksum sealed into the journal; only then does
// it go in place, its folder synced; the game's rows are committed (with
// other games of its batch, ArchiveMoveGroup) once it stands there, and the
// old form goes only after the entry at its place is checked to be the one
// the journal made. What stands at the target decides: a journal found at
// the next start (or by the next move batch) is finished, rows included,
// when the target holds the sealed new form, and rolled back otherwise.
// Used by TArchiveAct on its worker thread and by the start-up on the main
// thread.
#include <QSet>
#include <QString>

#include "core/game_log.h"

namespace kv {

struct ArchiveMoveJournal {
  QString file;       // the journal's own path (set by WriteArchiveMoveJournal)
  qint64 id = 0;      // games_7z.id
  int platform = 0;
  int packed = 0;     // [7z] of the game after the move
  qint64 size = 0;    // games_7z.size after the move
  int one = 0;        // games_7z.one after the move
  qint64 oldSize = 0; // games_7z.size before the move
  int oldOne = 0;     // games_7z.one before the move
  QString source;     // the game's present form: loose file, folder or archive
  QString temp;       // the complete new form before it goes in place
  QString target;     // the new form's place
  QString aside;      // where a folder already at target waits until the new one is in
  QString stage;      // a work folder removed at the end
  qint64 madeBytes = -1;  // the sealed new form: bytes of its files (-1 before it is sealed)
  QString checksum;       // the sealed new form's checksum (empty before it is sealed)
};

// Whether the entry at target (if any) can be replaced by the new form (a
// folder when newIsFolder): a free name, a regular file, or (for a folder)
// a real folder, which steps aside. False with the reason otherwise: a
// folder where a file goes, a link, a device and the like.
bool NewFormFits(const QString& target, bool newIsFolder, QString& why);
// The checksum and the bytes of the files of a file or a folder tree (names
// and contents, links not followed); false when it cannot be read whole.
bool ChecksumOfEntry(const QString& path, QString& checksum, qint64& bytes);

// Writes the journal (a new file in DB/); false when it cannot.
bool WriteArchiveMoveJournal(ArchiveMoveJournal& journal, QString& error);
// The new form under its temporary name is complete: its data is synced,
// its size and checksum go into the journal, which is rewritten and synced.
// The folder entry of the journal is synced by SyncArchiveMoveJournals.
bool SealArchiveMove(ArchiveMoveJournal& journal, QString& error);
// Syncs the journal folder (once for the sealed journals of a group).
bool SyncArchiveMoveJournals();
// Puts the sealed new form in place (a folder at target steps aside
// first); false, with the old form as it was, when it cannot. The folder
// is synced by the caller (once for a group).
bool PlaceArchiveMove(const ArchiveMoveJournal& journal, QString& error);
// True when the entry at target is the sealed new form of the journal.
bool ArchiveMoveTargetIsNew(const ArchiveMoveJournal& journal);
// The new form is in place and its rows committed: checks it in place, then
// removes the old form, what stepped aside and the journal. False (and
// nothing removed) when the target is not the journal's new form.
bool FinishArchiveMove(const ArchiveMoveJournal& journal, QString& error);
// Removes what the move had made (the temporary copy, or the new form at the
// target), puts back what stepped aside, keeps the old form, removes the
// journal. The rows are not touched.
void RollBackArchiveMove(const ArchiveMoveJournal& journal);
// Done with a journal in this process (finished, rolled back, or left to the
// next start): a recovery may take it from now on.
void ReleaseArchiveMove(const ArchiveMoveJournal& journal);
// Decides one journal by what stands at its target: the sealed new form is
// finished (its rows set to the new form first), anything else rolled back
// (its rows set back to the old form first). Returns which; Left, with the
// reason in detail (when given), when the journal stays for the next start.
MoveRepair ResolveArchiveMove(const ArchiveMoveJournal& journal, QString* detail = nullptr);
// Finishes or rolls back every journal left by a stopped run (not those of
// moves running in this process), rows included, with one line per game in
// the error log saying which; returns how many were found.
int RecoverArchiveMoves();
// The paths (cleaned) that journals still pending name: their temporary
// copies, what stepped aside and their work folders. No cleaner removes them.
QSet<QString> PendingArchiveMovePaths();
// The start's repair: RecoverArchiveMoves, then the program's temporary
// names in every platform's ROM folder and in DOWNLOADS are removed, except
// those a pending journal names.
void RepairArchiveLeftovers();

}  // namespace kv
